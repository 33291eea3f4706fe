// views/view_common.h: small helpers shared by the view files (not part of
// the views interface).
#pragma once

#include <cmath>
#include <cstdint>

#include "analysis/analysis.h"
#include "gfx/gfx.h"

namespace views_detail {

// Any level (dB) a view turns into a pixel position is first held to this
// range: real levels lie in -100..+20 (band sums a little higher), and the
// limit keeps every coordinate, and every line's pixel count, small.
constexpr double kLevelLimit = 1000.0;

inline double SafeLevel(double level) {
    if (!(level >= -kLevelLimit)) {  // also catches NaN
        return level != level ? kFloorDb : -kLevelLimit;
    }
    return level > kLevelLimit ? kLevelLimit : level;
}

// trunc toward zero of a value already held to a small range.
inline int Trunc(double v) {
    return static_cast<int>(v);
}

// trunc toward zero of any value, limited to +-2^30 first.
inline int TruncClamped(double v) {
    constexpr double kLimit = 1073741824.0;
    if (!(v > -kLimit)) {
        return v != v ? 0 : -static_cast<int>(kLimit);
    }
    return v < kLimit ? static_cast<int>(v) : static_cast<int>(kLimit);
}

// The navigation held to its range: magnification 1..250, offset
// 0..bin count - 1.
double SafeMagnification();
int SafeViewOffset();

// True when the level spectrum of the slot can be read.
inline bool HasLevels(int slot) {
    return slot >= 0 && slot < 2 && Analysis.level[slot] != nullptr && Analysis.binCount > 0;
}
// Channel slots to draw: the channel count held to 1..2.
inline int SlotCount() {
    int n = Analysis.channelCount;
    return n < 1 ? 1 : (n > 2 ? 2 : n);
}

PackedColor White();
PackedColor TraceColour();
PackedColor GridColour();

}  // namespace views_detail
