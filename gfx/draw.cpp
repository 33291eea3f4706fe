// gfx/draw.cpp: pixels, runs, outlines, boxes and lines on a CDib.
// Each public primitive clips once at its entry and then walks plain rows of
// uint16_t pixels by the surface's width.
#include "gfx/draw.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "gfx/color_ops.h"
#include "gfx/simd.h"

namespace {

// The part [lo, hi) of the half-open run [a, b) that lies in [0, limit).
// Works in 64 bits so that a + length never overflows. False when empty.
bool ClipRun(int64_t a, int64_t b, int32_t limit, int* lo, int* hi) {
    a = std::max<int64_t>(a, 0);
    b = std::min<int64_t>(b, limit);
    if (a >= b)
        return false;
    *lo = static_cast<int>(a);
    *hi = static_cast<int>(b);
    return true;
}

uint16_t* Row(CDib& dib, int y) {
    return dib.m_Bits + static_cast<ptrdiff_t>(y) * dib.m_Width;
}

// h rows of w pixels (w, h > 0) set to one colour. The width picks the row
// pattern once for the box: narrow boxes (bars, markers, meter segments) are
// filled with two overlapping stores per row rather than a loop.
void FillRows(uint16_t* p, ptrdiff_t pitch, int w, int h, PackedColor color) {
    using namespace gfx_detail;
    const U16 v = Splat(color);
    const uint32_t pair = color * 0x10001u;
    if (w >= kLanes) {
        for (int y = 0; y < h; ++y, p += pitch) {
            for (int x = 0; x + kLanes < w; x += kLanes)
                Store(p + x, v);
            Store(p + w - kLanes, v);
        }
    } else if (w >= kHalfLanes) {
        for (int y = 0; y < h; ++y, p += pitch) {
            StoreHalf(p, v);
            StoreHalf(p + w - kHalfLanes, v);
        }
    } else if (w == 2) {
        for (int y = 0; y < h; ++y, p += pitch)
            std::memcpy(p, &pair, sizeof pair);
    } else if (w == 3) {
        for (int y = 0; y < h; ++y, p += pitch) {
            std::memcpy(p, &pair, sizeof pair);
            std::memcpy(p + w - 2, &pair, sizeof pair);
        }
    } else {
        for (int y = 0; y < h; ++y, p += pitch)
            *p = color;
    }
}

// Mode 0 of ShadeBox: every channel mixed towards black by 64 / 255.
inline int DarkenChannel(int v) {
    return gfx_detail::MixChannel(v, 0, 64);
}

// Modes 1 and 2 of ShadeBox on one channel, with the row weight c.
inline int FadeTopChannel(int v, int c) {
    const int x = -v * c + 128;
    return v + ((x + (x >> 8)) >> 8);
}
inline int FadeBottomChannel(int v, int c) {
    const int x = v * c + 128;
    return (x + (x >> 8)) >> 8;
}

// One channel by ShadeBox's rule kMode: 0 darkens, 1 fades toward the top
// colour, 2 toward the bottom.
template <int kMode>
inline int ShadeChannel(int v, int c) {
    if (kMode == 0) {
        return DarkenChannel(v);
    }
    return kMode == 1 ? FadeTopChannel(v, c) : FadeBottomChannel(v, c);
}

template <int kMode, bool k565>
inline PackedColor ShadeChannels(PackedColor p, int c) {
    constexpr int kRedShift = k565 ? 11 : 10;
    constexpr int kGreenMask = k565 ? 63 : 31;
    const int r = ShadeChannel<kMode>((p >> kRedShift) & 31, c);
    const int g = ShadeChannel<kMode>((p >> 5) & kGreenMask, c);
    const int b = ShadeChannel<kMode>(p & 31, c);
    return static_cast<PackedColor>(((r & 31) << kRedShift) | ((g & kGreenMask) << 5) | (b & 31));
}

// ShadeBox's channel rules on eight pixels.
template <int kMode, bool k565>
inline gfx_detail::U16 ShadeLanes(gfx_detail::U16 p, gfx_detail::V16 c) {
    using namespace gfx_detail;
    using L = Layout<k565>;
    auto channel = [c](V16 v) -> V16 {
        if (kMode == 0)
            return MixLanes(v, V16{}, SplatS(64));
        if (kMode == 1) {
            const V16 x = -v * c + 128;
            return v + ((x + (x >> 8)) >> 8);
        }
        const V16 x = v * c + 128;
        return (x + (x >> 8)) >> 8;
    };
    return L::Pack(channel(L::Red(p)), channel(L::Green(p)), channel(L::Blue(p)));
}

// Mode 0 on a group of pixels: for a channel v of 0..63,
// v + ((x + (x >> 8)) >> 8) with x = 128 - 64 v is exactly (191 v + 130) >> 8,
// which needs neither signed arithmetic nor the masks of the general rule.
// The factor comes in as a value (see DarkenFactor) so that the compiler
// keeps one multiply rather than a chain of shifts and adds.
#define KESTRELAN_DARKEN_GROUP_BODY(U, p, factor, k565)                \
    constexpr int kRedShift = (k565) ? 11 : 10;                        \
    const U greenMask = U{} + static_cast<uint16_t>((k565) ? 63 : 31); \
    const U r = (((p) >> kRedShift) & 31) * (factor) + 130;            \
    const U g = (((p) >> 5) & greenMask) * (factor) + 130;             \
    const U b = ((p)&31) * (factor) + 130;                             \
    return ((r >> 8) << kRedShift) | ((g >> 8) << 5) | (b >> 8);

template <bool k565>
inline gfx_detail::U16 DarkenGroup(gfx_detail::U16 p, gfx_detail::U16 factor) {
    KESTRELAN_DARKEN_GROUP_BODY(gfx_detail::U16, p, factor, k565)
}

// 191, read at run time once per box.
volatile uint16_t gDarkenFactor = 191;
uint16_t DarkenFactor() {
    return gDarkenFactor;
}

template <bool k565>
void DarkenRowsPortable(CDib& dib, int xlo, int xhi, int ylo, int yhi, uint16_t factor) {
    using namespace gfx_detail;
    const U16 f = Splat(factor);
    for (int y = ylo; y < yhi; ++y) {
        uint16_t* p = Row(dib, y);
        int x = xlo;
        for (; x + kLanes <= xhi; x += kLanes) {
            const U16 v = Load(p + x);
            Store(p + x, DarkenGroup<k565>(v, f));
        }
        for (; x < xhi; ++x)
            p[x] = ShadeChannels<0, k565>(p[x], 0);
    }
}

#if defined(__GNUC__) && defined(__x86_64__)
#define KESTRELAN_GFX_AVX2 1
using U16x16 = uint16_t __attribute__((vector_size(32)));

template <bool k565>
__attribute__((target("avx2"), always_inline)) inline U16x16 DarkenGroup16(U16x16 p,
                                                                           U16x16 factor) {
    KESTRELAN_DARKEN_GROUP_BODY(U16x16, p, factor, k565)
}

// The same rows sixteen pixels at a time, for processors with AVX2.
template <bool k565>
__attribute__((target("avx2"))) void DarkenRowsAvx2(CDib& dib, int xlo, int xhi, int ylo, int yhi,
                                                    uint16_t factor) {
    using namespace gfx_detail;
    const U16x16 f16 = U16x16{} + factor;
    const U16 f = Splat(factor);
    for (int y = ylo; y < yhi; ++y) {
        uint16_t* p = Row(dib, y);
        int x = xlo;
        for (; x + 2 * kLanes <= xhi; x += 2 * kLanes) {
            U16x16 v;
            std::memcpy(&v, p + x, sizeof v);
            const U16x16 d = DarkenGroup16<k565>(v, f16);
            std::memcpy(p + x, &d, sizeof d);
        }
        for (; x + kLanes <= xhi; x += kLanes) {
            const U16 v = Load(p + x);
            Store(p + x, DarkenGroup<k565>(v, f));
        }
        for (; x < xhi; ++x)
            p[x] = ShadeChannels<0, k565>(p[x], 0);
    }
}

bool HasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#endif

template <bool k565>
void DarkenRows(CDib& dib, int xlo, int xhi, int ylo, int yhi) {
#ifdef KESTRELAN_GFX_AVX2
    if (HasAvx2()) {
        DarkenRowsAvx2<k565>(dib, xlo, xhi, ylo, yhi, DarkenFactor());
        return;
    }
#endif
    DarkenRowsPortable<k565>(dib, xlo, xhi, ylo, yhi, DarkenFactor());
}

template <int kMode, bool k565>
void ShadeRows(CDib& dib, int xlo, int xhi, int ylo, int yhi, int64_t y0, int64_t n) {
    using namespace gfx_detail;
    for (int y = ylo; y < yhi; ++y) {
        // Rows are numbered n (top) down to 1 (bottom); row r weighs (r - 1) * 255 / n.
        const int64_t r = n - (y - y0);
        const int c = (kMode == 0) ? 0 : static_cast<int>((r - 1) * 255 / n);
        const V16 cv = SplatS(static_cast<int16_t>(c));
        uint16_t* p = Row(dib, y);
        int x = xlo;
        for (; x + kLanes <= xhi; x += kLanes)
            Store(p + x, ShadeLanes<kMode, k565>(Load(p + x), cv));
        for (; x < xhi; ++x) {
            p[x] = ShadeChannels<kMode, k565>(p[x], c);
        }
    }
}

template <int kMode>
void ShadeRowsAnyLayout(CDib& dib, int xlo, int xhi, int ylo, int yhi, int64_t y0, int64_t n) {
    if (gfx_detail::Is565()) {
        ShadeRows<kMode, true>(dib, xlo, xhi, ylo, yhi, y0, n);
    } else {
        ShadeRows<kMode, false>(dib, xlo, xhi, ylo, yhi, y0, n);
    }
}

}  // namespace

void PutPixel(CDib& dib, int x, int y, PackedColor color) {
    if (dib.m_Bits == nullptr || x < 0 || y < 0 || x >= dib.m_Width || y >= dib.m_Height)
        return;
    Row(dib, y)[x] = color;
}

PackedColor GetPixel(const CDib& dib, int x, int y) {
    if (dib.m_Bits == nullptr || x < 0 || y < 0 || x >= dib.m_Width || y >= dib.m_Height)
        return 0;
    return dib.m_Bits[static_cast<ptrdiff_t>(y) * dib.m_Width + x];
}

void BlendPixel(CDib& dib, int x, int y, PackedColor color, int alpha) {
    if (dib.m_Bits == nullptr || x < 0 || y < 0 || x >= dib.m_Width || y >= dib.m_Height)
        return;
    uint16_t& p = Row(dib, y)[x];
    p = (alpha == 255) ? color : BlendColor(p, color, alpha);
}

void DrawHLine(CDib& dib, int x, int y, int length, PackedColor color) {
    if (dib.m_Bits == nullptr || y < 0 || y >= dib.m_Height)
        return;
    int lo, hi;
    if (!ClipRun(x, static_cast<int64_t>(x) + length, dib.m_Width, &lo, &hi))
        return;
    gfx_detail::FillPixels(Row(dib, y) + lo, hi - lo, color);
}

void DrawVLine(CDib& dib, int x, int y, int length, PackedColor color) {
    if (dib.m_Bits == nullptr || x < 0 || x >= dib.m_Width)
        return;
    int lo, hi;
    if (!ClipRun(y, static_cast<int64_t>(y) + length, dib.m_Height, &lo, &hi))
        return;
    for (int yy = lo; yy < hi; ++yy)
        Row(dib, yy)[x] = color;
}

void DrawFrame(CDib& dib, int x0, int y0, int x1, int y1, PackedColor color) {
    const int64_t width = static_cast<int64_t>(x1) - x0 + 1;
    const int64_t height = static_cast<int64_t>(y1) - y0;
    const int w = static_cast<int>(std::clamp<int64_t>(width, INT32_MIN, INT32_MAX));
    const int h = static_cast<int>(std::clamp<int64_t>(height, INT32_MIN, INT32_MAX));
    DrawHLine(dib, x0, y0, w, color);
    DrawHLine(dib, x0, y1, w, color);
    DrawVLine(dib, x0, y0, h, color);
    DrawVLine(dib, x1, y0, h, color);
}

void FillBox(CDib& dib, int x0, int y0, int x1, int y1, PackedColor color) {
    if (dib.m_Bits == nullptr)
        return;
    int xlo, xhi, ylo, yhi;
    if (!ClipRun(x0, x1, dib.m_Width, &xlo, &xhi) || !ClipRun(y0, y1, dib.m_Height, &ylo, &yhi)) {
        return;
    }
    FillRows(Row(dib, ylo) + xlo, dib.m_Width, xhi - xlo, yhi - ylo, color);
}

void BlendBox(CDib& dib, int x0, int y0, int x1, int y1, PackedColor color, int alpha) {
    if (dib.m_Bits == nullptr)
        return;
    int xlo, xhi, ylo, yhi;
    if (!ClipRun(x0, x1, dib.m_Width, &xlo, &xhi) || !ClipRun(y0, y1, dib.m_Height, &ylo, &yhi)) {
        return;
    }
    const bool is565 = gfx_detail::Is565();
    for (int y = ylo; y < yhi; ++y)
        gfx_detail::BlendPixels(is565, Row(dib, y) + xlo, xhi - xlo, color, alpha);
}

void ShadeBox(CDib& dib, int x0, int y0, int x1, int y1, int mode) {
    if (dib.m_Bits == nullptr || mode < 0 || mode > 2)
        return;
    int xlo, xhi, ylo, yhi;
    if (!ClipRun(x0, x1, dib.m_Width, &xlo, &xhi) || !ClipRun(y0, y1, dib.m_Height, &ylo, &yhi)) {
        return;
    }
    // The row weights of modes 1 and 2 follow the whole box, clipped or not.
    const int64_t n = static_cast<int64_t>(y1) - y0;
    switch (mode) {
        case 0:
            if (gfx_detail::Is565()) {
                DarkenRows<true>(dib, xlo, xhi, ylo, yhi);
            } else {
                DarkenRows<false>(dib, xlo, xhi, ylo, yhi);
            }
            break;
        case 1:
            ShadeRowsAnyLayout<1>(dib, xlo, xhi, ylo, yhi, y0, n);
            break;
        default:
            ShadeRowsAnyLayout<2>(dib, xlo, xhi, ylo, yhi, y0, n);
            break;
    }
}

namespace {

// The stepped pixels of DrawLine from the start point, n of them, the
// position advanced by (dx, dy) in float after each. kTest keeps the pixels
// whose truncated position lies on the surface; without it every pixel is
// known to lie there.
template <bool kTest>
void StepLine(CDib& dib, float x, float y, float dx, float dy, int n, PackedColor color) {
    uint16_t* const bits = dib.m_Bits;
    const ptrdiff_t pitch = dib.m_Width;
    const float width = static_cast<float>(dib.m_Width);
    const float height = static_cast<float>(dib.m_Height);
    for (int i = 0; i < n; ++i) {
        // trunc(x) lies in [0, width) exactly when -1 < x < width; testing in
        // float keeps huge positions away from the integer conversion.
        if (!kTest || (x > -1.0f && x < width && y > -1.0f && y < height)) {
            bits[static_cast<int>(y) * pitch + static_cast<int>(x)] = color;
        }
        x += dx;
        y += dy;
    }
}

// True when every position a + k d (k < n) stepped in float stays inside
// (-1, limit), judged from the two ends with room for the rounding of the
// steps and of d itself: each of the n roundings moves the position by at
// most 2^-24 of its size, and the steps only run one way.
bool StepsStayInside(float a, float b, float d, int n, float limit) {
    const float lo = a < b ? a : b;
    const float hi = a < b ? b : a;
    const float size = (a < 0 ? -a : a) + (b < 0 ? -b : b) + (d < 0 ? -d : d) + 1.0f;
    const float room = static_cast<float>(n + 1) * size * (1.0f / 4194304.0f);  // 2^-22
    return lo - room > -1.0f && hi + room < limit;
}

// A line of n >= 2 pixels from (x0, y0) towards (x1, y1).
__attribute__((noinline)) void StepLongLine(CDib& dib, float x0, float y0, float x1, float y1,
                                            int n, PackedColor color) {
    const float dx = (x1 - x0) / static_cast<float>(n);
    const float dy = (y1 - y0) / static_cast<float>(n);
    if (StepsStayInside(x0, x1, dx, n, static_cast<float>(dib.m_Width)) &&
        StepsStayInside(y0, y1, dy, n, static_cast<float>(dib.m_Height))) {
        StepLine<false>(dib, x0, y0, dx, dy, n, color);
    } else {
        StepLine<true>(dib, x0, y0, dx, dy, n, color);
    }
}

}  // namespace

void DrawLine(CDib& dib, float x0, float y0, float x1, float y1, PackedColor color) {
    if (y0 > y1) {
        std::swap(x0, x1);
        std::swap(y0, y1);
    }
    // Magnitudes without a branch on the sign (a NaN stays a NaN).
    const float ax = std::fabs(x1 - x0);
    const float ay = std::fabs(y1 - y0);
    // Beyond 2^24 a float no longer steps by whole pixels: such a line, and
    // one with an infinite or undefined end, draws nothing.
    constexpr float kMaxSteps = 16777216.0f;
    if (!(ax <= kMaxSteps) || !(ay <= kMaxSteps))
        return;
    const int n = std::max(static_cast<int>(ax), static_cast<int>(ay));
    if (n == 0 || dib.m_Bits == nullptr)
        return;

    if (n == 1) {
        // Only the start point: no step is taken. Most segments of a plotted
        // spectrum are this short, so this path stays free of the stepping.
        if (x0 > -1.0f && x0 < static_cast<float>(dib.m_Width) && y0 > -1.0f &&
            y0 < static_cast<float>(dib.m_Height)) {
            Row(dib, static_cast<int>(y0))[static_cast<int>(x0)] = color;
        }
        return;
    }
    StepLongLine(dib, x0, y0, x1, y1, n, color);
}
