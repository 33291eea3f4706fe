// The main buttons and the analyser's input handling: clicks become posted
// commands, commands open menus, toggle settings or step the tone level, and
// a few keys change calibration, zoom, pan and the SPL panel.
#include "app/window/app.h"
#include "app/window/options.h"
#include "app/settings.h"
#include "app/window/snapshot.h"
#include "views/views.h"

namespace {

// Command ids of the main buttons.
enum : uint32_t {
    kCmdScale = 1,
    kCmdWeighting = 2,
    kCmdAveraging = 3,
    kCmdDecay = 4,
    kCmdMonitor = 5,
    kCmdGain = 6,
    kCmdTrace = 7,
    kCmdPause = 8,
    kCmdTone = 10,
    kCmdToneDown = 11,
    kCmdToneUp = 12,
};

// Keys (virtual-key codes) besides the ones platform.h names.
constexpr uint32_t kKeyS = 83;

// Page Up / Page Down step (dB), within kCalibrationMin..kCalibrationMax.
constexpr float kCalibrationStep = 1.0f;

// Held "<" / ">": wait this long before the step is posted again.
constexpr uint32_t kRepeatSleepMs = 30;

// Main button layout: rectangles of the faces painted in the background.
struct MainButtonLayout {
    uint16_t id;
    const char* text;
    int32_t left, top, width, height;
};
const MainButtonLayout kMainButtonLayout[] = {
    {kCmdScale, ScaleLabel, 10, 195, 105, 18},
    {kCmdWeighting, WeightLabel, 125, 195, 105, 18},
    {kCmdAveraging, AverageLabel, 10, 220, 105, 18},
    {kCmdDecay, DecayLabel, 125, 220, 105, 18},
    {kCmdMonitor, MonitorLabel, 10, 245, 105, 18},
    {kCmdGain, GainLabel, 125, 245, 105, 18},
    {kCmdTrace, TraceLabel, 10, 270, 105, 18},
    {kCmdPause, PauseLabel, 125, 270, 105, 18},
    {kCmdToneDown, "<", 10, 295, 20, 18},
    {kCmdTone, ToneLabel, 40, 295, 160, 18},
    {kCmdToneUp, ">", 210, 295, 20, 18},
};

// Posts the level command again while the left button stays down.
void RepeatWhileHeld(platform::WindowHandle window, uint32_t msg, uint32_t wparam,
                     uint32_t lparam) {
    if (platform::IsLeftButtonDown()) {
        platform::Sleep(kRepeatSleepMs);
        platform::PostMessage(window, msg, wparam, static_cast<intptr_t>(lparam));
    }
}

}  // namespace

void CreateMainButtons() {
    // Each start makes the set afresh: buttons added to an earlier start's
    // would be drawn over them with their labels black.
    MainButtons.RemoveAllButtons();
    const PackedColor white = PackColor(255, 255, 255);
    for (const MainButtonLayout& b : kMainButtonLayout) {
        MainButtons.AddButton(b.id, b.text, b.left, b.top, b.width, b.height, kStyleLabelOnly);
        MainButtons.SetButtonTextColor(b.id, white);
    }
}

void CAnalyzerApp::HandleInput(uint32_t msg, uint32_t wparam, uint32_t lparam) {
    switch (msg) {
        case platform::WM_LBUTTONDOWN:
            MainButtons.ClickButton(window, msg, wparam, static_cast<intptr_t>(lparam));
            return;
        case platform::WM_COMMAND:
            switch (wparam) {
                case kCmdScale:
                    ScaleMenu(screen);
                    return;
                case kCmdWeighting:
                    WeightingMenu(screen);
                    return;
                case kCmdAveraging:
                    AveragingMenu(screen);
                    return;
                case kCmdDecay:
                    DecayMenu(screen);
                    return;
                case kCmdMonitor:
                    MonitorMenu(screen);
                    return;
                case kCmdGain:
                    GainMenu(screen);
                    return;
                case kCmdTone:
                    ToneMenu(screen);
                    return;
                case kCmdTrace:
                    Settings.trace = Settings.trace ? 0 : 1;
                    UpdateLabels();
                    return;
                case kCmdPause:
                    Settings.pause = Settings.pause ? 0 : 1;
                    UpdateLabels();
                    return;
                case kCmdToneDown:
                case kCmdToneUp: {
                    const bool stepped = wparam == kCmdToneDown ? ToneLevelDown() : ToneLevelUp();
                    if (!stepped) {
                        return;
                    }
                    SelectTone(ProgramTone(), Settings.tone, kToneLevel);
                    UpdateLabels();
                    RepeatWhileHeld(window, msg, wparam, lparam);
                    return;
                }
                default:
                    return;
            }
        case platform::WM_KEYDOWN:
            switch (wparam) {
                case platform::VK_PRIOR:
                    if (Settings.calibration < kCalibrationMax) {
                        Settings.calibration += kCalibrationStep;
                    }
                    return;
                case platform::VK_NEXT:
                    if (Settings.calibration > kCalibrationMin) {
                        Settings.calibration -= kCalibrationStep;
                    }
                    return;
                case platform::VK_LEFT:
                case platform::VK_RIGHT:
                    PanView(wparam, Settings.scale, Settings.pause);
                    return;
                case platform::VK_UP:
                case platform::VK_DOWN:
                    ZoomView(wparam, Settings.scale, Settings.pause);
                    return;
                case kKeyS:
                    if (platform::IsKeyHeld(platform::VK_CONTROL)) {
                        TakeSnapshot(screen, settingsFile);  // Ctrl+S: the SPL panel stays as it is
                        return;
                    }
                    Settings.splPanel = Settings.splPanel ? 0 : 1;
                    return;
                case platform::VK_F1:
                    platform::OpenHelp(window, kHelpFile);
                    return;
                default:
                    return;
            }
        default:
            return;
    }
}
