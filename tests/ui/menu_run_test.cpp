// Menu::Run on the headless backend: the animations counted in presented
// frames and clock time, the restored screen, and picks made with posted
// mouse input while the menu waits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/ui/ui_fixture.h"
#include "ui/ui.h"

namespace {

using uitest::Step;
using uitest::UiFixture;

struct Presented {
    uint32_t time;
    std::vector<uint16_t> pixels;
};

class MenuRun : public UiFixture {
protected:
    void SetUp() override {
        UiFixture::SetUp();
        PaintBackground();
        platform::headless::SetPresentHook([this](const uint16_t* bits, int width, int height) {
            frames_.push_back(
                {platform::headless::Now(), std::vector<uint16_t>(bits, bits + width * height)});
        });
        // The number of frames presented when the menu first waits for input.
        Script({});
    }
    // Wraps the script so that the first wait records how far the opening got.
    void ScriptPick(std::vector<Step> steps) {
        std::vector<Step> all;
        all.push_back([this] { framesAtWait_ = static_cast<int>(frames_.size()); });
        for (Step& s : steps) {
            all.push_back(std::move(s));
        }
        Script(std::move(all));
    }
    // The centre of item i (0-based) of a titled menu.
    static std::vector<Step> ClickItem(const Menu& layout, int i) {
        return Click(120, layout.m_FirstTop + i * layout.m_ItemPitch + layout.m_ItemHeight / 2);
    }

    std::vector<Presented> frames_;
    int framesAtWait_ = -1;
};

TEST_F(MenuRun, ScaleOpensInTwentyTwoStepsAndClosesInTwentyThree) {
    Menu layout;
    layout.Build(kScaleTitle, kScaleOptions);
    ScriptPick(ClickItem(layout, 1));
    const std::vector<uint16_t> before = ScreenPixels();
    const int presentsBefore = platform::headless::FrameCount();

    Menu menu;
    EXPECT_EQ(menu.Run(screen_, kScaleTitle, kScaleOptions, kMenuAll), 2);
    const uint32_t returned = platform::headless::Now();

    // 22 opening steps, then the shown menu: 23 frames before the wait.
    EXPECT_EQ(framesAtWait_, 23);
    ASSERT_EQ(frames_.size(), 22u + 1u + 23u);
    EXPECT_EQ(platform::headless::FrameCount() - presentsBefore, 46);
    // Every animation step holds at least 10 ms of the clock.
    for (int i = 0; i < 22; ++i) {
        EXPECT_GE(frames_[i + 1].time - frames_[i].time, 10u) << "opening step " << i;
    }
    for (int i = 23; i < 45; ++i) {
        EXPECT_GE(frames_[i + 1].time - frames_[i].time, 10u) << "closing step " << i - 23;
    }
    EXPECT_GE(returned - frames_.back().time, 10u);

    // The screen is as it was, but that picture was not presented: the last
    // frame shown is the dimmed one.
    EXPECT_EQ(ScreenPixels(), before);
    EXPECT_NE(frames_.back().pixels, before);
}

TEST_F(MenuRun, TheBarGrowsFromTheCentreThenOpensToThePanel) {
    Menu layout;
    layout.Build(kScaleTitle, kScaleOptions);
    ScriptPick(ClickItem(layout, 0));
    Menu menu;
    ASSERT_EQ(menu.Run(screen_, kScaleTitle, kScaleOptions, kMenuAll), 1);
    ASSERT_EQ(frames_.size(), 46u);
    auto at = [](const Presented& f, int x, int y) { return f.pixels[y * uitest::kWidth + x]; };
    // Frame 0 (d = 1): a 2 x 2 box at the centre (120, 159); the last
    // closing frame (d = 0) has no box. They differ only there.
    const Presented& first = frames_[0];
    const Presented& last = frames_.back();
    int changed = 0;
    for (int y = 0; y < uitest::kHeight; ++y) {
        for (int x = 0; x < uitest::kWidth; ++x) {
            if (at(first, x, y) != at(last, x, y)) {
                ++changed;
                EXPECT_TRUE(x >= 119 && x < 121 && y >= 158 && y < 160) << x << "," << y;
            }
        }
    }
    EXPECT_GT(changed, 0);
    // The last opening frame (d = 121) spans the panel's width, rows 38..279.
    const Presented& open = frames_[21];
    EXPECT_NE(at(open, 30, 38), at(last, 30, 38));
    EXPECT_EQ(at(open, 30, 37), at(last, 30, 37));
    EXPECT_NE(at(open, 209, 279), at(last, 209, 279));
    EXPECT_EQ(at(open, 210, 279), at(last, 210, 279));
    EXPECT_EQ(at(open, 209, 280), at(last, 209, 280));
}

TEST_F(MenuRun, TheShownMenuHasItsTwoFramesOverTheDimmedScreen) {
    Menu layout;
    layout.Build(kScaleTitle, kScaleOptions);
    ScriptPick(ClickItem(layout, 0));
    const std::vector<uint16_t> before = ScreenPixels();
    Menu menu;
    ASSERT_EQ(menu.Run(screen_, kScaleTitle, kScaleOptions, kMenuAll), 1);
    ASSERT_EQ(framesAtWait_, 23);
    const std::vector<uint16_t>& shown = frames_[22].pixels;
    const std::vector<uint16_t>& dimmed = frames_.back().pixels;
    auto at = [](const std::vector<uint16_t>& p, int x, int y) {
        return p[y * uitest::kWidth + x];
    };
    // Cyan just outside the panel (29, 30)..(210, 288), blue one further out.
    EXPECT_EQ(at(shown, 29, 30), PackColor(0, 255, 255));
    EXPECT_EQ(at(shown, 210, 288), PackColor(0, 255, 255));
    EXPECT_EQ(at(shown, 28, 29), PackColor(0, 0, 255));
    EXPECT_EQ(at(shown, 211, 289), PackColor(0, 0, 255));
    // Outside the frames the picture is only dimmed, and darker than before.
    for (int y = 0; y < uitest::kHeight; ++y) {
        for (int x = 0; x < uitest::kWidth; ++x) {
            if (x < 28 || x > 211 || y < 29 || y > 289) {
                ASSERT_EQ(at(shown, x, y), at(dimmed, x, y)) << x << "," << y;
            }
        }
    }
    EXPECT_NE(at(dimmed, 5, 5), at(before, 5, 5));
    // Inside the panel, between the items, white at alpha 128 over the dimmed picture.
    EXPECT_EQ(at(shown, 35, 150), BlendColor(at(dimmed, 35, 150), PackColor(255, 255, 255), 128));
}

TEST_F(MenuRun, TheCodeIsReturnedNotThePosition) {
    Menu layout;
    layout.Build(kToneTitle, kToneOptions);
    ScriptPick(ClickItem(layout, 2));  // "11Pink Noise", the third item
    Menu menu;
    EXPECT_EQ(menu.Run(screen_, kToneTitle, kToneOptions, kMenuAll), 11);
}

TEST_F(MenuRun, PressOnOneItemAndReleaseOnAnotherPicksNothing) {
    Menu layout;
    layout.Build(kDecayTitle, kDecayOptions);
    const int y0 = layout.m_FirstTop + 5;
    const int y1 = layout.m_FirstTop + layout.m_ItemPitch + 5;
    std::vector<Step> steps = {[=] { platform::headless::PressLeft(120, y0); },
                               [=] { platform::headless::ReleaseLeft(120, y1); },
                               [] { platform::headless::PressLeft(5, 5); },
                               [] { platform::headless::ReleaseLeft(5, 5); }};
    for (const Step& s : Click(120, y1)) {
        steps.push_back(s);
    }
    ScriptPick(steps);
    Menu menu;
    EXPECT_EQ(menu.Run(screen_, kDecayTitle, kDecayOptions, kMenuAll), 2);
    EXPECT_EQ(next_, 7u);  // the menu stayed open until the last pair
}

TEST_F(MenuRun, KeysWhileOpenAreDiscarded) {
    Menu layout;
    layout.Build(kDecayTitle, kDecayOptions);
    std::vector<Step> steps = {
        [] { platform::headless::PostInput(platform::WM_KEYDOWN, platform::VK_PRIOR, 0); },
        [] { platform::headless::PostInput(platform::WM_KEYUP, platform::VK_PRIOR, 0); },
        [] { platform::headless::PostInput(platform::WM_KEYDOWN, 'S', 0); }};
    for (const Step& s : ClickItem(layout, 3)) {
        steps.push_back(s);
    }
    ScriptPick(steps);
    Menu menu;
    EXPECT_EQ(menu.Run(screen_, kDecayTitle, kDecayOptions, kMenuAll), 4);
    for (const platform::Message& m : uitest::Dispatched) {
        EXPECT_NE(m.id, platform::WM_KEYDOWN);
        EXPECT_NE(m.id, platform::WM_CHAR);
    }
    platform::Message m;
    EXPECT_FALSE(platform::PeekMessage(&m, true)) << "left for later: " << m.id;
}

TEST_F(MenuRun, QuitWhileOpenClosesRestoresAndPostsQuitAgain) {
    ScriptPick({[] { platform::PostQuitMessage(0); }});
    const std::vector<uint16_t> before = ScreenPixels();
    Menu menu;
    EXPECT_EQ(menu.Run(screen_, kScaleTitle, kScaleOptions, kMenuAll), 0);
    EXPECT_EQ(frames_.size(), 46u);  // the closing animation still ran
    EXPECT_EQ(ScreenPixels(), before);
    platform::Message m;
    EXPECT_FALSE(platform::GetMessage(&m));
    EXPECT_EQ(m.id, platform::WM_QUIT);
}

TEST_F(MenuRun, EachFlagRunsItsOwnPart) {
    struct FlagCase {
        int flags;
        size_t frames;
        int code;
    };
    // Show only: one frame and the pick; no flag: nothing shown, nothing picked.
    const FlagCase cases[] = {
        {kMenuShow, 1, 3}, {kMenuOpen, 22, 0}, {kMenuClose, 23, 0}, {0, 0, 0}};
    const std::vector<uint16_t> before = ScreenPixels();
    for (const FlagCase& c : cases) {
        frames_.clear();
        Menu layout;
        layout.Build(kScaleTitle, kScaleOptions);
        ScriptPick(ClickItem(layout, 2));
        Menu menu;
        EXPECT_EQ(menu.Run(screen_, kScaleTitle, kScaleOptions, c.flags), c.code) << c.flags;
        EXPECT_EQ(frames_.size(), c.frames) << c.flags;
        EXPECT_EQ(ScreenPixels(), before) << c.flags;
    }
}

TEST_F(MenuRun, NoItemsReturnsAtOnceAndLeavesTheScreen) {
    const std::vector<uint16_t> before = ScreenPixels();
    Menu menu;
    EXPECT_EQ(menu.Run(screen_, "Empty", ",,", kMenuAll), 0);
    EXPECT_TRUE(frames_.empty());
    EXPECT_EQ(ScreenPixels(), before);
    EXPECT_EQ(next_, 0u);  // never waited
}

TEST_F(MenuRun, OverLongInputStaysOnTheScreen) {
    // 30 items, the first with a text wider than the screen, under a title
    // wider still: the menu keeps the 11 that fit and draws only inside the
    // surface.
    std::string options = "10" + std::string(40, 'W');
    for (int i = 1; i < 30; ++i) {
        options += "," + std::to_string(10 + i) + "x";
    }
    const std::string title(200, 'M');
    Menu layout;
    ASSERT_EQ(layout.Build(title.c_str(), options.c_str()), 11);
    ScriptPick(ClickItem(layout, 10));
    const std::vector<uint16_t> before = ScreenPixels();
    Menu menu;
    EXPECT_EQ(menu.Run(screen_, title.c_str(), options.c_str(), kMenuAll), 20);
    EXPECT_EQ(ScreenPixels(), before);
    EXPECT_EQ(framesAtWait_, 9 + 16 + 1);  // a 309-pixel-high panel opens in 16 rows of steps
}

TEST_F(MenuRun, ASmallerSurfaceIsDrawnOnlyWhereItIs) {
    // The layout is the 240 x 320 screen's; on a 100 x 60 surface every
    // blend, frame, pill and glyph is cut at its edges.
    CScreen small;
    ASSERT_TRUE(small.Create(100, 60));
    small.Clear(PackColor(0, 128, 0));
    Menu layout;
    layout.Build(kScaleTitle, kScaleOptions);
    ScriptPick(ClickItem(layout, 0));
    Menu menu;
    EXPECT_EQ(menu.Run(small, kScaleTitle, kScaleOptions, kMenuAll), 1);
    EXPECT_TRUE(frames_.empty());  // no window: nothing presented
    for (int i = 0; i < 100 * 60; ++i) {
        ASSERT_EQ(small.m_Bits[i], PackColor(0, 128, 0));
    }
}

TEST_F(MenuRun, AScreenWithoutPixelsIsNotTouched) {
    CScreen blank;  // never opened: nothing to draw on, nothing presented
    Menu layout;
    layout.Build(kDecayTitle, kDecayOptions);
    ScriptPick(ClickItem(layout, 1));
    Menu menu;
    EXPECT_EQ(menu.Run(blank, kDecayTitle, kDecayOptions, kMenuAll), 2);
    EXPECT_TRUE(frames_.empty());
    EXPECT_EQ(blank.m_Bits, nullptr);
}

}  // namespace
