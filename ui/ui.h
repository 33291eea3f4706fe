// ui: the button set, the animated modal pop-up menu, and the titles and
// option strings of the seven option menus. May include gfx/, state/ and
// platform/ only: a menu asks and returns the picked code, app/ applies it;
// the label font is given once (UseButtonFont).
//
// A ButtonSet holds up to 24 rectangular buttons that refer to their
// caller's label texts. A Menu is built on the stack from a title and an
// option string such as "01Linear,02Log" (two-digit code, then the text),
// dims the screen, animates open, drops the input queued meanwhile, waits
// modally in its own message loop (PickButton), animates closed, restores the screen without
// presenting it and returns the picked item's code (0 for none).
//
// Bad input is bounded, never trusted: option strings and titles are cut to
// their buffers, pieces shorter than two characters are skipped, and a menu
// keeps only as many items as fit within the 320 screen rows, so nothing is
// ever drawn outside the target surface.
//
// Main thread only. A Menu loads its font when it is constructed and copies
// the screen into its two surfaces when it runs; nothing else allocates.
#pragma once

#include <cstdint>

#include "gfx/gfx.h"
#include "platform/platform.h"

constexpr uint8_t kStyleLabelOnly = 0x10;
constexpr uint8_t kStyleCapsule = 0x20;

// The font every button set and menu writes its labels with, given once by
// the program ("BUTTONFONT", its ButtonFont) before the first draw. Until
// then, and for null, labels are not drawn.
void UseButtonFont(Font* font);

struct Button {
    int32_t left = 0, top = 0, right = 0, bottom = 0;  // right and bottom are outside
    uint8_t style = 0;
    uint16_t id = 0;
    PackedColor textColor = 0;
    const char* text = nullptr;  // owned by the caller; may be rewritten between draws
};

class ButtonSet {
public:
    static constexpr int kMaxButtons = 24;
    void RemoveAllButtons() { m_Count = 0; }
    // False (and nothing added) when the set is full. The text colour starts black.
    bool AddButton(uint16_t id, const char* text, int32_t left, int32_t top, int32_t width,
                   int32_t height, uint8_t style);
    // The first button with that id gets the colour.
    void SetButtonTextColor(uint16_t id, PackedColor color);
    // 1-based positions; 0 means none.
    int FindButton(uint16_t id) const;
    int HitTest(int x, int y) const;
    // Label text in the button font (UseButtonFont), centred, pen mode; the
    // capsule style draws its pill first.
    void DrawButton(const Button& button, CDib& target) const;
    void DrawButtons(CDib& target) const;
    // A left press on a button posts WM_COMMAND (wparam = id) to the window.
    bool ClickButton(platform::WindowHandle window, uint32_t msg, uintptr_t wparam,
                     intptr_t lparam);
    // Modal loop: returns the id of the button pressed and released on, or 0
    // when the quit message arrived (it is posted again for the outer loop).
    // Keys, mouse moves and commands are swallowed (so no menu opens inside
    // the loop); other messages are dispatched.
    uint16_t PickButton();

    Button m_Buttons[kMaxButtons];
    int32_t m_Count = 0;
};

struct Rect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// Flags of Menu::Run.
constexpr int kMenuOpen = 1;   // opening animation
constexpr int kMenuClose = 2;  // closing animation
constexpr int kMenuShow = 4;   // show the items and wait for a pick
constexpr int kMenuAll = kMenuOpen | kMenuClose | kMenuShow;

class Menu {
public:
    static constexpr int kMaxItems = 24;
    static constexpr int kOptionSize = 512;
    static constexpr int kTitleSize = 84;
    Menu();
    // Lays the menu out; returns the item count (0 when nothing usable).
    int Build(const char* title, const char* options);
    // The picked item's code, or 0 when nothing was picked. The screen is
    // left as it was before, not presented.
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

// Draws a message box's face for the platform's box window (see
// platform::SetMessageBoxPainter): the text wrapped in the menu font on the
// menus' panel, an OK capsule below. False when the text's font or the
// picture cannot be had.
bool PaintMessageBox(const char* text, platform::MessageBoxFace* face);

// Opens one option menu (a Menu with all three flags) and returns the code
// of the picked item, 0 when nothing was picked. What a code means, and
// what choosing it changes, is for the caller (app/options.h).
int AskOption(CScreen& screen, const char* title, const char* options);

// Titles and option strings of the option menus.
constexpr const char* kScaleTitle = "Scale";
constexpr const char* kScaleOptions =
    "01Linear,02Log,03Octave,041/3 Octave,051/6 Octave,06Sample,07Spectrograph,08SPL";
constexpr const char* kWeightingTitle = "Weighting";
constexpr const char* kWeightingOptions =
    "01None,02A-Weighting,03C-Weighting,04U-Weighting,05Noise Weighting";
constexpr const char* kAveragingTitle = "Averaging";
constexpr const char* kAveragingOptions = "01None,022X,034X,048X,0516X,0632X,0764X";
constexpr const char* kDecayTitle = "Decay";
constexpr const char* kDecayOptions = "01None,02Fast,03Medium,04Slow";
constexpr const char* kMonitorTitle = "Monitor Channel";
constexpr const char* kMonitorOptions = "01Mono,02Left,03Right,04Stereo";
constexpr const char* kGainTitle = "dB Gain";
constexpr const char* kGainOptions =
    "01+20dB,02+10dB,03+6dB,04+3dB,050db,06-3dB,07-6dB,08-10dB,09-20dB";
constexpr const char* kToneTitle = "Test Tone";
constexpr const char* kToneOptions =
    "01None,02White Noise,11Pink Noise,03125Hz Sine,04250Hz Sine,05500Hz Sine,061KHz Sine,"
    "072KHz Sine,084KHz Sine,098KHz Sine,1016KHz Sine";
