// Menu::Build: the option-string format and the two layouts.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>

#include "platform/headless.h"
#include "ui/ui.h"

namespace {

// One menu to build and the geometry expected of it, in pixels. The numbers of a row depend on
// each other: the frame ends 10 below the last item and starts 10 above the title band, or 10
// above the first item when there is no title. For Scale the last item ends at 61 + 7 * 28 + 21 =
// 278, so the frame ends at 288, and it starts at 61 - 20 - 10 = 31.
struct LayoutCase {
    const char* name;
    const char* title;
    const char* options;
    int count;
    int height;
    int pitch;
    int firstTop;
    int frameTop;
    int frameBottom;
};

// The worked layouts of the option menus, plus an untitled one.
const LayoutCase kLayouts[] = {
    {"Scale", kScaleTitle, kScaleOptions, 8, 21, 28, 61, 31, 288},
    {"TestTone", kToneTitle, kToneOptions, 11, 19, 25, 35, 5, 314},
    {"Decay", kDecayTitle, kDecayOptions, 4, 21, 28, 117, 87, 232},
    {"Gain", kGainTitle, kGainOptions, 9, 19, 25, 60, 30, 289},
    // No title band: the items are centred on the screen.
    {"Untitled", "", kDecayOptions, 4, 21, 28, 107, 97, 222},
};

// GoogleTest finds this overload through the argument's type and prints the case's name in its
// messages instead of the raw bytes of the struct.
void PrintTo(const LayoutCase& c, std::ostream* os) {
    *os << c.name;
}

class MenuLayout : public ::testing::TestWithParam<LayoutCase> {
protected:
    void SetUp() override { platform::headless::Reset(); }
};

TEST_P(MenuLayout, MatchesTheWorkedValues) {
    const LayoutCase& c = GetParam();
    Menu menu;
    ASSERT_EQ(menu.Build(c.title, c.options), c.count);
    EXPECT_EQ(menu.m_ItemCount, c.count);
    EXPECT_EQ(menu.m_ItemHeight, c.height);
    EXPECT_EQ(menu.m_ItemPitch, c.pitch);
    EXPECT_EQ(menu.m_FirstTop, c.firstTop);
    // An empty title takes no band, which moves the items up: the same four Decay items start at
    // 117 under a title and at 107 without one.
    EXPECT_EQ(menu.m_TitleBand, c.title[0] ? 20 : 0);
    EXPECT_EQ(menu.m_Frame.left, 30);
    EXPECT_EQ(menu.m_Frame.right, 210);
    EXPECT_EQ(menu.m_Frame.top, c.frameTop);
    EXPECT_EQ(menu.m_Frame.bottom, c.frameBottom);
    // The loop below indexes the buttons up to the expected count, so a different count has to end
    // the test here.
    ASSERT_EQ(menu.m_Items.m_Count, c.count);
    for (int i = 0; i < c.count; ++i) {
        const Button& b = menu.m_Items.m_Buttons[i];
        // Ids follow the position from 1 up, not the code: the third tone button has id 3 although
        // its code is 11.
        EXPECT_EQ(b.id, i + 1);
        EXPECT_EQ(b.left, 40);
        EXPECT_EQ(b.right, 200);
        EXPECT_EQ(b.top, c.firstTop + i * c.pitch);
        EXPECT_EQ(b.bottom - b.top, c.height);
        EXPECT_EQ(b.style, kStyleCapsule);
        EXPECT_EQ(b.textColor, PackColor(255, 255, 255));
        EXPECT_EQ(b.text, menu.m_ItemText[i]);
    }
}

INSTANTIATE_TEST_SUITE_P(WorkedLayouts, MenuLayout, ::testing::ValuesIn(kLayouts),
                         [](const ::testing::TestParamInfo<LayoutCase>& info) {
                             // The name becomes part of the test's name, so it must be unique and
                             // hold only letters, digits and underscores.
                             return std::string(info.param.name);
                         });

class MenuBuild : public ::testing::Test {
protected:
    void SetUp() override { platform::headless::Reset(); }
    Menu menu;
};

TEST_F(MenuBuild, ScaleItemsAtTheirRowsWithTheTitleAbove) {
    ASSERT_EQ(menu.Build(kScaleTitle, kScaleOptions), 8);
    const int tops[] = {61, 89, 117, 145, 173, 201, 229, 257};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(menu.m_Items.m_Buttons[i].top, tops[i]);
    }
    // The title is drawn at first item top - title band - 6.
    EXPECT_EQ(menu.m_FirstTop - menu.m_TitleBand - 6, 35);
}

// The tone list is not sorted by code, so an index says nothing about the code: index 2 holds code
// 11 and index 3 holds code 3.
TEST_F(MenuBuild, CodesAreTheTwoDigitsNotThePosition) {
    ASSERT_EQ(menu.Build(kToneTitle, kToneOptions), 11);
    EXPECT_EQ(menu.m_ItemCode[0], 1);
    EXPECT_STREQ(menu.m_ItemText[0], "None");
    EXPECT_EQ(menu.m_ItemCode[2], 11);
    EXPECT_STREQ(menu.m_ItemText[2], "Pink Noise");
    EXPECT_EQ(menu.m_ItemCode[3], 3);
    EXPECT_STREQ(menu.m_ItemText[3], "125Hz Sine");
    EXPECT_EQ(menu.m_ItemCode[10], 10);
    EXPECT_STREQ(menu.m_ItemText[10], "16KHz Sine");
}

TEST_F(MenuBuild, EmptyPiecesAreSkipped) {
    ASSERT_EQ(menu.Build("T", ",01One,,02Two,,,03Three,"), 3);
    EXPECT_STREQ(menu.m_ItemText[0], "One");
    EXPECT_STREQ(menu.m_ItemText[1], "Two");
    EXPECT_STREQ(menu.m_ItemText[2], "Three");
    EXPECT_EQ(menu.m_ItemCode[2], 3);
}

TEST_F(MenuBuild, NothingUsableGivesNoItems) {
    EXPECT_EQ(menu.Build("Title", ""), 0);
    EXPECT_EQ(menu.Build("Title", ",,,"), 0);
    // A null option string counts as an empty one.
    EXPECT_EQ(menu.Build("Title", nullptr), 0);
    EXPECT_EQ(menu.m_Items.m_Count, 0);
}

// Two characters make the shortest usable piece: both go into the code, and the text starts where
// the piece ends.
TEST_F(MenuBuild, ACodeWithoutTextGivesAnEmptyItem) {
    ASSERT_EQ(menu.Build("T", "07"), 1);
    EXPECT_EQ(menu.m_ItemCode[0], 7);
    EXPECT_STREQ(menu.m_ItemText[0], "");
}

TEST_F(MenuBuild, PiecesTooShortForACodeAreSkipped) {
    // A one-character piece holds no code; its text would start past its end.
    ASSERT_EQ(menu.Build("T", "5,01One,x"), 1);
    EXPECT_EQ(menu.m_ItemCode[0], 1);
    EXPECT_STREQ(menu.m_ItemText[0], "One");
}

TEST_F(MenuBuild, NonDigitCodesStayInAByte) {
    // ('A' - '0') * 10 + ('B' - '0') = 188; ('0' - '0') * 10 + ('!' - '0') wraps.
    ASSERT_EQ(menu.Build("T", "ABtext,0!x"), 2);
    EXPECT_EQ(menu.m_ItemCode[0], 188);
    // '!' - '0' is 33 - 48 = -15, which a byte holds as 241. Without the cast the expected value
    // would be the int -15.
    EXPECT_EQ(menu.m_ItemCode[1], static_cast<uint8_t>('!' - '0'));
}

TEST_F(MenuBuild, NineItemsMakeEveryItemSmaller) {
    ASSERT_EQ(menu.Build("T", "01a,02b,03c,04d,05e,06f,07g,08h"), 8);
    EXPECT_EQ(menu.m_ItemHeight, 21);
    // The same Menu is built again, so the second result has to replace the first one completely,
    // sizes included.
    ASSERT_EQ(menu.Build("T", "01a,02b,03c,04d,05e,06f,07g,08h,09i"), 9);
    EXPECT_EQ(menu.m_ItemHeight, 19);
    EXPECT_EQ(menu.m_ItemPitch, 25);
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(menu.m_Items.m_Buttons[i].bottom - menu.m_Items.m_Buttons[i].top, 19);
    }
}

// Makes an option string of n items with the same text and the codes 01, 02 and so on. For i = 9
// the digits are 10 / 10 % 10 = 1 and 10 % 10 = 0, giving "10"; from the hundredth item on the
// codes start again at 00.
std::string ManyItems(int n, const char* text) {
    std::string s;
    for (int i = 0; i < n; ++i) {
        if (i)
            s += ',';
        s += static_cast<char>('0' + (i + 1) / 10 % 10);
        s += static_cast<char>('0' + (i + 1) % 10);
        s += text;
    }
    return s;
}

TEST_F(MenuBuild, ItemsAreCappedAtWhatFitsTheScreen) {
    // 11 items fit under a title (frame 5..314), 12 without one (3..317).
    const std::string thirty = ManyItems(30, "Item");
    // Eleven items take 10 * 25 + 19 = 269 rows, or 309 with the title band and 10 at each end. A
    // twelfth would make it 334, more than the screen's 320.
    ASSERT_EQ(menu.Build("T", thirty.c_str()), 11);
    EXPECT_EQ(menu.m_Frame.top, 5);
    EXPECT_EQ(menu.m_Frame.bottom, 314);
    EXPECT_EQ(menu.m_Items.m_Count, 11);
    ASSERT_EQ(menu.Build("", thirty.c_str()), 12);
    EXPECT_EQ(menu.m_Frame.top, 3);
    EXPECT_EQ(menu.m_Frame.bottom, 317);
    // The end of the list is what gets dropped: the last item kept is the twelfth of the string.
    EXPECT_EQ(menu.m_ItemCode[11], 12);
}

TEST_F(MenuBuild, OverLongStringsAreCutToTheirBuffers) {
    // Only the first 511 characters of the options are kept: the third item
    // ("03" at 508) keeps one character of its text, and nothing follows it.
    const std::string options =
        "01" + std::string(498, 'a') + ",02bbbb,03" + std::string(100, 'c') + ",04dd";
    ASSERT_EQ(menu.Build(std::string(200, 'T').c_str(), options.c_str()), 3);
    EXPECT_EQ(strlen(menu.m_Title), 83u);
    EXPECT_EQ(strlen(menu.m_ItemText[0]), 498u);
    EXPECT_STREQ(menu.m_ItemText[1], "bbbb");
    EXPECT_EQ(menu.m_ItemCode[2], 3);
    EXPECT_STREQ(menu.m_ItemText[2], "c");
    // The item's text lies inside m_Options itself, and its terminator is the last byte of that
    // buffer, at index 511.
    EXPECT_EQ(menu.m_ItemText[2] + 1, menu.m_Options + Menu::kOptionSize - 1);
}

}  // namespace
