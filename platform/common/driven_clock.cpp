// The clock the program drives itself (DriveClock): one value for both
// clocks, read by the backends before their own.
#include <atomic>

#include "platform/common/detail.h"
#include "platform/platform.h"

namespace platform {
namespace {
std::atomic<bool> gDriven{false};
std::atomic<uint32_t> gDrivenMs{0};
}  // namespace

void DriveClock(uint32_t ms) {
    gDrivenMs.store(ms);
    gDriven.store(true);
}

void ReleaseClock() {
    gDriven.store(false);
}

namespace detail {
bool DrivenClock(uint32_t* ms) {
    if (!gDriven.load()) {
        return false;
    }
    *ms = gDrivenMs.load();
    return true;
}
}  // namespace detail

}  // namespace platform
