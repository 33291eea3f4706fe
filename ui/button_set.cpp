// The button set: fixed slots of rectangular buttons, their drawing, hit
// testing, click-to-command and the modal pick loop.
#include "ui/ui.h"

namespace {

constexpr int kLabelBlitMode = 8;  // keyed pen colour: glyphs take the text colour

Font gNoFont;
Font* gLabelFont = &gNoFont;  // never null

Font& LabelFont() {
    return *gLabelFont;
}

bool Holds(const Button& b, int x, int y) {
    return b.left <= x && x < b.right && b.top <= y && y < b.bottom;
}

}  // namespace

void UseButtonFont(Font* font) {
    gLabelFont = font != nullptr ? font : &gNoFont;
}

bool ButtonSet::AddButton(uint16_t id, const char* text, int32_t left, int32_t top, int32_t width,
                          int32_t height, uint8_t style) {
    if (m_Count < 0 || m_Count >= kMaxButtons) {
        return false;
    }
    Button& b = m_Buttons[m_Count];
    b.left = left;
    b.top = top;
    b.right = left + width;
    b.bottom = top + height;
    b.style = style;
    b.id = id;
    b.textColor = PackColor(0, 0, 0);
    b.text = text;
    ++m_Count;
    return true;
}

void ButtonSet::SetButtonTextColor(uint16_t id, PackedColor color) {
    const int index = FindButton(id);
    if (index != 0) {
        m_Buttons[index - 1].textColor = color;
    }
}

int ButtonSet::FindButton(uint16_t id) const {
    for (int i = 0; i < m_Count && i < kMaxButtons; ++i) {
        if (m_Buttons[i].id == id) {
            return i + 1;
        }
    }
    return 0;
}

int ButtonSet::HitTest(int x, int y) const {
    for (int i = 0; i < m_Count && i < kMaxButtons; ++i) {
        if (Holds(m_Buttons[i], x, y)) {
            return i + 1;
        }
    }
    return 0;
}

void ButtonSet::DrawButton(const Button& button, CDib& target) const {
    const int width = button.right - button.left;
    const int height = button.bottom - button.top;
    if (button.style & kStyleCapsule) {
        const int r = height / 2;
        DrawPill(target, button.left + r, button.top + r, r, width - height);
    }
    if (button.text == nullptr) {
        return;
    }
    const int w = LabelFont().StringWidth(button.text);
    int x = button.left + (width - w) / 2;
    const int y = button.top + (height - LabelFont().m_Height) / 2;
    // A negative x would ask DrawString to centre the text on the whole
    // target (and shift it down); a label wider than the room starts at the
    // left edge instead.
    if (x < 0) {
        x = 0;
    }
    LabelFont().DrawString(target, x, y, button.text, button.textColor, kLabelBlitMode);
}

void ButtonSet::DrawButtons(CDib& target) const {
    for (int i = 0; i < m_Count && i < kMaxButtons; ++i) {
        DrawButton(m_Buttons[i], target);
    }
}

bool ButtonSet::ClickButton(platform::WindowHandle window, uint32_t msg, uintptr_t wparam,
                            intptr_t lparam) {
    (void)wparam;
    if (msg != platform::WM_LBUTTONDOWN) {
        return false;
    }
    const int index = HitTest(platform::PointParamX(lparam), platform::PointParamY(lparam));
    if (index == 0) {
        return false;
    }
    platform::PostMessage(window, platform::WM_COMMAND, m_Buttons[index - 1].id, 0);
    return true;
}

uint16_t ButtonSet::PickButton() {
    int pressed = -1;  // no press seen yet
    platform::Message msg;
    for (;;) {
        if (!platform::GetMessage(&msg)) {
            // The program is quitting: let the outer loop see it too.
            platform::PostQuitMessage(0);
            return 0;
        }
        switch (msg.id) {
            case platform::WM_KEYDOWN:
            case platform::WM_KEYUP:
            case platform::WM_MOUSEMOVE:
            case platform::WM_COMMAND:
                // Swallowed. A command (a main button clicked before this
                // loop began) would otherwise open a menu inside this one.
                break;
            case platform::WM_LBUTTONDOWN:
                pressed =
                    HitTest(platform::PointParamX(msg.lparam), platform::PointParamY(msg.lparam));
                break;
            case platform::WM_LBUTTONUP: {
                const int released =
                    HitTest(platform::PointParamX(msg.lparam), platform::PointParamY(msg.lparam));
                if (released != 0 && released == pressed) {
                    return m_Buttons[released - 1].id;
                }
                break;
            }
            default:
                platform::TranslateMessage(msg);
                platform::DispatchMessage(msg);
                break;
        }
    }
}
