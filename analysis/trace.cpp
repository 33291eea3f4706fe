// The peak trace and the frame-rate estimate the decay divides by.
#include <cmath>

#include "analysis/analysis.h"

// Holds the recent maximum of each trace entry with the tick at which it was set, and derives a
// whole-number frame rate from a ring of frame ticks. The two parts share no state, but both rely
// on unsigned tick differences, which stay right when the counter wraps.
TraceEntry PeakTrace[kTraceEntries];

void ResetTrace() {
    for (TraceEntry& e : PeakTrace) {
        e.value = static_cast<float>(kFloorDb);
        e.time = 0;
    }
}

void UpdateTraceEntry(int index, float level, uint32_t now, TraceRule rule) {
    if (index < 0 || index >= kTraceEntries)
        return;
    if (std::isnan(level))
        level = static_cast<float>(kFloorDb);
    if (std::isinf(level))
        level = static_cast<float>(level > 0 ? kCeilingDb : kFloorDb);
    TraceEntry& e = PeakTrace[index];
    // Under kTraceAtOrAbove an equal level renews the 2000 ms hold; otherwise a steady level keeps
    // its old tick until the hold runs out.
    const bool higher = rule == kTraceAtOrAbove ? level >= e.value : level > e.value;
    if (higher || now - e.time > 2000u) {
        e.value = level;
        e.time = now;
    }
}

void UpdateFrameRate(FrameRateHistory& history, uint32_t now) {
    history.times[history.count % kFrameSlots] = now;
    // After 2^32 frames the count goes on from 16, keeping the slot order.
    if (++history.count == 0)
        history.count = kFrameSlots;
    if (history.count < kFrameSlots) {
        history.rate = 0;
        return;
    }
    // The count has already moved on, so this slot holds the oldest tick kept. A d of 320 gives
    // 50; the division drops any fraction.
    const uint32_t d = now - history.times[history.count % kFrameSlots];
    history.rate = d == 0 ? 999u : 16000u / d;
}

uint32_t FrameRate(const FrameRateHistory& history) {
    return history.rate;
}

void ResetFrameRate(FrameRateHistory& history) {
    for (uint32_t& t : history.times)
        t = 0;
    history.count = 0;
    history.rate = 1;
}
