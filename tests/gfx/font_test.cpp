// Bitmap fonts: width tables, marker-row strips, drawing and measuring.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/gfx/gfx_test_util.h"
#include "tests/support/bitmap.h"
#include "tests/support/image.h"

namespace {

using platform::headless::OverrideResource;
using testimg::Image;
using testimg::MakeBitmapResource;
using testimg::MakeWidthTable;

// Background that matches neither the strips' colours nor the pen colours used here, so PixelsNot
// against it lists exactly the pixels a draw has changed, wrongly copied black ones included.
constexpr PackedColor kGrey = 0x294A;
constexpr PackedColor kMagenta = 0x7C1F;

// Registers a picture as the bitmap half of a font. The width table goes in separately under the
// same name as RT_TEXT, and both must be in place before Font::Load looks the name up.
void InjectBitmap(const char* name, const Image& picture) {
    OverrideResource(name, platform::RT_BITMAP,
                     MakeBitmapResource(picture.pixels.data(), picture.width, picture.height));
}

// A 12 x 4 strip on black: 'A' (3 wide) with white at (1, 1), 'B' (2) with
// red at its (0, 2), the space (2) with a white pixel that must never show,
// 'C' (4) with green at its (2, 3). One spare column at the right.
Image SmallStrip() {
    // Fill value 0 is also the colour key that Load is expected to set, so everything but the four
    // pixels below is transparent.
    Image strip(12, 4, 0);
    strip.At(1, 1) = kWhite;
    // Strip x is the glyph's offset plus its own x: 'B' starts at 3, so its (0, 2) is (3, 2). 'C'
    // starts at 7, which puts its (2, 3) at (9, 3).
    strip.At(3, 2) = kRed;
    strip.At(5, 0) = kWhite;
    strip.At(9, 3) = kGreen;
    return strip;
}

// The order matters, because a glyph's offset is the sum of the widths before it: 0, 3, 5 and 7
// here. The total of 11 leaves column 11 of the strip unused.
const std::vector<std::pair<uint8_t, uint8_t>> kSmallTable = {
    {'A', 3}, {'B', 2}, {' ', 2}, {'C', 4}};

// Gives each test a small font resource and a grey surface. Tests load a Font of their own, draw
// on target_ and compare the set of changed pixels. Those that need another table or bitmap
// override the resource before they load.
class FontTest : public GfxTest {
protected:
    void SetUp() override {
        GfxTest::SetUp();
        InjectBitmap("SMALL", SmallStrip());
        // The base SetUp resets the headless platform, so the overrides come after it. The first
        // argument is the glyph height and the entry count follows from the list.
        OverrideResource("SMALL", platform::RT_TEXT, MakeWidthTable(4, kSmallTable));
        Make(target_, 40, 20, kGrey);
    }
    // Looks up "SMALL" at the time of the call, so an override made between two calls takes effect
    // on the second.
    bool LoadSmall(Font& font) { return font.Load(platform::GetModuleHandle(), "SMALL"); }

    CDib target_;
};

TEST_F(FontTest, WidthTableGivesOffsetsAndWidths) {
    Font font;
    ASSERT_TRUE(LoadSmall(font));
    EXPECT_EQ(font.m_Count, 4);
    EXPECT_EQ(font.m_Height, 4);
    EXPECT_EQ(font.m_Top, 0);
    EXPECT_EQ(font.m_Offset[uint8_t{'A'}], 0);
    EXPECT_EQ(font.m_CharWidth[uint8_t{'A'}], 3);
    EXPECT_EQ(font.m_Offset[uint8_t{'B'}], 3);
    EXPECT_EQ(font.m_Offset[uint8_t{' '}], 5);
    EXPECT_EQ(font.m_Offset[uint8_t{'C'}], 7);
    EXPECT_EQ(font.m_CharWidth[uint8_t{'C'}], 4);
    // A code without a table entry keeps width 0, which is how measuring and drawing come to skip
    // it.
    EXPECT_EQ(font.m_CharWidth[uint8_t{'Z'}], 0);
    EXPECT_EQ(font.m_Strip.m_ColorKey, 0);
    EXPECT_EQ(font.m_Strip.m_Alpha, 255);
    EXPECT_EQ(font.StringWidth("AB"), 5);
    // The width is the plain sum of the advances, with no gap added between glyphs.
    EXPECT_EQ(font.StringWidth("A B C"), 3 + 2 + 2 + 2 + 4);
    EXPECT_EQ(font.StringWidth(""), 0);
    EXPECT_EQ(font.StringWidth("ZZZ"), 0);
}

TEST_F(FontTest, KeyedCopyDrawsGlyphsInTheirOwnColours) {
    Font font;
    ASSERT_TRUE(LoadSmall(font));
    // Mode 1 keeps the strip's own colours, so the blue passed here must not appear. The white
    // pixel of 'A' lands at (10 + 1, 5 + 1), and that of 'C' at (17 + 2, 5 + 3).
    font.DrawString(target_, 10, 5, "AB C", kBlue, 1);
    // A at 10, B at 13, the space advances 2 without drawing, C at 17.
    EXPECT_EQ(PixelsNot(target_, kGrey), (PixelSet{{11, 6}, {13, 7}, {19, 8}}));
    EXPECT_EQ(GetPixel(target_, 11, 6), kWhite);
    EXPECT_EQ(GetPixel(target_, 13, 7), kRed);
    EXPECT_EQ(GetPixel(target_, 19, 8), kGreen);
}

TEST_F(FontTest, PenModePaintsEveryGlyphPixelInTheColour) {
    Font font;
    ASSERT_TRUE(LoadSmall(font));
    // Mode 8 uses the strip only as a shape: the pixels match those of the keyed copy, but each
    // takes the colour argument.
    font.DrawString(target_, 10, 5, "AB C", kBlue, 8);
    EXPECT_EQ(PixelsNot(target_, kGrey), (PixelSet{{11, 6}, {13, 7}, {19, 8}}));
    for (const auto& p : PixelsNot(target_, kGrey))
        EXPECT_EQ(GetPixel(target_, p.first, p.second), kBlue);
    // The colour is stored in the target surface and stays there after the call.
    EXPECT_EQ(target_.m_PenColor, kBlue);
}

TEST_F(FontTest, MissingCharactersAndHighBytesDrawNothingAndDoNotAdvance) {
    Font font;
    ASSERT_TRUE(LoadSmall(font));
    // Bytes above 0x7F must index the tables as unsigned values; as a signed char, 0xE9 would be
    // -23. The literal is split because a hex escape takes in every hex digit after it, so an
    // adjoining B would become part of the \xFF escape.
    font.DrawString(target_, 10, 5,
                    "AZ\xE9\xFF"
                    "B",
                    kBlue, 1);
    // 'B' starts at 13, directly after 'A', so the three characters between them advanced by
    // nothing.
    EXPECT_EQ(PixelsNot(target_, kGrey), (PixelSet{{11, 6}, {13, 7}}));
}

TEST_F(FontTest, SpacesOnlyAdvance) {
    Font font;
    ASSERT_TRUE(LoadSmall(font));
    // The space's strip cell holds a white pixel at its (0, 0), so copying the cell instead of
    // just advancing would show up here.
    font.DrawString(target_, 0, 0, "     ", kBlue, 1);
    EXPECT_TRUE(PixelsNot(target_, kGrey).empty());
    font.DrawString(target_, 0, 0, "  A", kBlue, 1);
    // Two spaces advance 4, and the pixel of 'A' at its (1, 1) then lands at (5, 1).
    EXPECT_EQ(PixelsNot(target_, kGrey), (PixelSet{{5, 1}}));
}

TEST_F(FontTest, PenColourIsSetEvenWhenNothingIsDrawn) {
    Font font;
    ASSERT_TRUE(LoadSmall(font));
    // An empty string still has to reach the step that sets the pen, since callers can see the
    // colour afterwards.
    font.DrawString(target_, 0, 0, "", kRed, 8);
    EXPECT_EQ(target_.m_PenColor, kRed);
    // A font that was never loaded has no strip and no widths. Even with a negative x, which asks
    // for centring, it may only set the pen.
    Font unloaded;
    unloaded.DrawString(target_, -1, 0, "AB", kGreen, 8);
    EXPECT_EQ(target_.m_PenColor, kGreen);
    EXPECT_TRUE(PixelsNot(target_, kGrey).empty());
}

// 'M' is 50 wide with white at its (0, 1); 'N' is 241 wide with white at its
// (1, 1) only, so a cut first column shows as that pixel landing on x = 0.
class CentringTest : public FontTest {
protected:
    void SetUp() override {
        FontTest::SetUp();
        Image strip(300, 2, 0);
        strip.At(0, 1) = kWhite;
        // 'N' starts at offset 50, after 'M', so its (1, 1) is strip column 51. The two widths add
        // up to 291 of the 300 columns.
        strip.At(51, 1) = kWhite;
        InjectBitmap("WIDE", strip);
        OverrideResource("WIDE", platform::RT_TEXT, MakeWidthTable(2, {{'M', 50}, {'N', 241}}));
        // A fatal failure in SetUp makes gtest skip the test body, so no centring test runs on an
        // unloaded font.
        ASSERT_TRUE(font_.Load(platform::GetModuleHandle(), "WIDE"));
        Make(wide_, 240, 10, kGrey);
    }
    Font font_;
    CDib wide_;
};

TEST_F(CentringTest, NegativeXCentresAndShifts) {
    // The start is (240 - 100) / 2 = 70 and the second 'M' follows 50 later. The white pixel is in
    // glyph row 1, hence y = 4.
    font_.DrawString(wide_, -1, 3, "MM", kWhite, 1);  // 100 wide: starts at 70
    EXPECT_EQ(PixelsNot(wide_, kGrey), (PixelSet{{70, 4}, {120, 4}}));
    wide_.Clear(kGrey);
    font_.DrawString(wide_, -3, 3, "MM", kWhite, 1);  // 2 right and 2 down
    EXPECT_EQ(PixelsNot(wide_, kGrey), (PixelSet{{72, 6}, {122, 6}}));
    wide_.Clear(kGrey);
    // (240 - 241) / 2 would truncate to 0 in C++, so the expected start of -1 needs rounding down.
    // The white pixel in glyph column 1 then lands on x = 0 instead of 1.
    font_.DrawString(wide_, -1, 3, "N", kWhite, 1);  // 241 wide: starts at -1
    EXPECT_EQ(PixelsNot(wide_, kGrey), (PixelSet{{0, 4}}));
}

TEST_F(FontTest, MissingBitmapLeavesTheTablesAlone) {
    Font font;
    // A marker value set by hand: it survives if a failed load returns before it touches the
    // tables.
    font.m_CharWidth[uint8_t{'A'}] = 7;
    EXPECT_FALSE(font.Load(platform::GetModuleHandle(), "NO SUCH FONT"));
    EXPECT_FALSE(font.LoadStrip(platform::GetModuleHandle(), "NO SUCH FONT"));
    EXPECT_EQ(font.m_CharWidth[uint8_t{'A'}], 7);
}

TEST_F(FontTest, MissingWidthTableLoadsAFontWithoutCharacters) {
    InjectBitmap("NOTABLE", SmallStrip());
    Font font;
    // The bitmap alone decides success. Without a width table the font loads with no characters,
    // so it measures 0 and draws nothing.
    EXPECT_TRUE(font.Load(platform::GetModuleHandle(), "NOTABLE"));
    EXPECT_EQ(font.m_Count, 0);
    EXPECT_EQ(font.StringWidth("ABC"), 0);
    font.DrawString(target_, 0, 0, "ABC", kBlue, 8);
    EXPECT_TRUE(PixelsNot(target_, kGrey).empty());
}

// One raw width table and what the font must hold after loading it; `what` names the case in
// failure messages.
struct TableCase {
    const char* what;
    std::vector<uint8_t> table;
    int count, height, widthA, widthB, widthC;
};

TEST_F(FontTest, DamagedWidthTablesNeverReachPastTableOrStrip) {
    // The bytes are a count, a height, then pairs of code and width. Entries stop where the bytes
    // do, whatever the count says, and a lone last byte is ignored. A glyph that ends past column
    // 12 gets width 0 but still moves the offset on: 'B' at 3 with width 20 ends at 23, so 'C'
    // starts at 23 and is dropped too. Ending exactly at the edge, 3 + 9 = 12, is allowed. The
    // height is cut to the strip's 4 rows.
    const TableCase cases[] = {
        {"empty", {}, 0, 0, 0, 0, 0},
        {"count only", {3}, 0, 0, 0, 0, 0},
        {"count says 5, two entries", {5, 4, 'A', 3, 'B', 2}, 2, 4, 3, 2, 0},
        {"a stray byte", {2, 4, 'A', 3, 'B', 2, 'C'}, 2, 4, 3, 2, 0},
        {"B past the strip", {3, 4, 'A', 3, 'B', 20, 'C', 1}, 3, 4, 3, 0, 0},
        {"exactly to the edge", {2, 4, 'A', 3, 'C', 9}, 2, 4, 3, 0, 9},
        {"taller than the strip", {1, 200, 'A', 3}, 1, 4, 3, 0, 0},
        {"wrapping offsets", {4, 4, 'A', 255, 'B', 255, 'C', 255, 'A', 255}, 4, 4, 0, 0, 0},
    };
    for (const TableCase& c : cases) {
        OverrideResource("SMALL", platform::RT_TEXT, c.table);
        // A new Font for each case, so no widths left by the case before can hide a mistake.
        Font font;
        ASSERT_TRUE(LoadSmall(font)) << c.what;
        EXPECT_EQ(font.m_Count, c.count) << c.what;
        EXPECT_EQ(font.m_Height, c.height) << c.what;
        EXPECT_EQ(font.m_CharWidth[uint8_t{'A'}], c.widthA) << c.what;
        EXPECT_EQ(font.m_CharWidth[uint8_t{'B'}], c.widthB) << c.what;
        EXPECT_EQ(font.m_CharWidth[uint8_t{'C'}], c.widthC) << c.what;
        // The rule drawing depends on, checked for all 256 codes and not just the three in the
        // tables.
        for (int ch = 0; ch < 256; ++ch) {
            EXPECT_LE(font.m_Offset[ch] + font.m_CharWidth[ch], font.m_Strip.m_Width) << c.what;
        }
        target_.Clear(kGrey);
        font.DrawString(target_, 0, 0, "ABC", kBlue, 1);  // must stay inside the strip
    }
}

TEST_F(FontTest, LoadingAgainReplacesStripAndTables) {
    Font font;
    ASSERT_TRUE(LoadSmall(font));
    // The second table holds only 'C', now 5 wide and first in the strip. 'A' must fall back to 0,
    // so a load has to clear old entries as well as write new ones.
    OverrideResource("SMALL", platform::RT_TEXT, MakeWidthTable(4, {{'C', 5}}));
    ASSERT_TRUE(LoadSmall(font));
    EXPECT_EQ(font.m_CharWidth[uint8_t{'A'}], 0);
    EXPECT_EQ(font.m_CharWidth[uint8_t{'C'}], 5);
    EXPECT_EQ(font.m_Offset[uint8_t{'C'}], 0);
}

// --- marker-row strips ------------------------------------------------------

// A strip whose marker row makes cells of the given widths from x = 1: each
// cell is a run of one colour then a run of another, so every second colour
// change starts a cell. The glyph rows are magenta (the key) except that the
// first pixel of each cell's row 2 holds `mark`, if not the key.
Image MarkerStrip(const std::vector<int>& cells, int height, PackedColor mark = kMagenta) {
    // Column 0 lies before the first cell and keeps the key colour, so the step to white at x = 1
    // is the first colour change.
    int width = 1;
    for (int w : cells)
        width += w;
    Image strip(width, height, kMagenta);
    int x = 1;
    for (int w : cells) {
        // A cell of 8 is 4 white then 4 black: the changes at x = 1 and x = 5 belong to it, and
        // the one at x = 9 starts the next cell.
        for (int i = 0; i < w; ++i)
            strip.At(x + i, 0) = i < w / 2 ? kWhite : 0;
        // A strip of two rows has no row 2 to write to.
        if (height > 2)
            strip.At(x, 2) = mark;
        x += w;
    }
    return strip;
}

class StripFontTest : public FontTest {
protected:
    // Replaces the "STRIP" bitmap and loads it at once, with no width table, since the cells come
    // from the marker row.
    bool LoadStrip(Font& font, const Image& strip) {
        InjectBitmap("STRIP", strip);
        return font.LoadStrip(platform::GetModuleHandle(), "STRIP");
    }
};

TEST_F(StripFontTest, OrderTableHas145Codes) {
    EXPECT_EQ(kStripOrderCount, 145);
    // The first 95 entries run straight from 0x20 to 0x7E. After them the order is irregular and
    // some codes come again: 0x5F is at 63 and 95, 0x50 at 48 and 126.
    for (int k = 0; k < 95; ++k)
        EXPECT_EQ(kStripOrder[k], 0x20 + k);
    EXPECT_EQ(kStripOrder[95], 0x5F);
    EXPECT_EQ(kStripOrder[96], 0xC7);
    EXPECT_EQ(kStripOrder[98], 0xE9);
    EXPECT_EQ(kStripOrder[126], 0x50);
    EXPECT_EQ(kStripOrder[137], 0xAC);
    EXPECT_EQ(kStripOrder[138], 0xAC);
    EXPECT_EQ(kStripOrder[143], 0xBB);
    EXPECT_EQ(kStripOrder[144], 0x00);
}

TEST_F(StripFontTest, MarkerRowMakesCells) {
    Font font;
    ASSERT_TRUE(LoadStrip(font, MarkerStrip({8, 6, 7}, 19)));
    // The count is the length of the order table, not the number of cells found, which is three
    // here.
    EXPECT_EQ(font.m_Count, 145);
    EXPECT_EQ(font.m_Top, 2);
    EXPECT_EQ(font.m_Height, 17);
    EXPECT_EQ(font.m_Strip.m_ColorKey, kMagenta);
    EXPECT_EQ(font.m_Offset[uint8_t{' '}], 1);
    // A glyph is 3 narrower than its cell: 8, 6 and 7 give 5, 3 and 4. The cells start at 1, 9 and
    // 15.
    EXPECT_EQ(font.m_CharWidth[uint8_t{' '}], 5);
    EXPECT_EQ(font.m_Offset[uint8_t{'!'}], 9);
    EXPECT_EQ(font.m_CharWidth[uint8_t{'!'}], 3);
    EXPECT_EQ(font.m_Offset[uint8_t{'"'}], 15);
    EXPECT_EQ(font.m_CharWidth[uint8_t{'"'}], 4);  // the last cell runs to the strip's edge
    EXPECT_EQ(font.m_CharWidth[uint8_t{'#'}], 0);
}

TEST_F(StripFontTest, LaterCellsWinForRepeatedCodes) {
    Font font;
    ASSERT_TRUE(LoadStrip(font, MarkerStrip(std::vector<int>(144, 4), 5)));
    // With equal cells of 4, cell k starts at 1 + 4k, so an offset tells which cell a code was
    // taken from.
    auto cellX = [](int k) { return 1 + 4 * k; };
    EXPECT_EQ(font.m_Offset[uint8_t{'Q'}], cellX(0x51 - 0x20));
    EXPECT_EQ(font.m_Offset[uint8_t{'_'}], cellX(95));
    // 'P' is at index 48 and again at 126; the later cell overwrites the earlier one.
    EXPECT_EQ(font.m_Offset[uint8_t{'P'}], cellX(126));
    EXPECT_EQ(font.m_Offset[0xAC], cellX(138));
    EXPECT_EQ(font.m_Offset[0xE9], cellX(98));
    EXPECT_EQ(font.m_CharWidth[0xE9], 1);
    EXPECT_EQ(font.m_CharWidth[0], 0);  // 144 cells: the last code is never reached
}

TEST_F(StripFontTest, SurplusCellsAreIgnored) {
    Font font;
    ASSERT_TRUE(LoadStrip(font, MarkerStrip(std::vector<int>(150, 4), 5)));
    EXPECT_EQ(font.m_Offset[uint8_t{' '}], 1);
    // Cell 144 is the last with a code. The five after it must neither be stored nor wrap round to
    // the space, whose offset stays 1.
    EXPECT_EQ(font.m_Offset[0], 1 + 4 * 144);
    EXPECT_EQ(font.m_CharWidth[0], 1);
    EXPECT_EQ(font.m_Offset[0xBB], 1 + 4 * 143);
}

TEST_F(StripFontTest, DegenerateStripsDrawNothing) {
    // Three ways to end up with nothing to draw: no colour change at all, no rows below the marker
    // rows, and cells of 2 or 3 whose width less 3 is not positive. The last strip has white
    // marks, so a negative width treated as a real one would show.
    struct {
        const char* what;
        Image strip;
    } cases[] = {
        {"one column", Image(1, 19, kMagenta)},
        {"two rows", MarkerStrip({8, 8}, 2)},
        {"cells narrower than their spacing", MarkerStrip({2, 2, 3}, 5, kWhite)},
    };
    for (auto& c : cases) {
        Font font;
        ASSERT_TRUE(LoadStrip(font, c.strip)) << c.what;
        for (int ch = 0; ch < 256; ++ch) {
            EXPECT_LE(font.m_Offset[ch] + font.m_CharWidth[ch], c.strip.width) << c.what;
        }
        target_.Clear(kGrey);
        font.DrawString(target_, 0, 0, " !\"", kBlue, 1);
        font.DrawString(target_, 0, 0, "!\"", kBlue, 8);
        EXPECT_TRUE(PixelsNot(target_, kGrey).empty()) << c.what;
    }
}

TEST_F(StripFontTest, GlyphsComeFromRowTwoDown) {
    Font font;
    Image strip = MarkerStrip({8, 6}, 6);
    // '!' is the second cell and starts at 1 + 8 = 9. Glyph rows count from strip row 2, so row 3
    // is glyph row 1 and is drawn at y = 4 + 1.
    strip.At(9, 3) = kGreen;  // '!' at its (0, 1) in glyph rows
    strip.At(9, 1) = kRed;    // row 1 belongs to no glyph
    ASSERT_TRUE(LoadStrip(font, strip));
    font.DrawString(target_, 4, 4, "!", kBlue, 1);
    EXPECT_EQ(PixelsNot(target_, kGrey), (PixelSet{{4, 5}}));
    EXPECT_EQ(GetPixel(target_, 4, 5), kGreen);
}

}  // namespace
