// gfx/blit.cpp: rectangle copies between surfaces in seven pixel modes.
#include "gfx/blit.h"

#include <cstddef>
#include <cstring>

#include "gfx/color_ops.h"
#include "gfx/simd.h"

namespace {

struct Rows {
    uint16_t* dst;
    const uint16_t* src;
    ptrdiff_t dstPitch;
    ptrdiff_t srcPitch;
    int width;
    int height;
    bool sameSurface;
};

// Runs `op(d, s, width)` on every row pair; the mode is chosen by the caller
// once for the whole rectangle, so no row and no pixel tests it.
template <typename Op>
void ForEachRow(const Rows& r, Op op) {
    uint16_t* d = r.dst;
    const uint16_t* s = r.src;
    for (int row = 0; row < r.height; ++row) {
        op(d, s, r.width);
        d += r.dstPitch;
        s += r.srcPitch;
    }
}

// Runs a pixel kernel along a row: eight pixels at a time, then one by one.
// kernel.Lanes(d, s) and kernel.One(d, s) give the new destination pixels.
template <typename Kernel>
inline void RunRow(uint16_t* d, const uint16_t* s, int w, const Kernel& kernel) {
    using namespace gfx_detail;
    int i = 0;
    for (; i + kLanes <= w; i += kLanes)
        Store(d + i, kernel.Lanes(Load(d + i), Load(s + i)));
    for (; i < w; ++i)
        d[i] = kernel.One(d[i], s[i]);
}

// The same row for separate surfaces, with no pixel handled one by one from
// two pixels on: the last group of eight (four, two) is read before any group
// of the row is stored and lands last, overlapping the one before it, so
// every pixel gets the kernel of its original value. Nothing outside the row
// is read or written.
template <typename Kernel>
inline void RunRowGrouped(uint16_t* d, const uint16_t* s, int w, const Kernel& kernel) {
    using namespace gfx_detail;
    if (w >= kLanes) {
        const int last = w - kLanes;
        const U16 tail = kernel.Lanes(Load(d + last), Load(s + last));
        if (last <= kLanes) {
            Store(d, kernel.Lanes(Load(d), Load(s)));  // most glyph rows
        } else {
            for (int i = 0; i < last; i += kLanes)
                Store(d + i, kernel.Lanes(Load(d + i), Load(s + i)));
        }
        Store(d + last, tail);
        return;
    }
    if (w >= kHalfLanes) {
        const int last = w - kHalfLanes;
        const U16 head = kernel.Lanes(LoadHalf(d), LoadHalf(s));
        const U16 tail = kernel.Lanes(LoadHalf(d + last), LoadHalf(s + last));
        StoreHalf(d, head);
        StoreHalf(d + last, tail);
        return;
    }
    if (w >= 2) {
        const U16 head = kernel.Lanes(LoadPair(d), LoadPair(s));
        const U16 tail = kernel.Lanes(LoadPair(d + w - 2), LoadPair(s + w - 2));
        StorePair(d, head);
        StorePair(d + w - 2, tail);
        return;
    }
    if (w == 1)
        d[0] = kernel.One(d[0], s[0]);
}

// Text is drawn as many narrow glyph cells, where pixels handled one by one
// would be most of the work. A surface blitted onto itself keeps the plain
// order.
template <typename Kernel>
void KernelRows(const Rows& r, const Kernel& kernel) {
    if (r.sameSurface) {
        ForEachRow(r,
                   [&kernel](uint16_t* d, const uint16_t* s, int w) { RunRow(d, s, w, kernel); });
    } else {
        ForEachRow(r, [&kernel](uint16_t* d, const uint16_t* s, int w) {
            RunRowGrouped(d, s, w, kernel);
        });
    }
}

// Source pixels equal to the key leave the destination as it is.
template <typename Inner>
struct Keyed {
    Inner inner;
    PackedColor key;
    gfx_detail::U16 Lanes(gfx_detail::U16 d, gfx_detail::U16 s) const {
        const gfx_detail::U16 isKey = (gfx_detail::U16)(s == gfx_detail::Splat(key));
        return gfx_detail::Select(isKey, d, inner.Lanes(d, s));
    }
    PackedColor One(PackedColor d, PackedColor s) const { return s != key ? inner.One(d, s) : d; }
};

struct Copy {
    gfx_detail::U16 Lanes(gfx_detail::U16, gfx_detail::U16 s) const { return s; }
    PackedColor One(PackedColor, PackedColor s) const { return s; }
};

struct Pen {
    PackedColor pen;
    gfx_detail::U16 Lanes(gfx_detail::U16, gfx_detail::U16) const { return gfx_detail::Splat(pen); }
    PackedColor One(PackedColor, PackedColor) const { return pen; }
};

template <bool k565, bool kScreen>
struct Mix {
    int alpha;
    gfx_detail::U16 Lanes(gfx_detail::U16 d, gfx_detail::U16 s) const {
        const gfx_detail::V16 a = gfx_detail::SplatS(static_cast<int16_t>(alpha));
        return kScreen ? gfx_detail::ScreenLanes<k565>(d, s, a)
                       : gfx_detail::BlendLanes<k565>(d, s, a);
    }
    PackedColor One(PackedColor d, PackedColor s) const {
        if (kScreen)
            return k565 ? gfx_detail::Screen565(d, s, alpha) : gfx_detail::Screen555(d, s, alpha);
        return k565 ? gfx_detail::Blend565(d, s, alpha) : gfx_detail::Blend555(d, s, alpha);
    }
};

template <bool k565, bool kScreen>
void MixRows(const Rows& r, bool keyed, PackedColor key, int alpha) {
    const Mix<k565, kScreen> mix{alpha};
    if (keyed) {
        KernelRows(r, Keyed<Mix<k565, kScreen>>{mix, key});
    } else {
        KernelRows(r, mix);
    }
}

}  // namespace

int Blit(CDib& dst, int x, int y, int width, int height, const CDib& src, int sx, int sy,
         int mode) {
    // Clip against the destination: right, left, bottom, top, in that order.
    int64_t X = x, Y = y, W = width, H = height, SX = sx, SY = sy;
    if (X + W >= dst.m_Width)
        W = dst.m_Width - X;
    if (X < 0) {
        W += X;
        SX -= X;
        X = 0;
    }
    if (Y + H >= dst.m_Height)
        H = dst.m_Height - Y;
    if (Y < 0) {
        H += Y;
        SY -= Y;
        Y = 0;
    }
    if (W <= 0 || H <= 0 || dst.m_Bits == nullptr)
        return 0;

    // Then keep the source rectangle inside the source, moving the
    // destination with it; a rectangle wholly outside the source draws nothing.
    if (SX < 0) {
        W += SX;
        X -= SX;
        SX = 0;
    }
    if (SY < 0) {
        H += SY;
        Y -= SY;
        SY = 0;
    }
    if (SX + W > src.m_Width)
        W = src.m_Width - SX;
    if (SY + H > src.m_Height)
        H = src.m_Height - SY;
    if (W <= 0 || H <= 0 || src.m_Bits == nullptr)
        return 0;

    Rows rows;
    rows.dst = dst.m_Bits + Y * dst.m_Width + X;
    rows.src = src.m_Bits + SY * src.m_Width + SX;
    rows.dstPitch = dst.m_Width;
    rows.srcPitch = src.m_Width;
    rows.width = static_cast<int>(W);
    rows.height = static_cast<int>(H);
    rows.sameSurface = dst.m_Bits == src.m_Bits;

    const PackedColor key = src.m_ColorKey;
    const int alpha = src.m_Alpha;
    const bool is565 = gfx_detail::Is565();
    switch (mode & 0xFF) {
        case 0:
            // memmove: a surface may be blitted onto itself.
            ForEachRow(rows, [](uint16_t* d, const uint16_t* s, int w) {
                std::memmove(d, s, static_cast<size_t>(w) * sizeof(uint16_t));
            });
            break;
        case 1:
            KernelRows(rows, Keyed<Copy>{Copy{}, key});
            break;
        case 2:
        case 3:
        case 4:
        case 5: {
            const bool keyed = (mode & 1) != 0;
            const bool screen = (mode & 0xFF) >= 4;
            if (is565) {
                screen ? MixRows<true, true>(rows, keyed, key, alpha)
                       : MixRows<true, false>(rows, keyed, key, alpha);
            } else {
                screen ? MixRows<false, true>(rows, keyed, key, alpha)
                       : MixRows<false, false>(rows, keyed, key, alpha);
            }
            break;
        }
        case 8:
            KernelRows(rows, Keyed<Pen>{Pen{dst.m_PenColor}, key});
            break;
        default:
            break;
    }
    return 1;
}
