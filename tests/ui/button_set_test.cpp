// ButtonSet: slots, hit testing, click-to-command, drawing and the modal pick.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/window/app.h"
#include "tests/ui/ui_fixture.h"
#include "ui/ui.h"

namespace {

using uitest::Dispatched;
using uitest::Step;
using uitest::UiFixture;

TEST(ButtonSetSlots, HoldsTwentyFourButtonsAndRefusesMore) {
    ButtonSet set;
    for (int i = 0; i < ButtonSet::kMaxButtons; ++i) {
        ASSERT_TRUE(
            set.AddButton(static_cast<uint16_t>(100 + i), "x", i, 0, 1, 1, kStyleLabelOnly));
    }
    EXPECT_FALSE(set.AddButton(999, "y", 0, 0, 10, 10, kStyleLabelOnly));
    EXPECT_EQ(set.m_Count, 24);
    EXPECT_EQ(set.FindButton(999), 0);
    set.RemoveAllButtons();
    EXPECT_EQ(set.m_Count, 0);
    EXPECT_EQ(set.FindButton(100), 0);
    EXPECT_TRUE(set.AddButton(5, "z", 0, 0, 10, 10, kStyleCapsule));
}

TEST(ButtonSetSlots, AddButtonStoresTheRectangleAndStartsBlack) {
    ButtonSet set;
    const char* text = "Scale";
    ASSERT_TRUE(set.AddButton(1, text, 10, 195, 105, 18, kStyleLabelOnly));
    const Button& b = set.m_Buttons[0];
    EXPECT_EQ(b.left, 10);
    EXPECT_EQ(b.top, 195);
    EXPECT_EQ(b.right, 115);
    EXPECT_EQ(b.bottom, 213);
    EXPECT_EQ(b.style, kStyleLabelOnly);
    EXPECT_EQ(b.textColor, 0);
    EXPECT_EQ(b.text, text);  // referred to, not copied
}

TEST(ButtonSetSlots, IdsNeedNotBeUniqueTheFirstOneCounts) {
    ButtonSet set;
    set.AddButton(7, "a", 0, 0, 10, 10, kStyleLabelOnly);
    set.AddButton(3, "b", 20, 0, 10, 10, kStyleLabelOnly);
    set.AddButton(7, "c", 40, 0, 10, 10, kStyleLabelOnly);
    EXPECT_EQ(set.FindButton(7), 1);
    EXPECT_EQ(set.FindButton(3), 2);
    set.SetButtonTextColor(7, 0x1234);
    EXPECT_EQ(set.m_Buttons[0].textColor, 0x1234);
    EXPECT_EQ(set.m_Buttons[2].textColor, 0);
    set.SetButtonTextColor(42, 0x7FFF);  // no such id: nothing changes
    for (int i = 0; i < 3; ++i) {
        EXPECT_NE(set.m_Buttons[i].textColor, 0x7FFF);
    }
}

struct HitCase {
    int x, y;
    int expected;
};

TEST(ButtonSetHitTest, EdgesAndOverlaps) {
    ButtonSet set;
    set.AddButton(1, "a", 10, 195, 105, 18, kStyleLabelOnly);  // x 10..114, y 195..212
    set.AddButton(2, "b", 100, 200, 50, 50, kStyleLabelOnly);  // overlaps the first
    const HitCase cases[] = {
        {10, 195, 1},   // left and top edges are inside
        {114, 212, 1},  // last pixel inside
        {115, 205, 2},  // right edge of the first falls in the second
        {9, 200, 0},   {50, 194, 0},  {50, 213, 0},
        {105, 205, 1},  // the overlap: the first slot wins
        {149, 249, 2}, {150, 249, 0}, {149, 250, 0},
    };
    for (const HitCase& c : cases) {
        EXPECT_EQ(set.HitTest(c.x, c.y), c.expected) << c.x << "," << c.y;
    }
}

class ButtonSetClick : public UiFixture {};

TEST_F(ButtonSetClick, APressOnAButtonPostsItsCommand) {
    ButtonSet set;
    set.AddButton(1, "a", 10, 195, 105, 18, kStyleLabelOnly);
    set.AddButton(12, ">", 210, 295, 20, 18, kStyleLabelOnly);
    EXPECT_TRUE(
        set.ClickButton(window_, platform::WM_LBUTTONDOWN, 0, platform::MakePointParam(210, 295)));
    platform::Message m;
    ASSERT_TRUE(platform::PeekMessage(&m, true));
    EXPECT_EQ(m.id, platform::WM_COMMAND);
    EXPECT_EQ(m.wparam, 12u);
    EXPECT_EQ(m.lparam, 0);
    EXPECT_EQ(m.window, window_);
    EXPECT_FALSE(platform::PeekMessage(&m, true));
}

TEST_F(ButtonSetClick, MissesAndOtherMessagesPostNothing) {
    ButtonSet set;
    set.AddButton(1, "a", 10, 195, 105, 18, kStyleLabelOnly);
    EXPECT_FALSE(
        set.ClickButton(window_, platform::WM_LBUTTONDOWN, 0, platform::MakePointParam(115, 213)));
    EXPECT_FALSE(
        set.ClickButton(window_, platform::WM_LBUTTONUP, 0, platform::MakePointParam(20, 200)));
    EXPECT_FALSE(
        set.ClickButton(window_, platform::WM_LBUTTONDBLCLK, 0, platform::MakePointParam(20, 200)));
    platform::Message m;
    EXPECT_FALSE(platform::PeekMessage(&m, true));
}

class ButtonDraw : public UiFixture {
protected:
    void SetUp() override {
        UiFixture::SetUp();
        ASSERT_TRUE(target_.Create(uitest::kWidth, uitest::kHeight));
        ASSERT_TRUE(expected_.Create(uitest::kWidth, uitest::kHeight));
    }
    bool Same() const {
        return std::memcmp(target_.m_Bits, expected_.m_Bits,
                           sizeof(uint16_t) * uitest::kWidth * uitest::kHeight) == 0;
    }
    CDib target_;
    CDib expected_;
};

TEST_F(ButtonDraw, LabelOnlyDrawsJustTheCentredText) {
    ButtonSet set;
    set.AddButton(1, "AB", 10, 195, 105, 18, kStyleLabelOnly);
    set.SetButtonTextColor(1, PackColor(255, 255, 255));
    set.DrawButtons(target_);
    // "AB" is 17 pixels wide: x = 10 + (105 - 17) / 2, y = 195 + (18 - 14) / 2.
    ASSERT_EQ(ButtonFont.StringWidth("AB"), 17);
    ButtonFont.DrawString(expected_, 54, 197, "AB", PackColor(255, 255, 255), 8);
    EXPECT_TRUE(Same());
    EXPECT_EQ(target_.m_PenColor, PackColor(255, 255, 255));
}

TEST_F(ButtonDraw, CapsuleDrawsThePillUnderTheText) {
    ButtonSet set;
    set.AddButton(2, "Log", 40, 89, 160, 21, kStyleCapsule);
    set.SetButtonTextColor(2, PackColor(255, 255, 255));
    set.DrawButton(set.m_Buttons[0], target_);
    // Radius 10 centred at (50, 99), straight length 160 - 21.
    DrawPill(expected_, 50, 99, 10, 139);
    const int w = ButtonFont.StringWidth("Log");
    ButtonFont.DrawString(expected_, 40 + (160 - w) / 2, 89 + (21 - 14) / 2, "Log",
                          PackColor(255, 255, 255), 8);
    EXPECT_TRUE(Same());
    // The pill stays inside the button's rectangle.
    for (int y = 0; y < uitest::kHeight; ++y) {
        for (int x = 0; x < uitest::kWidth; ++x) {
            if (x < 40 || x >= 200 || y < 89 || y >= 110) {
                ASSERT_EQ(target_.m_Bits[y * uitest::kWidth + x], 0) << x << "," << y;
            }
        }
    }
}

TEST_F(ButtonDraw, ARewrittenLabelShowsAtTheNextDraw) {
    char label[32] = "Trace: ON";
    ButtonSet set;
    set.AddButton(7, label, 10, 270, 105, 18, kStyleLabelOnly);
    set.SetButtonTextColor(7, PackColor(255, 255, 255));
    set.DrawButtons(target_);
    std::strcpy(label, "Trace: OFF");
    set.DrawButtons(expected_);
    EXPECT_FALSE(Same());
    target_.Clear(0);
    set.DrawButtons(target_);
    EXPECT_TRUE(Same());
}

TEST_F(ButtonDraw, ALabelWiderThanTheScreenStaysOnItsRow) {
    const std::string wide(80, 'W');
    ASSERT_GT(ButtonFont.StringWidth(wide.c_str()), uitest::kWidth);
    ButtonSet set;
    set.AddButton(1, wide.c_str(), 10, 195, 105, 18, kStyleLabelOnly);
    set.SetButtonTextColor(1, PackColor(255, 255, 255));
    set.DrawButtons(target_);
    int drawn = 0;
    for (int y = 0; y < uitest::kHeight; ++y) {
        for (int x = 0; x < uitest::kWidth; ++x) {
            if (target_.m_Bits[y * uitest::kWidth + x] != 0) {
                ++drawn;
                ASSERT_GE(y, 197);
                ASSERT_LT(y, 197 + 14);
            }
        }
    }
    EXPECT_GT(drawn, 0);
    ButtonSet nothing;
    nothing.AddButton(1, nullptr, 0, 0, 10, 10, kStyleLabelOnly);  // no text: nothing drawn
    expected_.Clear(0);
    nothing.DrawButtons(expected_);
    for (int i = 0; i < uitest::kWidth * uitest::kHeight; ++i) {
        ASSERT_EQ(expected_.m_Bits[i], 0);
    }
}

class PickButton : public UiFixture {
protected:
    void SetUp() override {
        UiFixture::SetUp();
        set_.AddButton(21, "A", 40, 61, 160, 21, kStyleCapsule);
        set_.AddButton(22, "B", 40, 89, 160, 21, kStyleCapsule);
    }
    static Step Press(int x, int y) {
        return [x, y] { platform::headless::PressLeft(x, y); };
    }
    static Step Release(int x, int y) {
        return [x, y] { platform::headless::ReleaseLeft(x, y); };
    }
    static Step Post(uint32_t id, uintptr_t wparam, intptr_t lparam) {
        return [id, wparam, lparam] { platform::headless::PostInput(id, wparam, lparam); };
    }
    ButtonSet set_;
};

TEST_F(PickButton, APressAndAReleaseOnTheSameButtonPickIt) {
    Script(Click(120, 99));
    EXPECT_EQ(set_.PickButton(), 22);
}

TEST_F(PickButton, ReleasingOnAnotherButtonPicksNothing) {
    Script({Press(120, 70), Release(120, 99), Press(120, 99), Release(120, 70), Press(120, 70),
            Release(120, 70)});
    EXPECT_EQ(set_.PickButton(), 21);
    EXPECT_EQ(next_, 6u);  // only the last pair picked
}

TEST_F(PickButton, PressAndReleaseOutsideEveryButtonPickNothing) {
    Script({Press(10, 10), Release(10, 10), Press(120, 84), Release(120, 84)});
    // Nothing picked: the script runs out and the quit message ends the wait.
    EXPECT_EQ(set_.PickButton(), 0);
    EXPECT_EQ(next_, 4u);
}

TEST_F(PickButton, KeysAndMouseMovesAreSwallowed) {
    std::vector<Step> steps = {Post(platform::WM_KEYDOWN, 'S', 0), Post(platform::WM_KEYUP, 'S', 0),
                               Post(platform::WM_MOUSEMOVE, 0, platform::MakePointParam(120, 70))};
    for (const Step& s : Click(120, 70)) {
        steps.push_back(s);
    }
    Script(steps);
    EXPECT_EQ(set_.PickButton(), 21);
    for (const platform::Message& m : Dispatched) {
        EXPECT_NE(m.id, platform::WM_KEYDOWN);
        EXPECT_NE(m.id, platform::WM_KEYUP);
        EXPECT_NE(m.id, platform::WM_CHAR);
        EXPECT_NE(m.id, platform::WM_MOUSEMOVE);
    }
    // Nothing was queued for later either (no key, no translated character).
    platform::Message m;
    EXPECT_FALSE(platform::PeekMessage(&m, true)) << "left in the queue: " << m.id;
}

// A command queued while the loop waits (a main button clicked just before
// the menu opened) is dropped, so no menu can open inside another; painting
// still reaches the window.
TEST_F(PickButton, CommandsAreDroppedAndOtherMessagesStillReachTheWindow) {
    std::vector<Step> steps = {Post(platform::WM_COMMAND, 77, 0), Post(platform::WM_PAINT, 0, 0)};
    for (const Step& s : Click(120, 99)) {
        steps.push_back(s);
    }
    Script(steps);
    EXPECT_EQ(set_.PickButton(), 22);
    bool command = false;
    bool paint = false;
    for (const platform::Message& m : Dispatched) {
        command |= m.id == platform::WM_COMMAND && m.wparam == 77u;
        paint |= m.id == platform::WM_PAINT;
    }
    EXPECT_FALSE(command);
    EXPECT_TRUE(paint);
}

TEST_F(PickButton, TheQuitMessageEndsTheWaitAndIsPostedAgain) {
    Script({Press(120, 70), [] { platform::PostQuitMessage(0); }, Release(120, 70)});
    EXPECT_EQ(set_.PickButton(), 0);
    platform::Message m;
    EXPECT_FALSE(platform::GetMessage(&m)) << "the outer loop must see the quit message";
    EXPECT_EQ(m.id, platform::WM_QUIT);
}

}  // namespace
