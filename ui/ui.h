// ui: the button set, the animated modal pop-up menu, and the seven option
// menus that change the settings.
//
// A ButtonSet holds up to 24 rectangular buttons that refer to their
// caller's label texts. A Menu is built on the stack from a title and an
// option string such as "01Linear,02Log" (two-digit code, then the text),
// dims the screen, animates open, waits modally in its own message loop
// (PickButton), animates closed, restores the screen without presenting it
// and returns the picked item's code (0 for none).
// Main thread only; a Menu allocates its surfaces and font when it runs.
#pragma once

#include <cstdint>

#include "gfx/gfx.h"
#include "platform/platform.h"

constexpr uint8_t kStyleLabelOnly = 0x10;
constexpr uint8_t kStyleCapsule = 0x20;

struct Button {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    uint8_t style = 0;
    uint16_t id = 0;
    PackedColor textColor = 0;
    const char* text = nullptr;
};

class ButtonSet {
public:
    static constexpr int kMaxButtons = 24;
    void RemoveAllButtons() { m_Count = 0; }
    bool AddButton(uint16_t id, const char* text, int32_t left, int32_t top, int32_t width,
                   int32_t height, uint8_t style);
    void SetButtonTextColor(uint16_t id, PackedColor color);
    int FindButton(uint16_t id) const;
    int HitTest(int x, int y) const;
    void DrawButton(const Button& button, CDib& target) const;
    void DrawButtons(CDib& target) const;
    bool ClickButton(platform::WindowHandle window, uint32_t msg, uintptr_t wparam, intptr_t lparam);
    uint16_t PickButton();

    Button m_Buttons[kMaxButtons];
    int32_t m_Count = 0;
};

struct Rect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};

class Menu {
public:
    static constexpr int kMaxItems = 24;
    static constexpr int kOptionSize = 512;
    static constexpr int kTitleSize = 84;
    Menu();
    int Build(const char* title, const char* options);
    int Run(CScreen& screen, const char* title, const char* options, int flags);

    int32_t m_ItemCount = 0;
    Font m_Font;
    ButtonSet m_Items;
    int32_t m_FirstTop = 0;
    int32_t m_ItemLeft = 40;
    int32_t m_ItemHeight = 21;
    int32_t m_ItemWidth = 160;
    int32_t m_ItemPitch = 28;
    int32_t m_TitleBand = 0;
    CDib m_Saved;
    Rect m_Frame;
    const char* m_ItemText[kMaxItems] = {};
    uint8_t m_ItemCode[kMaxItems] = {};
    char m_Options[kOptionSize] = {};
    char m_Title[kTitleSize] = {};
};

// The option menus, by command id.
void ScaleMenu(CScreen& screen);
void WeightingMenu(CScreen& screen);
void AveragingMenu(CScreen& screen);
void DecayMenu(CScreen& screen);
void MonitorMenu(CScreen& screen);
void GainMenu(CScreen& screen);
void ToneMenu(CScreen& screen);
