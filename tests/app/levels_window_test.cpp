// The window's level log hears everything the capture records: a menu held
// open while blocks keep coming leaves none of them out, so the log's total
// is the run's length (counted in the blocks fed), within one block; a
// loss the capture could not avoid is marked.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/meter/levels_log.h"
#include "tests/app/program_fixture.h"
#include "ui/ui.h"

namespace {

namespace hl = platform::headless;
using harness::Script;

constexpr int kBlockFrames = 2048;
// The Scale button's centre.
constexpr int kScaleX = 62;
constexpr int kScaleY = 204;

// The fields of one CSV line.
std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> fields(1);
    for (const char c : line) {
        if (c == ',') {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    return fields;
}

// The "seconds" field of the log's total row (found by the header's name
// for it); -1 without one.
double TotalSeconds(const std::string& text) {
    const size_t at = text.rfind("\ntotal,");
    if (at == std::string::npos) {
        return -1.0;
    }
    const std::vector<std::string> header = Fields(text.substr(0, text.find('\n')));
    const size_t end = text.find('\n', at + 1);
    const std::vector<std::string> total = Fields(text.substr(at + 1, end - at - 1));
    for (size_t i = 0; i < header.size() && i < total.size(); ++i) {
        if (header[i] == "seconds") {
            return std::atof(total[i].c_str());
        }
    }
    return -1.0;
}

using WindowLevels = ProgramFixture;

TEST_F(WindowLevels, AMenuHeldOpenLeavesNothingOutOfTheLog) {
    char error[512];
    ASSERT_TRUE(StartWindowLevels("levels.csv", 0.5, error, sizeof error)) << error;
    int lastCount = -1;
    int stillCalls = 0;
    int framesInMenu = 0;
    int framesAfterFeeding = 0;
    Script script;
    script.FeedBlocks(4)
        .Click(kScaleX, kScaleY)
        // The open menu's own loop runs the script from here (its idle
        // sleeps), and no frame runs.
        .Until([&] {
            const int count = hl::FrameCount();
            stillCalls = count == lastCount ? stillCalls + 1 : 0;
            lastCount = count;
            return stillCalls >= 3;
        })
        .Do([&] { framesInMenu = hl::FrameCount(); })
        .FeedBlocks(40)  // almost two seconds of audio, the menu open
        .Do([&] {
            framesAfterFeeding = hl::FrameCount();
            Menu menu;
            menu.Build("Scale",
                       "01Linear,02Log,03Octave,041/3 Octave,051/6 Octave,06Sample,"
                       "07Spectrograph,08SPL");
            const Button& linear = menu.m_Items.m_Buttons[0];
            const int x = (linear.left + linear.right) / 2;
            const int y = (linear.top + linear.bottom) / 2;
            hl::PressLeft(x, y);
            hl::ReleaseLeft(x, y);
        })
        .FeedBlocks(4)
        .Frames(3)
        .Close();
    EXPECT_EQ(script.Run(), 0);
    EXPECT_EQ(framesAfterFeeding, framesInMenu);  // the menu was open all along
    EXPECT_TRUE(FinishWindowLevels());
    const std::vector<uint8_t> bytes = ReadFileBytes("levels.csv");
    const std::string text(bytes.begin(), bytes.end());
    const double expected = script.BlocksFed() * kBlockFrames / 44100.0;
    EXPECT_NEAR(TotalSeconds(text), expected, kBlockFrames / 44100.0) << text;
}

// A hole the sound server reports in its stream (capture it lost, handed on
// as silence) is marked in the log where it came, never left silent.
TEST_F(WindowLevels, ALossOfTheCaptureIsMarked) {
    char error[512];
    ASSERT_TRUE(StartWindowLevels("levels.csv", 0.5, error, sizeof error)) << error;
    Script script;
    script.FeedBlocks(4)
        .Do([] {
            hl::FeedCaptureHole(kBlockFrames * 4);
            hl::WaitCaptureIdle();
        })
        .FeedBlocks(2)
        .Frames(2)
        .Close();
    EXPECT_EQ(script.Run(), 0);
    EXPECT_TRUE(FinishWindowLevels());
    const std::vector<uint8_t> bytes = ReadFileBytes("levels.csv");
    const std::string text(bytes.begin(), bytes.end());
    // A row of the table's own width: "gap", no utc, where it came (after
    // the four blocks before it) and how much was lost (one block's bytes,
    // of 4-byte frames), every other field empty, so that a data tool reads
    // the log as one table of numbers.
    const size_t at = text.find("\ngap,");
    ASSERT_NE(at, std::string::npos) << text;
    const std::vector<std::string> header = Fields(text.substr(0, text.find('\n')));
    const std::vector<std::string> gap =
        Fields(text.substr(at + 1, text.find('\n', at + 1) - at - 1));
    ASSERT_EQ(gap.size(), header.size()) << text;
    ASSERT_EQ(header[1], "utc");
    EXPECT_EQ(gap[1], "");
    ASSERT_EQ(header[2], "time_s");
    EXPECT_NEAR(std::atof(gap[2].c_str()), 4.0 * kBlockFrames / 44100.0, 1e-9);
    ASSERT_EQ(header[3], "seconds");
    EXPECT_NEAR(std::atof(gap[3].c_str()), kBlockFrames / 44100.0, 1e-9);
    for (size_t i = 4; i < gap.size(); ++i) {
        EXPECT_EQ(gap[i], "") << header[i];
    }
    EXPECT_EQ(text.find('#'), std::string::npos) << text;
}

}  // namespace
