// The band views and the SPL panel drawn from known level spectra.
#include <cstdio>

#include "app/window/app.h"
#include "platform/headless.h"
#include "tests/views/views_fixture.h"

using namespace viewtest;

namespace {

class BandView : public ViewTest {};

struct BarCase {
    const BandTable* table;
    int bands;
    int pitch;   // bar width
    int filled;  // pixels of each bar
};

TEST_F(BandView, BarsFillTheirPitchLessTheGaps) {
    // Octave bars 16 pixels with 2-pixel gaps, third-octave 4 with 2, and
    // sixth-octave bars a single pixel wide.
    const BarCase cases[] = {
        {&OctaveBands, 11, 18, 16},
        {&ThirdOctaveBands, 32, 6, 4},
        {&SixthOctaveBands, 64, 3, 1},
    };
    FillLevels(0, -60.0f);  // every band well above the floor
    for (const BarCase& c : cases) {
        dib_.Clear(0);
        DrawBandView(dib_, *c.table, view_);
        for (int k = 0; k < c.bands; ++k) {
            const int x = 28 + k * c.pitch;
            EXPECT_EQ(Count(x + 1, 160, x + 1 + c.filled, 161, Green()), c.filled)
                << c.bands << " bands, band " << k;
            EXPECT_NE(At(x, 160), Green()) << c.bands << " bands, band " << k;
            EXPECT_NE(At(x + c.pitch - 1, 160), Green()) << c.bands << " bands, band " << k;
        }
        EXPECT_EQ(Count(28 + c.bands * c.pitch, 0, kWidth, kHeight, Green()), 0) << c.bands;
    }
}

TEST_F(BandView, ZeroDecibelBandReachesThePlotTopInBothLayouts) {
    FillLevels(0, -100.0f);
    Analysis.level[0][100] = 0.0f;  // 538 Hz: octave band 5 reads 0 dB
    DrawBandView(dib_, OctaveBands, view_);
    EXPECT_EQ(Count(119, 65, 135, 165, Green()), 16 * 100);
    EXPECT_EQ(Count(0, 0, kWidth, kHeight, Green()), 16 * 100);  // silent bands: no bar
    EXPECT_EQ(Count(25, 65, 28, 66, White()), 3);                // major tick at the top

    view_.splPanel = 1;
    dib_.Clear(0);
    DrawBandView(dib_, OctaveBands, view_);
    EXPECT_EQ(Count(119, 85, 135, 165, Green()), 16 * 80);
    EXPECT_EQ(Count(0, 0, kWidth, 85, Green()), 0);
    EXPECT_EQ(Count(25, 85, 28, 86, White()), 3);  // the level axis spans 85..165
    EXPECT_EQ(Count(25, 165, 28, 166, White()), 3);
}

TEST_F(BandView, SplPanelShowsTheHeldLevelAndTheCalibration) {
    FillLevels(0, -100.0f);
    Analysis.level[0][100] = 0.0f;
    view_.splPanel = 1;
    DrawBandView(dib_, OctaveBands, view_);
    CDib expected;
    expected.Create(kWidth, kHeight);
    expected.Clear(0);
    Font3.DrawString(expected, -1, 49, "SPL: 100.0dB", White(), 1);
    Font1.DrawString(expected, -1, 75, "Calibration Level: 100dB", White(), 1);
    // Between the readout line and the first level label (y 80).
    EXPECT_TRUE(RowsEqual(dib_, expected, 48, 80));
    EXPECT_GT(Count(0, 49, kWidth, 80, White()), 0);
}

TEST_F(BandView, HugeCalibrationStaysInsideTheTextBuffer) {
    FillLevels(0, -100.0f);
    view_.splPanel = 1;
    view_.calibration = 1e30f;
    DrawBandView(dib_, ThirdOctaveBands, view_);
    view_.calibration = -3e38f;
    DrawBandView(dib_, SixthOctaveBands, view_);
    SUCCEED();
}

TEST_F(BandView, PeakMarkerStaysAboveASilentBandUntilItExpires) {
    view_.trace = 1;
    const PackedColor trace = PackColor(128, 255, 255);
    FillLevels(0, -100.0f);
    Analysis.level[0][100] = 0.0f;
    platform::headless::SetTime(40000);
    DrawBandView(dib_, OctaveBands, view_);
    FillLevels(0, -100.0f);
    platform::headless::SetTime(42000);
    dib_.Clear(0);
    DrawBandView(dib_, OctaveBands, view_);
    EXPECT_EQ(Count(119, 63, 135, 65, trace), 32);  // two rows above the 0 dB line
    EXPECT_EQ(Count(0, 0, kWidth, kHeight, Green()), 0);
    platform::headless::SetTime(42001);
    dib_.Clear(0);
    DrawBandView(dib_, OctaveBands, view_);
    EXPECT_EQ(Count(119, 63, 135, 65, trace), 0);
    EXPECT_EQ(Count(119, 163, 135, 165, trace), 32);  // now at the floor
}

TEST_F(BandView, PointerSelectsTheBarFromItsLeftEdgePixel) {
    FillLevels(0, -60.0f);
    Band bands[kMaxBands];
    ComputeBandLevels(OctaveBands, view_.displaySampleRate, bands);
    platform::headless::SetLeftButton(true);
    for (int band : {5, 6}) {
        platform::headless::SetCursor(28 + 18 * band, 120);  // the gap pixel left of the bar
        dib_.Clear(0);
        DrawBandView(dib_, OctaveBands, view_);
        const int x = 28 + 18 * band;
        EXPECT_EQ(Count(x + 1, 160, x + 17, 161, White()), 16) << band;
        EXPECT_EQ(Count(29, 160, kWidth, 161, White()), 16) << band;  // one white bar
        CDib expected;
        expected.Create(kWidth, kHeight);
        expected.Clear(0);
        DrawCursorReadout(expected, kReadoutY, bands[band].centre,
                          static_cast<float>(bands[band].level[0]));
        EXPECT_TRUE(RowsEqual(dib_, expected, 0, 60)) << band;
    }
}

TEST_F(BandView, StereoDrawsSlotOneOverSlotZero) {
    SetChannels(2);
    FillLevels(0, -40.0f);
    FillLevels(1, -70.0f);
    DrawBandView(dib_, OctaveBands, view_);
    // Band 10 (1997 bins): slot 0 at -7 dB, slot 1 at -37 dB.
    const int x = 28 + 18 * 10;
    EXPECT_EQ(At(x + 5, 80), Green());
    EXPECT_EQ(At(x + 5, 110), Cyan());
    EXPECT_EQ(At(x + 5, 164), Cyan());
}

}  // namespace
