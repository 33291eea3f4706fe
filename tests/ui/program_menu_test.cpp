// The whole program on the headless backend: a click on a main button opens
// its menu inside the frame loop, a pick changes the settings, and a quit or
// close while the menu waits still ends the program cleanly.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "app/window/app.h"
#include "app/settings.h"
#include "platform/headless.h"
#include "platform/headless_audio.h"
#include "tests/support/image.h"

namespace {

namespace hl = platform::headless;

// A fresh working directory, so that the settings file starts absent.
class ProgramMenus : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/kestrelan-ui-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        ASSERT_EQ(chdir(dir_.c_str()), 0);
        hl::Reset();
    }
    void TearDown() override {
        hl::SetSleepHook(nullptr);
        std::remove((dir_ + "/RTA.DAT").c_str());
        (void)chdir("/");
        rmdir(dir_.c_str());
    }

    using Step = std::function<bool()>;  // true when done; repeated until then

    // Runs WinMain with the steps played from the sleep hook, one call at a
    // time; each call also lets 30 ms pass so the frame loop draws frames.
    int RunProgram(std::vector<Step> steps) {
        size_t next = 0;
        int calls = 0;
        hl::SetSleepHook([&](uint32_t) {
            hl::AdvanceTime(30);
            if (++calls == 100000) {
                hl::RequestClose();  // a script that went wrong must not hang
            }
            if (next < steps.size() && steps[next]()) {
                ++next;
            }
        });
        const int result = WinMain(platform::GetModuleHandle(), nullptr, "", 0);
        hl::SetSleepHook(nullptr);
        finished_ = next == steps.size();
        return result;
    }

    static Step Passes(int n) {
        auto left = std::make_shared<int>(n);
        return [left] { return --*left <= 0; };
    }
    // One capture block of a 1 kHz sine, read by the next frame, so that the
    // frames draw the background and a spectrum behind the menu.
    static Step FeedBlock() {
        return [] {
            static int block = 0;
            std::vector<uint8_t> bytes(2048 * 4);
            for (int i = 0; i < 2048; ++i) {
                const double t = (block * 2048.0 + i) / 44100.0;
                const auto v = static_cast<uint16_t>(static_cast<int16_t>(
                    std::lround(12000.0 * std::sin(6.283185307179586 * 1000.0 * t))));
                for (int c = 0; c < 2; ++c) {
                    bytes[i * 4 + c * 2] = static_cast<uint8_t>(v & 0xFF);
                    bytes[i * 4 + c * 2 + 1] = static_cast<uint8_t>(v >> 8);
                }
            }
            ++block;
            hl::FeedCapture(bytes.data(), bytes.size());
            hl::WaitCaptureIdle();
            return true;
        };
    }
    static Step Click(int x, int y) {
        return [x, y] {
            hl::PressLeft(x, y);
            hl::ReleaseLeft(x, y);
            return true;
        };
    }
    // Done once the open Scale menu has been presented (its cyan frame).
    static Step ScaleMenuShown() {
        return [] {
            const std::vector<uint16_t> frame = hl::LastFrame();
            return frame.size() == 240u * 320u && frame[30 * 240 + 29] == PackColor(0, 255, 255);
        };
    }
    static Step Do(std::function<void()> action) {
        return [action] {
            action();
            return true;
        };
    }

    std::string dir_;
    bool finished_ = false;
};

// The Scale button spans x 10..114 and y 195..212.
constexpr int kScaleButtonX = 60;
constexpr int kScaleButtonY = 204;

TEST_F(ProgramMenus, ClickingScaleAndPickingLogChangesTheScale) {
    std::vector<uint16_t> shown;
    const int result = RunProgram(
        {FeedBlock(), FeedBlock(), FeedBlock(), FeedBlock(), FeedBlock(), FeedBlock(), Passes(2),
         Click(kScaleButtonX, kScaleButtonY), ScaleMenuShown(),
         Do([&shown] { shown = hl::LastFrame(); }), Click(120, 99),  // "02Log"
         [] { return Settings.scale == kScaleLog; }, Passes(3), Do([] { hl::RequestClose(); })});
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(finished_);
    EXPECT_EQ(Settings.scale, kScaleLog);
    EXPECT_STREQ(ScaleLabel, "Scale: Log");
    // Shutdown saved it: the scale is field 5 of the settings file.
    std::FILE* f = std::fopen("RTA.DAT", "rb");
    ASSERT_NE(f, nullptr);
    unsigned char bytes[36] = {};
    EXPECT_EQ(std::fread(bytes, 1, sizeof bytes, f), 36u);
    std::fclose(f);
    EXPECT_EQ(bytes[16], 1);
    EXPECT_EQ(bytes[17] | bytes[18] | bytes[19], 0);

    // The menu as the program showed it, for a person to look at.
    ASSERT_EQ(shown.size(), 240u * 320u);
    const std::string out = std::string(KESTRELAN_BINARY_DIR) + "/screenshots";
    mkdir(out.c_str(), 0755);
    EXPECT_TRUE(testimg::WritePng(out + "/program_scale_menu.png",
                                  testimg::ImageOf(shown.data(), 240, 320)));
}

TEST_F(ProgramMenus, PickingSplThroughTheProgramSetsItsFollowUps) {
    const int result =
        RunProgram({Passes(5), Click(kScaleButtonX, kScaleButtonY), ScaleMenuShown(),
                    Click(120, 267),  // "08SPL"
                    [] { return Settings.scale == kScaleSpl; }, Do([] { hl::RequestClose(); })});
    EXPECT_EQ(result, 0);
    EXPECT_EQ(Settings.splPanel, 1);
    EXPECT_EQ(Settings.weighting, kWeightA);
    EXPECT_EQ(Settings.decay, 50);
    EXPECT_STREQ(WeightLabel, "Weight: A");
}

// A burst of clicks queued faster than the program takes them: on the main
// buttons (each would open its menu), and on where the menu's items will be
// (before they are shown). One menu opens, nothing is picked blind, and one
// pick brings the main screen back: no menu was opened inside another.
TEST_F(ProgramMenus, AQueuedBurstOpensOneMenuAndPicksNothingUnseen) {
    auto menuShown = [] {
        const std::vector<uint16_t> frame = hl::LastFrame();
        // Every menu's panel edge crosses x 29 at y 160.
        return frame.size() == 240u * 320u && frame[160 * 240 + 29] == PackColor(0, 255, 255);
    };
    auto burst = [] {
        for (int i = 0; i < 300; ++i) {
            const int x = i % 3 == 2 ? 120 : (i % 3 == 0 ? kScaleButtonX : 175);
            const int y = i % 3 == 2 ? 165 : (i % 3 == 0 ? kScaleButtonY : 204);
            hl::AdvanceTime(600);  // no double clicks: each press is a press
            hl::PressLeft(x, y);
            hl::ReleaseLeft(x, y);
            hl::PostInput(platform::WM_KEYDOWN, platform::VK_PRIOR, 0);
        }
    };
    int framesAfterPick = 0;
    const int result =
        RunProgram({Passes(5), Do(burst), menuShown, Passes(50),
                    // Still open: the clicks on its items came before it was shown.
                    [&menuShown] { return menuShown(); }, Click(120, 165),  // "041/3 Octave"
                    [&menuShown] { return !menuShown(); },
                    Do([&framesAfterPick] { framesAfterPick = hl::FrameCount(); }), FeedBlock(),
                    FeedBlock(), FeedBlock(), Passes(5),
                    [&framesAfterPick] { return hl::FrameCount() >= framesAfterPick + 3; },
                    Do([] { hl::RequestClose(); })});
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(finished_) << "after the pick the frame loop did not run again";
    EXPECT_EQ(Settings.scale, kScaleThird);
}

struct EndCase {
    const char* name;
    std::function<void()> end;
    bool windowDestroyed;  // a close destroys the window; a bare quit leaves it
    int status;            // WinMain's result
};

void PrintTo(const EndCase& c, std::ostream* os) {
    *os << c.name;
}

class ProgramMenusEnd : public ProgramMenus, public ::testing::WithParamInterface<EndCase> {};

TEST_P(ProgramMenusEnd, EndingWhileTheMenuWaitsEndsTheProgram) {
    const int result = RunProgram(
        {Passes(5), Click(kScaleButtonX, kScaleButtonY), ScaleMenuShown(), Do(GetParam().end)});
    EXPECT_EQ(result, GetParam().status);
    EXPECT_TRUE(finished_);
    EXPECT_EQ(Settings.scale, kScaleLinear);  // nothing was picked
    EXPECT_EQ(hl::AppWindow() == nullptr, GetParam().windowDestroyed);
    EXPECT_EQ(access("RTA.DAT", F_OK), 0) << "Shutdown ran and saved the settings";
}

INSTANTIATE_TEST_SUITE_P(
    QuitOrClose, ProgramMenusEnd,
    ::testing::Values(EndCase{"QuitMessage", [] { platform::PostQuitMessage(0); }, false, 0},
                      EndCase{"CloseRequest", [] { hl::RequestClose(); }, true, 0},
                      EndCase{"WindowDestroyedByAnotherProgram", [] { hl::LoseWindow(); }, true,
                              1}),
    [](const ::testing::TestParamInfo<EndCase>& info) { return std::string(info.param.name); });

}  // namespace
