// gfx/font.cpp: width-table and marker-row bitmap fonts.
#include "gfx/font.h"

#include <cstring>

#include "gfx/blit.h"
#include "gfx/draw.h"

namespace {

constexpr uint8_t kSpace = 0x20;
constexpr int kStripTop = 2;     // marker-row strips: rows 0 and 1 hold no glyph
constexpr int kCellSpacing = 3;  // undrawn columns at the end of each marker-row cell

}  // namespace

const uint8_t kStripOrder[kStripOrderCount] = {
    // Cells 0-94: the printable ASCII codes.
    0x20,
    0x21,
    0x22,
    0x23,
    0x24,
    0x25,
    0x26,
    0x27,
    0x28,
    0x29,
    0x2A,
    0x2B,
    0x2C,
    0x2D,
    0x2E,
    0x2F,
    0x30,
    0x31,
    0x32,
    0x33,
    0x34,
    0x35,
    0x36,
    0x37,
    0x38,
    0x39,
    0x3A,
    0x3B,
    0x3C,
    0x3D,
    0x3E,
    0x3F,
    0x40,
    0x41,
    0x42,
    0x43,
    0x44,
    0x45,
    0x46,
    0x47,
    0x48,
    0x49,
    0x4A,
    0x4B,
    0x4C,
    0x4D,
    0x4E,
    0x4F,
    0x50,
    0x51,
    0x52,
    0x53,
    0x54,
    0x55,
    0x56,
    0x57,
    0x58,
    0x59,
    0x5A,
    0x5B,
    0x5C,
    0x5D,
    0x5E,
    0x5F,
    0x60,
    0x61,
    0x62,
    0x63,
    0x64,
    0x65,
    0x66,
    0x67,
    0x68,
    0x69,
    0x6A,
    0x6B,
    0x6C,
    0x6D,
    0x6E,
    0x6F,
    0x70,
    0x71,
    0x72,
    0x73,
    0x74,
    0x75,
    0x76,
    0x77,
    0x78,
    0x79,
    0x7A,
    0x7B,
    0x7C,
    0x7D,
    0x7E,
    // Cell 95.
    0x5F,
    // Cells 96-143: accented letters and symbols.
    0xC7,
    0xFC,
    0xE9,
    0xE2,
    0xE4,
    0xE0,
    0xE5,
    0xE7,
    0xEA,
    0xEB,
    0xE8,
    0xEF,
    0xEE,
    0xEC,
    0xC4,
    0xC5,
    0xC9,
    0xE6,
    0xC6,
    0xF4,
    0xF6,
    0xF2,
    0xFB,
    0xF9,
    0xFF,
    0xD6,
    0xDC,
    0xA2,
    0xA3,
    0xA5,
    0x50,
    0x83,
    0xE1,
    0xED,
    0xF3,
    0xFA,
    0xF1,
    0xD1,
    0xAA,
    0xBA,
    0xBF,
    0xAC,
    0xAC,
    0xBD,
    0xBC,
    0xA1,
    0xAB,
    0xBB,
    // Cell 144.
    0x00,
};

Font::Font() = default;

// The width table: N, the glyph height, then N pairs (character, width). The
// cells lie side by side from x = 0. Only entries wholly inside both the
// resource and the strip are taken; a missing table leaves a font with no
// characters, so a damaged table can make text vanish but never draws from
// outside the strip.
bool Font::Load(platform::ModuleHandle module, const char* name) {
    if (!m_Strip.LoadFromResource(module, name))
        return false;
    m_Strip.SetColorKey(GetPixel(m_Strip, 0, 0));
    m_Strip.SetAlpha(255);

    m_Count = 0;
    m_Height = 0;
    m_Top = 0;
    std::memset(m_Offset, 0, sizeof m_Offset);
    std::memset(m_CharWidth, 0, sizeof m_CharWidth);

    platform::ResourceBlock table;
    if (!platform::FindResource(module, name, platform::RT_TEXT, &table) || table.data == nullptr ||
        table.size < 2) {
        return true;
    }
    const uint8_t* bytes = table.data;
    const size_t present = (table.size - 2) / 2;
    const size_t count = bytes[0] < present ? bytes[0] : present;
    m_Count = static_cast<uint8_t>(count);
    m_Height = bytes[1] < m_Strip.m_Height ? bytes[1] : static_cast<uint8_t>(m_Strip.m_Height);

    int x = 0;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t c = bytes[2 + 2 * i];
        const uint8_t w = bytes[3 + 2 * i];
        if (x + w <= m_Strip.m_Width) {
            m_Offset[c] = static_cast<uint16_t>(x);
            m_CharWidth[c] = w;
        } else {
            // The cell would run past the strip: the character is left out.
            m_Offset[c] = 0;
            m_CharWidth[c] = 0;
        }
        x += w;
    }
    return true;
}

bool Font::LoadStrip(platform::ModuleHandle module, const char* name) {
    if (!m_Strip.LoadFromResource(module, name))
        return false;
    m_Strip.SetColorKey(GetPixel(m_Strip, 0, 0));

    const int width = m_Strip.m_Width;
    const int height = m_Strip.m_Height;
    m_Count = kStripOrderCount;
    m_Top = kStripTop;
    m_Height = static_cast<uint8_t>(height > kStripTop ? height - kStripTop : 0);
    std::memset(m_Offset, 0, sizeof m_Offset);
    std::memset(m_CharWidth, 0, sizeof m_CharWidth);
    if (width < 2)
        return true;  // no marker row to read

    // A cell's drawn width is its distance to the next cell less the spacing;
    // a cell narrower than the spacing draws nothing.
    auto setCell = [this](int cell, int start, int next) {
        if (cell >= kStripOrderCount)
            return;  // cells past the order table are ignored
        const uint8_t c = kStripOrder[cell];
        const int w = next - start - kCellSpacing;
        m_Offset[c] = static_cast<uint16_t>(start);
        m_CharWidth[c] = static_cast<uint16_t>(w > 0 ? w : 0);
    };

    PackedColor previous = GetPixel(m_Strip, 1, 0);
    int toggle = 1;
    int start = 1;
    int cell = 0;
    for (int x = 1; x < width; ++x) {
        const PackedColor p = GetPixel(m_Strip, x, 0);
        if (p == previous)
            continue;
        toggle = 1 - toggle;
        previous = p;
        if (toggle == 1) {
            setCell(cell, start, x);
            start = x;
            ++cell;
        }
    }
    setCell(cell, start, width);
    return true;
}

void Font::DrawString(CDib& target, int x, int y, const char* text, PackedColor color, int mode) {
    int shift = 0;
    if (x < 0) {
        shift = -(x + 1);  // |x| - 1 without overflowing at INT_MIN
        const int total = StringWidth(text);
        x = (target.m_Width - total) >> 1;
    }
    target.m_PenColor = color;
    if (text == nullptr)
        return;

    int pen = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p) {
        const unsigned char c = *p;
        const int w = m_CharWidth[c];
        if (c != kSpace) {
            Blit(target, x + pen + shift, y + shift, w, m_Height, m_Strip, m_Offset[c], m_Top,
                 mode);
        }
        pen += w;
    }
}

int Font::StringWidth(const char* text) const {
    if (text == nullptr)
        return 0;
    int total = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p) {
        total += m_CharWidth[*p];
    }
    return total;
}
