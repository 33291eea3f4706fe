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

#include "app/app.h"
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
            if (next < steps.size()) {
                if (steps[next]()) {
                    ++next;
                }
            } else if (++calls == 100000) {
                hl::RequestClose();  // a script that went wrong must not hang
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

struct EndCase {
    const char* name;
    std::function<void()> end;
    bool windowDestroyed;  // a close destroys the window; a bare quit leaves it
};

void PrintTo(const EndCase& c, std::ostream* os) {
    *os << c.name;
}

class ProgramMenusEnd : public ProgramMenus, public ::testing::WithParamInterface<EndCase> {};

TEST_P(ProgramMenusEnd, EndingWhileTheMenuWaitsEndsTheProgram) {
    const int result = RunProgram(
        {Passes(5), Click(kScaleButtonX, kScaleButtonY), ScaleMenuShown(), Do(GetParam().end)});
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(finished_);
    EXPECT_EQ(Settings.scale, kScaleLinear);  // nothing was picked
    EXPECT_EQ(hl::AppWindow() == nullptr, GetParam().windowDestroyed);
    EXPECT_EQ(access("RTA.DAT", F_OK), 0) << "Shutdown ran and saved the settings";
}

INSTANTIATE_TEST_SUITE_P(
    QuitOrClose, ProgramMenusEnd,
    ::testing::Values(EndCase{"QuitMessage", [] { platform::PostQuitMessage(0); }, false},
                      EndCase{"CloseRequest", [] { hl::RequestClose(); }, true}),
    [](const ::testing::TestParamInfo<EndCase>& info) { return std::string(info.param.name); });

}  // namespace
