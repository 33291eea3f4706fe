// Navigation, frequency labels, note names, the peak search and the readout
// line, and the axis ticks.
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/window/app.h"
#include "platform/headless.h"
#include "platform/platform.h"
#include "tests/views/views_fixture.h"
#include "views/view_common.h"

using namespace viewtest;

namespace {

// --- frequency labels and note names -----------------------------------------

struct LabelCase {
    int frequency;
    const char* text;
};

TEST(FrequencyLabel, TrimsZerosAndOnePointThenAddsK) {
    const LabelCase cases[] = {
        {0, "0"},       {500, "500"},     {999, "999"},   {1000, "1K"},   {2000, "2K"},
        {2500, "2.5K"}, {1250, "1.25K"},  {10000, "10K"}, {16000, "16K"}, {20000, "20K"},
        {32000, "32K"}, {100000, "100K"}, {-500, "-500"}, {1100, "1.1K"}, {12340, "12.34K"},
    };
    for (const LabelCase& c : cases) {
        EXPECT_STREQ(FormatFrequencyLabel(c.frequency), c.text) << c.frequency;
    }
}

TEST(FrequencyLabel, ExtremeValuesStayInTheBuffer) {
    std::string big = FormatFrequencyLabel(INT_MAX);
    EXPECT_EQ(big, "2147483.65K");
    std::string small = FormatFrequencyLabel(INT_MIN);
    EXPECT_EQ(small, "-2147483.65K");
}

struct NoteCase {
    double frequency;
    const char* name;
    int octave;
};

TEST(NoteName, NamesTheNearestSemitoneInTheOctaveFromA) {
    // A frequency that rounds up to the next A (439, 870, 879.9 Hz) is named
    // that A, of the next octave, as the A itself (440, 880 Hz) is.
    const NoteCase cases[] = {
        {440.0, "A ", 5}, {1000.0, "B ", 6}, {870.0, "A ", 6}, {16.0, "C ", 0},
        {466.2, "A#", 5}, {261.6, "C ", 4},  {880.0, "A ", 6}, {220.0, "A ", 4},
        {15.99, "  ", 0}, {0.0, "  ", 0},    {-5.0, "  ", 0},  {22050.0, "F ", 10},
        {439.0, "A ", 5}, {452.0, "A ", 5},  {879.9, "A ", 6}, {219.0, "A ", 4},
    };
    for (const NoteCase& c : cases) {
        NoteResult note = NoteName(c.frequency);
        EXPECT_STREQ(note.name, c.name) << c.frequency;
        EXPECT_EQ(note.octave, c.octave) << c.frequency;
    }
}

TEST(NoteName, HugeFrequenciesEndWithAValidName) {
    NoteResult note = NoteName(1e300);
    EXPECT_EQ(std::strlen(note.name), 2u);
    note = NoteName(FLT_MAX);
    EXPECT_EQ(std::strlen(note.name), 2u);
}

// --- navigation ------------------------------------------------------------------

class Navigate : public ViewTest {};

TEST_F(Navigate, ZoomStopsAt250AndOneAndResetsTheOffsetAtOne) {
    for (int i = 0; i < 300; ++i) {
        ZoomView(platform::VK_UP, view_.scale, view_.pause);
    }
    EXPECT_EQ(Navigation.magnification, 250.0);
    Navigation.viewOffset = 1000;
    ZoomView(platform::VK_DOWN, view_.scale, view_.pause);
    EXPECT_EQ(Navigation.magnification, 249.0);
    EXPECT_EQ(Navigation.viewOffset, 1000);  // zooming out leaves the offset
    for (int i = 0; i < 300; ++i) {
        ZoomView(platform::VK_DOWN, view_.scale, view_.pause);
    }
    EXPECT_EQ(Navigation.magnification, 1.0);
    EXPECT_EQ(Navigation.viewOffset, 0);
}

TEST_F(Navigate, ZoomAndPanStepsClearThePeakTrace) {
    view_.scale = kScaleLinear;
    PeakTrace[7].value = -10.0f;
    ZoomView(platform::VK_UP, view_.scale, view_.pause);
    EXPECT_EQ(PeakTrace[7].value, -100.0f);
    PeakTrace[7].value = -10.0f;
    PanView(platform::VK_RIGHT, kScaleOctave, view_.pause);  // no offset change, but a pan step
    EXPECT_EQ(PeakTrace[7].value, -100.0f);
}

TEST_F(Navigate, PausedSpectrographIgnoresZoomAndPan) {
    view_.scale = kScaleSpectrograph;
    view_.pause = 1;
    Navigation.magnification = 4.0;
    Navigation.viewOffset = 100;
    PeakTrace[3].value = -10.0f;
    ZoomView(platform::VK_UP, view_.scale, view_.pause);
    PanView(platform::VK_RIGHT, kScaleSpectrograph, view_.pause);
    EXPECT_EQ(Navigation.magnification, 4.0);
    EXPECT_EQ(Navigation.viewOffset, 100);
    EXPECT_EQ(PeakTrace[3].value, -10.0f);
    view_.pause = 0;
    PanView(platform::VK_RIGHT, kScaleSpectrograph, view_.pause);
    EXPECT_EQ(Navigation.viewOffset, 100 + (1024 >> 4));
}

struct PanCase {
    int32_t scale;
    double magnification;
    int offset;
    uint32_t key;
    int expected;
};

TEST_F(Navigate, PanMovesByTheRuleOfTheScale) {
    const uint32_t L = platform::VK_LEFT;
    const uint32_t R = platform::VK_RIGHT;
    const PanCase cases[] = {
        // Linear / Spectrograph: a sixteenth of the visible bins.
        {kScaleLinear, 1.0, 0, R, 0},        // 4097 visible: stays at 0
        {kScaleLinear, 2.0, 0, R, 128},      // 2048 visible
        {kScaleLinear, 2.0, 2000, R, 2049},  // held so that 2048 bins stay visible
        {kScaleLinear, 2.0, 100, L, 0},      // not below 0
        {kScaleLinear, 250.0, 0, R, 1},      // 16 visible at least
        {kScaleLinear, 1.0, 4000, R, 0},     // offset left large by the Log view
        {kScaleSpectrograph, 4.0, 0, R, 64},
        // Log: offset / magnification right, half of that left, at least 1.
        {kScaleLog, 1.0, 0, R, 1},
        {kScaleLog, 1.0, 1, R, 2},
        {kScaleLog, 2.0, 100, R, 150},
        {kScaleLog, 2.0, 100, L, 75},
        {kScaleLog, 1.0, 0, L, 0},
        {kScaleLog, 1.0, 3000, R, 4096},  // held at bin count - 1
        // Band and sample scales keep the offset.
        {kScaleOctave, 2.0, 100, R, 100},
        {kScaleSample, 2.0, 100, L, 100},
    };
    for (const PanCase& c : cases) {
        Navigation.magnification = c.magnification;
        Navigation.viewOffset = c.offset;
        PanView(c.key, c.scale, view_.pause);
        EXPECT_EQ(Navigation.viewOffset, c.expected)
            << "scale " << c.scale << " x" << c.magnification << " from " << c.offset;
    }
}

TEST_F(Navigate, LogPanRightFromZeroThenByOffsetOverMagnification) {
    PanView(platform::VK_RIGHT, kScaleLog, view_.pause);
    EXPECT_EQ(Navigation.viewOffset, 1);
    for (int i = 0; i < 6; ++i) {
        PanView(platform::VK_RIGHT, kScaleLog, view_.pause);
    }
    EXPECT_EQ(Navigation.viewOffset, 64);  // doubles at magnification 1
}

TEST_F(Navigate, ResetZoomRestoresTheDefaults) {
    Navigation.magnification = 17.0;
    Navigation.viewOffset = 123;
    ResetZoom();
    EXPECT_EQ(Navigation.magnification, 1.0);
    EXPECT_EQ(Navigation.viewOffset, 0);
}

// --- linear axis steps ---------------------------------------------------------------

TEST(LinearAxis, StepsFollowTheMagnification) {
    Settings = AnalyzerSettings{};
    struct StepCase {
        float magnification;
        int major, minor;
    };
    const StepCase cases[] = {
        {1.0f, 2000, 1000},
        {2.0f, 1000, 500},
        {10.0f, 250, 50},
        {250.0f, 10, 2},
    };
    for (const StepCase& c : cases) {
        int major = 0;
        int minor = 0;
        ASSERT_TRUE(LinearAxisSteps(200, c.magnification, 44100, &major, &minor));
        EXPECT_EQ(major, c.major) << c.magnification;
        EXPECT_EQ(minor, c.minor) << c.magnification;
    }
    int major = 0;
    int minor = 0;
    EXPECT_FALSE(LinearAxisSteps(200, 1.0f, 1, &major, &minor));  // half rate 0: no axis
}

// --- peak search ----------------------------------------------------------------------

class PeakSearch : public ViewTest {};

TEST_F(PeakSearch, SilenceGivesTheBinAboveTheLowestPeakBin) {
    FillLevels(0, -100.0f);
    EXPECT_EQ(FindPeakBin(), 4);
    EXPECT_EQ(PeakCentroid(4, 0), 0.0);
}

TEST_F(PeakSearch, TiesGoToTheLowestBinAndBetweenSlotsToSlotOne) {
    FillLevels(0, -100.0f);
    SetLevels(0, 300, 300, -20.0f);
    SetLevels(0, 100, 100, -20.0f);
    SetLevels(0, 3, 3, 0.0f);  // at the lowest peak bin: never considered
    EXPECT_EQ(FindPeakBin(), 100);
    SetChannels(2);
    FillLevels(1, -100.0f);
    SetLevels(1, 200, 200, -20.0f);
    EXPECT_EQ(FindPeakBin(), 200);
}

TEST_F(PeakSearch, CentroidWeighsTheNeighbouringPowers) {
    Analysis.power[0][99] = 1.0f;
    Analysis.power[0][100] = 2.0f;
    Analysis.power[0][101] = 1.0f;
    EXPECT_DOUBLE_EQ(PeakCentroid(100, 0), 100.0);
    Analysis.power[0][99] = 0.0f;
    Analysis.power[0][100] = 1.0f;
    EXPECT_DOUBLE_EQ(PeakCentroid(100, 0), 100.5);
    Analysis.power[0][0] = 4.0f;
    EXPECT_DOUBLE_EQ(PeakCentroid(0, 0), 0.0);  // no bin below 0
    Analysis.power[0][4096] = 1.0f;
    Analysis.power[0][4095] = 1.0f;
    EXPECT_DOUBLE_EQ(PeakCentroid(4096, 0), 4095.5);  // none above the last
}

TEST_F(PeakSearch, InterpolatedLevelBetweenBinsAndAtTheLast) {
    Analysis.level[0][10] = -40.0f;
    Analysis.level[0][11] = -20.0f;
    Analysis.level[0][4096] = -7.0f;
    EXPECT_DOUBLE_EQ(InterpolateLevel(10.25, 0), -35.0);
    EXPECT_DOUBLE_EQ(InterpolateLevel(10.0, 0), -40.0);
    EXPECT_DOUBLE_EQ(InterpolateLevel(4096.0, 0), -7.0);
    EXPECT_DOUBLE_EQ(InterpolateLevel(1e9, 0), -7.0);  // held to the last bin
}

// --- readouts ------------------------------------------------------------------------

TEST(Readout, TextForSilenceToneAndKilohertz) {
    char text[96];
    FormatReadout(text, sizeof text, 0.0f, -100.0f);
    EXPECT_STREQ(text, "0.0Hz (  0) -100dB");
    FormatReadout(text, sizeof text, 440.0f, -20.4f);
    EXPECT_STREQ(text, "440.0Hz (A 5) -20dB");
    FormatReadout(text, sizeof text, 1000.0f, 0.0f);
    EXPECT_STREQ(text, "1.000KHz (B 6) 0dB");
}

// The text is built without printf; it must be what printf writes for every
// value: rounding ties to even, negative zero, huge, infinite and NaN.
TEST(Readout, TextIsWhatPrintfWritesForEveryValue) {
    std::vector<float> values = {0.0f,    -0.0f,    0.05f,    0.25f,     0.5f,    1.5f,
                                 2.5f,    -0.4f,    -0.5f,    -20.4f,    999.94f, 999.95f,
                                 999.96f, 1000.0f,  1234.5f,  22050.f,   1e30f,   -1e30f,
                                 3.4e38f, -3.4e38f, INFINITY, -INFINITY, NAN,     -NAN};
    uint32_t bits = 12345u;
    for (int i = 0; i < 4000; ++i) {  // and a spread of others, by their bit patterns
        bits = bits * 1664525u + 1013904223u;
        float v;
        const uint32_t mixed = (bits & 0x807FFFFFu) | ((100u + (bits >> 24) % 60u) << 23);
        std::memcpy(&v, &mixed, sizeof v);
        values.push_back(v);
    }
    // The pieces every per-frame label is built from.
    for (const float v : values) {
        for (int digits = 0; digits <= 3; ++digits) {
            char expected[200];
            std::snprintf(expected, sizeof expected, "x%.*fdB", digits, static_cast<double>(v));
            char text[200];
            views_detail::TextLine().Text("x").Fixed(v, digits).Text("dB").CopyTo(text,
                                                                                  sizeof text);
            ASSERT_STREQ(text, expected) << "digits " << digits;
        }
        if (!(std::fabs(v) < 2e9f)) {
            continue;
        }
        const int n = static_cast<int>(v);
        char expected[40];
        std::snprintf(expected, sizeof expected, "%d", n);
        char text[40];
        views_detail::TextLine().Int(n).CopyTo(text, sizeof text);
        ASSERT_STREQ(text, expected);
    }
    for (size_t i = 0; i < values.size(); ++i) {
        const float frequency = values[i];
        const float level = values[(i * 7 + 3) % values.size()];
        const NoteResult note = NoteName(frequency);
        char expected[200];
        if (frequency >= 1000.0f) {
            std::snprintf(expected, sizeof expected, "%0.3fKHz (%s%d) %.0fdB", frequency * 0.001,
                          note.name, note.octave, level);
        } else {
            std::snprintf(expected, sizeof expected, "%0.1fHz (%s%d) %.0fdB", frequency, note.name,
                          note.octave, level);
        }
        char text[200];
        FormatReadout(text, sizeof text, frequency, level);
        ASSERT_STREQ(text, expected) << "frequency " << frequency << ", level " << level;
    }
}

TEST(Readout, HugeValuesAreCutAtTheBuffer) {
    char text[24];
    std::memset(text, 'x', sizeof text);
    FormatReadout(text, 20, 1e30f, 1e30f);
    EXPECT_EQ(std::strlen(text), 19u);
    EXPECT_EQ(text[20], 'x');
}

class ReadoutDrawing : public ViewTest {
protected:
    // The readout line as DrawCursorReadout would draw it for f and L.
    bool ShowsReadout(float frequency, float level) {
        CDib expected;
        expected.Create(kWidth, kHeight);
        expected.Clear(0);
        DrawCursorReadout(expected, kReadoutY, frequency, level);
        return RowsEqual(dib_, expected, 0, 64);
    }
    void SetPeak(int bin, float level) {
        FillLevels(0, -100.0f);
        FillPowers(0, 0.0f);
        Analysis.level[0][bin] = level;
        Analysis.power[0][bin] = 1.0f;
    }
    void Draw() {
        dib_.Clear(0);
        DrawPeakReadout(dib_, kReadoutY, false);
    }
    // Far from any hold left by an earlier test in the same process.
    static constexpr uint32_t kStart = 1000000;
};

TEST_F(ReadoutDrawing, SilenceShowsZeroHertzTheBlankNoteAndTheFloor) {
    platform::headless::SetTime(kStart);
    FillLevels(0, -100.0f);
    Draw();
    EXPECT_TRUE(ShowsReadout(0.0f, -100.0f));
}

TEST_F(ReadoutDrawing, APeakThatDropsIsHeldForOneSecond) {
    const float loud = static_cast<float>(BinToFrequency(200));
    const float quiet = static_cast<float>(BinToFrequency(300));
    platform::headless::SetTime(kStart);
    SetPeak(200, -10.0f);
    Draw();
    EXPECT_TRUE(ShowsReadout(loud, -10.0f));
    SetPeak(300, -40.0f);
    platform::headless::SetTime(kStart + 1000);  // exactly 1000 ms: still held
    Draw();
    EXPECT_TRUE(ShowsReadout(loud, -10.0f));
    platform::headless::SetTime(kStart + 1001);
    Draw();
    EXPECT_TRUE(ShowsReadout(quiet, -40.0f));
    SetPeak(200, -5.0f);  // a rise shows at once
    platform::headless::SetTime(kStart + 1002);
    Draw();
    EXPECT_TRUE(ShowsReadout(loud, -5.0f));
}

TEST_F(ReadoutDrawing, MagnificationLabelRightAlignedAtThePlotEdge) {
    FillLevels(0, -100.0f);
    Navigation.magnification = 12.0;
    DrawPeakReadout(dib_, kReadoutY, true);
    CDib expected;
    expected.Create(kWidth, kHeight);
    expected.Clear(0);
    DrawCursorReadout(expected, kReadoutY, 0.0f, -100.0f);
    Font1.DrawString(expected, 228 - Font1.StringWidth("Mag: x12"), 65, "Mag: x12", White(), 1);
    EXPECT_TRUE(RowsEqual(dib_, expected, 0, kHeight));
}

// --- axes ----------------------------------------------------------------------------

class Axis : public ViewTest {};

TEST_F(Axis, VerticalTicksGridAndRightEdge) {
    // Ticks at y 10, 20, 30, 40, 50; major ones (every 2nd) at 10, 30, 50.
    DrawVerticalAxis(dib_, 10, 50, 10, 40, 4, 2, kAxisGrid | kAxisNoLabels, kLevelLabels);
    for (int y : {10, 30, 50}) {
        EXPECT_EQ(Count(7, y, 10, y + 1, White()), 3) << y;
        EXPECT_EQ(At(6, y), 0) << y;
        EXPECT_EQ(Count(10, y, 40, y + 1, DarkGreen()), 30) << y;
        EXPECT_EQ(At(40, y), 0) << y;
    }
    for (int y : {20, 40}) {
        EXPECT_EQ(At(9, y), White()) << y;
        EXPECT_EQ(At(8, y), 0) << y;
        EXPECT_EQ(At(10, y), 0) << y;  // no grid on minor ticks
    }
    dib_.Clear(0);
    DrawVerticalAxis(dib_, 10, 50, 10, 40, 4, 2, kAxisNoLabels | kAxisRightTicks, nullptr);
    EXPECT_EQ(Count(40, 10, 43, 11, White()), 3);
    EXPECT_EQ(At(43, 10), 0);
    EXPECT_EQ(At(40, 20), White());
    EXPECT_EQ(At(41, 20), 0);
    EXPECT_EQ(At(9, 10), 0);
}

TEST_F(Axis, HorizontalCentredTicks) {
    // Step 10, centred: ticks at 15, 25, 35, 45; major at 15 and 35.
    DrawHorizontalAxis(dib_, 10, 50, 5, 4, 2, kAxisCentred, nullptr);
    for (int x : {15, 35}) {
        EXPECT_EQ(Count(x, 5, x + 1, 9, White()), 4) << x;
        EXPECT_EQ(At(x, 9), 0) << x;
    }
    for (int x : {25, 45}) {
        EXPECT_EQ(Count(x, 5, x + 1, 7, White()), 2) << x;
        EXPECT_EQ(At(x, 7), 0) << x;
    }
    EXPECT_EQ(Count(0, 0, kWidth, 10, White()), 2 * 4 + 2 * 2);
}

TEST_F(Axis, LinearFrequencyTicksAtMagnificationOne) {
    // 200 pixels for 22050 Hz: majors every 2000 Hz, minors every 1000 Hz.
    DrawLinearFrequencyAxis(dib_, 28, 165, 200, 0, 1.0f, view_.displaySampleRate);
    EXPECT_EQ(Count(28, 165, 29, 169, White()), 4);  // 0 Hz, major
    EXPECT_EQ(Count(37, 165, 38, 167, White()), 2);  // 1000 Hz, minor
    EXPECT_EQ(At(37, 167), 0);
    EXPECT_EQ(Count(46, 165, 47, 169, White()), 4);    // 2000 Hz at trunc(18.14)
    EXPECT_EQ(Count(227, 165, 228, 169, White()), 4);  // 22000 Hz at trunc(199.5)
    EXPECT_EQ(Count(228, 165, 240, 169, White()), 0);  // 23000 Hz is past the width
}

TEST_F(Axis, LogFrequencyTicksAtTheirLogPositions) {
    // x = trunc(LogPosition(f) x 200) from 0 Hz at magnification 1, about
    // log2(f) / 15 x 200: every frequency of the list up to 32000 Hz (at
    // 199.7) gets a 4-pixel tick.
    DrawLogFrequencyAxis(dib_, 28, 165, 200, 0.0, 1.0f);
    const int frequencies[] = {0,   4,    8,    16,   31,   63,    125,  250,
                               500, 1000, 2000, 4000, 8000, 16000, 32000};
    for (int f : frequencies) {
        const int px = static_cast<int>(LogPosition(f) * 200);
        EXPECT_EQ(Count(28 + px, 165, 29 + px, 169, White()), 4) << f;
    }
    EXPECT_EQ(Count(28 + 132, 165, 29 + 132, 169, White()), 4);  // 1 kHz
    EXPECT_EQ(Count(0, 165, kWidth, 169, White()), 4 * 15);
    // From 1 kHz at magnification 2: 1 kHz at x 28, then one octave every
    // 26.7 pixels up to 32 kHz; nothing below 1 kHz.
    dib_.Clear(0);
    DrawLogFrequencyAxis(dib_, 28, 165, 200, 1000.0, 2.0f);
    EXPECT_EQ(Count(0, 165, kWidth, 169, White()), 4 * 6);
    EXPECT_EQ(Count(28, 165, 29, 169, White()), 4);
    EXPECT_EQ(Count(0, 165, 28, 169, White()), 0);
}

}  // namespace
