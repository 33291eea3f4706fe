// views/view_common.h: small helpers shared by the view files (not part of
// the views interface).
#pragma once

#include <cmath>
#include <cstdint>

#include "analysis/analysis.h"
#include "gfx/gfx.h"
#include "views/views.h"

namespace views_detail {

// The fonts and image given by UseViewResources (never null: before that,
// an unloaded font and an empty image of the views' own).
extern ViewResources gResources;
inline Font& LabelFont() {
    return *gResources.labels;
}
inline Font& ReadoutFont() {
    return *gResources.readout;
}
inline Font& LevelFont() {
    return *gResources.level;
}
inline CDib& SpectrographImageInUse() {
    return *gResources.spectrograph;
}

// A line of text built the way snprintf would print it, for the numbers the
// views write on every frame: Fixed(v, n) is "%.nf" and Int(v) is "%d" to the
// character (std::to_chars is specified to give printf's characters), without
// printf's long path through the format string and the locale.
class TextLine {
public:
    TextLine& Text(const char* text);
    TextLine& Fixed(double value, int digits);
    TextLine& Int(int value);
    // Into out as snprintf would: at most size - 1 characters, then the end.
    // Returns the length of the whole line, as snprintf does.
    int CopyTo(char* out, int size) const;

private:
    // Room for two numbers of 39 digits before the point and their words.
    char text_[160];
    int length_ = 0;
};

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

// The pixels DrawLine(x0, y, x1, y) lights for whole x0 != x1: row trunc(y),
// from x0 towards x1, x1 left out; one clipped run instead of a stepped line.
void HorizontalLine(CDib& dib, int x0, int x1, float y, PackedColor colour);

// The first index after `first` (and at most `end`) whose column, a
// non-decreasing function of the index, differs from the column of `first`.
// The estimate is the column's start for an exact linear mapping; the steps
// around it make the result exact for the rounded mapping.
template <typename ColumnOf>
int NextColumnStart(int first, int end, double perIndex, ColumnOf columnOf) {
    const int column = columnOf(first);
    int j = first + 1;
    if (perIndex > 0.0) {
        const double estimate = first + 1.0 / perIndex - 2.0;
        if (estimate > j) {
            j = estimate < end ? static_cast<int>(estimate) : end;
        }
    }
    while (j > first + 1 && columnOf(j - 1) != column) {
        --j;
    }
    while (j < end && columnOf(j) == column) {
        ++j;
    }
    return j;
}

// The largest of values[first..last-1], and `start` if that is larger.
// Eight running maxima keep the loop free of one long dependency chain (and
// let the compiler use vector maxima); for values without NaN the result is
// the same as one running maximum.
inline float RangeMaximum(const float* values, int first, int last, float start) {
    constexpr int kLanes = 8;
    float lane[kLanes];
    for (float& m : lane) {
        m = start;
    }
    int k = first;
    for (; k + kLanes <= last; k += kLanes) {
        for (int i = 0; i < kLanes; ++i) {
            lane[i] = values[k + i] > lane[i] ? values[k + i] : lane[i];
        }
    }
    float m = start;
    for (; k < last; ++k) {
        m = values[k] > m ? values[k] : m;
    }
    for (float v : lane) {
        m = v > m ? v : m;
    }
    return m;
}

PackedColor White();
PackedColor TraceColour();
PackedColor GridColour();

}  // namespace views_detail
