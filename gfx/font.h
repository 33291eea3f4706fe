// gfx/font.h: bitmap fonts. A glyph strip plus, per byte value, the x of the
// glyph's cell in the strip and its width (also its advance).
//
// Load: a bitmap strip plus the "TEXT" width table of the same name (count,
// height, then character/width pairs). A missing table gives a font with no
// characters; entries past the table's end are ignored, a cell that would
// run past the strip leaves its character out, and the height is cut to the
// strip's. LoadStrip: the marker row (row 0) starts a cell at x = 1 and at
// every second colour change; cell k is character kStripOrder[k] (a code
// listed twice takes the later cell); cells past the table are ignored and
// a cell narrower than its 3 spacing columns draws nothing. Both return
// false, with the tables untouched, only when the strip bitmap is missing or
// refused. DrawString sets the target's pen colour even when it draws
// nothing; spaces advance without drawing, missing characters do neither.
#pragma once

#include <cstdint>

#include "gfx/surface.h"

class Font {
public:
    Font();
    ~Font() = default;
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    // Strip bitmap plus the "TEXT" width table of the same name.
    bool Load(platform::ModuleHandle module, const char* name);
    // Strip whose marker row (row 0) marks the glyph cells.
    bool LoadStrip(platform::ModuleHandle module, const char* name);
    // x < 0 centres the string on the target (x = -1 exactly).
    void DrawString(CDib& target, int x, int y, const char* text, PackedColor color, int mode);
    int StringWidth(const char* text) const;

    uint8_t m_Count = 0;
    uint8_t m_Height = 0;
    uint8_t m_Top = 0;
    uint16_t m_Offset[256] = {};
    uint16_t m_CharWidth[256] = {};
    CDib m_Strip;
};

// The character order of marker-row fonts: cell k is the glyph of entry k.
constexpr int kStripOrderCount = 145;
extern const uint8_t kStripOrder[kStripOrderCount];
