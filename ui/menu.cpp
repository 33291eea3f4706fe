// The modal pop-up menu: layout from an option string, the opening and
// closing animations, the translucent panel with its items, and the pick.
#include <cstring>

#include "ui/ui.h"

namespace {

// Screen and layout.
constexpr int kScreenWidth = 240;
constexpr int kScreenHeight = 320;
constexpr int kItemLeft = 40;
constexpr int kItemWidth = 160;
constexpr int kItemHeight = 21;
constexpr int kItemPitch = 28;
constexpr int kSmallItemHeight = 19;  // more than kLargeItemLimit items
constexpr int kSmallItemPitch = 25;
constexpr int kLargeItemLimit = 8;
constexpr int kTitleBand = 20;
constexpr int kFrameMargin = 10;  // panel edge to the items
constexpr int kTitleRaise = 6;    // title top above the title band
constexpr int kCodeLength = 2;    // two decimal digits before each item's text

// Look.
constexpr int kPanelAlpha = 128;
constexpr int kShadeMode = 0;
constexpr int kTitleBlitMode = 1;   // keyed copy: the glyphs' own colours
constexpr int kAnimationStep = 10;  // pixels per step
constexpr uint32_t kStepMs = 10;    // floor of one animation step

// Copies at most size - 1 characters and always terminates.
void CopyBounded(char* dst, int size, const char* src) {
    int n = 0;
    if (src != nullptr) {
        while (n < size - 1 && src[n] != '\0') {
            dst[n] = src[n];
            ++n;
        }
    }
    dst[n] = '\0';
}

// The box clipped to the surface; false when nothing of it is inside.
bool ClipBox(const CDib& dib, int* x0, int* y0, int* x1, int* y1) {
    if (*x0 < 0)
        *x0 = 0;
    if (*y0 < 0)
        *y0 = 0;
    if (*x1 > dib.m_Width)
        *x1 = dib.m_Width;
    if (*y1 > dib.m_Height)
        *y1 = dib.m_Height;
    return dib.m_Bits != nullptr && *x0 < *x1 && *y0 < *y1;
}

void BlendClipped(CDib& dib, int x0, int y0, int x1, int y1, PackedColor color, int alpha) {
    if (ClipBox(dib, &x0, &y0, &x1, &y1)) {
        BlendBox(dib, x0, y0, x1, y1, color, alpha);
    }
}

void ShadeClipped(CDib& dib, int x0, int y0, int x1, int y1, int mode) {
    if (ClipBox(dib, &x0, &y0, &x1, &y1)) {
        ShadeBox(dib, x0, y0, x1, y1, mode);
    }
}

// One animation frame: the dimmed picture, a white box over it, presented,
// then held for at least one step of the millisecond timer.
void AnimationStep(CScreen& screen, const CDib& dimmed, int x0, int y0, int x1, int y1) {
    ResetTimer();
    screen.CopyFrom(dimmed);
    BlendClipped(screen, x0, y0, x1, y1, PackColor(255, 255, 255), kPanelAlpha);
    screen.Present();
    while (TimerElapsed() < kStepMs) {
    }
}

}  // namespace

Menu::Menu() {
    m_Font.LoadStrip(platform::GetModuleHandle(), "MENUFONT");
}

int Menu::Build(const char* title, const char* options) {
    CopyBounded(m_Options, kOptionSize, options);
    CopyBounded(m_Title, kTitleSize, title);
    m_ItemCount = 0;
    m_ItemLeft = kItemLeft;
    m_ItemWidth = kItemWidth;

    // Cut the copy at commas in place. Empty pieces, and pieces too short to
    // hold a code, are skipped.
    int count = 0;
    char* p = m_Options;
    while (*p != '\0' && count < kMaxItems) {
        char* piece = p;
        while (*p != '\0' && *p != ',') {
            ++p;
        }
        const long length = p - piece;
        if (*p == ',') {
            *p++ = '\0';
        }
        if (length >= kCodeLength) {
            m_ItemCode[count] = static_cast<uint8_t>((piece[0] - '0') * 10 + (piece[1] - '0'));
            m_ItemText[count] = piece + kCodeLength;
            ++count;
        }
    }

    m_TitleBand = m_Title[0] != '\0' ? kTitleBand : 0;

    // Keep only as many items as let the panel lie within the screen rows.
    int total = 0;
    for (; count > 0; --count) {
        m_ItemHeight = count > kLargeItemLimit ? kSmallItemHeight : kItemHeight;
        m_ItemPitch = count > kLargeItemLimit ? kSmallItemPitch : kItemPitch;
        total = count * m_ItemPitch - (m_ItemPitch - m_ItemHeight);
        m_FirstTop = (kScreenHeight - total) / 2 + m_TitleBand / 2;
        const int frameTop = m_FirstTop - (m_TitleBand + kFrameMargin);
        const int frameBottom = m_FirstTop + total + kFrameMargin;
        if (frameTop >= 0 && frameBottom <= kScreenHeight) {
            break;
        }
    }
    m_ItemCount = count;
    if (count == 0) {
        m_Items.RemoveAllButtons();
        m_Frame = Rect{};
        return 0;
    }

    m_Items.RemoveAllButtons();
    const PackedColor white = PackColor(255, 255, 255);
    for (int i = 0; i < count; ++i) {
        const uint16_t id = static_cast<uint16_t>(i + 1);
        m_Items.AddButton(id, m_ItemText[i], m_ItemLeft, m_FirstTop + i * m_ItemPitch, m_ItemWidth,
                          m_ItemHeight, kStyleCapsule);
        m_Items.SetButtonTextColor(id, white);
    }

    m_Frame.left = m_ItemLeft - kFrameMargin;
    m_Frame.top = m_FirstTop - (m_TitleBand + kFrameMargin);
    m_Frame.right = m_ItemLeft + m_ItemWidth + kFrameMargin;
    m_Frame.bottom = m_FirstTop + total + kFrameMargin;
    return count;
}

int Menu::Run(CScreen& screen, const char* title, const char* options, int flags) {
    if (Build(title, options) == 0) {
        return 0;
    }

    // The picture behind the menu, kept to restore, and a dimmed copy that
    // every frame of the menu starts from.
    CDib dimmed;
    m_Saved.CopyFrom(screen);
    dimmed.CopyFrom(screen);
    ShadeClipped(dimmed, 0, 0, kScreenWidth, kScreenHeight, kShadeMode);
    screen.CopyFrom(dimmed);

    const Rect& f = m_Frame;
    const int w = f.right - f.left;
    const int h = f.bottom - f.top;
    const int cx = f.left + w / 2;
    const int cy = f.top + h / 2;

    if (flags & kMenuOpen) {
        // A thin bar grows out of the centre to the panel's width, then
        // opens up to its height.
        for (int d = 1; d < w / 2; d += kAnimationStep) {
            AnimationStep(screen, dimmed, cx - d, cy - 1, cx + d, cy + 1);
        }
        for (int d = 1; d < h / 2; d += kAnimationStep) {
            AnimationStep(screen, dimmed, f.left, cy - d, f.right, cy + d);
        }
    }

    uint16_t picked = 0;
    if (flags & kMenuShow) {
        screen.CopyFrom(dimmed);
        DrawFrame(screen, f.left - 1, f.top - 1, f.right, f.bottom, PackColor(0, 255, 255));
        DrawFrame(screen, f.left - 2, f.top - 2, f.right + 1, f.bottom + 1, PackColor(0, 0, 255));
        BlendClipped(screen, f.left, f.top, f.right, f.bottom, PackColor(255, 255, 255),
                     kPanelAlpha);
        if (m_Title[0] != '\0') {
            m_Font.DrawString(screen, -1, m_FirstTop - m_TitleBand - kTitleRaise, m_Title,
                              PackColor(0, 0, 0), kTitleBlitMode);
        }
        m_Items.DrawButtons(screen);
        screen.Present();
        // Only what the user does once the items are on screen can pick
        // one: clicks and keys queued while the menu opened are dropped.
        platform::DiscardInput();
        picked = m_Items.PickButton();
    }

    if (flags & kMenuClose) {
        for (int d = h / 2; d > 0; d -= kAnimationStep) {
            AnimationStep(screen, dimmed, f.left, cy - d, f.right, cy + d);
        }
        for (int d = w / 2; d >= 0; d -= kAnimationStep) {
            AnimationStep(screen, dimmed, cx - d, cy - 1, cx + d, cy + 1);
        }
    }

    // Restored, not presented: the next frame or paint shows it.
    screen.CopyFrom(m_Saved);

    if (picked == 0 || picked > m_ItemCount) {
        return 0;
    }
    return m_ItemCode[picked - 1];
}
