// gfx/shapes.h: vector shapes with gradient paints, and the menu pill.
// Distances come from DistanceTable, built once at start-up (BuildDistanceTable)
// before OpenDisplay; nothing here works before it is built. Distances of 320
// or more are computed instead of looked up, so no index runs past it.
// The repeat spread takes t mod 255 into 0..254 for negative t as well, so s
// stays within 0..255 before the start point.
// DrawPill(cx, cy, r, len) covers cx - r .. cx + len + r and cy - r .. cy + r;
// it allocates nothing (its list and the mask scratch are kept).
#pragma once

#include <cstdint>

#include "gfx/surface.h"

constexpr int kDistanceSize = 320;
extern uint16_t DistanceTable[kDistanceSize][kDistanceSize];
void BuildDistanceTable();

struct Rgba {
    int r = 0, g = 0, b = 0, a = 0;
};
struct Point16 {
    int x = 0, y = 0;
};

struct Paint {
    int kind = 0;    // 0 linear, 1 mirrored linear, 2 radial, 3 square
    int spread = 0;  // 0 pad, 1 repeat, 2 reflect
    Rgba startColor;
    Rgba endColor;
    Point16 startPoint;
    Point16 endPoint;
    Point16 placedStart;
    Point16 direction;  // unit vector x 4080
    int length16 = 0;   // length in pixels x 16
    bool solid = false;
    PackedColor solidColor = 0;
    uint8_t solidAlpha = 0;
    const CDib* mask = nullptr;

    void Reset();
    void SetStartColor(int r, int g, int b, int a);
    void SetEndColor(int r, int g, int b, int a);
    void SetSolid(int r, int g, int b, int a);
    void SetPoints(int x0, int y0, int x1, int y1);
    void SetKind(int k) { kind = k; }
    void SetSpread(int s) { spread = s; }
    // Moves startPoint by (dx, dy) into placedStart and derives direction
    // and length16 for the current kind.
    void Place(int dx, int dy);
};

struct Shape {
    static constexpr int kPolygon = 2;
    static constexpr int kCircle = 3;
    static constexpr int kMaxVertices = 20;
    Paint paint;
    int kind = kCircle;
    bool maskShape = false;
    bool maskContinues = false;
    int16_t cx = 0, cy = 0, radius = 0;
    // Circles only: the columns skipX0 <= x < skipX1 (shape coordinates) are
    // painted over opaquely by a later shape, so Render leaves them out. The
    // picture is the same; set by DrawPill, empty (0, 0) otherwise.
    int16_t skipX0 = 0, skipX1 = 0;
    int16_t vx[kMaxVertices] = {};
    int16_t vy[kMaxVertices] = {};
    int vertexCount = 0;
};

class ShapeList {
public:
    static constexpr int kMaxShapes = 25;
    void Clear() { m_Count = 0; }
    Shape* AddCircle(int cx, int cy, int radius, const Paint& paint);
    Shape* AddRect(int x0, int y0, int x1, int y1, const Paint& paint);
    void Render(CDib& target, int dx, int dy);

    Shape m_Shapes[kMaxShapes];
    int m_Count = 0;
};

struct PaintSample {
    PackedColor color = 0;
    int alpha = 0;
    bool draw = false;  // false where a mask hides the pixel
};
PaintSample PaintAt(const Paint& paint, int x, int y);
Rgba GradientAt(const Paint& paint, int x, int y);
void FillDisc(CDib& dst, int cx, int cy, int radius, const Paint& paint);
void FillTriangle(CDib& dst, Point16 p1, Point16 p2, Point16 p3, const Paint& paint);
void DrawPill(CDib& target, int cx, int cy, int r, int len);
