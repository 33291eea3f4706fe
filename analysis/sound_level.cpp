// The calibrated sound level of the SPL panel, held for a second after
// every rise.
#include <cmath>
#include <cstdio>

#include "analysis/analysis.h"
#include "platform/platform.h"
#include "state/state.h"

namespace {
constexpr float kSoundLevelLimit = 1000.0f;  // dB either way; reached only by a damaged calibration
float gHeldLevel = 0.0f;
uint32_t gHoldTime = 0;
}  // namespace

double BandPowerSumDb(const Band* bands, int count) {
    if (bands == nullptr || count < 0)
        count = 0;
    if (count > kMaxBands)
        count = kMaxBands;
    BandAccumulator acc;
    for (int b = 0; b < count; ++b)
        AccumulateLevel(acc, bands[b].level[0]);
    return acc.count > 0 ? 10.0 * std::log10(acc.sum) : kFloorDb;
}

void ComputeSoundLevel(const Band* bands, int count, float calibration) {
    float level = static_cast<float>(BandPowerSumDb(bands, count)) + calibration;
    if (std::isnan(level))
        level = static_cast<float>(kFloorDb);
    if (level > kSoundLevelLimit)
        level = kSoundLevelLimit;
    if (level < -kSoundLevelLimit)
        level = -kSoundLevelLimit;
    const uint32_t now = platform::GetTickCount();
    if (level > gHeldLevel || now - gHoldTime > 1000u) {
        gHeldLevel = level;
        gHoldTime = now;
    }
}

float HeldSoundLevel() {
    return gHeldLevel;
}

void ResetSoundLevel() {
    gHeldLevel = 0.0f;
    gHoldTime = 0;
}

void FormatSoundLevel(char* out, int size, int32_t weighting) {
    if (out == nullptr || size <= 0)
        return;
    const char* format = "SPL: %0.1fdB";
    switch (weighting) {
        case kWeightA:
            format = "SPL: %0.1fdBA";
            break;
        case kWeightC:
            format = "SPL: %0.1fdBC";
            break;
        case kWeightU:
            format = "SPL: %0.1fdBU";
            break;
        case kWeightNoise:
            format = "SPL: %0.1fdBN";
            break;
        default:
            break;
    }
    std::snprintf(out, static_cast<size_t>(size), format, static_cast<double>(gHeldLevel));
}
