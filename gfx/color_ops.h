// gfx/color_ops.h: the per-channel colour arithmetic shared by the colour
// functions and the hot loops of the primitives and blits. Internal to gfx.
//
// The loops choose the pixel layout once (Is565) and then call the layout's
// own inline functions per pixel, so the inner loops carry no format test.
// Right shifts of negative values round down (arithmetic shifts).
#pragma once

#include <cstdint>

#include "gfx/surface.h"

namespace gfx_detail {

inline bool Is565() {
    return (DisplayProperties.formatFlags & kFormat565) != 0;
}

// d + round(a * (s - d) / 255), the rounding of BlendColor.
inline int MixChannel(int d, int s, int a) {
    const int x = a * (s - d) + 128;
    return d + ((x + (x >> 8)) >> 8);
}

// The screen of two channels of maximum m = 2^k - 1, then mixed by a.
template <int kMax, int kShift>
inline int ScreenChannel(int d, int s, int a) {
    const int screen = kMax - (((kMax - s) * (kMax - d)) >> kShift);
    return MixChannel(d, screen, a);
}

inline PackedColor Blend555(PackedColor d, PackedColor s, int a) {
    const int r = MixChannel((d >> 10) & 31, (s >> 10) & 31, a);
    const int g = MixChannel((d >> 5) & 31, (s >> 5) & 31, a);
    const int b = MixChannel(d & 31, s & 31, a);
    return static_cast<PackedColor>(((r & 31) << 10) | ((g & 31) << 5) | (b & 31));
}

inline PackedColor Blend565(PackedColor d, PackedColor s, int a) {
    const int r = MixChannel((d >> 11) & 31, (s >> 11) & 31, a);
    const int g = MixChannel((d >> 5) & 63, (s >> 5) & 63, a);
    const int b = MixChannel(d & 31, s & 31, a);
    return static_cast<PackedColor>(((r & 31) << 11) | ((g & 63) << 5) | (b & 31));
}

inline PackedColor Screen555(PackedColor d, PackedColor s, int a) {
    const int r = ScreenChannel<31, 5>((d >> 10) & 31, (s >> 10) & 31, a);
    const int g = ScreenChannel<31, 5>((d >> 5) & 31, (s >> 5) & 31, a);
    const int b = ScreenChannel<31, 5>(d & 31, s & 31, a);
    return static_cast<PackedColor>(((r & 31) << 10) | ((g & 31) << 5) | (b & 31));
}

inline PackedColor Screen565(PackedColor d, PackedColor s, int a) {
    const int r = ScreenChannel<31, 5>((d >> 11) & 31, (s >> 11) & 31, a);
    const int g = ScreenChannel<63, 6>((d >> 5) & 63, (s >> 5) & 63, a);
    const int b = ScreenChannel<31, 5>(d & 31, s & 31, a);
    return static_cast<PackedColor>(((r & 31) << 11) | ((g & 63) << 5) | (b & 31));
}

inline PackedColor Blend(bool is565, PackedColor d, PackedColor s, int a) {
    return is565 ? Blend565(d, s, a) : Blend555(d, s, a);
}

}  // namespace gfx_detail
