// Drawing primitives: which pixels each one touches, and with what colour.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/gfx/gfx_test_util.h"

namespace {

// Most tests compare the set of pixels that differ from the background with an expected set, so a
// stray pixel fails just as a missing one does. The surface starts out filled with 0, which lets a
// test draw on it without clearing first.
class DrawTest : public GfxTest {
protected:
    void SetUp() override {
        GfxTest::SetUp();
        Make(dib_, 10, 10);
    }
    CDib dib_;
};

// The second corner means different things to the two users of this table: FillBox stops before x1
// and y1, while DrawFrame draws on them.
struct BoxCase {
    int x0, y0, x1, y1;
    PixelSet expected;
};

TEST_F(DrawTest, FillBoxExcludesRightAndBottomAndClips) {
    // In the last case x1 - x0 is 4294967294, more than an int holds, so the corners have to be
    // clipped before a width is taken.
    const BoxCase cases[] = {
        {0, 0, 0, 10, {}},                   // zero width
        {-5, -5, 5, 5, Rect(0, 0, 5, 5)},    // the visible 5 x 5
        {8, 8, 20, 20, Rect(8, 8, 10, 10)},  // cut at the right and bottom
        {3, 3, 2, 5, {}},                    // reversed corners draw nothing
        {2, 1, 4, 3, Rect(2, 1, 4, 3)},
        {-2147483647, 0, 2147483647, 1, Rect(0, 0, 10, 1)},  // no overflow
    };
    for (const BoxCase& c : cases) {
        dib_.Clear(0);
        FillBox(dib_, c.x0, c.y0, c.x1, c.y1, kRed);
        EXPECT_EQ(PixelsNot(dib_, 0), c.expected)
            << c.x0 << "," << c.y0 << " " << c.x1 << "," << c.y1;
    }
}

TEST_F(DrawTest, FrameIncludesBothCorners) {
    // The 4 x 3 frame leaves only (1, 1) and (2, 1) untouched. Equal corners give one pixel, not
    // nothing as they would for FillBox.
    const BoxCase cases[] = {
        {0,
         0,
         3,
         2,
         {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {0, 2}, {1, 2}, {2, 2}, {3, 2}, {0, 1}, {3, 1}}},
        {5, 5, 5, 5, {{5, 5}}},
        {-1, -1, 10, 10, {}},  // all four edges lie just outside
    };
    for (const BoxCase& c : cases) {
        dib_.Clear(0);
        DrawFrame(dib_, c.x0, c.y0, c.x1, c.y1, kRed);
        EXPECT_EQ(PixelsNot(dib_, 0), c.expected)
            << c.x0 << "," << c.y0 << " " << c.x1 << "," << c.y1;
    }
}

TEST_F(DrawTest, FrameAndFillOfOneRectangleDiffer) {
    // The fill covers columns 2 to 4 and rows 2 to 3, six pixels; the frame with the same numbers
    // reaches column 5 and row 4 and has ten.
    FillBox(dib_, 2, 2, 5, 4, kRed);
    EXPECT_EQ(PixelsNot(dib_, 0), Rect(2, 2, 5, 4));
    dib_.Clear(0);
    DrawFrame(dib_, 2, 2, 5, 4, kRed);
    PixelSet outline = PixelsNot(dib_, 0);
    EXPECT_TRUE(outline.count({5, 4}));
    EXPECT_EQ(outline.size(), 4u + 4u + 2u);  // top, bottom, and (2, 3), (5, 3)
}

struct RunCase {
    bool vertical;
    int x, y, length;
    PixelSet expected;
};

TEST_F(DrawTest, RunsDrawOnlyTheirVisiblePart) {
    // A run from -3 of length 5 covers -3 to 1, so only 0 and 1 remain: the hidden part uses up
    // length and does not shift the run. With x = 5 and the largest int as length, x + length
    // would overflow. Zero and negative lengths draw nothing.
    const RunCase cases[] = {
        {false, 2, 3, 0, {}},
        {false, 2, 3, -4, {}},
        {false, -3, 3, 5, {{0, 3}, {1, 3}}},
        {false, 8, 3, 5, {{8, 3}, {9, 3}}},
        {false, 0, 10, 5, {}},
        {false, 5, 0, 2147483647, Rect(5, 0, 10, 1)},
        {true, 3, -3, 5, {{3, 0}, {3, 1}}},
        {true, 3, 2, 3, {{3, 2}, {3, 3}, {3, 4}}},
        {true, -1, 2, 3, {}},
    };
    for (const RunCase& c : cases) {
        dib_.Clear(0);
        if (c.vertical) {
            DrawVLine(dib_, c.x, c.y, c.length, kRed);
        } else {
            DrawHLine(dib_, c.x, c.y, c.length, kRed);
        }
        EXPECT_EQ(PixelsNot(dib_, 0), c.expected)
            << (c.vertical ? "V " : "H ") << c.x << "," << c.y << " length " << c.length;
    }
}

struct LineCase {
    float x0, y0, x1, y1;
    PixelSet expected;
};

// The start is the end with the smaller y, whichever way the caller passes the two. From (3, 5) to
// (3, 0) the pixel left out is therefore (3, 5), the caller's first point.
TEST_F(DrawTest, LineDrawsItsStartButNotItsEnd) {
    CDib dib;
    Make(dib, 12, 12);
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The longer axis sets the number of steps, with the fraction dropped: 0.5 to 10.7 is 10.2
    // long and takes ten. From -0.5 to 2.5 there are three steps, at -0.5, 0.5 and 1.5, but the
    // first two both land on pixel 0. Infinite, NaN and huge lengths must be refused before they
    // become an int, since converting a float that does not fit is undefined in C++.
    const LineCase cases[] = {
        {0, 0, 0, 0, {}},
        {0, 0, 3, 0, {{0, 0}, {1, 0}, {2, 0}}},
        {3, 5, 3, 0, {{3, 0}, {3, 1}, {3, 2}, {3, 3}, {3, 4}}},  // starts at the upper end
        {0, 3, 3, 0, {{3, 0}, {2, 1}, {1, 2}}},
        {0.5f, 0, 10.7f, 1, Rect(0, 0, 10, 1)},  // y grows by 0.1 per step
        {-0.5f, 0, 2.5f, 0, {{0, 0}, {1, 0}}},   // -0.5 truncates to pixel 0
        {0.9f, 0.9f, 0.1f, 0.1f, {}},            // shorter than one pixel
        {-5, 2, 20, 2, Rect(0, 2, 12, 3)},       // clipped on both sides
        {-1e6f, 5, 1e6f, 5, Rect(0, 5, 12, 6)},
        {-1e30f, 0, 1e30f, 0, {}},  // too long to step by pixels
        {0, 0, inf, 0, {}},
        {nan, 0, 5, 5, {}},
        {0, 0, 5, nan, {}},
    };
    for (const LineCase& c : cases) {
        dib.Clear(0);
        DrawLine(dib, c.x0, c.y0, c.x1, c.y1, kRed);
        EXPECT_EQ(PixelsNot(dib, 0), c.expected)
            << c.x0 << "," << c.y0 << " -> " << c.x1 << "," << c.y1;
    }
}

TEST_F(DrawTest, BlendPixelEndsAndClipping) {
    dib_.Clear(kBlue);
    BlendPixel(dib_, 1, 1, kRed, 255);
    BlendPixel(dib_, 2, 2, kRed, 0);
    BlendPixel(dib_, 3, 3, kRed, 128);
    // These three lie one step past the left, right and bottom edges. The set compared at the end
    // shows that none of them wraps round into another row.
    BlendPixel(dib_, -1, 0, kRed, 255);
    BlendPixel(dib_, 10, 0, kRed, 255);
    BlendPixel(dib_, 0, 10, kRed, 255);
    EXPECT_EQ(GetPixel(dib_, 1, 1), kRed);
    EXPECT_EQ(GetPixel(dib_, 2, 2), kBlue);
    EXPECT_EQ(GetPixel(dib_, 3, 3), BlendColor(kBlue, kRed, 128));
    EXPECT_EQ(PixelsNot(dib_, kBlue), (PixelSet{{1, 1}, {3, 3}}));
}

TEST_F(DrawTest, PixelAccessOutsideTheSurfaceIsHarmless) {
    PutPixel(dib_, -1, 0, kRed);
    PutPixel(dib_, 10, 9, kRed);
    PutPixel(dib_, 0, 10, kRed);
    EXPECT_TRUE(PixelsNot(dib_, 0).empty());
    // (9, 9) is the last pixel inside, so it must take the colour, while reads beyond the edge
    // give 0.
    PutPixel(dib_, 9, 9, kRed);
    EXPECT_EQ(GetPixel(dib_, 9, 9), kRed);
    EXPECT_EQ(GetPixel(dib_, 10, 9), 0);
    EXPECT_EQ(GetPixel(dib_, 0, -1), 0);
}

TEST_F(DrawTest, BlendBoxMixesTheRectangleAndStaysInside) {
    dib_.Clear(kWhite);
    // Black at alpha 64 over white takes each channel from 31 to 31 * 191 / 255, about 23.2, so 23
    // is stored: 0x5EF7.
    BlendBox(dib_, 2, 3, 5, 4, 0, 64);
    EXPECT_EQ(PixelsNot(dib_, kWhite), Rect(2, 3, 5, 4));
    EXPECT_EQ(GetPixel(dib_, 2, 3), 0x5EF7);
    dib_.Clear(kWhite);
    BlendBox(dib_, -4, 8, 14, 30, kRed, 255);  // reaches past three edges
    EXPECT_EQ(PixelsNot(dib_, kWhite), Rect(0, 8, 10, 10));
    dib_.Clear(kWhite);
    BlendBox(dib_, 5, 5, 2, 2, kRed, 255);  // reversed: nothing
    EXPECT_TRUE(PixelsNot(dib_, kWhite).empty());
}

struct ShadeCase {
    int mode;
    PackedColor rows[4];  // a white 1 x 4 column, top row first
};

// In a box of n rows, mode 1 keeps k/n of the brightness in row k, counted from 1: 31 * 1/4 gives
// 8, then 16, 23 and 31. Mode 2 removes k/n instead, leaving 23, 15, 8 and 0. The half-way rows
// differ, 16 against 15, because of rounding.
TEST_F(DrawTest, ShadeBoxModes) {
    const ShadeCase cases[] = {
        {0, {0x5EF7, 0x5EF7, 0x5EF7, 0x5EF7}},  // every channel 23
        {1, {0x2108, 0x4210, 0x5EF7, 0x7FFF}},  // nearly black at the top, bottom unchanged
        {2, {0x5EF7, 0x3DEF, 0x2108, 0x0000}},  // nearly unchanged at the top, bottom black
        {3, {kWhite, kWhite, kWhite, kWhite}},  // no such mode
        {-1, {kWhite, kWhite, kWhite, kWhite}},
    };
    CDib column;
    for (const ShadeCase& c : cases) {
        Make(column, 1, 4, kWhite);
        ShadeBox(column, 0, 0, 1, 4, c.mode);
        for (int y = 0; y < 4; ++y) {
            EXPECT_EQ(GetPixel(column, 0, y), c.rows[y]) << "mode " << c.mode << " row " << y;
        }
    }
}

TEST_F(DrawTest, ShadeBoxWeightsFollowTheWholeBoxWhenClipped) {
    // The box starts two rows above the surface: its third row is row 0.
    CDib column;
    Make(column, 1, 4, kWhite);
    // Weights counted from the visible part alone would make n = 2 and darken row 0 to 16 per
    // channel, not 23.
    ShadeBox(column, 0, -2, 1, 2, 1);  // n = 4, rows 0 and 1 are the box's rows 3 and 4
    EXPECT_EQ(GetPixel(column, 0, 0), 0x5EF7);
    EXPECT_EQ(GetPixel(column, 0, 1), kWhite);
    EXPECT_EQ(GetPixel(column, 0, 2), kWhite);  // outside the box
    ShadeBox(column, -3, 3, 5, 9, 0);           // bottom-right corner only
    EXPECT_EQ(GetPixel(column, 0, 3), 0x5EF7);
}

TEST_F(DrawTest, ShadeInTheOtherLayoutUsesSixGreenBits) {
    // The layout is set before the surface is filled and shaded, because the same 16 bits mean
    // other channel values in 555. White is 0xFFFF here, as all sixteen bits carry colour.
    DisplayProperties.formatFlags = kFormat565;
    CDib column;
    Make(column, 1, 1, 0xFFFF);
    ShadeBox(column, 0, 0, 1, 1, 0);
    // Red and blue 31 -> 23, green 63 -> 47.
    EXPECT_EQ(GetPixel(column, 0, 0), (23 << 11) | (47 << 5) | 23);
}

}  // namespace
