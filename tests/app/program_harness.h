// Runs the whole program on the headless backend: WinMain on the test's own
// thread, driven by a script of steps that runs from the headless sleep hook
// (one step per hook call, i.e. per pass of the frame loop or nested sleep).
//
// Frames: in "frame per pass" mode (the default) every hook call advances the
// clock by 30 ms, so each pass of the frame loop runs exactly one frame. A
// step that feeds a capture block waits (in real time) until the capture
// thread has put it into the ring, so the next frame reads it. Nothing here
// depends on wall-clock timing.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace harness {

// One capture block: 2048 stereo 16-bit frames of a sine on both channels.
std::vector<uint8_t> SineBlock(double frequency, double amplitude, int blockIndex);

bool IsAllBlack(const std::vector<uint16_t>& frame);

class Script {
public:
    using Step = std::function<bool()>;  // true when the step is done

    // A step that runs once.
    Script& Do(std::function<void()> action);
    // A step that is repeated on every hook call until it returns true.
    Script& Until(Step step);
    // Lets n passes (frames) go by.
    Script& Frames(int n);
    // Feeds one block (a 1 kHz sine by default) and lets the frame read it.
    Script& FeedBlock();
    Script& FeedBlocks(int n);
    // Feeds n blocks (1 to 4: the device's queued buffers) in one step, then
    // runs `action` in the same step; the next n frames read them.
    Script& FeedAtOnce(int n, std::function<void()> action = {});
    // Posts a left press at (x, y) and its release.
    Script& Click(int x, int y);
    Script& Key(uint32_t virtualKey);
    // Asks the window to close; the script ends here.
    Script& Close();

    // Hook calls advance the clock by this much (30: a frame per pass; 0:
    // the loop's own 1 ms sleeps only).
    void SetAdvancePerPass(uint32_t ms) { advance_ = ms; }

    // Runs WinMain with this script; returns WinMain's result. The sleep hook
    // is removed afterwards. `maxHookCalls` bounds a script that never ends.
    int Run(int maxHookCalls = 200000);

    int HookCalls() const { return hookCalls_; }
    int BlocksFed() const { return blocksFed_; }
    bool Finished() const { return next_ >= steps_.size(); }

private:
    void OnSleep(uint32_t now);

    std::vector<Step> steps_;
    size_t next_ = 0;
    uint32_t advance_ = 30;
    int hookCalls_ = 0;
    int maxHookCalls_ = 0;
    int blocksFed_ = 0;
    bool closeRequested_ = false;
};

// The program-wide objects allow one run per process (ctest gives each test
// a process of its own). True for the first caller; later callers skip.
bool ClaimProgramRun();

// Runs `body` in a forked child and hands back what it wrote into `out`
// (at most outSize bytes). Returns the child's exit status, or -signal when
// it was killed. The calling process must have no threads of its own.
int RunInChild(const std::function<int(void* out)>& body, void* out, size_t outSize);

}  // namespace harness
