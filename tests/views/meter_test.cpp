// The input level meter: peaks of the newest block, segments, the held
// number and the rule.
#include <cstdio>

#include "app/window/app.h"
#include "platform/headless.h"
#include "tests/views/views_fixture.h"

using namespace viewtest;

namespace {

struct SegmentColour {
    int red, green, blue;
};
constexpr SegmentColour kColours[13] = {
    {0, 255, 0},   {64, 255, 0},  {128, 255, 0}, {192, 255, 0}, {255, 255, 0},
    {255, 255, 0}, {255, 255, 0}, {255, 255, 0}, {255, 255, 0}, {255, 192, 0},
    {255, 128, 0}, {255, 64, 0},  {255, 0, 0},
};

class LevelMeter : public ViewTest {
protected:
    // The newest block (frames 6144..8191) holds one peak per channel.
    void SetBlockPeaks(int left, int right) {
        FillSamples(0, 0);
        Samples.frames[2 * 7000] = static_cast<int16_t>(left);
        Samples.frames[2 * 7001 + 1] = static_cast<int16_t>(right);
    }
    // Segments of a row lit, checking that every segment is all lit or all dim.
    int LitSegments(int row) const {
        int lit = 0;
        for (int i = 0; i < 13; ++i) {
            const SegmentColour& c = kColours[i];
            const PackedColor on = PackColor(c.red, c.green, c.blue);
            const PackedColor off = PackColor(c.red >> 1, c.green >> 1, c.blue >> 1);
            const int x = 10 + 10 * i;
            const int y = 6 + 10 * row;
            const PackedColor colour = At(x, y);
            EXPECT_TRUE(colour == on || colour == off) << "row " << row << " segment " << i;
            EXPECT_EQ(Count(x, y, x + 9, y + 8, colour), 72) << "row " << row << " segment " << i;
            EXPECT_NE(At(x + 9, y), colour) << "gap after segment " << i;
            lit += colour == on ? 1 : 0;
        }
        return lit;
    }
    // True when the strip right of the segments shows exactly this number.
    bool ShowsNumber(const char* text) {
        CDib expected;
        expected.Create(kWidth, kHeight);
        expected.Clear(0);
        Font3.DrawString(expected, 190 - Font3.StringWidth(text) / 2, -3, text, White(), 1);
        for (int y = 0; y < 27; ++y) {
            for (int x = 140; x < kWidth; ++x) {
                if (GetPixel(expected, x, y) != At(x, y)) {
                    return false;
                }
            }
        }
        return true;
    }
    void Draw() {
        dib_.Clear(0);
        DrawInputLevelMeter(dib_);
    }
};

struct MeterCase {
    int peak;
    float level;  // dBFS
    int lit;
    const char* number;
};

TEST_F(LevelMeter, SegmentsAndNumberFollowTheBlockPeak) {
    const MeterCase cases[] = {
        {0, -96.0f, 0, "-96dB"},  // -96 is not above segment 0's threshold
        {32767, 0.0f, 13, "0dB"},     {-32768, 0.000265f, 13, "0dB"},  // -32768 counts as 32768
        {1000, -30.309f, 5, "-30dB"},                                  // -30.3 is not above -30
        {1040, -29.968f, 6, "-30dB"}, {5, -76.33f, 2, "-76dB"},
    };
    for (const MeterCase& c : cases) {
        // A fresh hold for each case: more than a second apart, louder first
        // would hold, so each case starts from the reset value.
        platform::headless::AdvanceTime(5000);
        SetBlockPeaks(0, 0);
        Draw();
        platform::headless::AdvanceTime(5000);
        Draw();
        SetBlockPeaks(c.peak, c.peak);
        Draw();
        EXPECT_NEAR(PeakToLevel(c.peak < 0 ? -c.peak : c.peak), c.level, 0.001) << c.peak;
        EXPECT_EQ(LitSegments(0), c.lit) << c.peak;
        EXPECT_EQ(LitSegments(1), c.lit) << c.peak;
        EXPECT_TRUE(ShowsNumber(c.number)) << c.peak << " should read " << c.number;
    }
}

TEST_F(LevelMeter, OnlyTheNewestBlockCounts) {
    FillSamples(0, 0);
    Samples.frames[2 * 6143] = 32767;  // last frame of the older part
    int left = -1;
    int right = -1;
    NewestBlockPeaks(&left, &right);
    EXPECT_EQ(left, 0);
    EXPECT_EQ(right, 0);
    Samples.frames[2 * 8191 + 1] = -32768;
    NewestBlockPeaks(&left, &right);
    EXPECT_EQ(right, 32768);
}

TEST_F(LevelMeter, RightChannelLightsTheLowerRowAndTheNumberFollowsTheLeft) {
    SetBlockPeaks(0, 32767);
    Draw();
    EXPECT_EQ(LitSegments(0), 0);
    EXPECT_EQ(LitSegments(1), 13);
    EXPECT_TRUE(ShowsNumber("-96dB"));
}

TEST_F(LevelMeter, ALoudClickIsShownForOneSecond) {
    platform::headless::SetTime(100000);
    SetBlockPeaks(32767, 0);
    Draw();
    EXPECT_TRUE(ShowsNumber("0dB"));
    SetBlockPeaks(0, 0);
    platform::headless::SetTime(100999);
    Draw();
    EXPECT_TRUE(ShowsNumber("0dB"));
    EXPECT_EQ(LitSegments(0), 0);  // the segments are never held
    platform::headless::SetTime(101000);
    Draw();
    EXPECT_TRUE(ShowsNumber("-96dB"));
    SetBlockPeaks(1000, 0);  // the next louder block starts a new hold
    platform::headless::SetTime(101001);
    Draw();
    EXPECT_TRUE(ShowsNumber("-30dB"));
}

TEST_F(LevelMeter, RuleSeparatesTheStripFromThePanel) {
    Draw();
    EXPECT_EQ(Count(0, 27, kWidth, 28, PackColor(192, 192, 192)), kWidth);
    EXPECT_EQ(Count(0, 28, kWidth, 29, White()), kWidth);
    EXPECT_EQ(Count(0, 29, kWidth, 30, PackColor(192, 192, 192)), kWidth);
    EXPECT_EQ(Count(0, 30, kWidth, kHeight, 0), kWidth * (kHeight - 30));  // nothing below
}

}  // namespace
