// platform/common/capture_queue.h: the buffer queue of a wave-input device,
// one implementation for every device (PulseAudio, SDL, headless).
//
// The device owns the buffers it was given from WaveInAddBuffer until it
// hands them back done, in the order they were added: first while they wait
// in the queue for bytes, then, once full (or returned by a reset), while
// they wait to be posted. At most kCapacity buffers are in its hands at once;
// one more is refused. Bytes that arrive while the device is stopped, or
// that find no queued buffer, are lost, as with any capture driver.
//
// Not thread-safe: the device calls every member with its own lock held and
// posts what TakeDone returns (outside that lock where it can). Fixed-size
// storage, nothing is allocated.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

namespace platform {
namespace detail {

class CaptureQueue {
public:
    static constexpr int kCapacity = 64;  // buffers in the device's hands

    // Marks a buffer with memory as prepared.
    static bool Prepare(WaveHeader* header);
    // False while the device holds the buffer.
    bool Unprepare(WaveHeader* header);
    // Queues a prepared buffer the device does not hold yet, emptied; false
    // when kCapacity buffers are already in the device's hands.
    bool Add(WaveHeader* header);

    void Start() { recording_ = true; }
    void Stop() { recording_ = false; }
    bool Recording() const { return recording_; }

    // Copies bytes into the queued buffers, head first; each buffer that
    // becomes full is done. Returns the bytes taken (none while stopped).
    size_t Fill(const uint8_t* bytes, size_t count);
    // The head buffer is done now, with whatever it holds. False when none.
    bool FinishHead();
    // Stops; every queued buffer is done, the partly filled one keeping its
    // byte count.
    void Reset();
    // Moves the done buffers, oldest first, to out (room for kCapacity) for
    // posting; returns how many.
    int TakeDone(WaveHeader** out);
    // The same at the buffers' own pace, for a source that hands over several
    // buffers at once (a fragment of two blocks): at `nowUs` only the done
    // buffers that are due, each one no earlier than the audio the last one
    // taken holds (at `bytesPerSecond`), less kPaceSlackUs, after it was
    // taken; but never more than kPaceBehind of them are kept back, the
    // oldest going at once. So of a fragment the first goes as it comes and
    // the next a buffer's worth of audio later, evenly spaced; a late source
    // is caught up at once; and no buffer is kept longer than one buffer's
    // worth of audio. The slack lets the pace follow a source that comes a
    // little early. What is kept back stays done (held, as far as Holds and
    // Unprepare are concerned) for a later call; TakeDone and Reset take it.
    static constexpr int64_t kPaceSlackUs = 2000;
    static constexpr int kPaceBehind = 1;
    int TakeDue(int64_t nowUs, uint32_t bytesPerSecond, WaveHeader** out);
    // When the oldest done buffer is due for TakeDue, on the same clock;
    // -1 when none is done.
    int64_t NextDueUs() const;

    bool Holds(const WaveHeader* header) const;
    int Queued() const { return queued_; }
    int DoneCount() const { return done_; }

private:
    void MoveHeadToDone();

    WaveHeader* queue_[kCapacity] = {};  // waiting for bytes, head first
    int queued_ = 0;
    WaveHeader* doneList_[kCapacity] = {};  // done, not yet posted, oldest first
    int done_ = 0;
    bool recording_ = false;
    int64_t dueUs_ = 0;  // when TakeDue may take the next buffer
};

// Where a device's done buffers go: a thread's queue (MM_WIM_DATA), or a
// procedure called at once.
struct DoneReceiver {
    uint32_t threadId = 0;
    WaveInProc proc = nullptr;
    void* instance = nullptr;
};

// Hands every buffer, in order, to the receiver: one MM_WIM_DATA each to its
// thread, or one call each of its procedure. Called with no device lock held.
void PostDone(const DoneReceiver& to, WaveHeader* const* headers, int count);

// Opens device `index` for WaveInOpen and WaveInOpenWithProc, its done
// buffers going to `receiver`. Defined by each wave-input device.
bool OpenWaveIn(WaveInHandle* out, uint32_t index, const WaveFormat& format,
                const DoneReceiver& receiver);

// Done buffers taken under a device's lock, handed to the receiver when this
// goes out of scope: declared before the lock, it posts after the unlock.
struct DonePosting {
    explicit DonePosting(const DoneReceiver& receiver) : to(receiver) {}
    ~DonePosting() { PostDone(to, headers, count); }
    DonePosting(const DonePosting&) = delete;
    DonePosting& operator=(const DonePosting&) = delete;
    DoneReceiver to;
    WaveHeader* headers[CaptureQueue::kCapacity] = {};
    int count = 0;
};

// Work the main thread does at a set time for a device whose own thread
// would otherwise wake just for it: the later buffers of a fragment, due one
// buffer's worth of audio after the first. One slot, for one device; a later
// call replaces what it holds. Times are on TimeGetTime's clock (the headless
// backend's own in tests).
//
// SetMainDueIn (any thread, no lock of the main thread's held) asks for
// run(arg) on the main thread `inUs` from now (rounded up to the clock's
// milliseconds, never earlier), from the main thread's PeekMessage with no
// lock held; WaitMessage waits no longer than until then, and returns once
// the work has woken it (a buffer posted to the main thread does). A wait
// begun before the call looks again once the main thread is woken. A
// negative time empties the slot. False when the main thread does not look
// at its queue in a loop (it has never waited in WaitMessage: a program that
// captures without a window): the caller then times the work itself.
bool SetMainDueIn(int64_t inUs, void (*run)(void*), void* arg);
// Empties the slot when it holds arg's work, and waits for a run of it that
// has begun to end: after this, run(arg) is not called again.
void ClearMainDue(void* arg);
// Main thread: runs the slot's work when it is due. True when it ran.
bool RunMainDue();
// Main thread: how many milliseconds until the slot's work is due (0: now);
// -1 when the slot is empty.
int64_t MainDueInMs();
// Main thread, from WaitMessage: it looks at its queue in a loop.
void NoteMainServesDue();
// Microseconds on the steady clock (the capture queue's pace).
int64_t SteadyUs();

// The bytes the device's source has delivered since it opened, taken or
// lost, counted once each delivery has been handled and its buffers posted.
// Defined by each wave-input device; for diagnostics and tests.
uint64_t WaveInBytesDelivered(WaveInHandle device);

}  // namespace detail
}  // namespace platform
