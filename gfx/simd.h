// gfx/simd.h: eight pixels at a time for the hot loops of gfx. Internal.
//
// Built on the compiler's generic vector types (GCC and Clang), so it needs
// no target flags: on x86-64 it becomes SSE2, elsewhere whatever the target
// has. Every channel computation of BlendColor, ScreenColor and ShadeBox
// fits in signed 16-bit lanes (at most 255 x 63 + 128 + 63), so a lane holds
// one pixel's channel and the results are bit for bit those of the scalar
// rules in color_ops.h. Loops run whole groups of eight and finish the last
// few pixels with the scalar functions.
#pragma once

#include <cstdint>
#include <cstring>

#include "gfx/color_ops.h"

namespace gfx_detail {

using V16 = int16_t __attribute__((vector_size(16)));
using U16 = uint16_t __attribute__((vector_size(16)));
constexpr int kLanes = 8;

inline U16 Load(const uint16_t* p) {
    U16 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void Store(uint16_t* p, U16 v) {
    std::memcpy(p, &v, sizeof v);
}
// Four pixels in the low lanes (the high lanes zero), and their store.
constexpr int kHalfLanes = 4;
using Q64 = uint64_t __attribute__((vector_size(16)));
inline U16 LoadHalf(const uint16_t* p) {
    uint64_t low;
    std::memcpy(&low, p, sizeof low);
    return (U16)(Q64{low, 0});
}
inline void StoreHalf(uint16_t* p, U16 v) {
    const uint64_t low = ((Q64)v)[0];
    std::memcpy(p, &low, sizeof low);
}
// Two pixels in the low lanes (the others zero), and their store.
using D32 = uint32_t __attribute__((vector_size(16)));
inline U16 LoadPair(const uint16_t* p) {
    uint32_t low;
    std::memcpy(&low, p, sizeof low);
    return (U16)(D32{low, 0, 0, 0});
}
inline void StorePair(uint16_t* p, U16 v) {
    const uint32_t low = ((D32)v)[0];
    std::memcpy(p, &low, sizeof low);
}
inline U16 Splat(uint16_t x) {
    return U16{} + x;
}
inline V16 SplatS(int16_t x) {
    return V16{} + x;
}

// d + ((x + (x >> 8)) >> 8) with x = a * (s - d) + 128, per lane.
inline V16 MixLanes(V16 d, V16 s, V16 a) {
    const V16 x = a * (s - d) + 128;
    return d + ((x + (x >> 8)) >> 8);
}

template <int kMax, int kShift>
inline V16 ScreenLanes(V16 d, V16 s, V16 a) {
    const V16 m = SplatS(kMax);
    const V16 screen = m - (((m - s) * (m - d)) >> kShift);
    return MixLanes(d, screen, a);
}

// Channel layout of a pixel format.
template <bool k565>
struct Layout {
    static constexpr int kRedShift = k565 ? 11 : 10;
    static constexpr int kGreenMask = k565 ? 63 : 31;
    static V16 Red(U16 p) { return (V16)((p >> kRedShift) & 31); }
    static V16 Green(U16 p) { return (V16)((p >> 5) & Splat(kGreenMask)); }
    static V16 Blue(U16 p) { return (V16)(p & 31); }
    static U16 Pack(V16 r, V16 g, V16 b) {
        return (((U16)r & 31) << kRedShift) | (((U16)g & Splat(kGreenMask)) << 5) | ((U16)b & 31);
    }
};

// BlendColor(d, s, a) on eight pixels with eight alphas.
template <bool k565>
inline U16 BlendLanes(U16 d, U16 s, V16 a) {
    using L = Layout<k565>;
    return L::Pack(MixLanes(L::Red(d), L::Red(s), a), MixLanes(L::Green(d), L::Green(s), a),
                   MixLanes(L::Blue(d), L::Blue(s), a));
}

// ScreenColor(d, s, a) on eight pixels.
template <bool k565>
inline U16 ScreenLanes(U16 d, U16 s, V16 a) {
    using L = Layout<k565>;
    constexpr int kGreenMax = k565 ? 63 : 31;
    constexpr int kGreenShift = k565 ? 6 : 5;
    return L::Pack(ScreenLanes<31, 5>(L::Red(d), L::Red(s), a),
                   ScreenLanes<kGreenMax, kGreenShift>(L::Green(d), L::Green(s), a),
                   ScreenLanes<31, 5>(L::Blue(d), L::Blue(s), a));
}

// Lanes where `keep` is all ones take `a`, the others `b`.
inline U16 Select(U16 keep, U16 a, U16 b) {
    return (a & keep) | (b & ~keep);
}

// Fills n pixels with one colour.
inline void FillPixels(uint16_t* p, int n, uint16_t color) {
    const U16 v = Splat(color);
    int i = 0;
    for (; i + kLanes <= n; i += kLanes)
        Store(p + i, v);
    for (; i < n; ++i)
        p[i] = color;
}

// p[i] = BlendColor(p[i], color, alpha) for n pixels.
template <bool k565>
inline void BlendPixels(uint16_t* p, int n, uint16_t color, int alpha) {
    const U16 s = Splat(color);
    const V16 a = SplatS(static_cast<int16_t>(alpha));
    int i = 0;
    for (; i + kLanes <= n; i += kLanes)
        Store(p + i, BlendLanes<k565>(Load(p + i), s, a));
    for (; i < n; ++i)
        p[i] = k565 ? Blend565(p[i], color, alpha) : Blend555(p[i], color, alpha);
}

inline void BlendPixels(bool is565, uint16_t* p, int n, uint16_t color, int alpha) {
    if (is565) {
        BlendPixels<true>(p, n, color, alpha);
    } else {
        BlendPixels<false>(p, n, color, alpha);
    }
}

}  // namespace gfx_detail
