// The spectrograph: colour scale, scrolling image, keyed blit, pause.
#include <climits>

#include "tests/views/views_fixture.h"

using namespace viewtest;

namespace {

struct ColourCase {
    int level;
    int red, green, blue;
};

TEST(SpectrographColour, LevelsMapToHuesFromBlueRoundToBlue) {
    const ColourCase cases[] = {
        {0, 0, 0, 255},     {-10, 203, 0, 255}, {-20, 255, 0, 102},
        {-25, 255, 0, 0},   {-37, 255, 242, 0}, {-50, 0, 255, 0},
        {-62, 0, 255, 242}, {-75, 0, 0, 255},   {10, 203, 0, 255},  // magnitude counts
    };
    for (const ColourCase& c : cases) {
        EXPECT_EQ(LevelToColour(c.level), PackColor(c.red, c.green, c.blue)) << c.level;
    }
    for (int level : {-76, -100, 76, INT_MIN, INT_MAX}) {
        EXPECT_EQ(LevelToColour(level), 0) << level;  // black: transparent
    }
}

TEST(SpectrographColour, HsvSixtyDegreeSectors) {
    struct HsvCase {
        int hue;
        int red, green, blue;
    };
    const HsvCase cases[] = {
        {0, 255, 0, 0},     {30, 255, 127, 0},  {60, 255, 255, 0},  {90, 127, 255, 0},
        {150, 0, 255, 127}, {210, 0, 127, 255}, {270, 127, 0, 255}, {330, 255, 0, 127},
    };
    for (const HsvCase& c : cases) {
        uint8_t r = 1;
        uint8_t g = 1;
        uint8_t b = 1;
        HsvToRgb(c.hue, 255, 255, &r, &g, &b);
        EXPECT_EQ(r, c.red) << c.hue;
        EXPECT_EQ(g, c.green) << c.hue;
        EXPECT_EQ(b, c.blue) << c.hue;
    }
    uint8_t r = 1;
    uint8_t g = 1;
    uint8_t b = 1;
    HsvToRgb(100, 0, 200, &r, &g, &b);  // no saturation: grey
    EXPECT_EQ(r, 200);
    EXPECT_EQ(g, 200);
    EXPECT_EQ(b, 200);
}

class Spectrograph : public ViewTest {
protected:
    void SetUp() override {
        ViewTest::SetUp();
        panel_ = PackColor(0, 160, 0);
        dib_.Clear(panel_);
        ResetSpectrograph();
        // The panel colour after the two darkening passes.
        CDib one;
        one.Create(1, 1);
        one.Clear(panel_);
        ShadeBox(one, 0, 0, 1, 1, 0);
        ShadeBox(one, 0, 0, 1, 1, 0);
        shaded_ = GetPixel(one, 0, 0);
    }
    void Frame() {
        dib_.Clear(panel_);
        DrawSpectrograph(dib_, view_);
    }
    // Pixels of the image's row r (0 oldest .. 99 newest) in a colour.
    int RowCount(int r, PackedColor colour) const { return Count(20, 65 + r, 220, 66 + r, colour); }

    PackedColor panel_ = 0;
    PackedColor shaded_ = 0;
};

TEST_F(Spectrograph, RestartOnlyResetsTheImage) {
    FillLevels(0, 0.0f);
    Frame();
    ASSERT_EQ(RowCount(99, PackColor(0, 0, 255)), 200);
    dib_.Clear(panel_);
    DrawSpectrograph(dib_, Restarting(view_));
    EXPECT_EQ(Count(0, 0, kWidth, kHeight, panel_), kWidth * kHeight);  // nothing drawn
    ASSERT_EQ(SpectrographImage.m_Width, 200);
    ASSERT_EQ(SpectrographImage.m_Height, 100);
    int lit = 0;
    for (int i = 0; i < 200 * 100; ++i) {
        lit += SpectrographImage.m_Bits[i] != 0 ? 1 : 0;
    }
    EXPECT_EQ(lit, 0);
}

TEST_F(Spectrograph, QuietPixelsShowTheDarkenedPanel) {
    FillLevels(0, -100.0f);
    Frame();
    EXPECT_EQ(At(100, 100), shaded_);  // away from the grid rows 65, 90, 115, 140
    EXPECT_EQ(At(20, 164), shaded_);
    EXPECT_EQ(At(219, 66), shaded_);
    EXPECT_EQ(At(19, 102), panel_);  // outside the panel, between ticks: untouched
    EXPECT_EQ(At(220, 102), panel_);
    EXPECT_EQ(Count(20, 66, 220, 90, shaded_), 200 * 24);
    EXPECT_EQ(Count(20, 165, 220, 166, White()), 200);  // the axis line
}

TEST_F(Spectrograph, RowsScrollUpOnePerFrame) {
    const PackedColor blue = PackColor(0, 0, 255);
    FillLevels(0, 0.0f);
    Frame();
    EXPECT_EQ(RowCount(99, blue), 200);
    EXPECT_EQ(RowCount(98, blue), 0);
    FillLevels(0, -50.0f);
    Frame();
    EXPECT_EQ(RowCount(98, blue), 200);
    EXPECT_EQ(RowCount(99, PackColor(0, 255, 0)), 200);
    FillLevels(0, -100.0f);
    Frame();
    EXPECT_EQ(RowCount(97, blue), 200);
    EXPECT_EQ(RowCount(99, shaded_), 200);
}

TEST_F(Spectrograph, PauseFreezesTheImageButDrawsTheFrame) {
    const PackedColor blue = PackColor(0, 0, 255);
    FillLevels(0, 0.0f);
    Frame();
    view_.pause = 1;
    FillLevels(0, -100.0f);
    Frame();
    Frame();
    EXPECT_EQ(RowCount(99, blue), 200);
    EXPECT_EQ(RowCount(98, blue), 0);
    EXPECT_EQ(Count(20, 165, 220, 166, White()), 200);
    EXPECT_EQ(At(100, 100), shaded_);
}

TEST_F(Spectrograph, LastColumnRepeatsTheOneBeforeIt) {
    const PackedColor blue = PackColor(0, 0, 255);
    // At magnification 1 column c holds the bins with trunc(j * 200 / 4097) = c.
    FillLevels(0, -100.0f);
    SetLevels(0, 4077, 4096, 0.0f);  // column 199: still open when the bins end
    Frame();
    EXPECT_EQ(RowCount(99, blue), 0);
    FillLevels(0, -100.0f);
    SetLevels(0, 4057, 4076, 0.0f);  // column 198
    Frame();
    EXPECT_EQ(RowCount(99, blue), 2);
    EXPECT_EQ(At(20 + 198, 164), blue);
    EXPECT_EQ(At(20 + 199, 164), blue);
}

TEST_F(Spectrograph, LargeViewOffsetLeavesTheRightColumnsQuiet) {
    const PackedColor blue = PackColor(0, 0, 255);
    Navigation.viewOffset = 4000;  // 97 bins left: columns 0..3, and 4 repeats 3
    FillLevels(0, 0.0f);
    Frame();
    EXPECT_EQ(RowCount(99, blue), 5);
    EXPECT_EQ(Count(20, 164, 25, 165, blue), 5);
}

TEST_F(Spectrograph, ZoomMapsFewerBinsToEachColumn) {
    const PackedColor blue = PackColor(0, 0, 255);
    Navigation.magnification = 250.0;  // 12.2 columns per bin: 17 bins shown
    FillLevels(0, -100.0f);
    SetLevels(0, 1, 1, 0.0f);
    Frame();
    // Bin 1 starts at column 12 and bin 2 at column 24. Each boundary sets the
    // columns from the current one up to the new one inclusive, so bin 1's
    // value covers 12..24, and the next boundary gives column 24 bin 2's.
    EXPECT_EQ(Count(20 + 12, 164, 20 + 24, 165, blue), 12);
    EXPECT_EQ(At(20 + 11, 164), shaded_);
    EXPECT_EQ(At(20 + 24, 164), shaded_);
}

}  // namespace
