// gfx/shapes.cpp: the distance table, gradient paints, filled discs and
// triangles, shape lists with masks, and the menu pill.
#include "gfx/shapes.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <vector>

#include "gfx/color_ops.h"
#include "gfx/draw.h"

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
int64_t GradientPosition(const Paint& p, int x, int y) {
    if (p.length16 == 0)
        return 0;
    const int64_t rx = static_cast<int64_t>(x) - p.placedStart.x;
    const int64_t ry = static_cast<int64_t>(y) - p.placedStart.y;
    switch (p.kind) {
        case 0:
            return (rx * p.direction.x + ry * p.direction.y) / p.length16;
        case 1:
            return Abs64((rx * p.direction.x + ry * p.direction.y) / p.length16);
        case 2:
            return Distance(Abs64(ry), Abs64(rx)) * kGradientScale / p.length16;
        case 3:
            return std::max(Abs64(rx), Abs64(ry)) * kGradientScale / p.length16;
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

inline void Put(uint16_t& pixel, PackedColor color, int alpha, bool is565) {
    pixel = (alpha == 255) ? color : gfx_detail::Blend(is565, pixel, color, alpha);
}

// Draws pixels xlo..xhi-1 of row y (already inside the surface) with the
// paint at full alpha, exactly as BlendPixel with PaintAt would per pixel.
// Solid paints and vertical linear gradients have one colour per row, so
// they are worked out once per span.
void PaintSpan(CDib& dst, int y, int xlo, int xhi, const Paint& paint) {
    uint16_t* row = dst.m_Bits + static_cast<ptrdiff_t>(y) * dst.m_Width;
    const bool is565 = gfx_detail::Is565();
    const bool rowConstant = paint.solid || paint.length16 == 0 ||
                             ((paint.kind == 0 || paint.kind == 1) && paint.direction.x == 0);
    if (!rowConstant) {
        for (int x = xlo; x < xhi; ++x) {
            const PaintSample s = PaintAt(paint, x, y);
            if (s.draw)
                Put(row[x], s.color, s.alpha, is565);
        }
        return;
    }

    PackedColor color;
    int alpha;
    if (paint.solid) {
        color = paint.solidColor;
        alpha = paint.solidAlpha;
    } else {
        const Rgba g = GradientAt(paint, xlo, y);
        color = PackColor(g.r, g.g, g.b);
        alpha = g.a;
    }

    const CDib* mask = paint.mask;
    if (mask == nullptr) {
        if (alpha == 255) {
            std::fill(row + xlo, row + xhi, color);
        } else if (alpha != 0) {
            for (int x = xlo; x < xhi; ++x)
                row[x] = gfx_detail::Blend(is565, row[x], color, alpha);
        }
        return;
    }

    // Masked: only the pixels inside the mask surface can be visible.
    if (mask->m_Bits == nullptr || y >= mask->m_Height)
        return;
    const uint16_t* m = mask->m_Bits + static_cast<ptrdiff_t>(y) * mask->m_Width;
    const int end = std::min(xhi, mask->m_Width);
    for (int x = xlo; x < end; ++x) {
        const int mv = m[x] >> 7;
        if (mv == 0)
            continue;
        Put(row[x], color, paint.solid ? alpha : alpha * mv / 255, is565);
    }
}

// The pixel-per-pixel form, for an edge pixel whose alpha is scaled by e.
void PaintEdgePixel(CDib& dst, int x, int y, int e, const Paint& paint) {
    if (x < 0 || y < 0 || x >= dst.m_Width || y >= dst.m_Height)
        return;
    const PaintSample s = PaintAt(paint, x, y);
    if (!s.draw)
        return;
    BlendPixel(dst, x, y, s.color, (s.alpha * e) >> 8);
}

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

// Blackens the part of the mask that the shapes can read or write.
void ClearMaskUnder(CDib& mask, const ShapeList& list, int dx, int dy) {
    for (int i = 0; i < list.m_Count; ++i) {
        const Box b = ShapeBounds(list.m_Shapes[i], dx, dy);
        const int64_t x0 = std::max<int64_t>(b.x0, 0),
                      x1 = std::min<int64_t>(b.x1 + 1, mask.m_Width);
        const int64_t y0 = std::max<int64_t>(b.y0, 0),
                      y1 = std::min<int64_t>(b.y1 + 1, mask.m_Height);
        if (x0 >= x1 || y0 >= y1)
            continue;
        for (int64_t y = y0; y < y1; ++y) {
            uint16_t* row = mask.m_Bits + y * mask.m_Width;
            std::fill(row + x0, row + x1, static_cast<uint16_t>(0));
        }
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
void FillDisc(CDib& dst, int cx, int cy, int radius, const Paint& paint) {
    if (dst.m_Bits == nullptr || radius < 0)
        return;
    const int64_t R = radius;
    for (int64_t dy = -R; dy <= R; ++dy) {
        const int64_t py = cy + dy;
        if (py < 0 || py >= dst.m_Height)
            continue;  // nothing of this row is visible
        const int64_t ady = Abs64(dy);
        for (int64_t dx = -R; dx <= R; ++dx) {
            const int64_t d = Distance(ady, Abs64(dx));
            if (d > R) {
                if (dx > 0)
                    break;
                continue;
            }
            const int64_t px = cx + dx;
            if (d < R) {
                // The first inside pixel: the span to its mirror is all inside.
                const int64_t lo = std::max<int64_t>(px, 0);
                const int64_t hi = std::min<int64_t>(cx - dx + 1, dst.m_Width);
                if (lo < hi) {
                    PaintSpan(dst, static_cast<int>(py), static_cast<int>(lo), static_cast<int>(hi),
                              paint);
                }
                dx = -dx;
                continue;
            }
            if (px < 0 || px >= dst.m_Width)
                continue;
            const double exact = std::sqrt(static_cast<double>(dx * dx + dy * dy));
            const int e = 255 - static_cast<int>(static_cast<int64_t>(256 * exact) % 256);
            PaintEdgePixel(dst, static_cast<int>(px), static_cast<int>(py), e, paint);
        }
    }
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

    auto span = [&](int64_t y, int64_t xa, int64_t xb) {
        if (xa == xb || y < 0 || y >= dst.m_Height)
            return;
        const int64_t lo = std::max<int64_t>(std::min(xa, xb), 0);
        const int64_t hi = std::min<int64_t>(std::max(xa, xb), dst.m_Width);
        if (lo < hi)
            PaintSpan(dst, static_cast<int>(y), static_cast<int>(lo), static_cast<int>(hi), paint);
    };
    // Only the rows inside the surface are walked; the others draw nothing.
    auto firstRow = [](int64_t from) { return std::max<int64_t>(from, 0); };
    const int64_t rowsEnd = dst.m_Height;
    if (my != ty) {
        for (int64_t y = firstRow(ty); y < std::min(my, rowsEnd); ++y) {
            span(y, tx + (y - ty) * (mx - tx) / (my - ty), tx + (y - ty) * (bx - tx) / (by - ty));
        }
    }
    if (by != my) {
        for (int64_t y = firstRow(my); y < std::min(by, rowsEnd); ++y) {
            span(y, tx + (y - ty) * (bx - tx) / (by - ty), mx + (y - my) * (bx - mx) / (by - my));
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
            FillDisc(dest, s.cx + dx, s.cy + dy, s.radius, paint);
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
void DrawPill(CDib& target, int cx, int cy, int r, int len) {
    static ShapeList list;  // reused: a list is 25 shapes and needs no fresh zeroing
    list.Clear();
    const int h = r / 2;

    Paint a;
    a.SetStartColor(96, 96, 96, 255);
    a.SetEndColor(0, 0, 0, 255);
    a.SetPoints(r, 2 * r, r, 4 * r);
    a.SetKind(2);
    a.SetSpread(0);
    list.AddCircle(r, r, r, a);  // the left end
    if (len != 0) {
        a.SetPoints(r + len, 2 * r, r + len, 4 * r);
        list.AddCircle(r + len, r, r, a);  // the right end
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
        b.SetPoints(r + len, 2, r + len, r);
        Shape* right = list.AddCircle(r + len, h + 2, h, b);
        right->maskShape = right->maskContinues = true;
        b.SetPoints(r, 2, r, 2 * h);
        Shape* bar = list.AddRect(r, 2, len + r, 2 * h + 3, b);
        bar->maskShape = bar->maskContinues = true;
        list.AddRect(0, 0, 2 * r + len, 2 * h, b);  // painted through the silhouette
    }
    list.Render(target, cx - r, cy - r);
}
