// The linear and log spectrum views drawn from known level spectra on a
// black 240 x 320 surface.
#include <algorithm>
#include <cmath>

#include "platform/headless.h"
#include "tests/views/views_fixture.h"

using namespace viewtest;

namespace {

class LinearView : public ViewTest {};

TEST_F(LinearView, PolylineRunsFromColumn28ToColumn226AtMagnificationOne) {
    // 4097 bins over 200 columns: bins 0..20 make column 28, bins 4057..4076
    // column 226; column 227 (bins 4077..4096) is still open at the end.
    FillLevels(0, -50.0f);
    SetLevels(0, 0, 20, -20.0f);
    SetLevels(0, 4057, 4096, -20.0f);
    DrawLinearView(dib_, view_);
    // The first vertex (28, 85) drops to column 29 at y 115.
    EXPECT_EQ(Count(28, 85, 29, 115, Green()), 30);
    EXPECT_EQ(Count(29, 115, 225, 116, Green()), 196);
    // The last vertex is (226, 85); the climb to it starts from its top end.
    EXPECT_EQ(At(226, 85), Green());
    EXPECT_EQ(Count(0, 0, 28, kHeight, Green()), 0);
    EXPECT_EQ(Count(227, 0, kWidth, kHeight, Green()), 0);
}

TEST_F(LinearView, AtMagnification250EachBinIsAColumnAndTheLastIsX223) {
    Navigation.magnification = 250.0;
    FillLevels(0, -50.0f);
    SetLevels(0, 16, 16, -20.0f);  // bin 16 is the column at x 223
    DrawLinearView(dib_, view_);
    EXPECT_EQ(At(223, 85), Green());
    EXPECT_EQ(Count(224, 0, kWidth, kHeight, Green()), 0);
    EXPECT_EQ(Count(28, 115, 211, 116, Green()), 211 - 28);
}

TEST_F(LinearView, ViewOffsetPastTheLastColumnsLeavesTheRightPartEmpty) {
    Navigation.viewOffset = 4000;  // left by the Log view's panning
    FillLevels(0, -50.0f);
    DrawLinearView(dib_, view_);
    // 97 bins at 20.5 bins per column: columns 28..31, the last drawn is 31.
    EXPECT_GT(Count(28, 115, 31, 116, Green()), 0);
    EXPECT_EQ(Count(32, 0, kWidth, kHeight, Green()), 0);
}

TEST_F(LinearView, StereoDrawsSlotOneOverSlotZero) {
    SetChannels(2);
    FillLevels(0, -40.0f);
    FillLevels(1, -60.0f);
    DrawLinearView(dib_, view_);
    EXPECT_EQ(Count(29, 105, 225, 106, Green()), 196);
    EXPECT_EQ(Count(29, 125, 225, 126, Cyan()), 196);
}

TEST_F(LinearView, TraceHoldsThePeakForTwoSeconds) {
    view_.trace = 1;
    platform::headless::SetTime(50000);
    FillLevels(0, -50.0f);
    DrawLinearView(dib_, view_);
    const PackedColor trace = PackColor(128, 255, 255);
    FillLevels(0, -60.0f);
    platform::headless::SetTime(52000);
    dib_.Clear(0);
    DrawLinearView(dib_, view_);
    EXPECT_EQ(At(100, 115), trace);  // held at -50
    EXPECT_EQ(At(100, 125), Green());
    EXPECT_EQ(PeakTrace[10].value, -50.0f);
    platform::headless::SetTime(52001);
    dib_.Clear(0);
    DrawLinearView(dib_, view_);
    EXPECT_EQ(PeakTrace[10].value, -60.0f);
    EXPECT_EQ(Count(28, 115, 228, 116, trace), 0);
}

TEST_F(LinearView, TraceOffLeavesThePeakTraceAlone) {
    FillLevels(0, -30.0f);
    DrawLinearView(dib_, view_);
    for (int t = 0; t < kTraceEntries; ++t) {
        ASSERT_EQ(PeakTrace[t].value, -100.0f) << t;
    }
}

TEST_F(LinearView, CursorModeDrawsTheCrosshairAndTheColumnReadout) {
    FillLevels(0, -50.0f);
    // Column 100 holds bins 1475..1495 at magnification 1.
    SetLevels(0, 1475, 1495, -30.0f);
    platform::headless::SetLeftButton(true);
    platform::headless::SetCursor(100, 100);
    DrawLinearView(dib_, view_);
    EXPECT_EQ(At(100, 70), White());  // vertical hair
    EXPECT_EQ(At(50, 95), White());   // horizontal hair at the column's level
    EXPECT_EQ(At(200, 95), White());
    CDib expected;
    expected.Create(kWidth, kHeight);
    expected.Clear(0);
    DrawCursorReadout(expected, kReadoutY, static_cast<float>(BinToFrequency(1475)), -30.0f);
    // Rows above the first level label (y 60): no peak readout.
    EXPECT_TRUE(RowsEqual(dib_, expected, 0, 60));
}

TEST_F(LinearView, PointerOnThePlotEdgeIsNotCursorMode) {
    FillLevels(0, -50.0f);
    platform::headless::SetLeftButton(true);
    platform::headless::SetCursor(228, 100);
    DrawLinearView(dib_, view_);
    CDib withoutCursor;
    withoutCursor.Create(kWidth, kHeight);
    withoutCursor.Clear(0);
    platform::headless::SetLeftButton(false);
    DrawLinearView(withoutCursor, view_);
    EXPECT_TRUE(RowsEqual(dib_, withoutCursor, 0, kHeight));
}

// --- log view -------------------------------------------------------------------

class LogView : public ViewTest {
protected:
    // The polyline of one slot by the plain per-pixel rule, drawn in green.
    void DrawReference(CDib& dib) const {
        const double magnification = Navigation.magnification;
        const int offset = Navigation.viewOffset;
        const float f0 = static_cast<float>(BinToFrequency(offset));
        const double e0 = LogPosition(f0) * 15;
        const int upper = view_.displaySampleRate / 2;
        const float* level = Analysis.level[0];
        int k0 = offset;
        int x = 28;
        int y = static_cast<int>(65 - level[offset]);
        for (int i = 0;; ++i) {
            const double g = i * 15 * 0.005 / magnification + e0;
            const float f = g != 0 ? static_cast<float>(std::exp2(g)) : 0.0f;
            if (f > upper) {
                break;
            }
            const int end = static_cast<int>(FrequencyToBin(f));
            if (end > offset && end != k0) {
                float r = -100.0f;
                for (int k = k0 + 1; k <= end; ++k) {
                    if (k < Analysis.binCount && level[k] > r) {
                        r = level[k];
                    }
                }
                const int x2 = std::min(i + 28, 227);
                const int y2 = static_cast<int>(65 - r);
                DrawLine(dib, x, y, x2, y2, Green());
                x = x2;
                y = y2;
                k0 = end;
                if (i >= 200) {
                    break;
                }
            }
        }
    }
};

TEST_F(LogView, FlatSpectrumRunsFrom28ToTheNyquistPixelNear220) {
    FillLevels(0, -50.0f);
    DrawLogView(dib_, view_);
    // Pixel i stands for 2^(0.075 i) Hz; 22050 Hz is passed after pixel 192.
    EXPECT_EQ(Count(28, 115, 220, 116, Green()), 192);
    EXPECT_EQ(Count(220, 0, kWidth, kHeight, Green()), 0);
    EXPECT_EQ(Count(0, 0, 28, kHeight, Green()), 0);
}

TEST_F(LogView, MatchesThePerPixelRuleAtEveryZoomAndOffset) {
    for (int j = 0; j < Analysis.binCount; ++j) {
        Analysis.level[0][j] = -100.0f + static_cast<float>((j * 37) % 97);
    }
    CDib reference;
    reference.Create(kWidth, kHeight);
    for (double magnification : {1.0, 2.0, 3.0, 7.0, 50.0, 133.0, 250.0}) {
        for (int offset : {0, 1, 2, 3, 10, 100, 1000, 4000, 4096}) {
            Navigation.magnification = magnification;
            Navigation.viewOffset = offset;
            dib_.Clear(0);
            reference.Clear(0);
            DrawLogView(dib_, view_);
            DrawReference(reference);
            int differences = 0;
            for (int y = 0; y < kHeight; ++y) {
                for (int x = 0; x < kWidth; ++x) {
                    bool drawn = GetPixel(dib_, x, y) == Green();
                    bool expected = GetPixel(reference, x, y) == Green();
                    differences += drawn != expected ? 1 : 0;
                }
            }
            EXPECT_EQ(differences, 0) << "x" << magnification << " offset " << offset;
        }
    }
}

TEST_F(LogView, TraceOffStillOverwritesEntryZero) {
    platform::headless::SetTime(30000);
    FillLevels(0, -45.0f);
    DrawLogView(dib_, view_);
    EXPECT_EQ(PeakTrace[0].value, -45.0f);
    EXPECT_EQ(PeakTrace[0].time, 30000u);
    EXPECT_EQ(PeakTrace[1].value, -100.0f);
}

TEST_F(LogView, CursorModeShowsTheLastSegmentUnderThePointer) {
    FillLevels(0, -50.0f);
    platform::headless::SetLeftButton(true);
    platform::headless::SetCursor(150, 100);
    DrawLogView(dib_, view_);
    EXPECT_EQ(At(150 - 1, 70), White());  // vertical hair at the last vertex, x 149
    CDib expected;
    expected.Create(kWidth, kHeight);
    expected.Clear(0);
    // Pixel 122 (x 150): the last vertex is pixel 121 at 2^9.075 Hz, bin 100.
    DrawCursorReadout(expected, kReadoutY, static_cast<float>(BinToFrequency(100)), -50.0f);
    EXPECT_TRUE(RowsEqual(dib_, expected, 0, 60));
}

}  // namespace
