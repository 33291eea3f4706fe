// Clocks and sleeping on the real backend: the monotonic clock in
// milliseconds, wrapping as a 32-bit count.
#include <sched.h>
#include <time.h>

#include <cerrno>

#include "platform/common/detail.h"
#include "platform/platform.h"

namespace platform {
namespace {

uint32_t MonotonicMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    uint64_t ms =
        static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
    return static_cast<uint32_t>(ms);
}

}  // namespace

uint32_t TimeGetTime() {
    uint32_t driven = 0;
    return detail::DrivenClock(&driven) ? driven : MonotonicMs();
}
uint32_t GetTickCount() {
    return TimeGetTime();
}

void Sleep(uint32_t ms) {
    if (ms == 0) {
        sched_yield();
        return;
    }
    timespec ts;
    ts.tv_sec = static_cast<time_t>(ms / 1000);
    ts.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

namespace detail {
void BackendWillBlock() {}
}  // namespace detail

}  // namespace platform
