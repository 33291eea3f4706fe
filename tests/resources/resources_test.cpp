// The resources compiled into the program: each one is present, is a sound
// device-independent bitmap, and loads through the program's own loaders;
// the fonts' width tables match their character sets, and the artwork keeps
// the layout the views and buttons draw over.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "gfx/gfx.h"
#include "platform/headless.h"
#include "resources/resources.h"

namespace {

const std::string kLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
const std::string kDigits = "0123456789";

const ResourceEntry* FindEntry(const char* name, const char* type) {
    for (size_t i = 0; i < kResourceCount; ++i) {
        if (std::strcmp(kResources[i].name, name) == 0 &&
            std::strcmp(kResources[i].type, type) == 0) {
            return &kResources[i];
        }
    }
    return nullptr;
}

uint32_t U32(const uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint16_t U16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// The information header of a bitmap resource, read straight from its bytes.
struct DibHeader {
    uint32_t headerSize;
    int32_t width;
    int32_t height;
    uint16_t planes;
    uint16_t bitCount;
    uint32_t compression;
    uint32_t colorsUsed;
};

DibHeader ReadHeader(const ResourceEntry& e) {
    DibHeader h{};
    if (e.size < 40)
        return h;
    h.headerSize = U32(e.data);
    h.width = static_cast<int32_t>(U32(e.data + 4));
    h.height = static_cast<int32_t>(U32(e.data + 8));
    h.planes = U16(e.data + 12);
    h.bitCount = U16(e.data + 14);
    h.compression = U32(e.data + 16);
    h.colorsUsed = U32(e.data + 32);
    return h;
}

int Luma(PackedColor c) {
    uint8_t r, g, b;
    UnpackColor(c, &r, &g, &b);
    return (r * 30 + g * 59 + b * 11) / 100;
}

class ResourcesTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::headless::Reset();
        OpenDisplay();
    }
    platform::ModuleHandle module_ = platform::GetModuleHandle();
};

// --- the table and the bitmap layout ------------------------------------

struct Named {
    const char* name;
    const char* type;
};
const Named kExpected[] = {
    {"METER", "BITMAP"},    {"FONT1", "BITMAP"},      {"FONT1", "TEXT"},
    {"FONT2", "BITMAP"},    {"FONT2", "TEXT"},        {"FONT3", "BITMAP"},
    {"FONT3", "TEXT"},      {"BUTTONFONT", "BITMAP"}, {"BUTTONFONT", "TEXT"},
    {"MENUFONT", "BITMAP"}, {"PROGRAMICON", "ICON"},
};

TEST_F(ResourcesTest, EveryResourceIsCompiledInOnceAndFoundByName) {
    for (const Named& n : kExpected) {
        SCOPED_TRACE(std::string(n.name) + "." + n.type);
        int copies = 0;
        for (size_t i = 0; i < kResourceCount; ++i) {
            if (std::strcmp(kResources[i].name, n.name) == 0 &&
                std::strcmp(kResources[i].type, n.type) == 0) {
                ++copies;
                EXPECT_GT(kResources[i].size, 2u);
            }
        }
        EXPECT_EQ(copies, 1);
        platform::ResourceBlock block;
        EXPECT_TRUE(platform::FindResource(module_, n.name, n.type, &block));
    }
}

// Every bitmap and the icon: a 40-byte header, bottom-up rows, no
// compression, and exactly as many bytes as header, palette and padded rows.
TEST_F(ResourcesTest, BitmapsUseTheHeaderlessBottomUpLayout) {
    for (const Named& n : kExpected) {
        if (std::strcmp(n.type, "TEXT") == 0)
            continue;
        SCOPED_TRACE(n.name);
        const ResourceEntry* e = FindEntry(n.name, n.type);
        ASSERT_NE(e, nullptr);
        const DibHeader h = ReadHeader(*e);
        EXPECT_EQ(h.headerSize, 40u);
        EXPECT_GT(h.width, 0);
        EXPECT_GT(h.height, 0);  // positive: the bottom row is stored first
        EXPECT_EQ(h.planes, 1);
        EXPECT_EQ(h.compression, 0u);
        ASSERT_TRUE(h.bitCount == 8 || h.bitCount == 24 || h.bitCount == 32) << h.bitCount;
        const size_t palette = h.bitCount == 8 ? (h.colorsUsed ? h.colorsUsed : 256) : 0;
        EXPECT_LE(palette, 256u);
        const size_t stride = (static_cast<size_t>(h.width) * h.bitCount + 31) / 32 * 4;
        EXPECT_EQ(e->size, 40 + 4 * palette + stride * h.height);
    }
}

// --- the background picture ----------------------------------------------

struct Rect {
    int left, top, width, height;
};
const Rect kButtons[] = {
    {10, 195, 105, 18}, {125, 195, 105, 18}, {10, 220, 105, 18}, {125, 220, 105, 18},
    {10, 245, 105, 18}, {125, 245, 105, 18}, {10, 270, 105, 18}, {125, 270, 105, 18},
    {10, 295, 20, 18},  {40, 295, 160, 18},  {210, 295, 20, 18},
};

TEST_F(ResourcesTest, MeterIsTheFullScreenPicture) {
    CDib meter;
    ASSERT_TRUE(meter.LoadFromResource(module_, "METER"));
    EXPECT_EQ(meter.m_Width, 240);
    EXPECT_EQ(meter.m_Height, 320);
}

// The level meter's strip is dark behind its coloured segments and its white
// number; the display panel is a dark green on which white text, the bright
// traces and the (0, 128, 0) grid all stand out.
TEST_F(ResourcesTest, MeterHasADarkStripAndADarkGreenPanel) {
    CDib meter;
    ASSERT_TRUE(meter.LoadFromResource(module_, "METER"));
    for (int y = 0; y < 27; ++y) {
        for (int x = 8; x < 240; ++x) {
            ASSERT_LT(Luma(GetPixel(meter, x, y)), 64) << x << "," << y;
        }
    }
    // The plots, their labels and the readout line: x 4..235, y 30..181.
    for (int y = 30; y < 182; ++y) {
        for (int x = 4; x < 236; ++x) {
            uint8_t r, g, b;
            UnpackColor(GetPixel(meter, x, y), &r, &g, &b);
            ASSERT_GT(g, r) << x << "," << y;
            ASSERT_GT(g, b) << x << "," << y;
            ASSERT_LE(g, 96) << x << "," << y;  // well below the grid's 128
        }
    }
}

// Under every button lies a grey face, dark enough for the white label.
// Just outside the rectangles the face has ended, so the panel's green stops
// above the first row of keys.
TEST_F(ResourcesTest, MeterHasGreyFacesUnderTheButtons) {
    CDib meter;
    ASSERT_TRUE(meter.LoadFromResource(module_, "METER"));
    for (const Rect& b : kButtons) {
        SCOPED_TRACE(std::to_string(b.left) + "," + std::to_string(b.top));
        for (int y = b.top + 2; y < b.top + b.height - 2; ++y) {
            for (int x = b.left + 2; x < b.left + b.width - 2; ++x) {
                uint8_t r, g, bl;
                UnpackColor(GetPixel(meter, x, y), &r, &g, &bl);
                ASSERT_LE(std::abs(r - g), 16);
                ASSERT_LE(std::abs(g - bl), 16);
                ASSERT_GE(Luma(GetPixel(meter, x, y)), 56);
                ASSERT_LE(Luma(GetPixel(meter, x, y)), 150);
            }
        }
        // The key's well is darker than its face.
        EXPECT_LT(Luma(GetPixel(meter, b.left - 1, b.top + b.height / 2)),
                  Luma(GetPixel(meter, b.left + 3, b.top + b.height / 2)));
    }
    for (int x = 0; x < 240; ++x) {
        uint8_t r, g, b;
        UnpackColor(GetPixel(meter, x, 192), &r, &g, &b);
        EXPECT_LE(std::abs(g - b), 24) << x;  // no green below the panel
    }
}

// --- width-table fonts -----------------------------------------------------

struct WidthFontCase {
    const char* name;
    int height;
    std::string chars;  // in strip order
    int fixedWidth;     // 0: proportional
};

void PrintTo(const WidthFontCase& c, std::ostream* os) {
    *os << c.name;
}

const WidthFontCase kWidthFonts[] = {
    {"FONT1", 10, kLetters + " " + kDigits + ":.,%()-?+=", 0},
    {"FONT2", 16, kLetters + " " + kDigits + ":.,%()-+#?<>", 10},
    {"FONT3", 33, kLetters + " " + kDigits + ":.,%()-+#?<>", 0},
    {"BUTTONFONT", 14, kLetters + " " + kDigits + ":.,%()-+#?<>/", 0},
};

class WidthFonts : public ResourcesTest, public ::testing::WithParamInterface<WidthFontCase> {};

// The table lists the character set in order with the stated height, and the
// loaded font places each cell right after the previous one.
TEST_P(WidthFonts, TableMatchesTheCharacterSet) {
    const WidthFontCase& c = GetParam();
    const ResourceEntry* text = FindEntry(c.name, "TEXT");
    ASSERT_NE(text, nullptr);
    ASSERT_EQ(text->size, 2 + 2 * c.chars.size());
    EXPECT_EQ(text->data[0], c.chars.size());
    EXPECT_EQ(text->data[1], c.height);

    Font font;
    ASSERT_TRUE(font.Load(module_, c.name));
    EXPECT_EQ(font.m_Count, c.chars.size());
    EXPECT_EQ(font.m_Height, c.height);
    EXPECT_EQ(font.m_Top, 0);
    EXPECT_EQ(font.m_Strip.m_Height, c.height);

    int x = 0;
    for (size_t i = 0; i < c.chars.size(); ++i) {
        const uint8_t ch = static_cast<uint8_t>(c.chars[i]);
        SCOPED_TRACE(std::string("character '") + c.chars[i] + "'");
        EXPECT_EQ(text->data[2 + 2 * i], ch);
        const int w = text->data[3 + 2 * i];
        EXPECT_GT(w, 0);
        if (c.fixedWidth) {
            EXPECT_EQ(w, c.fixedWidth);
        }
        EXPECT_EQ(font.m_Offset[ch], x);
        EXPECT_EQ(font.m_CharWidth[ch], w);
        x += w;
    }
    EXPECT_GE(font.m_Strip.m_Width, x);
    // Nothing outside the set: such bytes draw nothing and do not advance.
    for (int ch = 0; ch < 256; ++ch) {
        if (c.chars.find(static_cast<char>(ch)) == std::string::npos) {
            EXPECT_EQ(font.m_CharWidth[ch], 0) << ch;
        }
    }
}

// One-colour glyphs: every strip pixel is the black key or white, the key
// pixel (0, 0) is black, every glyph but the space lights something.
TEST_P(WidthFonts, GlyphsAreWhiteOnABlackKey) {
    const WidthFontCase& c = GetParam();
    Font font;
    ASSERT_TRUE(font.Load(module_, c.name));
    const PackedColor white = PackColor(255, 255, 255);
    EXPECT_EQ(font.m_Strip.m_ColorKey, PackColor(0, 0, 0));
    for (int y = 0; y < font.m_Strip.m_Height; ++y) {
        for (int x = 0; x < font.m_Strip.m_Width; ++x) {
            const PackedColor p = GetPixel(font.m_Strip, x, y);
            ASSERT_TRUE(p == 0 || p == white) << x << "," << y << " is " << p;
        }
    }
    for (char chr : c.chars) {
        const uint8_t ch = static_cast<uint8_t>(chr);
        int lit = 0;
        for (int y = 0; y < font.m_Height; ++y) {
            for (int x = 0; x < font.m_CharWidth[ch]; ++x) {
                lit += GetPixel(font.m_Strip, font.m_Offset[ch] + x, y) == white;
            }
        }
        if (chr == ' ') {
            EXPECT_EQ(lit, 0);
        } else {
            EXPECT_GT(lit, 0) << "'" << chr << "'";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Fonts, WidthFonts, ::testing::ValuesIn(kWidthFonts),
                         [](const ::testing::TestParamInfo<WidthFontCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(ResourcesTest, ButtonFontKeepsItsStatedMetrics) {
    Font font;
    ASSERT_TRUE(font.Load(module_, "BUTTONFONT"));
    EXPECT_EQ(font.m_Offset[uint8_t{'A'}], 0);
    EXPECT_EQ(font.m_CharWidth[uint8_t{'A'}], 9);
    EXPECT_EQ(font.m_Offset[uint8_t{'B'}], 9);
    EXPECT_EQ(font.m_CharWidth[uint8_t{'B'}], 8);
    EXPECT_EQ(font.m_Offset[uint8_t{' '}], 389);
    EXPECT_EQ(font.m_CharWidth[uint8_t{' '}], 4);
    EXPECT_EQ(font.StringWidth("AB"), 17);
}

TEST_F(ResourcesTest, Font2StripHasOneSpareColumn) {
    Font font;
    ASSERT_TRUE(font.Load(module_, "FONT2"));
    EXPECT_EQ(font.m_Strip.m_Width, 75 * 10 + 1);
}

// The texts the program draws fit where it draws them.
TEST_F(ResourcesTest, LongestTextsFitTheirPlaces) {
    Font font1, font2, font3, buttons;
    ASSERT_TRUE(font1.Load(module_, "FONT1"));
    ASSERT_TRUE(font2.Load(module_, "FONT2"));
    ASSERT_TRUE(font3.Load(module_, "FONT3"));
    ASSERT_TRUE(buttons.Load(module_, "BUTTONFONT"));
    // Labels on the 105-pixel buttons and the 160-pixel tone button.
    for (const char* s : {"Weight: Noise", "Average: x64", "Decay: Medium", "Mon: Stereo",
                          "Gain: -10.00db", "Gain: 20.00db", "Scale: Spectro", "Pause: OFF"}) {
        EXPECT_LE(buttons.StringWidth(s), 105 - 4) << s;
    }
    EXPECT_LE(buttons.StringWidth("Tone: 16KHz Sine -96db"), 160 - 4);
    // The peak readout across the screen.
    EXPECT_LE(font2.StringWidth("10.000KHz (A#10) -100dB"), 240);
    // The SPL reading, centred; the level meter's number right of the
    // segments (x 140 onwards, centred on x 190).
    EXPECT_LE(font3.StringWidth("SPL: 199.9dBN"), 240);
    EXPECT_LE(font3.StringWidth("-96dB"), 100);
    // Octave band labels sit 18 pixels apart; level labels end 5 pixels left
    // of x 28 and must stay on the panel.
    for (const char* s : {"16", "31.5", "63", "125", "250", "500", "1K", "2K", "4K", "8K", "16K"}) {
        EXPECT_LE(font1.StringWidth(s), 18) << s;
    }
    EXPECT_GE(28 - 5 - font1.StringWidth("-100"), 2);
}

// The big figures: the level meter draws them at y = -3 above the rule at y
// 27..29, the SPL panel at y 49 above the calibration line at y 75, so the
// digits, signs and units stay in rows 3..25 of the 33-row cells.
TEST_F(ResourcesTest, Font3FiguresStayClearOfTheRuleAndTheCalibrationLine) {
    Font font;
    ASSERT_TRUE(font.Load(module_, "FONT3"));
    const PackedColor white = PackColor(255, 255, 255);
    for (char chr : std::string("0123456789-+.:dBACUNSPL")) {
        const uint8_t ch = static_cast<uint8_t>(chr);
        for (int y = 0; y < font.m_Height; ++y) {
            for (int x = 0; x < font.m_CharWidth[ch]; ++x) {
                if (GetPixel(font.m_Strip, font.m_Offset[ch] + x, y) == white) {
                    EXPECT_GE(y, 3) << "'" << chr << "'";
                    EXPECT_LE(y, 25) << "'" << chr << "'";
                }
            }
        }
    }
}

// --- the marker-row font ----------------------------------------------------

// The cell starts of a marker row, found the way the row is defined: a cell
// begins at x = 1 and at every second colour change after it.
std::vector<int> CellStarts(const CDib& strip) {
    std::vector<int> starts = {1};
    PackedColor previous = GetPixel(strip, 1, 0);
    int changes = 0;
    for (int x = 2; x < strip.m_Width; ++x) {
        const PackedColor p = GetPixel(strip, x, 0);
        if (p == previous)
            continue;
        previous = p;
        if (++changes % 2 == 0)
            starts.push_back(x);
    }
    return starts;
}

TEST_F(ResourcesTest, MenuFontHas144CellsInTableOrder) {
    Font font;
    ASSERT_TRUE(font.LoadStrip(module_, "MENUFONT"));
    ASSERT_EQ(font.m_Strip.m_Width, 1900);
    ASSERT_EQ(font.m_Strip.m_Height, 19);
    EXPECT_EQ(font.m_Top, 2);
    EXPECT_EQ(font.m_Height, 17);
    EXPECT_EQ(font.m_Strip.m_ColorKey, PackColor(255, 0, 255));

    const std::vector<int> starts = CellStarts(font.m_Strip);
    ASSERT_EQ(starts.size(), 144u);
    // The space first: x 1, 5 pixels drawn; the second cell starts at x 9.
    EXPECT_EQ(font.m_Offset[uint8_t{' '}], 1);
    EXPECT_EQ(font.m_CharWidth[uint8_t{' '}], 5);
    EXPECT_EQ(starts[1], 9);
    EXPECT_EQ(font.m_Offset[uint8_t{'!'}], 9);
    // Each code takes the last cell that names it (0x5F, 0x50 and 0xAC
    // appear twice).
    for (int cell = 0; cell < 144; ++cell) {
        const uint8_t code = kStripOrder[cell];
        int last = cell;
        for (int k = cell + 1; k < 144; ++k) {
            if (kStripOrder[k] == code)
                last = k;
        }
        const int next = last + 1 < 144 ? starts[last + 1] : 1900;
        EXPECT_EQ(font.m_Offset[code], starts[last]) << "cell " << cell;
        EXPECT_EQ(font.m_CharWidth[code], next - starts[last] - 3) << "cell " << cell;
        EXPECT_GT(font.m_CharWidth[code], 0) << "cell " << cell;
    }
    EXPECT_EQ(font.m_Offset[0xE9], starts[98]);
}

// Glyph rows 2..18 of every cell are drawn on the key colour; row 1 and the
// three spacing columns of each cell are all key. Every cell but the space
// draws dark pixels, which read on the light translucent menu panel.
TEST_F(ResourcesTest, MenuFontCellsAreKeyedAndDark) {
    Font font;
    ASSERT_TRUE(font.LoadStrip(module_, "MENUFONT"));
    const CDib& strip = font.m_Strip;
    const PackedColor key = strip.m_ColorKey;
    for (int x = 0; x < strip.m_Width; ++x) {
        ASSERT_EQ(GetPixel(strip, x, 1), key) << x;
    }
    const std::vector<int> starts = CellStarts(strip);
    ASSERT_EQ(starts.size(), 144u);
    for (size_t cell = 0; cell < starts.size(); ++cell) {
        const int next = cell + 1 < starts.size() ? starts[cell + 1] : strip.m_Width;
        int dark = 0, keyed = 0;
        for (int y = 2; y < strip.m_Height; ++y) {
            for (int x = starts[cell]; x < next; ++x) {
                const PackedColor p = GetPixel(strip, x, y);
                if (x >= next - 3) {
                    ASSERT_EQ(p, key) << "spacing of cell " << cell;
                }
                keyed += p == key;
                dark += p != key && Luma(p) < 80;
            }
        }
        EXPECT_GT(keyed, 0) << "cell " << cell;
        if (cell == 0) {
            EXPECT_EQ(dark, 0);
        } else {
            EXPECT_GT(dark, 0) << "cell " << cell;
        }
    }
    EXPECT_LE(font.StringWidth("Monitor Channel"), 180);
}

// --- the icon --------------------------------------------------------------

TEST_F(ResourcesTest, ProgramIconIsA32BitSquareWithTransparentCorners) {
    const ResourceEntry* e = FindEntry("PROGRAMICON", "ICON");
    ASSERT_NE(e, nullptr);
    const DibHeader h = ReadHeader(*e);
    ASSERT_EQ(h.bitCount, 32);
    ASSERT_TRUE(h.width == 32 || h.width == 48) << h.width;
    ASSERT_EQ(h.height, h.width);
    ASSERT_EQ(e->size, 40u + 4u * h.width * h.height);
    const uint8_t* px = e->data + 40;
    auto alpha = [&](int x, int y) { return px[4 * ((h.height - 1 - y) * h.width + x) + 3]; };
    EXPECT_EQ(alpha(0, 0), 0);
    EXPECT_EQ(alpha(h.width - 1, h.height - 1), 0);
    EXPECT_EQ(alpha(h.width / 2, h.height / 2), 255);
}

}  // namespace

// --- files installed beside the program ---------------------------------------

namespace {

std::string ReadFile(const std::string& path) {
    std::string out;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr)
        return out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        out.append(buf, n);
    std::fclose(f);
    return out;
}

// The desktop entry starts the installed program with its icon, telling it
// (--desktop) to keep RTA.DAT in the desktop's settings folder, and names the
// window's class so docks group the window with its launcher. It names no
// working directory: the program does not need one.
TEST(DesktopEntry, StartsTheProgramWithItsIcon) {
    const std::string entry =
        ReadFile(std::string(KESTRELAN_SOURCE_DIR) + "/resources/kestrelan.desktop");
    ASSERT_FALSE(entry.empty());
    EXPECT_EQ(entry.rfind("[Desktop Entry]\n", 0), 0u);
    for (const char* line :
         {"\nType=Application\n", "\nName=Kestrelan\n", "\nExec=kestrelan --desktop\n",
          "\nIcon=kestrelan\n", "\nTerminal=false\n", "\nCategories=AudioVideo;Audio;\n",
          "\nStartupWMClass=HOSTAPICLASS\n"}) {
        EXPECT_NE(entry.find(line), std::string::npos) << line;
    }
    EXPECT_EQ(entry.find("\nPath="), std::string::npos);
}

// The icon is installed as a 64 x 64 application icon.
TEST(DesktopEntry, IconIsA64By64Png) {
    const std::string png =
        ReadFile(std::string(KESTRELAN_SOURCE_DIR) + "/resources/kestrelan.png");
    ASSERT_GE(png.size(), 24u);
    EXPECT_EQ(png.compare(0, 8, "\x89PNG\r\n\x1a\n"), 0);
    EXPECT_EQ(png.compare(12, 4, "IHDR"), 0);
    const uint8_t* p = reinterpret_cast<const uint8_t*>(png.data());
    auto be32 = [](const uint8_t* q) { return (q[0] << 24) | (q[1] << 16) | (q[2] << 8) | q[3]; };
    EXPECT_EQ(be32(p + 16), 64);
    EXPECT_EQ(be32(p + 20), 64);
}

}  // namespace
