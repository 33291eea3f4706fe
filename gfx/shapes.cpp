// gfx/shapes.cpp: the distance table, gradient paints, filled discs and
// triangles, shape lists with masks, and the menu pill.
#include "gfx/shapes.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "gfx/color_ops.h"
#include "gfx/draw.h"
#include "gfx/simd.h"

uint16_t DistanceTable[kDistanceSize][kDistanceSize];

void BuildDistanceTable() {
    for (int a = 0; a < kDistanceSize; ++a) {
        for (int b = 0; b < kDistanceSize; ++b) {
            DistanceTable[a][b] =
                static_cast<uint16_t>(std::sqrt(static_cast<double>(a * a + b * b)));
        }
    }
}

namespace {

constexpr int kGradientScale = 4080;  // direction components and t run to 4080 / 16 = 255

// trunc(sqrt(a^2 + b^2)) for a, b >= 0: from the table while it reaches,
// computed past its edge so that no index ever runs beyond it.
inline int64_t Distance(int64_t a, int64_t b) {
    if (a < kDistanceSize && b < kDistanceSize)
        return DistanceTable[a][b];
    return static_cast<int64_t>(std::sqrt(static_cast<double>(a) * a + static_cast<double>(b) * b));
}

inline int64_t Abs64(int64_t v) {
    return v < 0 ? -v : v;
}

// The gradient position t of a pixel, before the spread.
// a / b truncated toward zero, in 32 bits when both fit (the common case).
inline int64_t Divide(int64_t a, int64_t b) {
    if (a >= INT32_MIN && a <= INT32_MAX && b >= INT32_MIN && b <= INT32_MAX && b != -1) {
        return static_cast<int32_t>(a) / static_cast<int32_t>(b);
    }
    return a / b;
}

int64_t GradientPosition(const Paint& p, int x, int y) {
    if (p.length16 == 0)
        return 0;
    const int64_t rx = static_cast<int64_t>(x) - p.placedStart.x;
    const int64_t ry = static_cast<int64_t>(y) - p.placedStart.y;
    switch (p.kind) {
        case 0:
            return Divide(rx * p.direction.x + ry * p.direction.y, p.length16);
        case 1:
            return Abs64(Divide(rx * p.direction.x + ry * p.direction.y, p.length16));
        case 2:
            return Divide(Distance(Abs64(ry), Abs64(rx)) * kGradientScale, p.length16);
        case 3:
            return Divide(std::max(Abs64(rx), Abs64(ry)) * kGradientScale, p.length16);
        default:
            return 0;
    }
}

// Spread: t to s in 0..255. Repeat takes the remainder into 0..254 for
// negative t as well, so the pattern keeps repeating before the start point.
int SpreadPosition(int spread, int64_t t) {
    switch (spread) {
        case 1: {
            int64_t m = t % 255;
            if (m < 0)
                m += 255;
            return static_cast<int>(255 - m);
        }
        case 2: {
            t = Abs64(t);
            const int64_t m = t % 255;
            return static_cast<int>(((t / 255) % 2 == 0) ? m : 255 - m);
        }
        default:
            return static_cast<int>(std::clamp<int64_t>(t, 0, 255));
    }
}

Rgba ColorAtPosition(const Paint& p, int s) {
    if (s == 0)
        return p.startColor;
    if (s == 255)
        return p.endColor;
    Rgba c;
    c.r = gfx_detail::MixChannel(p.startColor.r, p.endColor.r, s);
    c.g = gfx_detail::MixChannel(p.startColor.g, p.endColor.g, s);
    c.b = gfx_detail::MixChannel(p.startColor.b, p.endColor.b, s);
    c.a = gfx_detail::MixChannel(p.startColor.a, p.endColor.a, s);
    return c;
}

// The mask value m of a pixel (0 hides it); 255 where there is no mask.
inline int MaskAt(const CDib* mask, int x, int y) {
    if (mask == nullptr)
        return 255;
    return GetPixel(*mask, x, y) >> 7;
}

// 255 - (trunc(256 * sqrt(n)) mod 256), the edge alpha of a pixel at squared
// distance n, kept for the n of discs up to a radius of 126.
constexpr int kEdgeTableSize = 127 * 127;
uint8_t g_EdgeAlpha[kEdgeTableSize];
bool g_EdgeAlphaReady = false;

inline int EdgeAlphaFromSquare(int64_t n) {
    const double exact = std::sqrt(static_cast<double>(n));
    return 255 - static_cast<int>(static_cast<int64_t>(256 * exact) % 256);
}

inline int EdgeAlpha(int64_t n) {
    if (n >= kEdgeTableSize)
        return EdgeAlphaFromSquare(n);
    if (!g_EdgeAlphaReady) {
        for (int i = 0; i < kEdgeTableSize; ++i)
            g_EdgeAlpha[i] = static_cast<uint8_t>(EdgeAlphaFromSquare(i));
        g_EdgeAlphaReady = true;
    }
    return g_EdgeAlpha[n];
}

// Paints the pixels of one shape, span by span, exactly as PaintAt and
// BlendPixel would pixel by pixel. Work that does not depend on the pixel is
// done once: solid paints and vertical linear gradients have one colour per
// row, and a radial gradient's colour depends only on the table distance d
// from its start point, so colours are kept per d as they are first needed.
class SpanPainter {
public:
    // The shape's pixels lie within x0..x1, y0..y1 (inclusive, inside the target).
    SpanPainter(const Paint& paint, int x0, int y0, int x1, int y1)
        : paint_(paint), is565_(gfx_detail::Is565()) {
        rowConstant_ = paint.solid || paint.length16 == 0 ||
                       ((paint.kind == 0 || paint.kind == 1) && paint.direction.x == 0);
        if (!rowConstant_ && paint.kind == 2) {
            const int64_t ax = std::max(Abs64(static_cast<int64_t>(x0) - paint.placedStart.x),
                                        Abs64(static_cast<int64_t>(x1) - paint.placedStart.x));
            const int64_t ay = std::max(Abs64(static_cast<int64_t>(y0) - paint.placedStart.y),
                                        Abs64(static_cast<int64_t>(y1) - paint.placedStart.y));
            if (ax < kDistanceSize && ay < kDistanceSize) {
                radial_ = true;
                std::fill(known_, known_ + DistanceTable[ay][ax] + 1, false);
            }
        }
    }

    // Pixels xlo..xhi-1 of row y, all inside the target, at full paint alpha.
    void Span(CDib& dst, int y, int xlo, int xhi) {
        uint16_t* row = dst.m_Bits + static_cast<ptrdiff_t>(y) * dst.m_Width;
        if (radial_) {
            RadialSpan(row, y, xlo, xhi);
        } else if (rowConstant_) {
            ConstantSpan(row, y, xlo, xhi);
        } else {
            for (int x = xlo; x < xhi; ++x) {
                const PaintSample s = PaintAt(paint_, x, y);
                if (s.draw)
                    Put(row[x], s.color, s.alpha, is565_);
            }
        }
    }

    // One pixel inside the target whose alpha is scaled by e / 256.
    void EdgePixel(CDib& dst, int x, int y, int e) {
        uint16_t& pixel = dst.m_Bits[static_cast<ptrdiff_t>(y) * dst.m_Width + x];
        int m = 255;
        if (paint_.mask != nullptr) {
            m = MaskAt(paint_.mask, x, y);
            if (m == 0)
                return;
        }
        if (paint_.solid) {
            Put(pixel, paint_.solidColor, (paint_.solidAlpha * e) >> 8, is565_);
        } else if (radial_) {
            const int d = RadialDistance(x, y);
            const int alpha = paint_.mask != nullptr ? alpha_[d] * m / 255 : alpha_[d];
            Put(pixel, color_[d], (alpha * e) >> 8, is565_);
        } else {
            const PaintSample s = PaintAt(paint_, x, y);
            if (s.draw)
                Put(pixel, s.color, (s.alpha * e) >> 8, is565_);
        }
    }

    // Edge pixels x0 <= x < x1 of row y (inside the target); pixel x lies at
    // squared distance (x - cx)^2 + dy2 from the disc's centre.
    void EdgeRun(CDib& dst, int y, int x0, int x1, int cx, int64_t dy2) {
        uint16_t* row = dst.m_Bits + static_cast<ptrdiff_t>(y) * dst.m_Width;
        for (int x = x0; x < x1; ++x) {
            PackedColor c;
            int a;
            if (!Sample(x, y, &c, &a))
                continue;
            const int64_t dx = x - cx;
            Put(row[x], c, (a * EdgeAlpha(dx * dx + dy2)) >> 8, is565_);
        }
    }

private:
    static inline void Put(uint16_t& pixel, PackedColor color, int alpha, bool is565) {
        pixel = (alpha == 255) ? color : gfx_detail::Blend(is565, pixel, color, alpha);
    }

    // The colour and alpha PaintAt gives at (x, y); false where hidden.
    bool Sample(int x, int y, PackedColor* color, int* alpha) {
        int m = 255;
        if (paint_.mask != nullptr) {
            m = MaskAt(paint_.mask, x, y);
            if (m == 0)
                return false;
        }
        if (paint_.solid) {
            *color = paint_.solidColor;
            *alpha = paint_.solidAlpha;
        } else if (radial_) {
            const int d = RadialDistance(x, y);
            *color = color_[d];
            *alpha = paint_.mask != nullptr ? alpha_[d] * m / 255 : alpha_[d];
        } else {
            const PaintSample s = PaintAt(paint_, x, y);
            if (!s.draw)
                return false;
            *color = s.color;
            *alpha = s.alpha;
        }
        return true;
    }

    // The table distance of (x, y) from the start point, its colour made known.
    int RadialDistance(int x, int y) {
        const int ax = std::abs(x - paint_.placedStart.x);
        const int ay = std::abs(y - paint_.placedStart.y);
        const int d = DistanceTable[ay][ax];
        if (!known_[d])
            Learn(d);
        return d;
    }

    void Learn(int d) {
        const int64_t t = Divide(static_cast<int64_t>(d) * kGradientScale, paint_.length16);
        const Rgba g = ColorAtPosition(paint_, SpreadPosition(paint_.spread, t));
        color_[d] = PackColor(g.r, g.g, g.b);
        alpha_[d] = static_cast<uint8_t>(g.a);
        known_[d] = true;
    }

    void RadialSpan(uint16_t* row, int y, int xlo, int xhi) {
        // Distances along the row come from one row of the table.
        const int x0 = paint_.placedStart.x;
        const uint16_t* dist = DistanceTable[std::abs(y - paint_.placedStart.y)];
        const CDib* mask = paint_.mask;
        if (mask == nullptr) {
            for (int x = xlo; x < xhi; ++x) {
                const int d = dist[std::abs(x - x0)];
                if (!known_[d])
                    Learn(d);
                Put(row[x], color_[d], alpha_[d], is565_);
            }
            return;
        }
        if (mask->m_Bits == nullptr || y >= mask->m_Height)
            return;
        const uint16_t* m = mask->m_Bits + static_cast<ptrdiff_t>(y) * mask->m_Width;
        xhi = std::min(xhi, mask->m_Width);
        for (int x = xlo; x < xhi; ++x) {
            const int mv = m[x] >> 7;
            if (mv == 0)
                continue;
            const int d = dist[std::abs(x - x0)];
            if (!known_[d])
                Learn(d);
            Put(row[x], color_[d], alpha_[d] * mv / 255, is565_);
        }
    }

    void ConstantSpan(uint16_t* row, int y, int xlo, int xhi) {
        PackedColor color;
        int alpha;
        if (paint_.solid) {
            color = paint_.solidColor;
            alpha = paint_.solidAlpha;
        } else {
            const Rgba g = GradientAt(paint_, xlo, y);
            color = PackColor(g.r, g.g, g.b);
            alpha = g.a;
        }
        const CDib* mask = paint_.mask;
        if (mask == nullptr) {
            if (alpha == 255) {
                gfx_detail::FillPixels(row + xlo, xhi - xlo, color);
            } else if (alpha != 0) {
                gfx_detail::BlendPixels(is565_, row + xlo, xhi - xlo, color, alpha);
            }
            return;
        }
        // Masked: only the pixels inside the mask surface can be visible.
        if (mask->m_Bits == nullptr || y >= mask->m_Height)
            return;
        const uint16_t* m = mask->m_Bits + static_cast<ptrdiff_t>(y) * mask->m_Width;
        const int end = std::min(xhi, mask->m_Width);
        int x = xlo;
        if (!is565_)
            x = MaskedLanes(row, m, x, end, color, alpha);
        for (; x < end; ++x) {
            const int mv = m[x] >> 7;
            if (mv == 0)
                continue;
            Put(row[x], color, paint_.solid ? alpha : alpha * mv / 255, is565_);
        }
    }

    // The masked span of ConstantSpan eight pixels at a time, in the 5-5-5
    // layout: a hidden pixel (m = 0) blends with alpha 0, which keeps it, and
    // a full one with 255, which writes the colour, so no lane needs a branch.
    // a * m / 255 is (p + (p >> 8) + 1) >> 8 for p = a * m <= 255 * 255.
    // Groups whose mask pixels have bit 15 set (m above 255) are left to the
    // scalar loop. Returns where the scalar loop goes on.
    int MaskedLanes(uint16_t* row, const uint16_t* m, int x, int end, PackedColor color,
                    int alpha) {
        using namespace gfx_detail;
        const U16 c = Splat(color);
        const U16 a = Splat(static_cast<uint16_t>(alpha));
        for (; x + kLanes <= end; x += kLanes) {
            const U16 v = Load(m + x);
            uint64_t high[2];
            const U16 top = v & 0x8000;
            std::memcpy(high, &top, sizeof high);
            if ((high[0] | high[1]) != 0)
                break;
            uint64_t any[2];
            std::memcpy(any, &v, sizeof any);
            if ((any[0] | any[1]) == 0)
                continue;  // all hidden: alpha 0 keeps every pixel
            const U16 mv = v >> 7;
            U16 lane;
            if (paint_.solid) {
                lane = Select((U16)(mv == 0), U16{}, a);
            } else {
                const U16 p = a * mv;
                lane = (p + (p >> 8) + 1) >> 8;
            }
            Store(row + x, BlendLanes<false>(Load(row + x), c, (V16)lane));
        }
        return x;
    }

    static constexpr int kMaxDistance = 452;  // DistanceTable[319][319] + 1

    const Paint& paint_;
    bool is565_;
    bool rowConstant_ = false;
    bool radial_ = false;
    bool known_[kMaxDistance];
    PackedColor color_[kMaxDistance];
    uint8_t alpha_[kMaxDistance];
};

// The mask shared by every render: the size of the largest target so far,
// allocated only when a larger one comes. It is a plain pixel array with no
// platform bitmap behind it.
struct MaskScratch {
    std::vector<uint16_t> pixels;
    CDib dib;
    ~MaskScratch() { dib.m_Bits = nullptr; }
};

CDib& PrepareMask(const CDib& target) {
    static MaskScratch scratch;
    const size_t need = static_cast<size_t>(target.m_Width) * static_cast<size_t>(target.m_Height);
    if (scratch.pixels.size() < need)
        scratch.pixels.resize(need);
    scratch.dib.m_Bits = scratch.pixels.data();
    scratch.dib.m_Width = target.m_Width;
    scratch.dib.m_Height = target.m_Height;
    return scratch.dib;
}

struct Box {
    int64_t x0, y0, x1, y1;  // inclusive
};

Box ShapeBounds(const Shape& s, int dx, int dy) {
    Box b;
    if (s.kind == Shape::kCircle) {
        const int64_t r = std::max<int64_t>(s.radius, 0);
        b = {s.cx - r, s.cy - r, s.cx + r, s.cy + r};
    } else {
        b = {INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
        for (int i = 0; i < s.vertexCount && i < Shape::kMaxVertices; ++i) {
            b.x0 = std::min<int64_t>(b.x0, s.vx[i]);
            b.y0 = std::min<int64_t>(b.y0, s.vy[i]);
            b.x1 = std::max<int64_t>(b.x1, s.vx[i]);
            b.y1 = std::max<int64_t>(b.y1, s.vy[i]);
        }
    }
    b.x0 += dx, b.x1 += dx, b.y0 += dy, b.y1 += dy;
    return b;
}

// Blackens the part of the mask that the shapes can read or write: the box
// around all of them.
void ClearMaskUnder(CDib& mask, const ShapeList& list, int dx, int dy) {
    Box all = {INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    for (int i = 0; i < list.m_Count; ++i) {
        const Box b = ShapeBounds(list.m_Shapes[i], dx, dy);
        all = {std::min(all.x0, b.x0), std::min(all.y0, b.y0), std::max(all.x1, b.x1),
               std::max(all.y1, b.y1)};
    }
    const int64_t x0 = std::max<int64_t>(all.x0, 0),
                  x1 = std::min<int64_t>(all.x1 + 1, mask.m_Width);
    const int64_t y0 = std::max<int64_t>(all.y0, 0),
                  y1 = std::min<int64_t>(all.y1 + 1, mask.m_Height);
    if (x0 >= x1 || y0 >= y1)
        return;
    for (int64_t y = y0; y < y1; ++y) {
        uint16_t* row = mask.m_Bits + y * mask.m_Width;
        std::memset(row + x0, 0, static_cast<size_t>(x1 - x0) * sizeof(uint16_t));
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Paint
// ---------------------------------------------------------------------------
void Paint::Reset() {
    *this = Paint();
}

void Paint::SetStartColor(int r, int g, int b, int a) {
    startColor = {r & 255, g & 255, b & 255, a & 255};
    solid = false;
}

void Paint::SetEndColor(int r, int g, int b, int a) {
    endColor = {r & 255, g & 255, b & 255, a & 255};
    solid = false;
}

void Paint::SetSolid(int r, int g, int b, int a) {
    solid = true;
    solidColor = PackColor(r, g, b);
    solidAlpha = static_cast<uint8_t>(a);
}

void Paint::SetPoints(int x0, int y0, int x1, int y1) {
    startPoint = {x0, y0};
    endPoint = {x1, y1};
    Place(0, 0);
}

void Paint::Place(int dx, int dy) {
    placedStart = {startPoint.x + dx, startPoint.y + dy};
    const double ddx = static_cast<double>(endPoint.x) - startPoint.x;
    const double ddy = static_cast<double>(endPoint.y) - startPoint.y;
    switch (kind) {
        case 0:
        case 1: {
            const double len = std::sqrt(ddx * ddx + ddy * ddy);
            if (len > 0) {
                direction = {static_cast<int>(ddx * kGradientScale / len),
                             static_cast<int>(ddy * kGradientScale / len)};
                length16 = static_cast<int>(len * 16);
            }
            break;
        }
        case 2:
            length16 = static_cast<int>(std::sqrt(ddx * ddx + ddy * ddy) * 16);
            break;
        case 3:
            length16 = static_cast<int>(std::max(std::fabs(ddx), std::fabs(ddy)) * 16);
            break;
        default:
            break;
    }
}

// ---------------------------------------------------------------------------
// Pixels of a paint
// ---------------------------------------------------------------------------
Rgba GradientAt(const Paint& paint, int x, int y) {
    return ColorAtPosition(paint, SpreadPosition(paint.spread, GradientPosition(paint, x, y)));
}

PaintSample PaintAt(const Paint& paint, int x, int y) {
    PaintSample s;
    const int m = MaskAt(paint.mask, x, y);
    if (m == 0)
        return s;
    s.draw = true;
    if (paint.solid) {
        s.color = paint.solidColor;
        s.alpha = paint.solidAlpha;
        return s;
    }
    const Rgba g = GradientAt(paint, x, y);
    s.alpha = paint.mask != nullptr ? g.a * m / 255 : g.a;
    s.color = PackColor(g.r, g.g, g.b);
    return s;
}

// ---------------------------------------------------------------------------
// Discs and triangles
// ---------------------------------------------------------------------------
namespace {

// FillDisc that leaves out the columns skipLo <= x < skipHi: a caller that
// paints those columns over opaquely afterwards saves their work.
void FillDiscExcept(CDib& dst, int cx, int cy, int radius, const Paint& paint, int64_t skipLo,
                    int64_t skipHi) {
    if (dst.m_Bits == nullptr || radius < 0)
        return;
    const int64_t R = radius;
    // Only the rows and columns inside the surface can be drawn.
    const int64_t x0 = std::max<int64_t>(cx - R, 0),
                  x1 = std::min<int64_t>(cx + R, dst.m_Width - 1);
    const int64_t y0 = std::max<int64_t>(cy - R, 0),
                  y1 = std::min<int64_t>(cy + R, dst.m_Height - 1);
    if (x0 > x1 || y0 > y1)
        return;
    SpanPainter painter(paint, static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1),
                        static_cast<int>(y1));
    auto edge = [&](int64_t dx, int64_t dy) {
        const int64_t px = cx + dx;
        if (px < 0 || px >= dst.m_Width || (px >= skipLo && px < skipHi))
            return;
        painter.EdgePixel(dst, static_cast<int>(px), static_cast<int>(cy + dy),
                          EdgeAlpha(dx * dx + dy * dy));
    };
    auto part = [&](int64_t py, int64_t lo, int64_t hi) {
        lo = std::max<int64_t>(lo, 0);
        hi = std::min<int64_t>(hi, dst.m_Width);
        if (lo < hi)
            painter.Span(dst, static_cast<int>(py), static_cast<int>(lo), static_cast<int>(hi));
    };
    auto span = [&](int64_t py, int64_t dx) {  // dx .. -dx, dx <= 0
        const int64_t lo = cx + dx, hi = cx - dx + 1;
        if (skipLo >= skipHi || hi <= skipLo || lo >= skipHi) {
            part(py, lo, hi);
        } else {
            part(py, lo, skipLo);
            part(py, skipHi, hi);
        }
    };
    auto runPart = [&](int64_t py, int64_t lo, int64_t hi) {
        lo = std::max<int64_t>(lo, 0);
        hi = std::min<int64_t>(hi, dst.m_Width);
        if (lo < hi) {
            const int64_t dy = py - cy;
            painter.EdgeRun(dst, static_cast<int>(py), static_cast<int>(lo), static_cast<int>(hi),
                            cx, dy * dy);
        }
    };
    auto run = [&](int64_t py, int64_t dxLo, int64_t dxHi) {  // edge pixels dxLo .. dxHi
        const int64_t lo = cx + dxLo, hi = cx + dxHi + 1;
        if (skipLo >= skipHi || hi <= skipLo || lo >= skipHi) {
            runPart(py, lo, hi);
        } else {
            runPart(py, lo, skipLo);
            runPart(py, skipHi, hi);
        }
    };
    // Distance grows with |dx|: in the row |dy| = a, |dx| < inner[a] is
    // inside, inner[a] <= |dx| < outer[a] lies on the edge, the rest outside.
    // Both bounds shrink as a grows, so they are found in one sweep.
    static int16_t inner[kDistanceSize], outer[kDistanceSize];
    if (R < kDistanceSize) {
        int64_t in = R + 1, out = R + 1;
        for (int64_t a = 0; a <= R; ++a) {
            const uint16_t* dist = DistanceTable[a];
            while (in > 0 && dist[in - 1] >= R)
                --in;
            while (out > 0 && dist[out - 1] > R)
                --out;
            inner[a] = static_cast<int16_t>(in);
            outer[a] = static_cast<int16_t>(out);
        }
    }
    for (int64_t py = y0; py <= y1; ++py) {
        const int64_t dy = py - cy;
        const int64_t ady = Abs64(dy);
        if (R < kDistanceSize) {
            // Drawn left to right: left edge, inside span, right edge.
            const int64_t in = inner[ady], out = outer[ady];
            if (in > 0) {
                if (out > in)
                    run(py, -(out - 1), -in);
                span(py, -(in - 1));
                if (out > in)
                    run(py, in, out - 1);
            } else if (out > 0) {
                run(py, -(out - 1), out - 1);
            }
            continue;
        }
        for (int64_t dx = -R; dx <= R; ++dx) {
            const int64_t d = Distance(ady, Abs64(dx));
            if (d > R) {
                if (dx > 0)
                    break;
                continue;
            }
            if (d < R) {
                // The first inside pixel: the span to its mirror is all inside.
                span(py, dx);
                dx = -dx;
                continue;
            }
            edge(dx, dy);
        }
    }
}

// x of the edge from (xs, ys) to (xe, ye) at row y:
// xs + (y - ys) * (xe - xs) / (ye - ys), truncated toward zero. A vertical
// edge needs no division, and a small one a 32-bit division.
inline int64_t EdgeX(int64_t xs, int64_t ys, int64_t xe, int64_t ye, int64_t y) {
    const int64_t run = xe - xs;
    if (run == 0)
        return xs;
    const int64_t num = (y - ys) * run;
    const int64_t den = ye - ys;
    if (num >= INT32_MIN && num <= INT32_MAX && den >= INT32_MIN && den <= INT32_MAX) {
        return xs + static_cast<int32_t>(num) / static_cast<int32_t>(den);
    }
    return xs + num / den;
}

// The polygon AddRect makes, with its corners in order: (x0, y0), (x1, y0),
// (x1, y1), (x0, y1), x0 < x1 and y0 < y1.
bool IsUprightRect(const Shape& s) {
    return s.vertexCount == 4 && s.vx[0] < s.vx[1] && s.vy[0] < s.vy[2] && s.vx[1] == s.vx[2] &&
           s.vx[3] == s.vx[0] && s.vy[1] == s.vy[0] && s.vy[3] == s.vy[2];
}

// Its two fan triangles share the diagonal and cover x0 <= x < x1,
// y0 <= y < y1, each pixel once; this paints the same pixels row by row.
void FillRect(CDib& dst, int64_t x0, int64_t y0, int64_t x1, int64_t y1, const Paint& paint) {
    if (dst.m_Bits == nullptr)
        return;
    const int64_t lo = std::max<int64_t>(x0, 0), hi = std::min<int64_t>(x1, dst.m_Width);
    const int64_t top = std::max<int64_t>(y0, 0), bottom = std::min<int64_t>(y1, dst.m_Height);
    if (lo >= hi || top >= bottom)
        return;
    SpanPainter painter(paint, static_cast<int>(lo), static_cast<int>(top),
                        static_cast<int>(hi - 1), static_cast<int>(bottom - 1));
    for (int64_t y = top; y < bottom; ++y) {
        painter.Span(dst, static_cast<int>(y), static_cast<int>(lo), static_cast<int>(hi));
    }
}

}  // namespace

void FillDisc(CDib& dst, int cx, int cy, int radius, const Paint& paint) {
    FillDiscExcept(dst, cx, cy, radius, paint, 0, 0);
}

void FillTriangle(CDib& dst, Point16 p1, Point16 p2, Point16 p3, const Paint& paint) {
    if (dst.m_Bits == nullptr)
        return;
    Point16 v[3] = {p1, p2, p3};
    if (v[1].y < v[0].y)
        std::swap(v[0], v[1]);
    if (v[2].y < v[1].y)
        std::swap(v[1], v[2]);
    if (v[1].y < v[0].y)
        std::swap(v[0], v[1]);
    const int64_t tx = v[0].x, ty = v[0].y, mx = v[1].x, my = v[1].y, bx = v[2].x, by = v[2].y;

    // Rows T.y .. B.y - 1 and spans within the vertices' x range, clipped.
    const int64_t x0 = std::max<int64_t>(std::min({tx, mx, bx}), 0);
    const int64_t x1 = std::min<int64_t>(std::max({tx, mx, bx}), dst.m_Width - 1);
    const int64_t y0 = std::max<int64_t>(ty, 0);
    const int64_t y1 = std::min<int64_t>(by - 1, dst.m_Height - 1);
    if (x0 > x1 || y0 > y1)
        return;
    SpanPainter painter(paint, static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1),
                        static_cast<int>(y1));

    auto span = [&](int64_t y, int64_t xa, int64_t xb) {
        if (xa == xb)
            return;
        const int64_t lo = std::max<int64_t>(std::min(xa, xb), 0);
        const int64_t hi = std::min<int64_t>(std::max(xa, xb), dst.m_Width);
        if (lo < hi)
            painter.Span(dst, static_cast<int>(y), static_cast<int>(lo), static_cast<int>(hi));
    };
    if (my != ty) {
        for (int64_t y = y0; y < std::min(my, y1 + 1); ++y) {
            span(y, EdgeX(tx, ty, mx, my, y), EdgeX(tx, ty, bx, by, y));
        }
    }
    if (by != my) {
        for (int64_t y = std::max(my, y0); y <= y1; ++y) {
            span(y, EdgeX(tx, ty, bx, by, y), EdgeX(mx, my, bx, by, y));
        }
    }
}

// ---------------------------------------------------------------------------
// Shape lists
// ---------------------------------------------------------------------------
Shape* ShapeList::AddCircle(int cx, int cy, int radius, const Paint& paint) {
    if (m_Count >= kMaxShapes)
        return nullptr;
    Shape& s = m_Shapes[m_Count++];
    s.paint = paint;
    s.kind = Shape::kCircle;
    s.maskShape = false;
    s.maskContinues = false;
    s.cx = static_cast<int16_t>(cx);
    s.cy = static_cast<int16_t>(cy);
    s.radius = static_cast<int16_t>(radius);
    s.skipX0 = s.skipX1 = 0;
    s.vertexCount = 0;
    return &s;
}

Shape* ShapeList::AddRect(int x0, int y0, int x1, int y1, const Paint& paint) {
    if (m_Count >= kMaxShapes)
        return nullptr;
    Shape& s = m_Shapes[m_Count++];
    s.paint = paint;
    s.kind = Shape::kPolygon;
    s.maskShape = false;
    s.maskContinues = false;
    s.cx = s.cy = s.radius = 0;
    s.skipX0 = s.skipX1 = 0;
    const int xs[4] = {x0, x1, x1, x0};
    const int ys[4] = {y0, y0, y1, y1};
    for (int i = 0; i < 4; ++i) {
        s.vx[i] = static_cast<int16_t>(xs[i]);
        s.vy[i] = static_cast<int16_t>(ys[i]);
    }
    s.vertexCount = 4;
    return &s;
}

void ShapeList::Render(CDib& target, int dx, int dy) {
    if (target.m_Bits == nullptr)
        return;
    CDib* mask = nullptr;
    for (int i = 0; i < m_Count; ++i) {
        if (m_Shapes[i].maskShape) {
            mask = &PrepareMask(target);
            ClearMaskUnder(*mask, *this, dx, dy);
            break;
        }
    }
    Paint white;
    white.SetSolid(255, 255, 255, 255);

    bool useMask = false;
    for (int i = 0; i < m_Count; ++i) {
        const Shape& s = m_Shapes[i];
        CDib& dest = s.maskShape ? *mask : target;
        Paint paint = s.maskShape ? white : s.paint;
        paint.mask = (!s.maskShape && useMask) ? mask : nullptr;
        paint.Place(dx, dy);
        if (s.kind == Shape::kCircle) {
            FillDiscExcept(dest, s.cx + dx, s.cy + dy, s.radius, paint,
                           s.skipX0 + static_cast<int64_t>(dx),
                           s.skipX1 + static_cast<int64_t>(dx));
        } else if (IsUprightRect(s)) {
            FillRect(dest, s.vx[0] + static_cast<int64_t>(dx), s.vy[0] + static_cast<int64_t>(dy),
                     s.vx[2] + static_cast<int64_t>(dx), s.vy[2] + static_cast<int64_t>(dy), paint);
        } else {
            const int n = std::min(s.vertexCount, static_cast<int>(Shape::kMaxVertices));
            const Point16 first = {s.vx[0] + dx, s.vy[0] + dy};
            for (int k = 1; k + 1 < n; ++k) {
                FillTriangle(dest, first, {s.vx[k] + dx, s.vy[k] + dy},
                             {s.vx[k + 1] + dx, s.vy[k + 1] + dy}, paint);
            }
        }
        if (!s.maskContinues)
            useMask = s.maskShape;
    }
}

// ---------------------------------------------------------------------------
// The pill
// ---------------------------------------------------------------------------
// The pill's bar and the mask's bar are opaque and span every row of the
// circles before them, so those circles skip the bar's columns r .. r + len - 1.
void DrawPill(CDib& target, int cx, int cy, int r, int len) {
    static ShapeList list;  // reused: a list is 25 shapes and needs no fresh zeroing
    list.Clear();
    const int h = r / 2;
    const bool skipBar = len > 0;
    auto skip = [&](Shape* s) {
        if (skipBar && s != nullptr) {
            s->skipX0 = static_cast<int16_t>(r);
            s->skipX1 = static_cast<int16_t>(r + len);
        }
    };

    Paint a;
    a.SetStartColor(96, 96, 96, 255);
    a.SetEndColor(0, 0, 0, 255);
    a.SetPoints(r, 2 * r, r, 4 * r);
    a.SetKind(2);
    a.SetSpread(0);
    Shape* left = list.AddCircle(r, r, r, a);  // the left end
    if (len != 0) {
        skip(left);
        a.SetPoints(r + len, 2 * r, r + len, 4 * r);
        skip(list.AddCircle(r + len, r, r, a));  // the right end
        a.SetKind(0);
        a.SetPoints(r, 2 * r, r, 0);
        list.AddRect(r, 0, len + r, 2 * r + 1, a);  // the bar
    }

    Paint b;
    b.SetStartColor(255, 255, 255, 255);
    b.SetEndColor(255, 255, 255, 0);
    b.SetPoints(r, 2, r, r);
    b.SetKind(0);
    b.SetSpread(0);
    Shape* gloss = list.AddCircle(r, h + 2, h, b);
    if (len != 0) {
        gloss->maskShape = true;
        skip(gloss);
        b.SetPoints(r + len, 2, r + len, r);
        Shape* right = list.AddCircle(r + len, h + 2, h, b);
        right->maskShape = right->maskContinues = true;
        skip(right);
        b.SetPoints(r, 2, r, 2 * h);
        Shape* bar = list.AddRect(r, 2, len + r, 2 * h + 3, b);
        bar->maskShape = bar->maskContinues = true;
        list.AddRect(0, 0, 2 * r + len, 2 * h, b);  // painted through the silhouette
    }
    list.Render(target, cx - r, cy - r);
}
