// Colour packing, unpacking, blending and screening in both pixel layouts.
#include <gtest/gtest.h>

#include "tests/gfx/gfx_test_util.h"

namespace {

// The tests steer the colour functions through the shared DisplayProperties.formatFlags, so the
// flags must be set before a colour is packed, unpacked or mixed. A test that checks a value
// before setting them relies on starting in the 555 layout.
class ColorTest : public GfxTest {
protected:
    void Use565() { DisplayProperties.formatFlags = kFormat565; }
};

struct PackCase {
    int flags;
    int r, g, b;
    PackedColor expected;
};

// Packing drops the low bits and does not round: 8, 16, 24 become 1, 2, 3 in 555, which gives
// 0x0400 | 0x0040 | 3 = 0x0443, while 7 becomes 0. Green keeps six bits in 565, so a green of 4
// already counts as 1 there.
TEST_F(ColorTest, PackColorInBothLayouts) {
    const PackCase cases[] = {
        {kFormat555, 255, 255, 255, 0x7FFF}, {kFormat555, 255, 0, 255, 0x7C1F},
        {kFormat555, 7, 7, 7, 0x0000},       {kFormat555, 8, 16, 24, 0x0443},
        {kFormat555, 0, 255, 0, 0x03E0},     {kFormat565, 255, 255, 255, 0xFFFF},
        {kFormat565, 255, 0, 255, 0xF81F},   {kFormat565, 0, 4, 0, 0x0020},
        {kFormat565, 0, 255, 0, 0x07E0},     {kFormat565, 3, 3, 7, 0x0000},
    };
    for (const PackCase& c : cases) {
        DisplayProperties.formatFlags = c.flags;
        EXPECT_EQ(PackColor(c.r, c.g, c.b), c.expected)
            << "flags " << c.flags << " rgb " << c.r << "," << c.g << "," << c.b;
    }
}

TEST_F(ColorTest, LayoutIsReadOnEveryCall) {
    EXPECT_EQ(PackColor(255, 255, 255), 0x7FFF);
    Use565();
    EXPECT_EQ(PackColor(255, 255, 255), 0xFFFF);
    DisplayProperties.formatFlags = kFormat555;
    EXPECT_EQ(PackColor(255, 255, 255), 0x7FFF);
    // 0x80 wins when both bits are set.
    DisplayProperties.formatFlags = kFormat555 | kFormat565;
    EXPECT_EQ(PackColor(0, 255, 0), 0x07E0);
}

struct UnpackCase {
    int flags;
    PackedColor c;
    int r, g, b;
};

TEST_F(ColorTest, UnpackColorLeavesLowBitsZero) {
    // 0x8000 sets only the bit that 555 leaves unused, so it must unpack to black.
    const UnpackCase cases[] = {
        {kFormat555, 0x7FFF, 248, 248, 248}, {kFormat555, 0x7C00, 248, 0, 0},
        {kFormat555, 0x0421, 8, 8, 8},       {kFormat555, 0x8000, 0, 0, 0},
        {kFormat565, 0xFFFF, 248, 252, 248}, {kFormat565, 0x07E0, 0, 252, 0},
        {kFormat565, 0x0821, 8, 4, 8},
    };
    for (const UnpackCase& c : cases) {
        DisplayProperties.formatFlags = c.flags;
        // The outputs start at 1, a value no case expects, so a channel that is left unwritten
        // shows.
        uint8_t r = 1, g = 1, b = 1;
        UnpackColor(c.c, &r, &g, &b);
        EXPECT_EQ(r, c.r) << std::hex << c.c;
        EXPECT_EQ(g, c.g) << std::hex << c.c;
        EXPECT_EQ(b, c.b) << std::hex << c.c;
    }
}

// Every channel gets a different value, so a crossed channel shows.
PackedColor Spread555(int v) {
    // For v from 0 to 31 each field stays within five bits: v = 5 gives red 5, green 26 and blue
    // 16.
    return static_cast<PackedColor>((v << 10) | ((31 - v) << 5) | (v ^ 21));
}
// Here v spans the six-bit green range, 0 to 63, and red and blue are halved to fit five bits: v =
// 10 gives red 5, green 10 and blue 26.
PackedColor Spread565(int v) {
    return static_cast<PackedColor>(((v >> 1) << 11) | (v << 5) | ((63 - v) >> 1));
}

TEST_F(ColorTest, BlendEndsAreExactForEveryChannelValue) {
    for (int flags : {kFormat555, kFormat565}) {
        DisplayProperties.formatFlags = flags;
        const int top = flags == kFormat565 ? 63 : 31;
        for (int d = 0; d <= top; ++d) {
            for (int s = 0; s <= top; ++s) {
                const PackedColor dc = flags == kFormat565 ? Spread565(d) : Spread555(d);
                const PackedColor sc = flags == kFormat565 ? Spread565(s) : Spread555(s);
                ASSERT_EQ(BlendColor(dc, sc, 0), dc) << flags << " " << d << " " << s;
                ASSERT_EQ(BlendColor(dc, sc, 255), sc) << flags << " " << d << " " << s;
                // Screening has an exact end only at alpha 0. At 255 it need not return the
                // source: black on black gives 1 per channel.
                ASSERT_EQ(ScreenColor(dc, sc, 0), dc) << flags << " " << d << " " << s;
            }
        }
    }
}

struct MixCase {
    int flags;
    PackedColor d, s;
    int alpha;
    bool screen;
    PackedColor expected;
};

// Blend results are rounded to nearest: 31 * 148 / 255 is about 17.99 and must give 18, where
// truncation would give 17.
TEST_F(ColorTest, BlendAndScreenValues) {
    const MixCase cases[] = {
        {kFormat555, 0x0000, 0x7FFF, 128, false, 0x4210},  // each channel 16
        {kFormat555, 0x7FFF, 0x0000, 64, false, 0x5EF7},   // each channel 23
        {kFormat555, 0x0000, 0x7C00, 148, false, 0x4800},  // red 18
        {kFormat565, 0x0000, 0xFFFF, 128, false, 0x8410},  // 16, 32 of 63, 16
        {kFormat555, 0x0000, 0x0000, 255, true, 0x0421},   // black screens to 1
        {kFormat555, 0x1234, 0x7FFF, 255, true, 0x7FFF},   // anything screened with white
        {kFormat565, 0x0000, 0x0000, 255, true, 0x0821},   // 1, 1 of 63, 1
        {kFormat555, 0x4210, 0x4210, 255, true, 0x6318},   // 31 - (15 * 15 >> 5) = 24
    };
    for (const MixCase& c : cases) {
        DisplayProperties.formatFlags = c.flags;
        const PackedColor got =
            c.screen ? ScreenColor(c.d, c.s, c.alpha) : BlendColor(c.d, c.s, c.alpha);
        // std::hex stays in force on the stream, so alpha needs std::dec to print in decimal.
        EXPECT_EQ(got, c.expected) << std::hex << "d " << c.d << " s " << c.s << " alpha "
                                   << std::dec << c.alpha << (c.screen ? " screen" : " blend");
    }
}

}  // namespace
