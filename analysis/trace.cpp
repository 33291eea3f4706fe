// The peak trace and the frame-rate estimate the decay divides by.
#include <cmath>

#include "analysis/analysis.h"

TraceEntry PeakTrace[kTraceEntries];

namespace {
constexpr int kFrameSlots = 16;
uint32_t gFrameTimes[kFrameSlots];
uint32_t gFrameCount = 0;  // completed frames
uint32_t gFrameRate = 1;   // frames per second
}  // namespace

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
    const bool higher = rule == kTraceAtOrAbove ? level >= e.value : level > e.value;
    if (higher || now - e.time > 2000u) {
        e.value = level;
        e.time = now;
    }
}

void UpdateFrameRate(uint32_t now) {
    gFrameTimes[gFrameCount % kFrameSlots] = now;
    // After 2^32 frames the count goes on from 16, keeping the slot order.
    if (++gFrameCount == 0)
        gFrameCount = kFrameSlots;
    if (gFrameCount < kFrameSlots) {
        gFrameRate = 0;
        return;
    }
    const uint32_t d = now - gFrameTimes[gFrameCount % kFrameSlots];
    gFrameRate = d == 0 ? 999u : 16000u / d;
}

uint32_t FrameRate() {
    return gFrameRate;
}

void ResetFrameRate() {
    for (uint32_t& t : gFrameTimes)
        t = 0;
    gFrameCount = 0;
    gFrameRate = 1;
}
