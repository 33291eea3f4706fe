// The wave-input buffer queue (capture_queue.h). Queues are a handful of
// buffers deep, so the arrays are shifted rather than wrapped.
#include "platform/common/capture_queue.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>

namespace platform {
namespace detail {

bool CaptureQueue::Prepare(WaveHeader* header) {
    if (header == nullptr || header->data == nullptr) {
        return false;
    }
    header->flags |= WHDR_PREPARED;
    return true;
}

bool CaptureQueue::Unprepare(WaveHeader* header) {
    if (header == nullptr || Holds(header)) {
        return false;
    }
    header->flags &= ~WHDR_PREPARED;
    return true;
}

bool CaptureQueue::Add(WaveHeader* header) {
    if (header == nullptr || header->data == nullptr || (header->flags & WHDR_PREPARED) == 0 ||
        Holds(header) || queued_ + done_ >= kCapacity) {
        return false;
    }
    header->bytesRecorded = 0;
    header->flags = (header->flags & ~WHDR_DONE) | WHDR_INQUEUE;
    queue_[queued_++] = header;
    return true;
}

size_t CaptureQueue::Fill(const uint8_t* bytes, size_t count) {
    if (!recording_ || bytes == nullptr) {
        return 0;
    }
    size_t taken = 0;
    while (taken < count && queued_ > 0) {
        WaveHeader* head = queue_[0];
        const uint32_t room =
            head->bufferLength > head->bytesRecorded ? head->bufferLength - head->bytesRecorded : 0;
        const size_t n = room < count - taken ? room : count - taken;
        std::memcpy(head->data + head->bytesRecorded, bytes + taken, n);
        head->bytesRecorded += static_cast<uint32_t>(n);
        taken += n;
        if (head->bytesRecorded >= head->bufferLength) {
            MoveHeadToDone();
        }
    }
    return taken;
}

bool CaptureQueue::FinishHead() {
    if (queued_ == 0) {
        return false;
    }
    MoveHeadToDone();
    return true;
}

void CaptureQueue::Reset() {
    recording_ = false;
    while (queued_ > 0) {
        MoveHeadToDone();
    }
}

int CaptureQueue::TakeDone(WaveHeader** out) {
    const int count = done_;
    for (int k = 0; k < count; ++k) {
        out[k] = doneList_[k];
        doneList_[k] = nullptr;
    }
    done_ = 0;
    return count;
}

int CaptureQueue::TakeDue(int64_t nowUs, uint32_t bytesPerSecond, WaveHeader** out) {
    int count = 0;
    while (count < done_ && (done_ - count > kPaceBehind || nowUs >= dueUs_)) {
        WaveHeader* header = doneList_[count];
        out[count] = header;
        ++count;
        const int64_t heldUs = bytesPerSecond > 0 ? static_cast<int64_t>(header->bytesRecorded) *
                                                        1000000 / bytesPerSecond
                                                  : 0;
        dueUs_ = nowUs + heldUs - kPaceSlackUs;
    }
    for (int k = count; k < done_; ++k) {
        doneList_[k - count] = doneList_[k];
    }
    for (int k = done_ - count; k < done_; ++k) {
        doneList_[k] = nullptr;
    }
    done_ -= count;
    return count;
}

int64_t CaptureQueue::NextDueUs() const {
    return done_ > 0 ? dueUs_ : -1;
}

bool CaptureQueue::Holds(const WaveHeader* header) const {
    for (int k = 0; k < queued_; ++k) {
        if (queue_[k] == header) {
            return true;
        }
    }
    for (int k = 0; k < done_; ++k) {
        if (doneList_[k] == header) {
            return true;
        }
    }
    return false;
}

// Add keeps queued_ + done_ within kCapacity, so the done list has room.
void CaptureQueue::MoveHeadToDone() {
    WaveHeader* head = queue_[0];
    for (int k = 1; k < queued_; ++k) {
        queue_[k - 1] = queue_[k];
    }
    queue_[--queued_] = nullptr;
    head->flags = (head->flags & ~WHDR_INQUEUE) | WHDR_DONE;
    doneList_[done_++] = head;
}

}  // namespace detail

bool WaveInOpen(WaveInHandle* out, uint32_t index, const WaveFormat& format, uint32_t threadId,
                void* instance) {
    (void)instance;
    detail::DoneReceiver receiver;
    receiver.threadId = threadId;
    return detail::OpenWaveIn(out, index, format, receiver);
}

bool WaveInOpenWithProc(WaveInHandle* out, uint32_t index, const WaveFormat& format,
                        WaveInProc proc, void* instance) {
    if (proc == nullptr) {
        return false;
    }
    detail::DoneReceiver receiver;
    receiver.proc = proc;
    receiver.instance = instance;
    return detail::OpenWaveIn(out, index, format, receiver);
}

namespace detail {

namespace {

// The main thread's one slot of timed work. `slot` guards the fields; `running`
// is held while the work runs, so that ClearMainDue can wait for it.
struct MainDue {
    std::mutex slot;
    std::mutex running;
    bool set = false;
    uint32_t dueMs = 0;  // on TimeGetTime's clock
    void (*run)(void*) = nullptr;
    void* arg = nullptr;
    std::atomic<bool> served{false};
};

MainDue& TheMainDue() {
    static MainDue* due = new MainDue;  // never destroyed: devices close at exit
    return *due;
}

}  // namespace

int64_t SteadyUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void NoteMainServesDue() {
    TheMainDue().served.store(true, std::memory_order_relaxed);
}

bool SetMainDueIn(int64_t inUs, void (*run)(void*), void* arg) {
    MainDue& due = TheMainDue();
    if (!due.served.load(std::memory_order_relaxed)) {
        return false;
    }
    // Whole milliseconds rounded up, and one more for the clock's own
    // rounding down: never before the time asked for.
    const uint32_t dueMs = TimeGetTime() + static_cast<uint32_t>((inUs + 999) / 1000) + 1;
    std::lock_guard<std::mutex> guard(due.slot);
    due.set = inUs >= 0 && run != nullptr;
    due.dueMs = dueMs;
    due.run = run;
    due.arg = arg;
    return true;
}

void ClearMainDue(void* arg) {
    MainDue& due = TheMainDue();
    {
        std::lock_guard<std::mutex> guard(due.slot);
        if (due.arg != arg) {
            return;
        }
        due.set = false;
        due.run = nullptr;
        due.arg = nullptr;
    }
    std::lock_guard<std::mutex> wait(due.running);
}

bool RunMainDue() {
    MainDue& due = TheMainDue();
    std::lock_guard<std::mutex> running(due.running);
    void (*run)(void*) = nullptr;
    void* arg = nullptr;
    {
        std::lock_guard<std::mutex> guard(due.slot);
        if (!due.set || static_cast<int32_t>(TimeGetTime() - due.dueMs) < 0) {
            return false;
        }
        run = due.run;
        arg = due.arg;
        due.set = false;
    }
    run(arg);
    return true;
}

int64_t MainDueInMs() {
    MainDue& due = TheMainDue();
    std::lock_guard<std::mutex> guard(due.slot);
    if (!due.set) {
        return -1;
    }
    const int32_t left = static_cast<int32_t>(due.dueMs - TimeGetTime());
    return left > 0 ? left : 0;
}

void PostDone(const DoneReceiver& to, WaveHeader* const* headers, int count) {
    for (int k = 0; k < count; ++k) {
        if (to.proc != nullptr) {
            to.proc(to.instance, headers[k]);
        } else {
            PostThreadMessage(to.threadId, MM_WIM_DATA, 0, reinterpret_cast<intptr_t>(headers[k]));
        }
    }
}

}  // namespace detail
}  // namespace platform
