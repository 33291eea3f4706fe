// Blits: clipping at every edge, the return value, and each pixel mode.
#include <gtest/gtest.h>

#include "tests/gfx/gfx_test_util.h"

namespace {

class BlitTest : public GfxTest {
protected:
    void SetUp() override {
        GfxTest::SetUp();
        Make(dst_, 10, 10, 0);
        // Source pixel (x, y) holds 100 + 16 y + x, so each one names itself.
        Make(src_, 16, 16);
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 16; ++x)
                PutPixel(src_, x, y, static_cast<PackedColor>(100 + 16 * y + x));
        }
    }
    static PackedColor SourceAt(int x, int y) { return static_cast<PackedColor>(100 + 16 * y + x); }

    CDib dst_;
    CDib src_;
};

struct ClipCase {
    int x, y, w, h, sx, sy;
    int result;
    int dx0, dy0, dx1, dy1;  // destination pixels written: [dx0, dx1) x [dy0, dy1)
    int sxAtDx0, syAtDy0;    // the source pixel that lands at (dx0, dy0)
};

TEST_F(BlitTest, ClipsAgainstTheDestination) {
    const ClipCase cases[] = {
        {-3, 0, 10, 1, 2, 0, 1, 0, 0, 7, 1, 5, 0},  // columns 0..6 from sx + 3 .. sx + 9
        {0, 0, 10, 2, 0, 0, 1, 0, 0, 10, 2, 0, 0},  // reaches exactly the right edge
        {4, 0, 10, 1, 0, 0, 1, 4, 0, 10, 1, 0, 0},  // passes it: cut at the edge
        {10, 0, 5, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0},   // at x = width: nothing
        {0, 10, 5, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0},   // at y = height: nothing
        {-5, 0, 5, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0},   // ends at x = 0
        {2, -4, 3, 6, 1, 1, 1, 2, 0, 5, 2, 1, 5},   // top cut
        {7, 8, 5, 5, 0, 0, 1, 7, 8, 10, 10, 0, 0},  // bottom-right corner
        {0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0},    // empty rectangle
        {-2147483647, 0, 2147483647, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {5, 5, 2147483647, 2147483647, 0, 0, 1, 5, 5, 10, 10, 0, 0},  // no overflow
    };
    for (const ClipCase& c : cases) {
        dst_.Clear(0);
        EXPECT_EQ(Blit(dst_, c.x, c.y, c.w, c.h, src_, c.sx, c.sy, 0), c.result)
            << c.x << "," << c.y << " " << c.w << "x" << c.h;
        EXPECT_EQ(PixelsNot(dst_, 0), Rect(c.dx0, c.dy0, c.dx1, c.dy1)) << c.x << "," << c.y;
        for (int y = c.dy0; y < c.dy1; ++y) {
            for (int x = c.dx0; x < c.dx1; ++x) {
                ASSERT_EQ(GetPixel(dst_, x, y),
                          SourceAt(c.sxAtDx0 + x - c.dx0, c.syAtDy0 + y - c.dy0))
                    << "case " << c.x << "," << c.y << " at " << x << "," << y;
            }
        }
    }
}

TEST_F(BlitTest, SourceRectangleIsKeptInsideTheSource) {
    CDib small;
    Make(small, 4, 3, kRed);
    // A 10 x 10 rectangle from a 4 x 3 source copies only what the source has.
    EXPECT_EQ(Blit(dst_, 0, 0, 10, 10, small, 0, 0, 0), 1);
    EXPECT_EQ(PixelsNot(dst_, 0), Rect(0, 0, 4, 3));
    // A source start left of and above the source moves the destination along.
    dst_.Clear(0);
    EXPECT_EQ(Blit(dst_, 2, 2, 5, 5, small, -2, -1, 0), 1);
    EXPECT_EQ(PixelsNot(dst_, 0), Rect(4, 3, 7, 6));  // source columns 0..2, rows 0..2
    // Wholly outside the source, or from an empty one: nothing, and 0.
    dst_.Clear(0);
    EXPECT_EQ(Blit(dst_, 0, 0, 5, 5, small, 4, 0, 0), 0);
    EXPECT_EQ(Blit(dst_, 0, 0, 5, 5, small, 0, -5, 0), 0);
    CDib empty;
    EXPECT_EQ(Blit(dst_, 0, 0, 5, 5, empty, 0, 0, 1), 0);
    EXPECT_TRUE(PixelsNot(dst_, 0).empty());
    CDib noTarget;
    EXPECT_EQ(Blit(noTarget, 0, 0, 5, 5, small, 0, 0, 0), 0);
}

TEST_F(BlitTest, KeyedModesSkipTheKeyColour) {
    CDib glyph;
    Make(glyph, 3, 1, 0);  // black key, one white pixel in the middle
    glyph.SetColorKey(0);
    PutPixel(glyph, 1, 0, kWhite);
    const PackedColor back = kBlue;
    struct {
        int mode;
        PackedColor middle;
    } cases[] = {
        {1, kWhite},
        {3, BlendColor(back, kWhite, 100)},
        {5, ScreenColor(back, kWhite, 100)},
        {8, kGreen},  // the destination's pen colour
    };
    glyph.SetAlpha(100);
    for (const auto& c : cases) {
        dst_.Clear(back);
        dst_.m_PenColor = kGreen;
        EXPECT_EQ(Blit(dst_, 0, 0, 3, 1, glyph, 0, 0, c.mode), 1);
        EXPECT_EQ(GetPixel(dst_, 0, 0), back) << "mode " << c.mode;
        EXPECT_EQ(GetPixel(dst_, 1, 0), c.middle) << "mode " << c.mode;
        EXPECT_EQ(GetPixel(dst_, 2, 0), back) << "mode " << c.mode;
    }
}

TEST_F(BlitTest, UnkeyedModesUseEveryPixel) {
    CDib pic;
    Make(pic, 2, 1, 0);
    PutPixel(pic, 1, 0, kWhite);
    pic.SetColorKey(0);
    pic.SetAlpha(100);
    const PackedColor back = 0x2D6B;
    struct {
        int mode;
        PackedColor left, right;
    } cases[] = {
        {0, 0, kWhite},
        {2, BlendColor(back, 0, 100), BlendColor(back, kWhite, 100)},
        {4, ScreenColor(back, 0, 100), ScreenColor(back, kWhite, 100)},
        {6, back, back},  // no such mode: nothing changes
        {7, back, back},
        {0x100, 0, kWhite},  // only the low 8 bits count: mode 0
        {-256, 0, kWhite},   // 0xFFFFFF00: mode 0 as well
    };
    for (const auto& c : cases) {
        dst_.Clear(back);
        EXPECT_EQ(Blit(dst_, 0, 0, 2, 1, pic, 0, 0, c.mode), 1) << "mode " << c.mode;
        EXPECT_EQ(GetPixel(dst_, 0, 0), c.left) << "mode " << c.mode;
        EXPECT_EQ(GetPixel(dst_, 1, 0), c.right) << "mode " << c.mode;
    }
}

TEST_F(BlitTest, BlendAtFullAlphaCopiesAndAtZeroLeavesTheDestination) {
    src_.SetAlpha(255);
    CDib copy;
    Make(copy, 10, 10, kRed);
    Blit(copy, 0, 0, 10, 10, src_, 3, 3, 0);
    dst_.Clear(kRed);
    Blit(dst_, 0, 0, 10, 10, src_, 3, 3, 2);
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 10; ++x)
            ASSERT_EQ(GetPixel(dst_, x, y), GetPixel(copy, x, y));
    }
    src_.SetAlpha(0);
    dst_.Clear(kRed);
    Blit(dst_, 0, 0, 10, 10, src_, 3, 3, 2);
    EXPECT_TRUE(PixelsNot(dst_, kRed).empty());
}

TEST_F(BlitTest, AllKeyedSourceChangesNothingButCounts) {
    CDib keyOnly;
    Make(keyOnly, 4, 4, kGreen);
    keyOnly.SetColorKey(kGreen);
    dst_.Clear(kRed);
    EXPECT_EQ(Blit(dst_, 0, 0, 4, 4, keyOnly, 0, 0, 1), 1);
    EXPECT_TRUE(PixelsNot(dst_, kRed).empty());
}

TEST_F(BlitTest, PenModeWritesThePenWhereTheGlyphIsWhite) {
    CDib glyph;
    Make(glyph, 3, 3, 0);
    glyph.SetColorKey(0);
    PutPixel(glyph, 0, 0, kWhite);
    PutPixel(glyph, 2, 1, kWhite);
    dst_.Clear(kBlue);
    dst_.m_PenColor = 0x7FFF;
    Blit(dst_, 4, 4, 3, 3, glyph, 0, 0, 8);
    EXPECT_EQ(PixelsNot(dst_, kBlue), (PixelSet{{4, 4}, {6, 5}}));
    EXPECT_EQ(GetPixel(dst_, 6, 5), 0x7FFF);
}

TEST_F(BlitTest, OverlappingCopyWithinOneSurface) {
    CDib strip;
    Make(strip, 8, 1);
    for (int x = 0; x < 8; ++x)
        PutPixel(strip, x, 0, static_cast<PackedColor>(x + 1));
    Blit(strip, 2, 0, 6, 1, strip, 0, 0, 0);
    const PackedColor expected[8] = {1, 2, 1, 2, 3, 4, 5, 6};
    for (int x = 0; x < 8; ++x)
        EXPECT_EQ(GetPixel(strip, x, 0), expected[x]) << x;
}

}  // namespace
