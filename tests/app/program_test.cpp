// The whole program on the headless backend: start-up, the settings file
// across runs, the first picture, the main buttons, the tone level keys,
// the frame loop's timing and a missing capture device. Each test runs
// WinMain once on its own thread in a fresh temporary working directory
// (ctest runs every test in a process of its own).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "analysis/analysis.h"
#include "app/settings.h"
#include "app/window/app.h"
#include "platform/headless.h"
#include "platform/headless_audio.h"
#include "tests/app/program_fixture.h"
#include "tests/app/program_harness.h"
#include "tests/app/temp_dir.h"
#include "ui/ui.h"

namespace {

namespace hl = platform::headless;
using harness::Script;

// Writes the value low byte first, the order of the settings file: PutI32(file, 20, 50) sets bytes
// 20 to 23 to 32 00 00 00 in hex. A field that would run past the end fails the test and leaves
// the bytes alone; without that check the loop would write outside the vector.
void PutI32(std::vector<uint8_t>& bytes, size_t at, int32_t v) {
    if (at + 4 > bytes.size()) {
        ADD_FAILURE() << "field at " << at << " is past the " << bytes.size() << "-byte file";
        return;
    }
    for (int i = 0; i < 4; ++i) {
        bytes[at + i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
    }
}
// Copies the bit pattern, since converting the number to an integer would store something else:
// 105.0f is 0x42D20000 and goes into the file as 00 00 d2 42.
void PutF32(std::vector<uint8_t>& bytes, size_t at, float v) {
    int32_t bits;
    std::memcpy(&bits, &v, 4);
    PutI32(bytes, at, bits);
}
// Rebuilds the bits low byte first, the reverse of PutF32. It does no range check, so callers
// assert the file size before they read a field.
float GetF32(const std::vector<uint8_t>& bytes, size_t at) {
    uint32_t bits = 0;
    for (int i = 0; i < 4; ++i) {
        bits |= static_cast<uint32_t>(bytes[at + i]) << (8 * i);
    }
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
}

// Centre of a main button's rectangle.
struct Point {
    int x, y;
};
constexpr Point kTraceButton{60, 279};
constexpr Point kPauseButton{175, 279};
constexpr Point kToneDownButton{20, 304};
constexpr Point kToneUpButton{220, 304};

using Program = ProgramFixture;

// --- start-up and the settings file -------------------------------------------

using ProgramStartup = Program;

TEST_F(ProgramStartup, FreshStartShowsDefaultLabelsAndClosingWritesTheDefaultFile) {
    // The shut-down waits for the capture thread instead of a fixed pause:
    // on the program's clock it ends well within a second of the close, with
    // the file written and capture stopped.
    uint32_t closedAt = 0;
    Script script;
    script.Frames(3).Do([&] { closedAt = hl::Now(); }).Close();
    EXPECT_EQ(script.Run(), 0);
    EXPECT_TRUE(script.Finished());
    EXPECT_LT(hl::Now() - closedAt, 1000u);
    EXPECT_TRUE(FileExists(kSettingsFileName));
    EXPECT_FALSE(hl::CaptureRecording());
    EXPECT_EQ(hl::WindowsCreated(), 1);
    EXPECT_STREQ(ScaleLabel, "Scale: Linear");
    EXPECT_STREQ(WeightLabel, "Weight: Off");
    EXPECT_STREQ(AverageLabel, "Average: Off");
    EXPECT_STREQ(DecayLabel, "Decay: Medium");
    EXPECT_STREQ(MonitorLabel, "Mon: Mono");
    EXPECT_STREQ(GainLabel, "Gain: 0.00db");
    EXPECT_STREQ(TraceLabel, "Trace: ON");
    EXPECT_STREQ(PauseLabel, "Pause: OFF");
    EXPECT_STREQ(ToneLabel, "Tone: None");
    EXPECT_EQ(ReadFileBytes(kSettingsFileName), kDefaultFile);
    // The key repeat of our own window only: fastest delay and speed.
    EXPECT_EQ(hl::KeyRepeatDelay(), 0);
    EXPECT_EQ(hl::KeyRepeatSpeed(), 31);
    EXPECT_TRUE(hl::MessageBoxes().empty());
}

TEST_F(ProgramStartup, WindowHasA240By320ClientArea) {
    // Locals captured by reference are filled while Run is inside WinMain, so they are checked
    // only after it returns.
    int width = 0;
    int height = 0;
    Script script;
    script
        .Do([&] {
            // A failed ASSERT leaves only this lambda: the sizes stay 0, the expectations below
            // fail, and the Close step still ends the program.
            ASSERT_NE(hl::AppWindow(), nullptr);
            platform::GetClientSize(hl::AppWindow(), &width, &height);
        })
        .Close();
    EXPECT_EQ(script.Run(), 0);
    EXPECT_EQ(width, 240);
    EXPECT_EQ(height, 320);
    EXPECT_EQ(hl::AppWindow(), nullptr);  // destroyed by the close
}

TEST_F(ProgramStartup, AnotherAnalyserWindowIsRaisedAndNothingElseHappens) {
    hl::AddForeignWindow("Glyphor");
    Script script;
    // WinMain returns before its loop here, so this step is queued but does not run; HookCalls
    // staying at 0 shows it.
    script.Close();
    EXPECT_EQ(script.Run(), 0);
    EXPECT_TRUE(hl::ForeignWindowBroughtToFront("Glyphor"));
    EXPECT_EQ(hl::WindowsCreated(), 0);
    EXPECT_EQ(script.HookCalls(), 0);  // no loop ran, no shut-down sleep
    EXPECT_FALSE(FileExists(kSettingsFileName));
    EXPECT_EQ(hl::CaptureStarts(), 0);
}

TEST_F(ProgramStartup, StoredSplScaleStartsWithTheSplPanel) {
    std::vector<uint8_t> file = kDefaultFile;
    PutI32(file, 16, kScaleSpl);
    ASSERT_TRUE(WriteFileBytes(kSettingsFileName, file));
    Script script;
    script.FeedBlocks(6).Close();
    EXPECT_EQ(script.Run(), 0);
    EXPECT_EQ(Settings.splPanel, 1);
    EXPECT_STREQ(ScaleLabel, "Scale: SPL");
    // The file must come back byte for byte. Starting on a stored SPL scale leaves the weight at 0
    // and the decay at 20, while choosing SPL in the menu changes them to A and 50.
    EXPECT_EQ(ReadFileBytes(kSettingsFileName), file);
}

TEST_F(ProgramStartup, PageUpToOneHundredAndFiveIsStoredAtOffsetZero) {
    Script script;
    script.Frames(1);
    // Five presses of one step each take the calibration from its default of 100 to 105.
    for (int i = 0; i < 5; ++i) {
        script.Key(platform::VK_PRIOR);
    }
    script.Frames(2).Close();
    EXPECT_EQ(script.Run(), 0);
    EXPECT_EQ(Settings.calibration, 105.0f);
    const std::vector<uint8_t> file = ReadFileBytes(kSettingsFileName);
    ASSERT_EQ(file.size(), 36u);
    EXPECT_EQ(GetF32(file, 0), 105.0f);
    // Changing only offset 0 of the default bytes gives the expected file, so the comparison also
    // proves that the keys left the other 32 bytes alone.
    std::vector<uint8_t> rest = kDefaultFile;
    PutF32(rest, 0, 105.0f);
    EXPECT_EQ(file, rest);
}

TEST_F(ProgramStartup, CalibrationStoredAs105StartsAt105) {
    std::vector<uint8_t> file = kDefaultFile;
    PutF32(file, 0, 105.0f);
    ASSERT_TRUE(WriteFileBytes(kSettingsFileName, file));
    float atStart = 0.0f;
    Script script;
    // Read in the first step, before any input. The fixture has set Settings to its defaults, so
    // 105 can only come from the file.
    script.Do([&] { atStart = Settings.calibration; }).Close();
    EXPECT_EQ(script.Run(), 0);
    EXPECT_EQ(atStart, 105.0f);
}

TEST_F(ProgramStartup, FortyByteFileIsReadAsItsFirst36AndCutBack) {
    std::vector<uint8_t> file = kDefaultFile;
    PutF32(file, 24, -6.0f);  // gain
    std::vector<uint8_t> longer = file;
    // The extra four bytes make the file 40 bytes long. The gain differs from its default so that
    // the label can tell a file whose first 36 bytes were read from one that was refused as a
    // whole.
    longer.insert(longer.end(), {0x11, 0x22, 0x33, 0x44});
    ASSERT_TRUE(WriteFileBytes(kSettingsFileName, longer));
    Script script;
    script.Frames(1).Close();
    EXPECT_EQ(script.Run(), 0);
    EXPECT_STREQ(GainLabel, "Gain: -6.00db");
    EXPECT_EQ(ReadFileBytes(kSettingsFileName), file);
}

TEST_F(ProgramStartup, PauseIsNeverStored) {
    Script script;
    script.Click(kPauseButton.x, kPauseButton.y).Frames(3).Close();
    EXPECT_EQ(script.Run(), 0);
    // Settings is program-wide and keeps its values after WinMain returns, so the pause can still
    // be seen here although the file shows no trace of it.
    EXPECT_EQ(Settings.pause, 1);
    EXPECT_STREQ(PauseLabel, "Pause: ON");
    EXPECT_EQ(ReadFileBytes(kSettingsFileName), kDefaultFile);
}

// --- frames -----------------------------------------------------------------

using ProgramFrames = Program;

TEST_F(ProgramFrames, FirstPictureComesWithTheFifthCaptureBlock) {
    std::vector<bool> blackAfterBlock;
    Script script;
    script.Frames(2);
    for (int i = 0; i < 6; ++i) {
        // Feed, let the frame read it, then look at what was presented.
        script.FeedBlock().Frames(1).Do(
            [&] { blackAfterBlock.push_back(harness::IsAllBlack(hl::LastFrame())); });
    }
    // This vector is filled after the loop, so it holds the picture that follows the sixth block.
    // The passes without audio must leave that picture unchanged.
    std::vector<uint16_t> fifth;
    std::vector<uint16_t> idle;
    script.Do([&] { fifth = hl::LastFrame(); })
        .Frames(4)  // no new block: nothing is drawn
        .Do([&] { idle = hl::LastFrame(); })
        .Close();
    EXPECT_EQ(script.Run(), 0);
    ASSERT_EQ(blackAfterBlock.size(), 6u);
    // Entry i belongs to block i + 1: entries 0 to 3 must be black, and 4 and 5 must not be.
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(blackAfterBlock[i]) << "block " << i + 1 << " drew";
    }
    EXPECT_FALSE(blackAfterBlock[4]) << "the fifth block drew nothing";
    EXPECT_FALSE(blackAfterBlock[5]);
    EXPECT_EQ(fifth, idle);
    // The background shows where nothing is drawn over it: the corners of
    // the button faces.
    ASSERT_EQ(fifth.size(), 240u * 320u);
    ASSERT_EQ(Background.m_Width, 240);
    ASSERT_EQ(Background.m_Height, 320);
    for (Point p : {Point{11, 196}, Point{228, 196}, Point{11, 311}, Point{229, 312}}) {
        // Both arrays hold rows of 240 pixels, so the point (11, 196) is element 196 * 240 + 11 =
        // 47051.
        EXPECT_EQ(fifth[p.y * 240 + p.x], Background.m_Bits[p.y * 240 + p.x])
            << "at " << p.x << "," << p.y;
    }
}

TEST_F(ProgramFrames, PauseStopsTheAnalysisButNotTheFrames) {
    uint32_t analysesBefore = 0;
    uint32_t analysesPaused = 0;
    uint32_t analysesAfter = 0;
    int framesBefore = 0;
    int framesPaused = 0;
    Script script;
    script.FeedBlocks(6)
        .Click(kPauseButton.x, kPauseButton.y)
        .Frames(3)
        .Do([&] {
            analysesBefore = Analysis.analysisCount;
            framesBefore = hl::FrameCount();
        })
        .FeedBlocks(4)
        .Frames(1)
        .Do([&] {
            analysesPaused = Analysis.analysisCount;
            framesPaused = hl::FrameCount();
        })
        .Frames(20)  // past the double-click time
        .Click(kPauseButton.x, kPauseButton.y)
        .Frames(3)
        .FeedBlocks(1)
        .Frames(1)
        .Do([&] { analysesAfter = Analysis.analysisCount; })
        .Close();
    EXPECT_EQ(script.Run(), 0);
    EXPECT_GT(analysesBefore, 0u);
    EXPECT_EQ(analysesPaused, analysesBefore);
    EXPECT_GT(framesPaused, framesBefore);
    // Four blocks came in during the pause and one after it, yet the count rises by only one: the
    // audio of the pause is not analysed later as a backlog.
    EXPECT_EQ(analysesAfter, analysesBefore + 1);
    EXPECT_STREQ(PauseLabel, "Pause: OFF");
}

TEST_F(ProgramFrames, SpectrographRestartIsClearedByTheFirstDrawnFrame) {
    std::vector<uint8_t> file = kDefaultFile;
    PutI32(file, 16, kScaleSpectrograph);
    ASSERT_TRUE(WriteFileBytes(kSettingsFileName, file));
    // Neither expectation accepts -1, so a step that did not run cannot pass for one that did.
    int32_t whileFilling = -1;
    int32_t afterFirstPicture = -1;
    Script script;
    // Four blocks are one short of the first picture, so the flag is still 1 at the first look.
    // The fifth block draws, and the second look must find 0.
    script.FeedBlocks(4)
        .Frames(1)
        .Do([&] { whileFilling = Settings.spectroRestart; })
        .FeedBlock()
        .Frames(1)
        .Do([&] { afterFirstPicture = Settings.spectroRestart; })
        .Close();
    EXPECT_EQ(script.Run(), 0);
    EXPECT_EQ(whileFilling, 1);
    EXPECT_EQ(afterFirstPicture, 0);
}

TEST_F(ProgramFrames, PauseFreezesThePlotButNotTheLevelMeter) {
    // Feeds without the script's block counter and with block index 0 both times, so the loud and
    // the quiet block differ only in amplitude.
    auto feed = [](double amplitude) {
        const std::vector<uint8_t> block = harness::SineBlock(1000.0, amplitude, 0);
        hl::FeedCapture(block.data(), block.size());
        hl::WaitCaptureIdle();
    };
    std::vector<uint16_t> loud;
    std::vector<uint16_t> quiet;
    Script script;
    // The trace goes off and the pause comes on before either test block arrives, so a change in
    // the plot would have to come from the new audio.
    script.FeedBlocks(6)
        .Click(kTraceButton.x, kTraceButton.y)  // no peak trace: nothing moves by time
        .Frames(20)
        .Click(kPauseButton.x, kPauseButton.y)
        .Frames(2)
        .Do([&] { feed(30000.0); })
        .Frames(1)
        .Do([&] { loud = hl::LastFrame(); })
        .Do([&] { feed(30.0); })
        .Frames(1)
        .Do([&] { quiet = hl::LastFrame(); })
        .Close();
    EXPECT_EQ(script.Run(), 0);
    ASSERT_EQ(loud.size(), 240u * 320u);
    ASSERT_EQ(quiet.size(), 240u * 320u);
    int plotDiffers = 0;
    // The plot is compared over x 28 to 228 and y 65 to 165, which is 201 by 101 pixels, and the
    // meter over the top 27 rows. A differing pixel adds 1, so a single one in the plot is enough
    // to fail.
    for (int y = 65; y <= 165; ++y) {
        for (int x = 28; x <= 228; ++x) {
            plotDiffers += loud[y * 240 + x] != quiet[y * 240 + x];
        }
    }
    int meterDiffers = 0;
    for (int y = 0; y < 27; ++y) {
        for (int x = 0; x < 240; ++x) {
            meterDiffers += loud[y * 240 + x] != quiet[y * 240 + x];
        }
    }
    EXPECT_EQ(plotDiffers, 0);
    EXPECT_GT(meterDiffers, 0);
}

TEST_F(ProgramFrames, MissingBackgroundPictureLeavesBlackBehindTheDrawing) {
    // Hidden after the fixture's reset and before Run, so the program starts without the picture
    // and Background ends up with no pixels.
    hl::HideResource("METER", platform::RT_BITMAP);
    std::vector<uint16_t> frame;
    Script script;
    script.FeedBlocks(6).Frames(1).Do([&] { frame = hl::LastFrame(); }).Close();
    EXPECT_EQ(script.Run(), 0);
    EXPECT_EQ(Background.m_Bits, nullptr);
    ASSERT_EQ(frame.size(), 240u * 320u);
    EXPECT_FALSE(harness::IsAllBlack(frame));  // the view, meter and labels
    for (Point p : {Point{11, 196}, Point{228, 196}, Point{11, 311}, Point{229, 312}}) {
        EXPECT_EQ(frame[p.y * 240 + p.x], 0) << "at " << p.x << "," << p.y;
    }
}

// --- buttons ----------------------------------------------------------------

struct EdgeCase {
    // Becomes part of the test's name, so it may hold only letters, digits and underscores and
    // must differ from the other cases.
    const char* name;
    int x, y;
    bool hits;
};
// GoogleTest finds this overload by the argument's type and uses it to print the parameter;
// without it a failure would show the raw bytes of the struct.
void PrintTo(const EdgeCase& c, std::ostream* os) {
    *os << c.name;
}

class ProgramButtonEdges : public Program, public ::testing::WithParamInterface<EdgeCase> {};

// A hit must show in both the label and the setting, and pause must stay off, so the click did not
// land on the button beside it. Left and top belong to the button, right and bottom do not: x 114
// and y 287 still hit, x 115 and y 288 miss.
TEST_P(ProgramButtonEdges, LeftAndTopEdgesHitRightAndBottomEdgesDoNot) {
    const EdgeCase c = GetParam();
    Script script;
    script.Frames(1).Click(c.x, c.y).Frames(3).Close();
    EXPECT_EQ(script.Run(), 0);
    EXPECT_STREQ(TraceLabel, c.hits ? "Trace: OFF" : "Trace: ON");
    EXPECT_EQ(Settings.trace, c.hits ? 0 : 1);
    EXPECT_EQ(Settings.pause, 0);
}

// The Trace button spans x 10..114 and y 270..287.
INSTANTIATE_TEST_SUITE_P(
    Trace, ProgramButtonEdges,
    ::testing::Values(EdgeCase{"TopLeftCorner", 10, 270, true}, EdgeCase{"LeftEdge", 10, 280, true},
                      EdgeCase{"TopEdge", 60, 270, true}, EdgeCase{"LastInside", 114, 287, true},
                      EdgeCase{"RightEdge", 115, 280, false},
                      EdgeCase{"BottomEdge", 60, 288, false}, EdgeCase{"LeftOfIt", 9, 280, false},
                      EdgeCase{"AboveIt", 60, 269, false},
                      EdgeCase{"UpperScreen", 120, 100, false}),
    [](const ::testing::TestParamInfo<EdgeCase>& info) { return std::string(info.param.name); });

using ProgramButtons = Program;

TEST_F(ProgramButtons, DoubleClickOnTraceTogglesItOnce) {
    Script script;
    script.Frames(1)
        .Do([] {
            // Two clicks at once: the window class asks for double clicks,
            // so the platform reports the second press as one.
            hl::PressLeft(kTraceButton.x, kTraceButton.y);
            hl::ReleaseLeft(kTraceButton.x, kTraceButton.y);
            hl::PressLeft(kTraceButton.x, kTraceButton.y);
            hl::ReleaseLeft(kTraceButton.x, kTraceButton.y);
        })
        .Frames(4)
        .Close();
    EXPECT_EQ(script.Run(), 0);
    // One toggle takes the trace from 1 to 0. If the second press toggled as well, it would be
    // back at 1 and the test would fail.
    EXPECT_EQ(Settings.trace, 0);
    EXPECT_STREQ(TraceLabel, "Trace: OFF");
}

// The counterpart of the double-click test: with enough time between them, two clicks count
// separately and take the trace from 1 to 0 and back to 1.
TEST_F(ProgramButtons, TraceTogglesBackOnTheSecondClick) {
    Script script;
    script.Frames(1)
        .Click(kTraceButton.x, kTraceButton.y)
        .Frames(20)  // 600 ms: past the double-click time
        .Click(kTraceButton.x, kTraceButton.y)
        .Frames(3)
        .Close();
    EXPECT_EQ(script.Run(), 0);
    EXPECT_EQ(Settings.trace, 1);
    EXPECT_STREQ(TraceLabel, "Trace: ON");
}

TEST_F(ProgramButtons, KeysChangeCalibrationAndSplPanelButNoLabel) {
    char scaleBefore[kLabelSize] = {};
    Script script;
    // The copy is taken once the program is running, so it holds the start-up label, and before
    // the first key is posted.
    script.Frames(1).Do([&] { std::strcpy(scaleBefore, ScaleLabel); });
    script.Key(platform::VK_NEXT).Key(platform::VK_NEXT).Key('S').Frames(2).Close();
    EXPECT_EQ(script.Run(), 0);
    // Each VK_NEXT takes off 1, so two of them lead from 100 to 98. The S key turns the SPL panel
    // on, yet the scale label has to stay as it was.
    EXPECT_EQ(Settings.calibration, 98.0f);
    EXPECT_EQ(Settings.splPanel, 1);
    EXPECT_STREQ(ScaleLabel, scaleBefore);
}

TEST_F(ProgramButtons, F1OpensTheHelpFile) {
    Script script;
    script.Frames(1).Key(platform::VK_F1).Frames(2).Close();
    EXPECT_EQ(script.Run(), 0);
    const std::vector<std::string> help = hl::HelpRequests();
    // A fatal check, because help[0] would be outside the vector if no request had been made.
    ASSERT_EQ(help.size(), 1u);
    EXPECT_EQ(help[0], "KESTRELAN.HLP");
}

// --- calibration bounds -------------------------------------------------------

struct CalibrationCase {
    const char* name;
    float stored;
    uint32_t key;
    float expected;
};
void PrintTo(const CalibrationCase& c, std::ostream* os) {
    *os << c.name;
}

class ProgramCalibration : public Program, public ::testing::WithParamInterface<CalibrationCase> {};

// The limit is tested before the step, not after it: 199.5 is below 200 and becomes 200.5, while
// 200 stays. Downwards, -99.5 becomes -100.5 and -100 stays. The stored 1e30 is not taken over, so
// the program starts at 100 and the key gives 101.
TEST_P(ProgramCalibration, PageKeysStepWithinBounds) {
    const CalibrationCase c = GetParam();
    std::vector<uint8_t> file = kDefaultFile;
    PutF32(file, 0, c.stored);
    ASSERT_TRUE(WriteFileBytes(kSettingsFileName, file));
    Script script;
    script.Frames(1).Key(c.key).Frames(2).Close();
    EXPECT_EQ(script.Run(), 0);
    // Comparing floats exactly works here because these whole and half values have exact binary
    // forms.
    EXPECT_EQ(Settings.calibration, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Bounds, ProgramCalibration,
    ::testing::Values(CalibrationCase{"UpFrom199_5", 199.5f, platform::VK_PRIOR, 200.5f},
                      CalibrationCase{"UpAt200", 200.0f, platform::VK_PRIOR, 200.0f},
                      CalibrationCase{"DownAtMinus100", -100.0f, platform::VK_NEXT, -100.0f},
                      CalibrationCase{"DownFromMinus99_5", -99.5f, platform::VK_NEXT, -100.5f},
                      CalibrationCase{"UpFromHugeStartsAtTheDefault", 1e30f, platform::VK_PRIOR,
                                      101.0f}),
    [](const ::testing::TestParamInfo<CalibrationCase>& info) {
        return std::string(info.param.name);
    });

// --- tone level ---------------------------------------------------------------

struct HoldCase {
    const char* name;
    Point button;
    // The level at which the held button stops: 127 upwards and 1 downwards.
    int32_t finalAmplitude;
};
void PrintTo(const HoldCase& c, std::ostream* os) {
    *os << c.name;
}

class ProgramToneLevel : public Program, public ::testing::WithParamInterface<HoldCase> {};

TEST_P(ProgramToneLevel, HoldingALevelButtonStepsUntilTheLimitAndStops) {
    const HoldCase c = GetParam();
    // Each repeated step sleeps 30 ms while the button is down: count them.
    std::vector<int32_t> amplitudes;
    uint32_t last = 0;
    int repeatSleeps = 0;
    Script script;
    // Takes effect at once, unlike the chained calls, which are queued. With no time added by the
    // script, the 30 ms sleeps of the repeat stand out from the loop's 1 ms sleeps; the default
    // advance would blur the two.
    script.SetAdvancePerPass(0);
    script.Frames(1)
        .Do([&] {
            last = hl::Now();
            hl::PressLeft(c.button.x, c.button.y);  // held: no release
        })
        .Until([&] {
            const uint32_t now = hl::Now();
            if (now - last == 30) {
                ++repeatSleeps;
                amplitudes.push_back(ToneAmplitude);
            }
            last = now;
            // Thirteen sleeps of 30 ms take only 390 ms, so a repeat that went on past the limit
            // would show up as extra sleeps long before the clock reaches 4000.
            return now >= 4000;  // long after the repeat has run its course
        });
    script.Close();
    // Bound the run: the repeat must stop long before the script's end.
    script.Run(20000);
    // The level starts at 64 and moves by 5. Twelve steps lead to 124 upwards or 4 downwards, and
    // the thirteenth is cut to 127 or 1. One 30 ms sleep goes with each step, hence 13.
    EXPECT_EQ(repeatSleeps, 13);
    EXPECT_EQ(ToneAmplitude, c.finalAmplitude);
    // Must be fatal, because back() on an empty vector is undefined.
    ASSERT_FALSE(amplitudes.empty());
    EXPECT_EQ(amplitudes.back(), c.finalAmplitude);
    EXPECT_STREQ(ToneLabel, "Tone: None");
}

INSTANTIATE_TEST_SUITE_P(Hold, ProgramToneLevel,
                         ::testing::Values(HoldCase{"Up", kToneUpButton, 127},
                                           HoldCase{"Down", kToneDownButton, 1}),
                         [](const ::testing::TestParamInfo<HoldCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(Program, ToneLevelStepWithTheButtonUpRunsOnce) {
    Script script;
    // Press and release are posted in the same step, so the button is already up when the press is
    // handled. That leaves a single step of 5, from 64 to 69, with no repeat.
    script.Frames(1).Click(kToneUpButton.x, kToneUpButton.y).Frames(5).Close();
    EXPECT_EQ(script.Run(), 0);
    EXPECT_EQ(ToneAmplitude, 69);
}

// --- frame loop on the headless clock -------------------------------------------

using ProgramFrameLoop = Program;

TEST_F(ProgramFrameLoop, AtMostOneFramePer31MsEachPresentedAndNoneAfterDestroy) {
    std::vector<uint32_t> presentTimes;
    bool presentedWhileInactive = false;
    int presentsBeforeLoop = -1;
    // Notes the clock and App.active at the moment of the present. The hook refers to locals of
    // this test, so it has to be removed before they go out of scope.
    hl::SetPresentHook([&](const uint16_t*, int, int) {
        presentTimes.push_back(hl::Now());
        if (App.active != 1) {
            presentedWhileInactive = true;
        }
    });
    Script script;
    script.SetAdvancePerPass(0);  // the loop's own 1 ms sleeps only
    int fed = 0;
    // The count taken here is also the index in presentTimes at which the frame loop's own
    // presents begin.
    script.Do([&] { presentsBeforeLoop = static_cast<int>(presentTimes.size()); })
        .Until([&] {
            // Audio is always waiting, so every frame that comes due draws.
            if (WaveIn.GetBytesAvailable() < static_cast<uint32_t>(kBlockBytes)) {
                // A new block is fed only when less than one is left, which keeps audio waiting
                // without flooding the device. The counter fed gives each block the next index, so
                // the sine runs on without a break.
                const std::vector<uint8_t> block = harness::SineBlock(1000.0, 12000.0, fed++);
                hl::FeedCapture(block.data(), block.size());
                hl::WaitCaptureIdle();
            }
            return hl::Now() >= 2000;
        })
        .Do([] {
            // Make a frame due right when the window goes: none may run.
            hl::RequestClose();
            // More than three periods of 31 ms, so a frame is overdue on the pass that follows the
            // request to close.
            hl::AdvanceTime(100);
        });
    script.Run();
    hl::SetPresentHook(nullptr);
    EXPECT_FALSE(presentedWhileInactive);
    // The splash's fade presents during creation, before the loop runs.
    ASSERT_GE(presentsBeforeLoop, 1);
    // Leaves out the start-up presents, whose spacing is not that of the frame loop. The ASSERT
    // above matters: the initial -1, left by a step that did not run, would put the start before
    // begin().
    std::vector<uint32_t> loop(presentTimes.begin() + presentsBeforeLoop, presentTimes.end());
    // At 31 ms each, about 64 frames fit into the 2000 ms. The floor of 20 is loose, but it keeps
    // front() and back() valid and gives the spacing check enough to work on.
    ASSERT_GE(loop.size(), 20u);
    for (size_t i = 1; i < loop.size(); ++i) {
        EXPECT_GE(loop[i] - loop[i - 1], 31u) << "frames " << i - 1 << " and " << i;
    }
    // ...and the loop is not lazier than that: about one frame per 31 ms.
    const uint32_t span = loop.back() - loop.front();
    // Allows one spare period over the whole run: 60 frames have 59 gaps, so they may span up to
    // 59 * 31 + 31 = 1860 ms.
    EXPECT_LE(span, 31u * static_cast<uint32_t>(loop.size() - 1) + 31u);
}

// While capture runs but no audio comes, the picture stays as it is; each
// block that comes is drawn by the first due frame after it: at once after a
// silence, one per 31 ms when several come together, none lost, none drawn
// twice. The frames are seen from outside, as presented pictures.
TEST_F(ProgramFrameLoop, EachBlockIsDrawnByTheFirstDueFrameAfterItAndNothingElseChangesIt) {
    std::vector<uint16_t> shown;
    std::vector<uint32_t> changes;  // when a presented picture differed from the last
    bool counting = false;
    hl::SetPresentHook([&](const uint16_t* bits, int width, int height) {
        const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
        const bool same = n == shown.size() && std::equal(shown.begin(), shown.end(), bits);
        if (!same) {
            shown.assign(bits, bits + n);
            if (counting) {
                changes.push_back(hl::Now());
            }
        }
    });
    // Each block a sine of its own frequency, so that every block drawn
    // gives a picture of its own.
    int fed = 8;
    const auto feed = [&](int n) {
        for (int i = 0; i < n; ++i, ++fed) {
            const std::vector<uint8_t> block =
                harness::SineBlock(400.0 + 300.0 * fed, 12000.0, fed);
            hl::FeedCapture(block.data(), block.size());
        }
        hl::WaitCaptureIdle();
    };
    struct Burst {
        int blocks;
        uint32_t at = 0;
    };
    Burst bursts[] = {{1}, {2}, {3}, {1}};
    uint32_t starvedAt = 0;
    uint32_t last = 0;
    Script script;
    script.FeedBlocks(8).Do([&] {
        script.SetAdvancePerPass(0);  // from here on only the loop's own waits
        starvedAt = hl::Now();
        last = starvedAt + 2000;
        counting = true;
    });
    for (Burst& burst : bursts) {
        script.Until([&] { return hl::Now() >= last; }).Do([&] {
            burst.at = hl::Now();
            feed(burst.blocks);
            last = burst.at + 200;
        });
    }
    script.Until([&] { return hl::Now() >= last; }).Close();
    EXPECT_EQ(script.Run(), 0);
    hl::SetPresentHook(nullptr);
    ASSERT_FALSE(changes.empty());
    EXPECT_GE(changes.front(), bursts[0].at) << "the picture changed without audio";
    size_t next = 0;
    for (const Burst& burst : bursts) {
        for (int k = 0; k < burst.blocks; ++k, ++next) {
            ASSERT_LT(next, changes.size())
                << "a block of the burst at " << burst.at << " was lost";
            // The first at once (the last frame is long past), then one per 31 ms.
            EXPECT_GE(changes[next], burst.at + 31u * k) << "block " << k << " at " << burst.at;
            EXPECT_LE(changes[next], burst.at + 31u * k + 2u)
                << "block " << k << " at " << burst.at;
        }
    }
    EXPECT_EQ(changes.size(), next) << "a picture changed with no block to draw";
}

// The noise buffer is regenerated by every due frame, also while capture runs
// and no block comes (a stalled device): the tone never turns into a loop of
// one buffer. Every refresh happens under the mixer lock.
struct NoiseCase {
    const char* name;
    int toneCode;
};
void PrintTo(const NoiseCase& c, std::ostream* os) {
    *os << c.name;
}

class ProgramNoiseRefresh : public Program, public ::testing::WithParamInterface<NoiseCase> {};

TEST_P(ProgramNoiseRefresh, EveryDueFrameRefreshesTheNoiseWithoutAudio) {
    const NoiseCase c = GetParam();
    bool counting = false;
    int refreshes = 0;    // buffers finished under the lock while counting
    int framesFresh = 0;  // presents that follow exactly one fresh buffer
    int presents = 0;
    int sinceLastPresent = 0;
    std::vector<uint8_t> previous(ToneBuffer, ToneBuffer + kToneBufferSize);
    bool repeated = false;
    hl::SetMixerLockHook([&](bool locked) {
        if (!counting || locked) {
            return;
        }
        ++refreshes;
        ++sinceLastPresent;
        if (std::equal(previous.begin(), previous.end(), ToneBuffer)) {
            repeated = true;
        }
        previous.assign(ToneBuffer, ToneBuffer + kToneBufferSize);
    });
    hl::SetPresentHook([&](const uint16_t*, int, int) {
        if (!counting) {
            return;
        }
        ++presents;
        framesFresh += sinceLastPresent == 1;
        sinceLastPresent = 0;
    });
    uint32_t start = 0;
    Script script;
    script.SetAdvancePerPass(0);
    script.Frames(1)
        .Do([&] {
            EXPECT_TRUE(WaveIn.IsRunning());
            SelectTone(ProgramTone(), c.toneCode, kToneSelect);
            Settings.tone = c.toneCode;
            platform::WakeMainThread();  // the loop may sleep with nothing to do
            previous.assign(ToneBuffer, ToneBuffer + kToneBufferSize);
            start = hl::Now();
            counting = true;
        })
        .Until([&] { return hl::Now() >= start + 3000; })
        .Do([&] { counting = false; })
        .Close();
    EXPECT_EQ(script.Run(), 0);
    hl::SetMixerLockHook(nullptr);
    hl::SetPresentHook(nullptr);
    EXPECT_TRUE(harness::IsAllBlack(hl::LastFrame())) << "nothing is drawn without audio";
    // 3 s of frames 31 ms apart, each with its own buffer.
    EXPECT_GE(presents, 3000 / 31);
    EXPECT_LE(presents, 3000 / 31 + 1);
    EXPECT_EQ(framesFresh, presents);
    EXPECT_EQ(refreshes, presents);
    EXPECT_FALSE(repeated) << "a refresh wrote the same buffer again";
}

INSTANTIATE_TEST_SUITE_P(Tone, ProgramNoiseRefresh,
                         ::testing::Values(NoiseCase{"WhiteNoise", 1}, NoiseCase{"PinkNoise", 10}),
                         [](const ::testing::TestParamInfo<NoiseCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(ProgramFrameLoop, HandlesOneMessagePerPass) {
    std::vector<float> calibrationAfterPass;
    Script script;
    script.Frames(1).Do([] {
        // All five keys are posted within one step, so they wait in the queue together before the
        // next pass takes the first of them.
        for (int i = 0; i < 5; ++i) {
            hl::PostInput(platform::WM_KEYDOWN, platform::VK_PRIOR, 0);
        }
    });
    for (int i = 0; i < 6; ++i) {
        // These steps run one pass apart, so the samples show the queue being emptied message by
        // message. The sixth finds nothing left and still reads 105.
        script.Do([&] { calibrationAfterPass.push_back(Settings.calibration); });
    }
    script.Close();
    EXPECT_EQ(script.Run(), 0);
    // One key per pass, however many wait in the queue.
    const std::vector<float> expected = {101.0f, 102.0f, 103.0f, 104.0f, 105.0f, 105.0f};
    EXPECT_EQ(calibrationAfterPass, expected);
}

// --- no capture device ---------------------------------------------------------

using ProgramNoCapture = Program;

TEST_F(ProgramNoCapture, MessageOnceWindowStaysAndScreenStaysBlack) {
    hl::SetCaptureDevices({});
    bool windowUp = false;
    int framesBefore = 0;
    int framesAfter = 0;
    std::vector<uint16_t> frame;
    Script script;
    script.Frames(1)
        .Do([&] { framesBefore = hl::FrameCount(); })
        .FeedBlocks(8)
        .Do([] { hl::PostInput(platform::WM_MOUSEMOVE, 0, 0); })  // the next due frame presents
        .Frames(10)
        .Do([&] {
            windowUp = hl::AppWindow() != nullptr;
            framesAfter = hl::FrameCount();
            frame = hl::LastFrame();
        })
        .Close();
    EXPECT_EQ(script.Run(), 0);
    const std::vector<hl::BoxRecord> boxes = hl::MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    // The box's old words, then why and what the user can do.
    EXPECT_EQ(boxes[0].text,
              "Unable to start WAVEIN thread: no capture device could be opened (the test "
              "backend's scripted devices offer none). Connect a microphone or start PulseAudio "
              "or PipeWire, then start Kestrelan again.");
    EXPECT_EQ(boxes[0].caption, "Debug");
    EXPECT_TRUE(windowUp);
    EXPECT_GT(framesAfter, framesBefore);  // presented, but never drawn
    EXPECT_EQ(frame.size(), 240u * 320u);
    EXPECT_TRUE(harness::IsAllBlack(frame));
    // The settings are still written at the end.
    EXPECT_EQ(ReadFileBytes(kSettingsFileName), kDefaultFile);
}

// --- menus ------------------------------------------------------------------

constexpr Point kScaleButton{62, 204};
constexpr const char* kScaleTitle = "Scale";
// Commas split the entries, and each begins with two digits before its text. MenuItemCentre counts
// positions in this list from 0, so Log is 1 and SPL is 7.
constexpr const char* kScaleOptions =
    "01Linear,02Log,03Octave,041/3 Octave,051/6 Octave,06Sample,07Spectrograph,08SPL";

// The centre of item `index` of a menu as the menu lays it out.
Point MenuItemCentre(const char* title, const char* options, int index) {
    // The position comes from a separate menu built here, so the test need not reach into the one
    // that is open. Title and options have to be those of the menu being clicked, or the centre
    // may miss the item.
    Menu menu;
    menu.Build(title, options);
    const Button& b = menu.m_Items.m_Buttons[index];
    return Point{(b.left + b.right) / 2, (b.top + b.bottom) / 2};
}

using ProgramMenus = Program;

TEST_F(ProgramMenus, WithoutCaptureTheButtonsStillOpenTheirMenus) {
    hl::SetCaptureDevices({});
    // Without audio the screen is black until the menu opens, so the first pixel that is not black
    // belongs to the menu. The step assigns and returns the flag in one expression and is repeated
    // until it is true.
    bool menuShown = false;
    std::vector<uint16_t> afterMenu;
    Script script;
    script.Frames(1)
        .Click(kScaleButton.x, kScaleButton.y)
        // The menu waits for a pick in its own loop, whose idle sleeps reach
        // this script: it has drawn itself on the black screen by then.
        .Until([&] { return menuShown = !harness::IsAllBlack(hl::LastFrame()); })
        .Do([] {
            const Point log = MenuItemCentre(kScaleTitle, kScaleOptions, 1);
            hl::PressLeft(log.x, log.y);
            hl::ReleaseLeft(log.x, log.y);
        })
        .Frames(5)
        .Do([&] { afterMenu = hl::LastFrame(); })
        .Close();
    EXPECT_EQ(script.Run(), 0);
    EXPECT_TRUE(menuShown);
    EXPECT_EQ(Settings.scale, kScaleLog);
    EXPECT_STREQ(ScaleLabel, "Scale: Log");
    // Closed again, the screen is black as before: no frame is drawn.
    EXPECT_TRUE(harness::IsAllBlack(afterMenu));
    // The one box is the failed start of capture; opening and closing the menu adds none.
    EXPECT_EQ(hl::MessageBoxes().size(), 1u);
}

TEST_F(ProgramMenus, NoFrameRunsWhileOpenAndSplIsChosenAndStored) {
    // No frame count equals -1, so the first call cannot be mistaken for a repeat.
    int lastCount = -1;
    int stillCalls = 0;
    int framesInMenu = 0;
    int framesLater = 0;
    uint32_t analysesInMenu = 0;
    uint32_t analysesLater = 0;
    Script script;
    script.FeedBlocks(6)
        .Click(kScaleButton.x, kScaleButton.y)
        // Running frames present on every pass; the open menu's idle sleeps
        // present nothing.
        .Until([&] {
            const int count = hl::FrameCount();
            // Counts the calls in a row without a new present: frame counts 12, 12, 12, 12 give 0,
            // 1, 2, 3 and end the wait, while a new frame sets it back to 0.
            stillCalls = count == lastCount ? stillCalls + 1 : 0;
            lastCount = count;
            return stillCalls >= 3;
        })
        .Do([&] {
            framesInMenu = hl::FrameCount();
            analysesInMenu = Analysis.analysisCount;
            // A waiting block gives a running frame loop something to analyse. If the counts stay
            // the same over the next ten passes, about 300 ms, that is due to the open menu and
            // not to a lack of audio.
            const std::vector<uint8_t> block = harness::SineBlock(500.0, 8000.0, 0);
            hl::FeedCapture(block.data(), block.size());
            hl::WaitCaptureIdle();
        })
        .Frames(10)
        .Do([&] {
            framesLater = hl::FrameCount();
            analysesLater = Analysis.analysisCount;
            const Point spl = MenuItemCentre(kScaleTitle, kScaleOptions, 7);
            hl::PressLeft(spl.x, spl.y);
            hl::ReleaseLeft(spl.x, spl.y);
        })
        .FeedBlocks(3)
        .Frames(2)
        .Close();
    EXPECT_EQ(script.Run(), 0);
    EXPECT_EQ(framesLater, framesInMenu);
    EXPECT_EQ(analysesLater, analysesInMenu);
    // Read after the run, when the blocks fed behind the menu's closing have been through the
    // frame loop.
    EXPECT_GT(Analysis.analysisCount, analysesLater);  // frames ran again afterwards
    EXPECT_EQ(Settings.splPanel, 1);
    EXPECT_STREQ(ScaleLabel, "Scale: SPL");
    EXPECT_STREQ(WeightLabel, "Weight: A");
    EXPECT_STREQ(AverageLabel, "Average: Off");
    EXPECT_STREQ(DecayLabel, "Decay: Fast");
    std::vector<uint8_t> expected = kDefaultFile;
    // Choosing SPL changes three fields: the weight at offset 12 becomes A, the scale at offset 16
    // becomes SPL, and the decay at offset 20 goes from 20 to 50. The other bytes must keep their
    // defaults.
    PutI32(expected, 12, kWeightA);
    PutI32(expected, 16, kScaleSpl);
    PutI32(expected, 20, 50);
    EXPECT_EQ(ReadFileBytes(kSettingsFileName), expected);
}

// --- restart --------------------------------------------------------------------

struct RestartResult {
    // The struct goes from child to parent as raw bytes, so it may hold only plain values; a
    // pointer would mean nothing in the other process.
    float calibration;
    int32_t pause;
    int32_t monitor;
    int32_t tone;
    int32_t amplitude;
};

// Each run takes place in a forked child of its own, so the second starts from program-wide
// objects that no earlier run has touched. What the first leaves to the second is the settings
// file in the shared directory. This process must not run WinMain itself, or both children would
// inherit the result.
TEST(ProgramRestart, ChosenSettingsSurviveAndTheOthersStartAfresh) {
    // The children start from this process's state, which must be fresh.
    if (!harness::ClaimProgramRun()) {
        GTEST_SKIP() << "the program runs once per process; run one test per process (ctest)";
    }
    TempWorkDir dir;
    ASSERT_TRUE(dir.ok());
    RestartResult first{};
    // First run: calibration 105, pause on, tone level stepped.
    const int firstStatus = harness::RunInChild(
        [](void* out) {
            // The child resets the backend itself, because this test does not use the fixture.
            hl::Reset();
            Script script;
            script.Frames(1);
            for (int i = 0; i < 5; ++i) {
                script.Key(platform::VK_PRIOR);
            }
            script.Click(kPauseButton.x, kPauseButton.y)
                .Click(kToneUpButton.x, kToneUpButton.y)
                .Frames(3)
                .Close();
            const int result = script.Run();
            // Points to a buffer in the child, which RunInChild writes to the pipe after this body
            // returns.
            auto* r = static_cast<RestartResult*>(out);
            *r = RestartResult{Settings.calibration, Settings.pause, Settings.monitor,
                               Settings.tone, ToneAmplitude};
            // Becomes the child's exit status, so the parent sees 0 only if WinMain returned 0.
            return result;
        },
        &first, sizeof first);
    // Fatal, because the second run has nothing to read if the first did not end properly.
    ASSERT_EQ(firstStatus, 0);
    EXPECT_EQ(first.calibration, 105.0f);
    EXPECT_EQ(first.pause, 1);
    EXPECT_EQ(first.amplitude, 69);

    RestartResult second{};
    const int secondStatus = harness::RunInChild(
        [](void* out) {
            hl::Reset();
            RestartResult atStart{};
            Script script;
            script
                .Do([&] {
                    // Taken in the first step, before any input. It is copied to the output only
                    // after Run, so the parent gets the state at the start and not the one at the
                    // end.
                    atStart = RestartResult{Settings.calibration, Settings.pause, Settings.monitor,
                                            Settings.tone, ToneAmplitude};
                })
                .Close();
            const int result = script.Run();
            *static_cast<RestartResult*>(out) = atStart;
            return result;
        },
        &second, sizeof second);
    ASSERT_EQ(secondStatus, 0);
    EXPECT_EQ(second.calibration, 105.0f);
    // The first run ended with pause at 1 and the level at 69. Finding 0 and 64 here shows that
    // neither is carried over, while the calibration of 105 is.
    EXPECT_EQ(second.pause, 0);
    EXPECT_EQ(second.monitor, kMonitorMono);
    EXPECT_EQ(second.tone, 0);
    EXPECT_EQ(second.amplitude, 64);
}

}  // namespace

// --- a capture device that vanishes while running ------------------------------

using ProgramLostCapture = Program;

TEST_F(ProgramLostCapture, ProgramStaysResponsiveAndClosesWithItsSettings) {
    int framesAtLoss = 0;
    std::vector<uint16_t> lastPicture;
    Script script;
    script.FeedBlocks(6)
        .Do([&] {
            // Six blocks, one more than the first picture needs, have been fed by now, so a drawn
            // picture is there to compare with after the loss.
            hl::RemoveCaptureDevice();
            framesAtLoss = hl::FrameCount();
        })
        .FeedBlocks(3)  // nothing arrives any more
        .Frames(5)
        .Do([&] { lastPicture = hl::LastFrame(); })
        .Click(kTraceButton.x, kTraceButton.y)
        .Key(platform::VK_PRIOR)
        .Frames(5)
        .Close();
    EXPECT_EQ(script.Run(), 0);
    // With no audio nothing is drawn: the last picture stays. Input still works.
    EXPECT_GE(framesAtLoss, 2);
    EXPECT_FALSE(harness::IsAllBlack(lastPicture));
    // The click and the key come after lastPicture was taken, so equal frames here show that they
    // were handled without a redraw.
    EXPECT_EQ(hl::LastFrame(), lastPicture);
    EXPECT_EQ(Settings.trace, 0);
    EXPECT_STREQ(TraceLabel, "Trace: OFF");
    // Closing saved what was chosen: trace off, calibration 101.
    FILE* f = std::fopen("RTA.DAT", "rb");
    ASSERT_NE(f, nullptr);
    // Larger than the 36 bytes expected, so a file that is too long is noticed too. The resize
    // then cuts the buffer to what fread delivered.
    std::vector<uint8_t> bytes(64);
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
    std::fclose(f);
    ASSERT_EQ(bytes.size(), 36u);
    EXPECT_EQ(GetF32(bytes, 0), 101.0f);
    // The trace flag is a 32-bit value at offset 32 with its low byte first, 1 by default, so this
    // one byte tells on from off.
    EXPECT_EQ(bytes[32], 0);
}
