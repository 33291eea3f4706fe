// gfx/blit.cpp: rectangle copies between surfaces in seven pixel modes.
#include "gfx/blit.h"

#include <cstddef>
#include <cstring>

#include "gfx/color_ops.h"

namespace {

struct Rows {
    uint16_t* dst;
    const uint16_t* src;
    ptrdiff_t dstPitch;
    ptrdiff_t srcPitch;
    int width;
    int height;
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

template <bool k565, bool kScreen>
inline PackedColor Mix(PackedColor d, PackedColor s, int alpha) {
    if (kScreen)
        return k565 ? gfx_detail::Screen565(d, s, alpha) : gfx_detail::Screen555(d, s, alpha);
    return k565 ? gfx_detail::Blend565(d, s, alpha) : gfx_detail::Blend555(d, s, alpha);
}

template <bool k565, bool kScreen>
void MixRows(const Rows& r, bool keyed, PackedColor key, int alpha) {
    if (keyed) {
        ForEachRow(r, [key, alpha](uint16_t* d, const uint16_t* s, int w) {
            for (int i = 0; i < w; ++i) {
                d[i] = (s[i] != key) ? Mix<k565, kScreen>(d[i], s[i], alpha) : d[i];
            }
        });
    } else {
        ForEachRow(r, [alpha](uint16_t* d, const uint16_t* s, int w) {
            for (int i = 0; i < w; ++i)
                d[i] = Mix<k565, kScreen>(d[i], s[i], alpha);
        });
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
            ForEachRow(rows, [key](uint16_t* d, const uint16_t* s, int w) {
                for (int i = 0; i < w; ++i)
                    d[i] = (s[i] != key) ? s[i] : d[i];
            });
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
        case 8: {
            const PackedColor pen = dst.m_PenColor;
            ForEachRow(rows, [key, pen](uint16_t* d, const uint16_t* s, int w) {
                for (int i = 0; i < w; ++i)
                    d[i] = (s[i] != key) ? pen : d[i];
            });
            break;
        }
        default:
            break;
    }
    return 1;
}
