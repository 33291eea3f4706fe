// The row loops work on groups of pixels; on rows wide enough for several
// groups and a remainder every pixel must still follow its per-pixel rule,
// in both pixel layouts.
#include <gtest/gtest.h>

#include <cstdint>

#include "tests/gfx/gfx_test_util.h"

namespace {

constexpr int kWidth = 37;  // four groups of eight and five more
constexpr int kHeight = 3;

// A linear congruential generator that wraps modulo 2^32. The upper half is returned because the
// low bits of such a generator repeat after short periods. The caller keeps the state, so the same
// seed gives the same pixels on each run.
uint16_t Noise(uint32_t& state) {
    state = state * 1664525u + 1013904223u;
    return static_cast<uint16_t>(state >> 16);
}

class WideRowsTest : public GfxTest, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        GfxTest::SetUp();
        // The layout is set in the shared DisplayProperties before any drawing, so that the
        // drawing code and is565_ agree on where the channels lie.
        DisplayProperties.formatFlags = GetParam();
        is565_ = GetParam() == kFormat565;
        Make(src_, kWidth, kHeight);
        Make(dst_, kWidth, kHeight);
        Make(before_, kWidth, kHeight);
        uint32_t state = 12345;
        for (int i = 0; i < kWidth * kHeight; ++i) {
            // Pixels of the layout in use; every fifth source pixel is the key.
            const uint16_t mask = is565_ ? 0xFFFF : 0x7FFF;
            // Since 5 and 8 share no factor, the keys in the first row (columns 0, 5, 10 up to 35)
            // fall on all eight places within a group.
            src_.m_Bits[i] = (i % 5 == 0) ? kKey : static_cast<uint16_t>(Noise(state) & mask);
            before_.m_Bits[i] = static_cast<uint16_t>(Noise(state) & mask);
        }
        src_.SetColorKey(kKey);
    }
    // Brings back the starting pixels before each drawing call, because the expected values are
    // computed from before_ and not from an earlier result.
    void Reset() { dst_.CopyFrom(before_); }

    static constexpr PackedColor kKey = 0x1234;
    bool is565_ = false;
    CDib src_, dst_, before_;
};

TEST_P(WideRowsTest, BlitModesFollowTheirPixelRules) {
    for (int alpha : {0, 1, 77, 128, 254, 255}) {
        src_.SetAlpha(alpha);
        for (int mode : {1, 2, 3, 4, 5, 8}) {
            Reset();
            dst_.m_PenColor = 0x2B5A;
            ASSERT_EQ(Blit(dst_, 0, 0, kWidth, kHeight, src_, 0, 0, mode), 1);
            for (int i = 0; i < kWidth * kHeight; ++i) {
                const PackedColor s = src_.m_Bits[i], d = before_.m_Bits[i];
                // In these modes a source pixel equal to the key leaves the destination alone.
                // Modes 2 and 4 have no such rule and mix the key colour in like any other.
                const bool keyed = mode == 1 || mode == 3 || mode == 5 || mode == 8;
                PackedColor expected = d;
                if (!keyed || s != kKey) {
                    switch (mode) {
                        case 1:
                            expected = s;
                            break;
                        case 2:
                        case 3:
                            expected = BlendColor(d, s, alpha);
                            break;
                        case 4:
                        case 5:
                            expected = ScreenColor(d, s, alpha);
                            break;
                        default:
                            // Mode 8 uses the source as a stencil: pixels that aren't the key take
                            // the destination's pen colour.
                            expected = 0x2B5A;
                            break;
                    }
                }
                ASSERT_EQ(dst_.m_Bits[i], expected)
                    << "mode " << mode << " alpha " << alpha << " pixel " << i;
            }
        }
    }
}

TEST_P(WideRowsTest, BlitWithOffsetsStillMatches) {
    // Unaligned starts in both surfaces, cut at the destination's edge.
    src_.SetAlpha(100);
    Reset();
    // Columns 3 to 36 remain, 34 of the 37 asked for. Destination column 3 takes source column 1
    // and column 36 takes 34, hence x - 2 and y - 1 below.
    ASSERT_EQ(Blit(dst_, 3, 1, kWidth, 2, src_, 1, 0, 2), 1);
    for (int y = 1; y < 3; ++y) {
        for (int x = 3; x < kWidth; ++x) {
            ASSERT_EQ(GetPixel(dst_, x, y),
                      BlendColor(GetPixel(before_, x, y), GetPixel(src_, x - 2, y - 1), 100))
                << x << "," << y;
        }
    }
    EXPECT_EQ(GetPixel(dst_, 2, 1), GetPixel(before_, 2, 1));
}

TEST_P(WideRowsTest, BlendBoxFollowsBlendColor) {
    for (int alpha : {0, 3, 128, 255}) {
        Reset();
        BlendBox(dst_, 1, 0, kWidth, kHeight, 0x5AD6, alpha);
        for (int y = 0; y < kHeight; ++y) {
            // Column 0 lies just left of the box and must keep its old value, even though the box
            // starts in the middle of a group.
            EXPECT_EQ(GetPixel(dst_, 0, y), GetPixel(before_, 0, y));
            for (int x = 1; x < kWidth; ++x) {
                ASSERT_EQ(GetPixel(dst_, x, y), BlendColor(GetPixel(before_, x, y), 0x5AD6, alpha))
                    << x << "," << y << " alpha " << alpha;
            }
        }
    }
}

// The shade rules written out per channel, as the oracle.
PackedColor ShadeOracle(PackedColor p, int mode, int c, bool is565) {
    // Only green changes width between the layouts, and red moves up one bit to make room.
    const int redShift = is565 ? 11 : 10, greenMask = is565 ? 63 : 31;
    int ch[3] = {(p >> redShift) & 31, (p >> 5) & greenMask, p & 31};
    for (int& v : ch) {
        if (mode == 0) {
            // Adding 128 and folding in x >> 8 divides by 255 with rounding. For v = 31, x is
            // -1856 and the result is -8, so 23 remains. Negative values rely on the shift
            // rounding down.
            const int x = 64 * (0 - v) + 128;
            v = v + ((x + (x >> 8)) >> 8);
        } else if (mode == 1) {
            const int x = -v * c + 128;
            v = v + ((x + (x >> 8)) >> 8);
        } else {
            const int x = v * c + 128;
            v = (x + (x >> 8)) >> 8;
        }
    }
    return static_cast<PackedColor>((ch[0] << redShift) | (ch[1] << 5) | ch[2]);
}

TEST_P(WideRowsTest, ShadeBoxFollowsItsChannelRules) {
    for (int mode : {0, 1, 2}) {
        Reset();
        ShadeBox(dst_, 0, 0, kWidth, kHeight, mode);
        for (int y = 0; y < kHeight; ++y) {
            // r counts rows from the bottom, so three rows give c = 170, 85 and 0. In the bottom
            // row mode 1 therefore changes nothing and mode 2 gives black.
            const int r = kHeight - y;
            const int c = (r - 1) * 255 / kHeight;
            for (int x = 0; x < kWidth; ++x) {
                ASSERT_EQ(GetPixel(dst_, x, y),
                          ShadeOracle(GetPixel(before_, x, y), mode, c, is565_))
                    << "mode " << mode << " at " << x << "," << y;
            }
        }
    }
}

TEST_P(WideRowsTest, FillsCoverOddWidths) {
    dst_.Clear(0x4321);
    EXPECT_TRUE(PixelsNot(dst_, 0x4321).empty());
    FillBox(dst_, 2, 1, 35, 2, 0x0F0F);
    // The right and bottom edges are exclusive, so the box is 33 pixels in one row: four groups
    // and one more.
    EXPECT_EQ(PixelsNot(dst_, 0x4321), Rect(2, 1, 35, 2));
    DrawHLine(dst_, 0, 0, 31, 0x0F0F);
    // The line adds 31 pixels in row 0 and can't overlap the box in row 1, so the two counts
    // simply add up.
    EXPECT_EQ(PixelsNot(dst_, 0x4321).size(), 33u + 31u);
}

// Runs each test once per layout. The names may hold only letters, digits and underscores, as they
// become part of the test name.
INSTANTIATE_TEST_SUITE_P(Layouts, WideRowsTest, ::testing::Values(kFormat555, kFormat565),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param == kFormat565 ? std::string("RGB565")
                                                             : std::string("RGB555");
                         });

}  // namespace
