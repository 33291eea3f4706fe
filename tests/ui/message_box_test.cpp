// PaintMessageBox: the size of the face for its text, where OK is, the
// wrapping of long texts and the limits every face keeps.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "ui/ui.h"
#include "ui_fixture.h"

namespace {

using platform::MessageBoxFace;

// Rows of a face: 14 above the text, 20 per line, 10 to OK (21 high), 12 below.
int LinesOf(const MessageBoxFace& face) {
    // Takes the fixed 57 rows off the height and divides the rest by the line height: 77 gives 20
    // / 20 = 1 line, 197 gives 140 / 20 = 7.
    return (face.height - 14 - 10 - 21 - 12) / 20;
}

class MessageBoxPaint : public uitest::UiFixture {
protected:
    MessageBoxFace face_;
};

TEST_F(MessageBoxPaint, OneLineGetsItsWidthAndOkCentredBelowIt) {
    const char* text = "Unable to start WAVEIN thread";
    ASSERT_TRUE(PaintMessageBox(text, &face_));
    Font font;
    // The test measures the text with the strip font itself, so the expected width follows the
    // font and is not a fixed number.
    ASSERT_TRUE(font.LoadStrip(platform::GetModuleHandle(), "MENUFONT"));
    const int textWidth = font.StringWidth(text);
    // The text has 14 pixels on each side, and 200 is the least width: a text of up to 172 pixels
    // still gets a face of 200.
    EXPECT_EQ(face_.width, textWidth + 28 > 200 ? textWidth + 28 : 200);
    // One line: 14 + 20 + 10 + 21 + 12 = 77. OK starts below the first three of these, at 44.
    EXPECT_EQ(face_.height, 77);
    EXPECT_EQ(face_.okRight - face_.okLeft, 80);
    EXPECT_EQ(face_.okBottom - face_.okTop, 21);
    EXPECT_EQ(face_.okLeft, (face_.width - 80) / 2);
    EXPECT_EQ(face_.okTop, 44);
    // Text is drawn: the line's light glyphs stand out of the grey panel.
    const uint16_t panel = face_.pixels[30 * face_.width + 3];
    // Only the rows of the single text line, 14 to 33, are counted, so OK's own label cannot make
    // up for a missing text.
    int light = 0;
    for (int y = 14; y < 34; ++y) {
        for (int x = 14; x < face_.width - 14; ++x) {
            uint8_t r = 0, g = 0, b = 0;
            UnpackColor(face_.pixels[y * face_.width + x], &r, &g, &b);
            light += (r > 200 && g > 200 && b > 200) ? 1 : 0;
        }
    }
    EXPECT_GT(light, 100);
    uint8_t r = 0, g = 0, b = 0;
    UnpackColor(panel, &r, &g, &b);
    EXPECT_TRUE(r > 100 && r < 160 && r == g && g == b) << int(r) << " " << int(g) << " " << int(b);
}

struct WrapCase {
    const char* name;
    std::string text;
    int lines;  // 0: more than one, whatever the font's widths
};

void PrintTo(const WrapCase& c, std::ostream* os) {
    *os << c.name;
}

// The base is already a GoogleTest fixture, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class MessageBoxWrap : public MessageBoxPaint, public ::testing::WithParamInterface<WrapCase> {};

TEST_P(MessageBoxWrap, StaysWithinItsLimits) {
    const WrapCase& c = GetParam();
    ASSERT_TRUE(PaintMessageBox(c.text.c_str(), &face_));
    EXPECT_LE(face_.width, platform::kMessageBoxMaxWidth);
    EXPECT_LE(face_.height, platform::kMessageBoxMaxHeight);
    EXPECT_GE(face_.width, 200);
    // Where a long text breaks depends on the glyph widths, so those cases only have to show more
    // than one line.
    if (c.lines > 0) {
        EXPECT_EQ(LinesOf(face_), c.lines);
    } else {
        EXPECT_GT(LinesOf(face_), 1);
    }
    EXPECT_GT(face_.okLeft, 0);
    EXPECT_LT(face_.okRight, face_.width);
    EXPECT_LT(face_.okBottom, face_.height);
}

// An empty text still takes one line. Forty newlines and 5000 characters both stop at 7 lines,
// which is a height of 57 + 7 * 20 = 197.
INSTANTIATE_TEST_SUITE_P(
    Texts, MessageBoxWrap,
    ::testing::Values(
        WrapCase{"Empty", "", 1}, WrapCase{"Newlines", "one\ntwo\nthree", 3},
        WrapCase{"ManyNewlines", std::string(40, '\n'), 7},
        WrapCase{"LongSentence",
                 "The help file cannot be opened: no program that opens it was found. It is "
                 "/usr/local/share/kestrelan/KESTRELAN.HLP, readable with any text viewer.",
                 0},
        WrapCase{"OneLongWord", std::string(120, 'W'), 0},
        WrapCase{"EndlessText", std::string(5000, 'x'), 7}),
    [](const ::testing::TestParamInfo<WrapCase>& info) { return std::string(info.param.name); });

}  // namespace
