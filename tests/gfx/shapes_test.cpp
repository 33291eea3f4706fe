// Distance table, gradient paints, discs, triangles, shape lists with masks,
// and the menu pill (with a golden picture).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "tests/gfx/gfx_test_util.h"
#include "tests/support/image.h"

namespace {

// The colour at which the bar's shading starts, expected unblended along the pill's bottom row.
constexpr PackedColor kPillGrey = 0x318C;  // PackColor(96, 96, 96)

// Fills the distance table before each test and supplies two kinds of paint: Solid for coverage
// and alpha, Ramp for gradient positions.
class ShapesTest : public GfxTest {
protected:
    void SetUp() override {
        GfxTest::SetUp();
        BuildDistanceTable();
    }
    static Paint Solid(int r, int g, int b, int a) {
        Paint p;
        p.SetSolid(r, g, b, a);
        return p;
    }
    // A gradient from black to white, opaque, red channel = s.
    static Paint Ramp(int kind, int spread, int x0, int y0, int x1, int y1) {
        // With black at the start and opaque white at the end, each colour channel equals the
        // position 0..255, so tests can read the position from the result.
        Paint p;
        p.SetStartColor(0, 0, 0, 255);
        p.SetEndColor(255, 255, 255, 255);
        p.SetKind(kind);
        p.SetSpread(spread);
        p.SetPoints(x0, y0, x1, y1);
        return p;
    }
};

TEST_F(ShapesTest, DistanceTable) {
    // Entries are whole distances, rounded down: sqrt(2) gives 1, and 319 * sqrt(2), about 451.1,
    // gives 451.
    EXPECT_EQ(DistanceTable[3][4], 5);
    EXPECT_EQ(DistanceTable[4][3], 5);
    EXPECT_EQ(DistanceTable[1][1], 1);
    EXPECT_EQ(DistanceTable[0][0], 0);
    EXPECT_EQ(DistanceTable[0][319], 319);
    EXPECT_EQ(DistanceTable[319][319], 451);
}

// The paint's points, one pixel to sample, and the position the gradient must have there.
struct GradientCase {
    const char* what;
    int kind, spread;
    int x0, y0, x1, y1;  // the paint's points
    int px, py;          // the pixel
    int s;               // expected position 0..255 (the red channel of the ramp)
};

TEST_F(ShapesTest, GradientPositionsKindsAndSpreads) {
    // Linear from (0, 0) to (51, 0): direction (4080, 0), length16 816, t = 5x.
    const GradientCase cases[] = {
        {"radial, 5 px of 10", 2, 0, 0, 0, 10, 0, 5, 0, 127},
        {"radial, (3, 4) is 5 px", 2, 0, 0, 0, 10, 0, 3, 4, 127},
        {"radial, beyond the end", 2, 0, 0, 0, 10, 0, 0, 12, 255},
        {"radial, past the table", 2, 0, 0, 0, 10, 0, 1000, 0, 255},
        {"square", 3, 0, 0, 0, 10, 4, 3, 5, 127},
        {"square, other side", 3, 0, 0, 0, 10, 4, -5, 2, 127},
        {"pad below", 0, 0, 0, 0, 51, 0, -8, 0, 0},
        {"pad above", 0, 0, 0, 0, 51, 0, 60, 0, 255},
        {"pad inside", 0, 0, 0, 0, 51, 0, 9, 7, 45},
        {"repeat 300", 0, 1, 0, 0, 51, 0, 60, 0, 210},
        {"repeat 0", 0, 1, 0, 0, 51, 0, 0, 0, 255},
        {"repeat -40 stays in range", 0, 1, 0, 0, 51, 0, -8, 0, 40},
        {"reflect 300", 0, 2, 0, 0, 51, 0, 60, 0, 210},
        {"reflect 45", 0, 2, 0, 0, 51, 0, 9, 0, 45},
        {"reflect -45", 0, 2, 0, 0, 51, 0, -9, 0, 45},
        {"reflect 510", 0, 2, 0, 0, 51, 0, 102, 0, 0},
        {"mirrored -40", 1, 0, 0, 0, 51, 0, -8, 0, 40},
        {"vertical, upwards", 0, 0, 0, 18, 0, 0, 5, 9, 127},
    };
    for (const GradientCase& c : cases) {
        const Paint p = Ramp(c.kind, c.spread, c.x0, c.y0, c.x1, c.y1);
        const Rgba g = GradientAt(p, c.px, c.py);
        EXPECT_EQ(g.r, c.s) << c.what;
        EXPECT_EQ(g.g, c.s) << c.what;
        EXPECT_EQ(g.a, 255) << c.what;
    }
}

TEST_F(ShapesTest, PaintPointsAndColours) {
    Paint p;
    p.SetPoints(4, 4, 4, 4);  // a fresh paint with no length: everything is the start colour
    p.SetStartColor(10, 20, 30, 40);
    p.SetEndColor(200, 200, 200, 200);
    EXPECT_EQ(p.length16, 0);
    const Rgba g = GradientAt(p, 100, -50);
    EXPECT_EQ(g.r, 10);
    EXPECT_EQ(g.a, 40);

    p.SetPoints(0, 0, 10, 0);
    // The direction is scaled so that one unit is 4080, or 255 * 16, and length16 is the length in
    // sixteenths: 10 * 16 = 160.
    EXPECT_EQ(p.direction.x, 4080);
    EXPECT_EQ(p.direction.y, 0);
    EXPECT_EQ(p.length16, 160);
    p.SetPoints(5, 5, 5, 5);  // no length: direction and length stay
    EXPECT_EQ(p.direction.x, 4080);
    EXPECT_EQ(p.length16, 160);
    // The points themselves still move when they coincide, although direction and length keep
    // their last values.
    EXPECT_EQ(p.placedStart.x, 5);

    // Place adds the shift to the points as they were set: (5, 5) becomes (8, 3).
    p.Place(3, -2);
    EXPECT_EQ(p.placedStart.x, 8);
    EXPECT_EQ(p.placedStart.y, 3);

    p.SetStartColor(256 + 10, -1, 0x1FF, 300);  // only the low 8 bits count
    // 266 keeps 10, -1 and 0x1FF keep 255, and 300 keeps 44.
    EXPECT_EQ(p.startColor.r, 10);
    EXPECT_EQ(p.startColor.g, 255);
    EXPECT_EQ(p.startColor.b, 255);
    EXPECT_EQ(p.startColor.a, 44);
    EXPECT_FALSE(p.solid);
    p.SetSolid(255, 0, 255, 128);
    EXPECT_TRUE(p.solid);
    EXPECT_EQ(p.solidColor, 0x7C1F);
    // Setting a gradient colour takes the paint out of solid mode; no separate switch is needed.
    p.SetEndColor(1, 2, 3, 4);
    EXPECT_FALSE(p.solid);
    p.Reset();
    EXPECT_EQ(p.kind, 0);
    EXPECT_EQ(p.length16, 0);
    EXPECT_EQ(p.mask, nullptr);
}

TEST_F(ShapesTest, MaskScalesGradientAlphaButNotSolidAlpha) {
    CDib mask;
    Make(mask, 3, 1, 0);
    PutPixel(mask, 1, 0, kWhite);
    // White gives 0x7FFF >> 7 = 255, so a white mask pixel leaves the alpha at 200, while this one
    // reduces it to 200 * 132 / 255 = 103.
    PutPixel(mask, 2, 0, 0x4210);  // m = 0x4210 >> 7 = 132
    Paint p;
    p.SetStartColor(255, 0, 0, 200);
    p.SetEndColor(255, 0, 0, 200);
    p.mask = &mask;
    EXPECT_FALSE(PaintAt(p, 0, 0).draw);
    EXPECT_EQ(PaintAt(p, 1, 0).alpha, 200);
    EXPECT_EQ(PaintAt(p, 2, 0).alpha, 200 * 132 / 255);
    EXPECT_EQ(PaintAt(p, 2, 0).color, kRed);
    Paint s = Solid(0, 0, 255, 99);
    s.mask = &mask;
    EXPECT_FALSE(PaintAt(s, 0, 0).draw);
    // For a solid paint the mask only decides whether a pixel is drawn, so the alpha stays 99
    // where a gradient's would be scaled.
    EXPECT_EQ(PaintAt(s, 2, 0).alpha, 99);
    EXPECT_FALSE(PaintAt(s, 7, 7).draw);  // outside the mask hides
}

TEST_F(ShapesTest, DiscOfRadiusZeroIsOneEdgePixel) {
    CDib dib;
    Make(dib, 5, 5, 0);
    FillDisc(dib, 2, 2, 0, Solid(255, 255, 255, 255));
    EXPECT_EQ(PixelsNot(dib, 0), (PixelSet{{2, 2}}));
    // The centre is at distance 0, which equals the radius, so it counts as edge with e = 255. The
    // alpha is (255 * 255) >> 8 = 254, just short of opaque.
    EXPECT_EQ(GetPixel(dib, 2, 2), BlendColor(0, kWhite, 254));
}

TEST_F(ShapesTest, DiscOfRadiusOneAlphas) {
    // Centre inside at full alpha, orthogonal neighbours e = 255, diagonals e = 149.
    CDib dib;
    Make(dib, 5, 5, 0);
    FillDisc(dib, 2, 2, 1, Solid(255, 255, 255, 255));
    const PackedColor side = BlendColor(0, kWhite, 254);
    // A diagonal neighbour is sqrt(2) away. In 256ths that is 362, whose fraction is 106, so e =
    // 255 - 106 = 149 and the alpha becomes 148.
    const PackedColor corner = BlendColor(0, kWhite, (255 * 149) >> 8);
    const PackedColor expected[3][3] = {
        {corner, side, corner}, {side, kWhite, side}, {corner, side, corner}};
    EXPECT_EQ(PixelsNot(dib, 0), Rect(1, 1, 4, 4));
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(GetPixel(dib, x + 1, y + 1), expected[y][x]) << x << "," << y;
    }
}

TEST_F(ShapesTest, DiscEdgeAlphaScalesThePaintAlpha) {
    CDib dib;
    Make(dib, 5, 5, 0);
    FillDisc(dib, 2, 2, 1, Solid(255, 255, 255, 100));
    // The centre lies inside the edge and takes the paint's alpha of 100 as it is. The corner
    // multiplies both: (100 * 149) >> 8 = 58.
    EXPECT_EQ(GetPixel(dib, 2, 2), BlendColor(0, kWhite, 100));
    EXPECT_EQ(GetPixel(dib, 1, 1), BlendColor(0, kWhite, (100 * 149) >> 8));
}

TEST_F(ShapesTest, HugeDiscsAreGuarded) {
    CDib dib;
    Make(dib, 240, 320, 0);
    // The farthest corner is 200 from the centre, so with radius 400 the whole surface is interior
    // and must be pure white.
    FillDisc(dib, 120, 160, 400, Solid(255, 255, 255, 255));  // past the table: still whole
    EXPECT_TRUE(PixelsNot(dib, kWhite).empty());
    dib.Clear(0);
    FillDisc(dib, -30000, -30000, 1000, Solid(255, 255, 255, 255));  // far away: nothing
    EXPECT_TRUE(PixelsNot(dib, 0).empty());
    FillDisc(dib, 5, 5, -3, Solid(255, 255, 255, 255));
    EXPECT_TRUE(PixelsNot(dib, 0).empty());
}

TEST_F(ShapesTest, TriangleSpansAreHalfOpen) {
    CDib dib;
    Make(dib, 6, 6, 0);
    FillTriangle(dib, {0, 0}, {4, 0}, {0, 4}, Solid(255, 0, 0, 255));
    // Left and top edges are drawn, right and bottom ones are not. The rows get 4, 3, 2 and 1
    // pixels, and row 4, where the triangle ends in a point, gets none.
    PixelSet expected = Rect(0, 0, 4, 1);
    for (const auto& p : Rect(0, 1, 3, 2))
        expected.insert(p);
    for (const auto& p : Rect(0, 2, 2, 3))
        expected.insert(p);
    expected.insert({0, 3});
    EXPECT_EQ(PixelsNot(dib, 0), expected);
    dib.Clear(0);
    FillTriangle(dib, {1, 1}, {5, 1}, {3, 1}, Solid(255, 0, 0, 255));  // flat: nothing
    EXPECT_TRUE(PixelsNot(dib, 0).empty());
}

TEST_F(ShapesTest, RectangleCoversItsPixelsExactlyOnce) {
    // A half-transparent paint shows any pixel drawn twice.
    CDib dib;
    Make(dib, 10, 10, 0);
    ShapeList list;
    // A full list returns null, so the pointer is checked before the rendering is judged.
    ASSERT_NE(list.AddRect(2, 1, 7, 5, Solid(255, 0, 0, 128)), nullptr);
    list.Render(dib, 0, 0);
    EXPECT_EQ(PixelsNot(dib, 0), Rect(2, 1, 7, 5));
    for (const auto& p : Rect(2, 1, 7, 5)) {
        // The diagonal shared by the rectangle's two triangles is where a second blend would show,
        // as a stronger red than one blend at 128 gives.
        EXPECT_EQ(GetPixel(dib, p.first, p.second), BlendColor(0, kRed, 128))
            << p.first << "," << p.second;
    }
}

// The span fast paths must give what PaintAt and BlendPixel give pixel by
// pixel: every kind of paint, masked and not, with a mask whose values span
// the whole range (bit 15 set included), in both pixel layouts.
TEST_F(ShapesTest, RectanglesMatchPixelByPixelPainting) {
    // The layout is a global setting that the blending reads. The fixture's TearDown puts 5-5-5
    // back, so the last value does not leak into other tests.
    for (int flags : {kFormat555, kFormat565}) {
        DisplayProperties.formatFlags = flags;
        CDib smooth, raw;
        Make(smooth, 24, 16, 0);
        Make(raw, 24, 16, 0);
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 24; ++x) {
                // Grey levels made with BlendColor, as a drawn mask would hold; `raw` below takes
                // arbitrary 16-bit patterns instead.
                PutPixel(smooth, x, y, BlendColor(0, 0x7FFF, (x * 37 + y * 11) % 256));
                PutPixel(raw, x, y, static_cast<PackedColor>((x * 7919 + y * 104729) & 0xFFFF));
            }
        }
        Paint paints[6];
        paints[0] = Ramp(0, 0, 3, 12, 3, 2);  // vertical linear: one colour per row
        paints[1] = Ramp(0, 1, 0, 0, 9, 3);   // slanted, repeating
        paints[2] = Ramp(2, 2, 8, 8, 8, 1);   // radial, reflecting
        paints[3] = Solid(0, 255, 0, 77);
        paints[4] = Ramp(3, 0, 5, 5, 9, 7);
        paints[5].SetStartColor(255, 255, 255, 255);
        paints[5].SetEndColor(255, 255, 255, 0);
        paints[5].SetPoints(0, 2, 0, 9);
        for (int i = 0; i < 18; ++i) {
            // The 18 rounds are the six paints three times over: 0 to 5 without a mask, 6 to 11
            // with the smooth one, 12 to 17 with the raw one.
            Paint p = paints[i % 6];
            if (i >= 12) {
                p.mask = &raw;
            } else if (i >= 6) {
                p.mask = &smooth;
            }
            // Both ways of drawing sample the placed points, so the shift also tests that the fast
            // path does not use the unplaced ones.
            p.Place(1, 2);
            CDib fast, slow;
            Make(fast, 24, 16, 0x1234);
            Make(slow, 24, 16, 0x1234);
            // The two triangles share a diagonal and together cover x from -3 to 19 and y from 1
            // to 29. Clipped to the surface, that is the range the slow loop below visits.
            FillTriangle(fast, {-3, 1}, {20, 1}, {20, 30}, p);
            FillTriangle(fast, {-3, 1}, {20, 30}, {-3, 30}, p);
            for (int y = 1; y < 16; ++y) {
                for (int x = 0; x < 20; ++x) {
                    const PaintSample s = PaintAt(p, x, y);
                    if (s.draw)
                        BlendPixel(slow, x, y, s.color, s.alpha);
                }
            }
            EXPECT_TRUE(testimg::SameImage(testimg::ImageOf(slow), testimg::ImageOf(fast)))
                << "paint " << i << " flags " << flags;
        }
    }
}

// A disc drawn by the renderer equals the rule applied pixel by pixel.
TEST_F(ShapesTest, DiscsMatchPixelByPixelPainting) {
    CDib mask;
    Make(mask, 30, 30, 0);
    for (int i = 0; i < 900; ++i)
        mask.m_Bits[i] = BlendColor(0, 0x7FFF, (i * 53) % 256);
    for (int variant = 0; variant < 4; ++variant) {
        // Odd variants are linear and even ones radial; variants 2 and 3 add the mask.
        Paint p = variant % 2 == 0 ? Ramp(2, 0, 15, 25, 15, 5) : Ramp(0, 0, 15, 25, 15, 5);
        if (variant >= 2)
            p.mask = &mask;
        for (int R : {0, 1, 2, 5, 9, 13}) {
            CDib fast, slow;
            Make(fast, 30, 30, 0x2222);
            Make(slow, 30, 30, 0x2222);
            FillDisc(fast, 14, 15, R, p);
            for (int y = 0; y < 30; ++y) {
                for (int x = 0; x < 30; ++x) {
                    const int dx = x - 14, dy = y - 15;
                    const double exact = std::sqrt(static_cast<double>(dx * dx + dy * dy));
                    // The whole part of the distance sorts the pixel: below R is interior, equal
                    // to R is edge, above R is outside.
                    const int d = static_cast<int>(exact);
                    if (d > R)
                        continue;
                    const PaintSample s = PaintAt(p, x, y);
                    if (!s.draw)
                        continue;
                    // The edge fades with the fraction of the distance in 256ths. At (3, 4) from
                    // the centre with R = 5 the distance is exact, so e is 255; farther out in the
                    // same ring it falls towards 0.
                    const int e = 255 - static_cast<int>(256 * exact) % 256;
                    BlendPixel(slow, x, y, s.color, d < R ? s.alpha : (s.alpha * e) >> 8);
                }
            }
            EXPECT_TRUE(testimg::SameImage(testimg::ImageOf(slow), testimg::ImageOf(fast)))
                << "variant " << variant << " radius " << R;
        }
    }
}

// A rectangle in a shape list is its two fan triangles, whatever the paint,
// the corner order or the clipping.
TEST_F(ShapesTest, ListRectanglesEqualTheirTwoTriangles) {
    // An ordinary rectangle, one larger than the surface, one with its x corners swapped, one with
    // its y corners swapped, one without width, and a single pixel.
    const struct {
        int x0, y0, x1, y1;
    } rects[] = {{2, 3, 17, 11}, {-5, -4, 40, 30}, {9, 2, 3, 8},
                 {4, 9, 12, 2},  {5, 5, 5, 9},     {0, 0, 1, 1}};
    const Paint paints[] = {Ramp(0, 0, 2, 12, 2, 1), Ramp(2, 1, 10, 10, 3, 0),
                            Solid(10, 200, 30, 90), Ramp(0, 2, 0, 0, 7, 9)};
    for (const auto& r : rects) {
        for (const Paint& p : paints) {
            CDib listed, fanned;
            Make(listed, 30, 20, 0x3333);
            Make(fanned, 30, 20, 0x3333);
            ShapeList list;
            list.AddRect(r.x0, r.y0, r.x1, r.y1, p);
            list.Render(listed, 1, 2);
            Paint placed = p;
            // Render shifts shape and paint by (1, 2). The comparison has to do both by hand: here
            // for the paint, and below by adding the shift to the corners.
            placed.Place(1, 2);
            const Point16 a{r.x0 + 1, r.y0 + 2}, b{r.x1 + 1, r.y0 + 2}, c{r.x1 + 1, r.y1 + 2},
                d{r.x0 + 1, r.y1 + 2};
            // Both triangles use the diagonal from a to c. Splitting along the other one could
            // give different edge pixels for clipped or swapped corners.
            FillTriangle(fanned, a, b, c, placed);
            FillTriangle(fanned, a, c, d, placed);
            EXPECT_TRUE(testimg::SameImage(testimg::ImageOf(fanned), testimg::ImageOf(listed)))
                << r.x0 << "," << r.y0 << " " << r.x1 << "," << r.y1 << " kind " << p.kind;
        }
    }
}

TEST_F(ShapesTest, ShapeListHoldsTwentyFive) {
    ShapeList list;
    const Paint p = Solid(1, 2, 3, 255);
    for (int i = 0; i < 25; ++i)
        ASSERT_NE(list.AddCircle(i, i, 1, p), nullptr);
    // Once 25 shapes are stored, adding one of either type returns null and leaves the list as it
    // was.
    EXPECT_EQ(list.AddCircle(0, 0, 1, p), nullptr);
    EXPECT_EQ(list.AddRect(0, 0, 1, 1, p), nullptr);
    EXPECT_EQ(list.m_Count, 25);
    list.Clear();
    EXPECT_EQ(list.m_Count, 0);
}

TEST_F(ShapesTest, ShapeKeepsACopyOfItsPaint) {
    ShapeList list;
    Paint p = Solid(255, 0, 0, 255);
    list.AddRect(0, 0, 2, 2, p);
    // Changed after the shape was added, so the rectangle must still come out red.
    p.SetSolid(0, 0, 255, 255);
    CDib dib;
    Make(dib, 4, 4, 0);
    list.Render(dib, 0, 0);
    EXPECT_EQ(GetPixel(dib, 0, 0), kRed);
}

TEST_F(ShapesTest, MaskShapesConfineTheNextShape) {
    CDib dib;
    Make(dib, 10, 10, 0);
    ShapeList list;
    // AddRect returns the shape stored in the list, so flags set through the pointer take effect
    // when the list is rendered.
    list.AddRect(2, 2, 4, 4, Solid(0, 0, 0, 255))->maskShape = true;
    Shape* more = list.AddRect(6, 6, 8, 8, Solid(0, 0, 0, 255));
    // maskContinues joins this square to the mask begun by the shape before, so the next shape
    // shows through both squares.
    more->maskShape = more->maskContinues = true;
    list.AddRect(0, 0, 10, 10, Solid(255, 0, 0, 255));  // painted through both
    list.AddRect(0, 9, 10, 10, Solid(0, 0, 255, 255));  // the mask ends with the shape before
    list.Render(dib, 0, 0);
    // The mask squares add no black of their own: red appears in the two squares only, while the
    // blue row has its full width because the mask is gone by then.
    PixelSet red = Rect(2, 2, 4, 4);
    for (const auto& p : Rect(6, 6, 8, 8))
        red.insert(p);
    PixelSet blue = Rect(0, 9, 10, 10);
    PixelSet all = red;
    all.insert(blue.begin(), blue.end());
    EXPECT_EQ(PixelsNot(dib, 0), all);
    EXPECT_EQ(GetPixel(dib, 2, 2), kRed);
    EXPECT_EQ(GetPixel(dib, 0, 9), kBlue);
}

TEST_F(ShapesTest, RenderMovesEveryShapeAndItsPaint) {
    CDib dib;
    Make(dib, 10, 10, 0);
    ShapeList list;
    list.AddRect(0, 0, 2, 2, Solid(255, 0, 0, 255));
    Paint radial;
    radial.SetStartColor(0, 0, 255, 255);
    radial.SetEndColor(0, 0, 0, 255);
    radial.SetKind(2);
    radial.SetPoints(0, 0, 0, 10);
    list.AddCircle(0, 0, 0, radial);
    // Moves the circle to (3, 4). If its paint stayed at the origin, that pixel would be 5 of 10
    // away from the paint's centre and come out about half as blue.
    list.Render(dib, 3, 4);
    PixelSet expected = Rect(3, 4, 5, 6);
    EXPECT_EQ(PixelsNot(dib, 0), expected);
    // The radial paint moved with its circle: the centre is the start colour.
    EXPECT_EQ(GetPixel(dib, 3, 4), BlendColor(kRed, kBlue, 254));
}

// --- the pill -------------------------------------------------------------------

struct Box {
    // Starts inverted, so the first pixel sets all four bounds. With no changed pixel, x1 and y1
    // stay -1.
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
};

// Gives the smallest box around all changed pixels, with all four bounds inclusive.
Box ChangedBox(const CDib& dib, PackedColor background) {
    Box b;
    for (const auto& p : PixelsNot(dib, background)) {
        b.x0 = std::min(b.x0, p.first), b.x1 = std::max(b.x1, p.first);
        b.y0 = std::min(b.y0, p.second), b.y1 = std::max(b.y1, p.second);
    }
    return b;
}

class PillTest : public ShapesTest {
protected:
    // Its three channels differ, so a grey or black pill pixel cannot be mistaken for background.
    static constexpr PackedColor kBackground = 0x2A14;  // PackColor(80, 128, 160)
};

// `r` is the radius of the round ends and `len` the distance between their centres, so a pill is
// 2r + len + 1 pixels wide.
struct PillCase {
    int r, len;
};

TEST_F(PillTest, CoversExactlyItsExtent) {
    const PillCase cases[] = {{9, 60}, {9, 0}, {10, 139}, {9, 142}, {3, 5}, {1, 0}};
    for (const PillCase& c : cases) {
        CDib dib;
        Make(dib, 200, 40, kBackground);
        // Leaves room on all sides for the largest cases: r = 10 with len = 139 runs from x = 10
        // to 169 on a surface 200 wide.
        const int cx = 20, cy = 20;
        DrawPill(dib, cx, cy, c.r, c.len);
        const Box b = ChangedBox(dib, kBackground);
        EXPECT_EQ(b.x0, cx - c.r) << c.r << " " << c.len;
        EXPECT_EQ(b.x1, cx + c.len + c.r) << c.r << " " << c.len;
        EXPECT_EQ(b.y0, cy - c.r) << c.r << " " << c.len;
        EXPECT_EQ(b.y1, cy + c.r) << c.r << " " << c.len;
    }
}

TEST_F(PillTest, TopRowBlackBottomRowGreyGlossAboveTheMiddle) {
    CDib dib;
    Make(dib, 100, 30, kBackground);
    const int cx = 12, cy = 12, r = 9, len = 60;
    DrawPill(dib, cx, cy, r, len);
    // Only the columns between the two end centres are checked, since outside them the curve of
    // the ends leaves the top and bottom rows.
    for (int x = cx; x < cx + len; ++x) {
        EXPECT_EQ(GetPixel(dib, x, cy - r), 0) << x;
        EXPECT_EQ(GetPixel(dib, x, cy + r), kPillGrey) << x;
    }
    // The bar's own shading, as its paint gives it, is all that shows from the
    // middle row down; above it the gloss lightens the bar.
    Paint bar;
    bar.SetStartColor(96, 96, 96, 255);
    bar.SetEndColor(0, 0, 0, 255);
    // Points are relative to the pill's top left corner and run upwards, from grey at y = 2r to
    // black at y = 0. Place below then moves them to the surface.
    bar.SetPoints(r, 2 * r, r, 0);
    bar.Place(cx - r, cy - r);
    for (int y = cy - r; y <= cy + r; ++y) {
        const Rgba g = GradientAt(bar, cx + 30, y);
        const PackedColor plain = PackColor(g.r, g.g, g.b);
        if (y >= cy) {
            EXPECT_EQ(GetPixel(dib, cx + 30, y), plain) << "row " << y;
        } else if (y >= cy - r + 2 && y < cy - r + 8) {
            EXPECT_GT(GetPixel(dib, cx + 30, y) & 31, plain & 31) << "row " << y;
        }
    }
}

TEST_F(PillTest, ClippedPillsMatchTheirUnclippedPart) {
    // Drawing past the surface's edges gives the same pixels as the visible
    // part of the same pill drawn whole on a larger surface.
    CDib whole;
    Make(whole, 140, 60, kBackground);
    // The pill spans x 30 to 110 and y 20 to 40, well inside this surface, so no clipping affects
    // the reference.
    DrawPill(whole, 40, 30, 10, 60);
    const testimg::Image all = testimg::ImageOf(whole);
    const struct {
        int dx, dy;
    } shifts[] = {{-45, 0}, {-100, 0}, {0, -25}, {0, -38}, {-45, -25}, {-20, -3}};
    for (const auto& s : shifts) {
        CDib part;
        Make(part, 40, 20, kBackground);
        DrawPill(part, 40 + s.dx, 30 + s.dy, 10, 60);
        // part(x, y) shows whole(x - dx, y - dy).
        const testimg::Image expected = testimg::Crop(all, -s.dx, -s.dy, -s.dx + 40, -s.dy + 20);
        testimg::Image got = testimg::ImageOf(part);
        // Crop cuts its range to the source, and a smaller piece could not be compared. All six
        // shifts keep the full 40 x 20; {-100, 0}, for instance, takes columns 100 to 139 of 140.
        if (expected.width == 40 && expected.height == 20) {
            EXPECT_TRUE(testimg::SameImage(expected, got)) << s.dx << "," << s.dy;
        }
    }
}

TEST_F(PillTest, PillsOutsideOrOversizedAreSafe) {
    CDib dib;
    Make(dib, 20, 20, kBackground);
    DrawPill(dib, -500, 10, 9, 60);
    DrawPill(dib, 10, 900, 9, 0);
    EXPECT_TRUE(PixelsNot(dib, kBackground).empty());
    // A surface without Create has no pixels, and drawing on it must simply return.
    CDib empty;
    DrawPill(empty, 10, 10, 9, 60);
    DrawPill(dib, 10, 10, 6, -5);  // narrower than high: the ends overlap
    DrawPill(dib, 10, 10, 0, 4);
    // A radius past the distance table still draws a whole pill over the surface.
    DrawPill(dib, 10, 10, 400, 10);
    // The two small pills before leave most of the surface untouched, so full coverage has to come
    // from the one with radius 400.
    EXPECT_EQ(PixelsNot(dib, kBackground), Rect(0, 0, 20, 20));
}

TEST_F(PillTest, GoldenPills) {
    {
        CDib dib;
        Make(dib, 86, 24, kBackground);
        // Covers x 3 to 81 and y 2 to 20 of the 86 x 24 surface, so the picture has background on
        // every side and would show any pixel drawn outside the pill.
        DrawPill(dib, 12, 11, 9, 60);
        EXPECT_TRUE(testimg::MatchesGolden("gfx/pill_r9_len60.png", testimg::ImageOf(dib)));
    }
    {
        CDib dib;
        Make(dib, 24, 24, kBackground);
        // With length 0 the two ends share one centre, and the result is a round button from 2 to
        // 20 on both axes.
        DrawPill(dib, 11, 11, 9, 0);
        EXPECT_TRUE(testimg::MatchesGolden("gfx/pill_r9_len0.png", testimg::ImageOf(dib)));
    }
}

}  // namespace
