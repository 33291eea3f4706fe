// The face of a message box, in the look of the menus: a grey panel in a
// cyan and blue frame, the text in the menu font wrapped to the panel, and
// an OK capsule below it. The platform shows it in a window of its own.
#include <cstring>

#include "ui/ui.h"

namespace {

constexpr int kPad = 14;        // panel edge to the text
constexpr int kLinePitch = 20;  // menu font rows plus spacing
constexpr int kOkGap = 10;      // last text line to the OK capsule
constexpr int kOkWidth = 80;
constexpr int kOkHeight = 21;  // a menu item's height
constexpr int kBottomPad = 12;
constexpr int kMinWidth = 200;
constexpr int kMaxTextWidth = platform::kMessageBoxMaxWidth - 2 * kPad;
constexpr int kMaxLines =
    (platform::kMessageBoxMaxHeight - kPad - kOkGap - kOkHeight - kBottomPad) / kLinePitch;
constexpr int kLineSize = 256;
constexpr int kPanelAlpha = 128;
constexpr int kTextBlitMode = 1;  // keyed copy: the glyphs' own colours

struct Lines {
    char text[kMaxLines][kLineSize] = {};
    int width[kMaxLines] = {};
    int count = 0;
};

int CharWidth(const Font& font, char c) {
    return font.m_CharWidth[static_cast<uint8_t>(c)];
}

// Appends one character to the last line, opening a new line first when it
// would not fit. False once every line is full.
bool Put(Lines& lines, const Font& font, char c) {
    const int w = CharWidth(font, c);
    if (lines.count == 0 || lines.width[lines.count - 1] + w > kMaxTextWidth) {
        if (lines.count == kMaxLines) {
            return false;
        }
        ++lines.count;
        if (c == ' ') {
            return true;  // a wrapped line does not start with its space
        }
    }
    const int i = lines.count - 1;
    const int n = static_cast<int>(std::strlen(lines.text[i]));
    if (n + 1 < kLineSize) {
        lines.text[i][n] = c;
        lines.width[i] += w;
    }
    return true;
}

// Greedy wrapping at spaces; a word wider than a line is cut where it must
// be; a newline starts a new line.
void Wrap(Lines& lines, const Font& font, const char* text) {
    const char* p = text;
    while (*p != '\0') {
        if (*p == '\n') {
            if (lines.count == 0) {
                lines.count = 1;  // the text starts with an empty line
            }
            if (lines.count == kMaxLines) {
                return;
            }
            ++lines.count;
            ++p;
            continue;
        }
        const char* end = p;
        int wordWidth = 0;
        while (*end != '\0' && *end != ' ' && *end != '\n') {
            wordWidth += CharWidth(font, *end);
            ++end;
        }
        const bool startsLine = lines.count == 0 || lines.width[lines.count - 1] == 0;
        if (!startsLine && wordWidth <= kMaxTextWidth &&
            lines.width[lines.count - 1] + wordWidth > kMaxTextWidth) {
            if (lines.count == kMaxLines) {
                return;
            }
            ++lines.count;
        }
        for (; p < end; ++p) {
            if (!Put(lines, font, *p)) {
                return;
            }
        }
        if (*p == ' ') {
            if (!Put(lines, font, ' ')) {
                return;
            }
            ++p;
        }
    }
}

}  // namespace

bool PaintMessageBox(const char* text, platform::MessageBoxFace* face) {
    static Font font;  // loaded on the first box, kept for the next
    if (face == nullptr ||
        (font.m_Height == 0 && !font.LoadStrip(platform::GetModuleHandle(), "MENUFONT"))) {
        return false;
    }
    static Lines lines;
    lines = Lines{};
    Wrap(lines, font, text != nullptr ? text : "");
    int widest = 0;
    for (int i = 0; i < lines.count; ++i) {
        widest = lines.width[i] > widest ? lines.width[i] : widest;
    }
    const int count = lines.count > 0 ? lines.count : 1;
    const int width = widest + 2 * kPad > kMinWidth ? widest + 2 * kPad : kMinWidth;
    const int okTop = kPad + count * kLinePitch + kOkGap;
    const int height = okTop + kOkHeight + kBottomPad;

    CDib picture;
    if (!picture.Create(width, height)) {
        return false;
    }
    const PackedColor white = PackColor(255, 255, 255);
    BlendBox(picture, 2, 2, width - 2, height - 2, white, kPanelAlpha);
    DrawFrame(picture, 1, 1, width - 2, height - 2, PackColor(0, 255, 255));
    DrawFrame(picture, 0, 0, width - 1, height - 1, PackColor(0, 0, 255));
    for (int i = 0; i < lines.count; ++i) {
        font.DrawString(picture, kPad, kPad + i * kLinePitch, lines.text[i], PackColor(0, 0, 0),
                        kTextBlitMode);
    }
    Button ok;
    ok.left = (width - kOkWidth) / 2;
    ok.top = okTop;
    ok.right = ok.left + kOkWidth;
    ok.bottom = ok.top + kOkHeight;
    ok.style = kStyleCapsule;
    ButtonSet().DrawButton(ok, picture);  // the capsule; its label follows
    const char* label = "OK";
    font.DrawString(picture, ok.left + (kOkWidth - font.StringWidth(label)) / 2,
                    ok.top + (kOkHeight - font.m_Height) / 2, label, white, kTextBlitMode);

    face->width = width;
    face->height = height;
    face->okLeft = ok.left;
    face->okTop = ok.top;
    face->okRight = ok.right;
    face->okBottom = ok.bottom;
    std::memcpy(face->pixels, picture.m_Bits,
                static_cast<size_t>(width) * static_cast<size_t>(height) * sizeof(uint16_t));
    return true;
}
