// The whole program on the headless backend: a click on a main button opens
// its menu inside the frame loop, a pick changes the settings, and a quit or
// close while the menu waits still ends the program cleanly.
#include <gtest/gtest.h>
#include <unistd.h>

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
    const int result = RunProgram({Passes(5), Click(kScaleButtonX, kScaleButtonY), ScaleMenuShown(),
                                   Click(120, 99),  // "02Log"
                                   [] { return Settings.scale == kScaleLog; }, Passes(3),
                                   Do([] { hl::RequestClose(); })});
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
