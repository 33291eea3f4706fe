#include "tests/app/program_harness.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstring>

#include "app/window/app.h"
#include "platform/headless.h"
#include "platform/headless_audio.h"

namespace harness {

namespace hl = platform::headless;

std::vector<uint8_t> SineBlock(double frequency, double amplitude, int blockIndex) {
    constexpr int kFrames = 2048;
    constexpr double kRate = 44100.0;
    const double twoPi = 6.283185307179586;
    std::vector<uint8_t> bytes(kFrames * 4);
    for (int i = 0; i < kFrames; ++i) {
        const double t = (static_cast<double>(blockIndex) * kFrames + i) / kRate;
        const auto s =
            static_cast<int16_t>(std::lround(amplitude * std::sin(twoPi * frequency * t)));
        const auto u = static_cast<uint16_t>(s);
        for (int c = 0; c < 2; ++c) {
            bytes[i * 4 + c * 2] = static_cast<uint8_t>(u & 0xFF);
            bytes[i * 4 + c * 2 + 1] = static_cast<uint8_t>(u >> 8);
        }
    }
    return bytes;
}

bool IsAllBlack(const std::vector<uint16_t>& frame) {
    for (uint16_t p : frame) {
        if (p != 0) {
            return false;
        }
    }
    return true;
}

Script& Script::Do(std::function<void()> action) {
    steps_.push_back([action]() {
        action();
        return true;
    });
    return *this;
}

Script& Script::Until(Step step) {
    steps_.push_back(std::move(step));
    return *this;
}

Script& Script::Frames(int n) {
    for (int i = 0; i < n; ++i) {
        steps_.push_back([] { return true; });
    }
    return *this;
}

Script& Script::FeedBlock() {
    steps_.push_back([this]() {
        const std::vector<uint8_t> block = SineBlock(1000.0, 12000.0, blocksFed_);
        hl::FeedCapture(block.data(), block.size());
        hl::WaitCaptureIdle();
        ++blocksFed_;
        return true;
    });
    return *this;
}

Script& Script::FeedAtOnce(int n, std::function<void()> action) {
    steps_.push_back([this, n, action]() {
        for (int i = 0; i < n; ++i) {
            const std::vector<uint8_t> block = SineBlock(1000.0, 12000.0, blocksFed_);
            hl::FeedCapture(block.data(), block.size());
            ++blocksFed_;
        }
        hl::WaitCaptureIdle();
        if (action) {
            action();
        }
        return true;
    });
    return *this;
}

Script& Script::FeedBlocks(int n) {
    for (int i = 0; i < n; ++i) {
        FeedBlock();
    }
    return *this;
}

Script& Script::Click(int x, int y) {
    return Do([x, y] {
        hl::PressLeft(x, y);
        hl::ReleaseLeft(x, y);
    });
}

Script& Script::Key(uint32_t virtualKey) {
    return Do([virtualKey] { hl::PostInput(platform::WM_KEYDOWN, virtualKey, 0); });
}

Script& Script::Close() {
    return Do([this] {
        closeRequested_ = true;
        hl::RequestClose();
    });
}

void Script::OnSleep(uint32_t now) {
    (void)now;
    ++hookCalls_;
    if (advance_ != 0) {
        hl::AdvanceTime(advance_);
    }
    if (next_ < steps_.size()) {
        if (steps_[next_]()) {
            ++next_;
        }
        return;
    }
    // A script that runs away (or ends without Close) is closed for it.
    if (!closeRequested_ && hookCalls_ >= maxHookCalls_) {
        closeRequested_ = true;
        hl::RequestClose();
    }
}

int Script::Run(int maxHookCalls) {
    maxHookCalls_ = maxHookCalls;
    hl::SetSleepHook([this](uint32_t now) { OnSleep(now); });
    const int result = WinMain(platform::GetModuleHandle(), nullptr, "", 0);
    hl::SetSleepHook(nullptr);
    return result;
}

bool ClaimProgramRun() {
    static bool claimed = false;
    const bool first = !claimed;
    claimed = true;
    return first;
}

int RunInChild(const std::function<int(void* out)>& body, void* out, size_t outSize) {
    int fds[2];
    if (pipe(fds) != 0) {
        return -1000;
    }
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return -1001;
    }
    if (pid == 0) {
        close(fds[0]);
        std::vector<uint8_t> buffer(outSize);
        const int code = body(buffer.data());
        size_t done = 0;
        while (done < outSize) {
            const ssize_t n = write(fds[1], buffer.data() + done, outSize - done);
            if (n <= 0) {
                break;
            }
            done += static_cast<size_t>(n);
        }
        close(fds[1]);
        _exit(code);
    }
    close(fds[1]);
    size_t got = 0;
    auto* bytes = static_cast<uint8_t*>(out);
    while (got < outSize) {
        const ssize_t n = read(fds[0], bytes + got, outSize - got);
        if (n <= 0) {
            break;
        }
        got += static_cast<size_t>(n);
    }
    close(fds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    if (WIFSIGNALED(status)) {
        return -WTERMSIG(status);
    }
    if (WEXITSTATUS(status) != 0) {
        return WEXITSTATUS(status);
    }
    return got == outSize ? 0 : -1002;
}

}  // namespace harness
