// The program's own font resources: their tables as the screens rely on
// them, and one golden string in each font.
#include <gtest/gtest.h>

#include <string>

#include "tests/gfx/gfx_test_util.h"
#include "tests/support/image.h"

namespace {

constexpr PackedColor kBackdrop = 0x0C63;  // a dark blue-grey

// Uses the program's own resources with no overrides, so a failure here can mean that a font
// resource has changed as well as the code that loads it.
class RealFontTest : public GfxTest {
protected:
    static bool LoadTable(Font& font, const char* name) {
        return font.Load(platform::GetModuleHandle(), name);
    }
};

// Expected table of one font. `characters` lists just those that follow the 63 characters all four
// fonts begin with.
struct FontFacts {
    const char* name;
    int count, height;
    const char* characters;  // the characters in strip order
};

TEST_F(RealFontTest, WidthTableFontsHoldTheirCharacterSets) {
    // The order is that of the strips: 26 capitals, 26 small letters, the space and ten digits.
    // The test derives offsets from it, so it cannot be rearranged.
    const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz 0123456789";
    const FontFacts fonts[] = {
        {"BUTTONFONT", 76, 14, ":.,%()-+#?<>/"},
        {"FONT1", 73, 10, ":.,%()-?+="},
        {"FONT2", 75, 16, ":.,%()-+#?<>"},
        {"FONT3", 75, 33, ":.,%()-+#?<>"},
    };
    for (const FontFacts& f : fonts) {
        Font font;
        ASSERT_TRUE(LoadTable(font, f.name)) << f.name;
        EXPECT_EQ(font.m_Count, f.count) << f.name;
        EXPECT_EQ(font.m_Height, f.height) << f.name;
        // Load cuts a table height that exceeds the strip, so comparing both heights shows that
        // nothing was cut here.
        EXPECT_EQ(font.m_Strip.m_Height, f.height) << f.name;
        const std::string all = letters + f.characters;
        // Checks the expectations themselves: BUTTONFONT has 63 + 13 = 76 characters. A miscounted
        // list would shift each later offset.
        ASSERT_EQ(static_cast<int>(all.size()), f.count) << f.name;
        int x = 0;
        // Unsigned, because the character is used as an index into the tables.
        for (unsigned char c : all) {
            EXPECT_EQ(font.m_Offset[c], x) << f.name << " '" << c << "'";
            EXPECT_GT(font.m_CharWidth[c], 0) << f.name << " '" << c << "'";
            // Offsets must equal the running sum of widths, which proves the strip order and the
            // absence of gaps together.
            x += font.m_CharWidth[c];
        }
        EXPECT_LE(x, font.m_Strip.m_Width) << f.name;
        EXPECT_EQ(font.m_CharWidth[0xE9], 0) << f.name;
    }
}

TEST_F(RealFontTest, ButtonFontWidths) {
    Font font;
    ASSERT_TRUE(LoadTable(font, "BUTTONFONT"));
    EXPECT_EQ(font.m_Offset[uint8_t{'A'}], 0);
    EXPECT_EQ(font.m_CharWidth[uint8_t{'A'}], 9);
    EXPECT_EQ(font.m_Offset[uint8_t{'B'}], 9);
    EXPECT_EQ(font.m_CharWidth[uint8_t{'B'}], 8);
    EXPECT_EQ(font.m_CharWidth[uint8_t{' '}], 4);
    // The space follows the 52 letters, so 389 is the sum of all their widths.
    EXPECT_EQ(font.m_Offset[uint8_t{' '}], 389);
    EXPECT_EQ(font.StringWidth("AB"), 17);
}

TEST_F(RealFontTest, ReadoutFontIsFixedWidth) {
    Font font;
    ASSERT_TRUE(LoadTable(font, "FONT2"));
    for (int c = 0; c < 256; ++c) {
        // Codes the font lacks have width 0 and are passed over; the others must all advance by
        // 10.
        if (font.m_CharWidth[c] != 0) {
            EXPECT_EQ(font.m_CharWidth[c], 10) << c;
        }
    }
    // 75 characters of 10 make 750, leaving one spare column.
    EXPECT_EQ(font.m_Strip.m_Width, 751);
}

TEST_F(RealFontTest, MenuFontCells) {
    Font font;
    ASSERT_TRUE(font.LoadStrip(platform::GetModuleHandle(), "MENUFONT"));
    EXPECT_EQ(font.m_Strip.m_Width, 1900);
    EXPECT_EQ(font.m_Strip.m_Height, 19);
    EXPECT_EQ(font.m_Height, 17);
    // Marker-row fonts take their colour key from the top left pixel, unlike width-table fonts,
    // where it is 0.
    EXPECT_EQ(font.m_Strip.m_ColorKey, GetPixel(font.m_Strip, 0, 0));
    EXPECT_EQ(font.m_Offset[uint8_t{' '}], 1);
    EXPECT_EQ(font.m_CharWidth[uint8_t{' '}], 5);
    // The space's cell starts at 1 and is 5 + 3 = 8 wide, so the next begins at 9.
    EXPECT_EQ(font.m_Offset[uint8_t{'!'}], 9);
    EXPECT_GT(font.m_CharWidth[0xE9], 0);
    EXPECT_EQ(font.m_CharWidth[0], 0);  // 144 cells: the last code has none
    for (int c = 0x20; c < 0x7F; ++c)
        EXPECT_GT(font.m_CharWidth[c], 0) << c;
}

// One drawing to compare with a stored picture. `strip` chooses the loader, and `color` matters
// for the pixels in mode 8, where the glyphs are painted with the pen.
struct GoldenString {
    const char* font;
    bool strip;
    const char* text;
    int mode;
    PackedColor color;
    const char* fixture;
};

TEST_F(RealFontTest, GoldenStrings) {
    const GoldenString cases[] = {
        {"BUTTONFONT", false, "Linear 1/3 Oct +#?<>", 8, 0x7FFF, "gfx/font_buttonfont.png"},
        {"FONT1", false, "-100 dB 1.2k (20%) A=+", 1, 0, "gfx/font_font1.png"},
        {"FONT2", false, "Peak 1000.0 Hz #4", 1, 0, "gfx/font_font2.png"},
        {"FONT3", false, "94.5 dB", 1, 0, "gfx/font_font3.png"},
        {"MENUFONT", true, "Caf\xE9 Gain x10 [A] 99%", 1, 0, "gfx/font_menufont.png"},
    };
    for (const GoldenString& c : cases) {
        Font font;
        const bool loaded =
            c.strip ? font.LoadStrip(platform::GetModuleHandle(), c.font) : LoadTable(font, c.font);
        ASSERT_TRUE(loaded) << c.font;
        CDib dib;
        // The surface is sized from the font's own measurements plus 4 and the text starts at (2,
        // 2), so a border of 2 stays free. A wrong width or a glyph running over changes the
        // picture's size or its border.
        Make(dib, font.StringWidth(c.text) + 4, font.m_Height + 4, kBackdrop);
        font.DrawString(dib, 2, 2, c.text, c.color, c.mode);
        EXPECT_TRUE(testimg::MatchesGolden(c.fixture, testimg::ImageOf(dib))) << c.font;
    }
}

}  // namespace
