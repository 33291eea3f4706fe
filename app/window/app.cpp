// The host: entry point, frame window class and procedure, the frame loop,
// and the application object's life cycle (Init, Start, ShowSplash,
// OnClose, Shutdown).
#include "app/window/app.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "analysis/analysis.h"
#include "app/capture_devices.h"
#include "app/command_line.h"
#include "app/meter/levels_log.h"
#include "app/mic.h"
#include "app/settings.h"
#include "app/window/cost_probe.h"
#include "views/views.h"

// Host layout and timing.
constexpr int kClientWidth = 240;
constexpr int kClientHeight = 320;
constexpr uint32_t kFramePeriodMs = 30;  // a frame runs when more than this has passed
constexpr uint32_t kLoopSleepMs = 1;
// With nothing to do the loop sleeps until a message or a wake; this is only
// a backstop.
constexpr uint32_t kIdleWaitMs = 1000;
constexpr int kFadeStep = 10;
constexpr PackedColor kBlack = 0;

constexpr uint32_t kMixerRate = 44100;

namespace {

// Why the --mic file was refused, for the box Start shows; empty when it
// was not.
char MicRefusal[kMicErrorSize + 64 + 4096] = {};

// Host state: the time of the last frame on the multimedia clock and the
// loop's done flag. WinMain starts them afresh.
struct HostState {
    uint32_t lastFrame = 0;
    bool done = false;
    int exitStatus = 0;  // 1 once the session has lost something
};
HostState Host;

// One pass per iteration: at most one message, then a frame if one is due
// and has something to do, then a pause. A frame has something to do after
// input, and when Update would change anything (a captured block waits, or
// the tone is a noise to refresh); it runs Update and presents the picture.
// After a message the pause is 1 ms. When the queue was empty the loop waits
// for the next message, but no longer than until the next frame is due; with
// nothing to do it waits for a message or a wake (a captured block), so a
// steady tone costs one wake-up per block and every block is still drawn by
// the first due frame after it comes.
void RunFrameLoop(CApplication& app) {
    bool input = false;  // a message was handled since the last frame
    while (!Host.done) {
        platform::Message msg;
        const bool handled = platform::PeekMessage(&msg, false);
        if (handled) {
            input = true;
            if (!platform::GetMessage(&msg)) {
                Host.done = true;
            } else {
                platform::TranslateMessage(msg);
                platform::DispatchMessage(msg);
            }
        }
        const uint32_t now = platform::TimeGetTime();
        if (static_cast<uint32_t>(now - Host.lastFrame) > kFramePeriodMs &&
            (input || app.HasWork())) {
            if (app.window != nullptr && app.active == 1) {
                app.Update();
                if (ProbeCutNow() == ProbeCut::kNone) {
                    app.screen.Present();
                }
            }
            Host.lastFrame = now;
            input = false;
        }
        if (handled) {
            platform::Sleep(kLoopSleepMs);
        } else if (!input && !app.HasWork()) {
            platform::WaitMessage(kIdleWaitMs);
        } else {
            const uint32_t sinceFrame = platform::TimeGetTime() - Host.lastFrame;
            const uint32_t untilFrame =
                sinceFrame > kFramePeriodMs ? kLoopSleepMs : kFramePeriodMs + 1 - sinceFrame;
            platform::WaitMessage(untilFrame);
        }
    }
}

bool IsRoutedInput(uint32_t msg) {
    return msg == platform::WM_KEYDOWN || msg == platform::WM_COMMAND ||
           msg == platform::WM_TIMER ||
           (msg >= platform::WM_MOUSEMOVE && msg <= platform::WM_RBUTTONDBLCLK);
}

// Saves the session's settings, unless their file was there and could not
// be read at start: the defaults are not written over what it may hold. False
// when the settings were not kept.
bool KeepSettings() {
    return !SettingsFileUnreadable(App.settingsLoad) &&
           SaveChangedSettings(App.settingsFile, App.settingsRead);
}

// Says once, in a box and on stderr, that the settings file that is there
// could not be read, so the session runs at the defaults and leaves it alone.
void SayWhenSettingsUnreadable() {
    if (!SettingsFileUnreadable(App.settingsLoad)) {
        return;
    }
    char text[PATH_MAX + 256];
    std::snprintf(text, sizeof text,
                  "the settings file %s cannot be read (%s): the program starts at the default "
                  "settings and will not write the file",
                  App.settingsFile, SettingsFileCause(App.settingsLoad));
    platform::MessageBox(platform::GetFocusWindow(), text, kProgramName);
}

// The display went away for good: what the session changed is kept all the
// same, and the level log ends with its total (the platform then ends the process with exit status
// 1).
void KeepSettingsOnLostDisplay() {
    KeepSettings();
    FinishWindowLevels();  // the level log's last interval and total
}

}  // namespace

// --- CApplication ------------------------------------------------------------

void CApplication::ShowSplash() {
    CDib splash;
    if (splash.LoadFromResource(Instance, "SPLASH")) {
        screen.CopyFrom(splash);
        screen.FadeIn(kBlack, kFadeStep);
        screen.Present();
        Wait(2000);
    }
    screen.FadeOut(kBlack, kFadeStep);
    splash.Destroy();
}

// --- CAnalyzerApp --------------------------------------------------------------

void CAnalyzerApp::Init() {
    InitAnalysis();
    // A start begins at the defaults whatever an earlier one in this process
    // left; the file then sets what it holds.
    Settings = AnalyzerSettings{};
    ResetAnalysisSettings();
    settingsLoad = LoadSettings(settingsFile, &settingsRead);
    keptMicError[0] = '\0';
    LoadKeptMic(settingsFile, keptMicError, sizeof keptMicError);
    // A refused file is said on stderr and in a box once the window is up;
    // the run goes on without correction.
    if (!ApplyMicOption(micOption, settingsFile, true, MicRefusal, sizeof MicRefusal)) {
        std::fprintf(stderr, "%s\n", MicRefusal);
    }
    UseWindowLevelsMic();
    ComputeWeighting(Settings.weighting);
    ResetTrace();
    Background.LoadFromResource(Instance, "METER");
    WaveIn.Setup(OnWaveInNotify, platform::THREAD_PRIORITY_HIGHEST, kCaptureBuffers,
                 kCaptureBufferBytes, kCaptureChannels, kCaptureRate, kCaptureBits);
}

void LoadScreenParts() {
    UseViewResources(ViewResources{&Font1, &Font2, &Font3, &SpectrographImage});
    UseButtonFont(&ButtonFont);
    ButtonFont.Load(Instance, "BUTTONFONT");
    Font1.Load(Instance, "FONT1");
    Font2.Load(Instance, "FONT2");
    Font3.Load(Instance, "FONT3");
    UpdateLabels();
    CreateMainButtons();
}

void CAnalyzerApp::Start() {
    LoadScreenParts();
    // With a level log, capture starts before any start-up box, so that its
    // meter hears what comes while a box waits.
    const bool early = WindowLevelsOn();
    const bool started = early && WaveIn.Start();
    SayWhenSettingsUnreadable();
    // A kept correction that cannot be used, with no --mic in its stead: the
    // session runs uncorrected, says so, and does not end as a success.
    if (keptMicError[0] != '\0' && micOption == nullptr) {
        std::fprintf(stderr, "%s\n", keptMicError);
        std::snprintf(MicRefusal, sizeof MicRefusal, "%s", keptMicError);
        Host.exitStatus = 1;
    }
    if (MicRefusal[0] != '\0') {
        char text[sizeof MicRefusal + 64];
        std::snprintf(text, sizeof text, "No microphone correction: %s",
                      MicRefusal + std::strlen("kestrelan: "));
        platform::MessageBox(platform::GetFocusWindow(), text, "Microphone correction");
        MicRefusal[0] = '\0';
    }
    // A stop signal during a start-up box: the session ends before the
    // capture is asked for, so nothing says the sound server failed.
    if (platform::ClosePending()) {
        return;
    }
    if (!(early ? started : WaveIn.Start())) {
        char why[1024];
        DescribeNoCapture(why, sizeof why);
        platform::MessageBox(platform::GetFocusWindow(), why, "Debug");
    }
    SoundEngine.StartMixer(kMixerRate, false);
}

void CAnalyzerApp::Shutdown() {
    // A session whose settings could not be kept does not end as a success.
    if (!KeepSettings()) {
        Host.exitStatus = 1;
    }
    SoundEngine.PauseAllSFX();
    // Stop waits for the capture thread to end (at most two seconds) instead
    // of a fixed pause, so an ending takes only as long as the thread does.
    WaveIn.Stop();
    FinishWindowLevels();  // the level log's last interval and total
    FreeAnalysis();
}

// Runs on the thread that handed the block over (the audio device's): a full
// ring is answered by discarding it, which also resumes recording. A new
// block wakes the main thread, which may be asleep with nothing to do, so
// that the next due frame reads it.
void OnWaveInNotify(uint32_t code) {
    if (code == kNotifyOverflow) {
        WaveIn.Flush();
    } else if (code == kNotifyBlock) {
        platform::WakeMainThread();
    }
}

// --- the host -----------------------------------------------------------------------

bool RegisterFrameClass() {
    platform::WindowHandle rival = platform::FindWindowByClass(kRivalClass);
    if (rival != nullptr) {
        platform::BringWindowToFront(rival);
        return false;
    }
    platform::WindowClass wc;
    wc.className = kWindowClass;
    wc.proc = FrameWndProc;
    wc.doubleClicks = true;
    wc.extraWords = 1;
    wc.iconResource = "PROGRAMICON";
    platform::RegisterWindowClass(wc);
    return true;
}

intptr_t FrameWndProc(platform::WindowHandle window, uint32_t msg, uintptr_t wparam,
                      intptr_t lparam) {
    auto* app = static_cast<CApplication*>(platform::GetWindowWord(window));
    switch (msg) {
        case platform::WM_CREATE: {
            app = reinterpret_cast<CApplication*>(lparam);
            platform::SetWindowWord(window, app);
            if (app == nullptr) {
                return 0;
            }
            app->window = window;
            app->active = 1;
            app->screen.Open(window);
            app->Start();
            platform::ShowWindow(window);
            app->ShowSplash();
            return 0;
        }
        case platform::WM_DESTROY:
            if (app != nullptr) {
                app->active = 0;
            }
            platform::PostQuitMessage(0);
            break;
        case platform::WM_PAINT:
            platform::BeginPaint(window);
            platform::EndPaint(window);
            if (app != nullptr) {
                app->screen.Present();
            }
            break;
        case platform::WM_CLOSE:
            if (app != nullptr && !app->OnClose()) {
                return 0;
            }
            break;
        default:
            if (app != nullptr && IsRoutedInput(msg)) {
                app->HandleInput(msg, static_cast<uint32_t>(wparam), static_cast<uint32_t>(lparam));
            }
            break;
    }
    return platform::DefaultWindowProc(window, msg, wparam, lparam);
}

int WinMain(platform::ModuleHandle instance, platform::ModuleHandle previous,
            const char* commandLine, int showState) {
    (void)previous;
    (void)commandLine;
    (void)showState;
    Host = HostState{};

    BuildDistanceTable();
    // Message boxes show a face drawn with the program's own fonts.
    platform::SetMessageBoxPainter(PaintMessageBox);
    Instance = instance;
    OpenDisplay();
    if (!RegisterFrameClass()) {
        return 0;
    }
    App.Init();
    platform::SetDisplayLostHandler(KeepSettingsOnLostDisplay);

    int outerWidth = 0;
    int outerHeight = 0;
    platform::AdjustWindowSize(kClientWidth, kClientHeight, &outerWidth, &outerHeight);
    int screenWidth = 0;
    int screenHeight = 0;
    platform::GetScreenSize(&screenWidth, &screenHeight);
    const int left = (screenWidth - outerWidth) / 2;
    const int top = (screenHeight - outerHeight) / 2;
    platform::WindowHandle window = platform::CreateAppWindow(kWindowClass, kWindowTitle, left, top,
                                                              outerWidth, outerHeight, &App);

    // Fastest key auto-repeat, for this program's own window only; the
    // desktop's keyboard settings are left alone.
    platform::SetKeyRepeat(0, 31);

    // A window that could not be created would never post the quit message.
    if (window != nullptr) {
        RunFrameLoop(App);
    }
    App.Shutdown();
    CloseDisplay();
    // Another program destroyed the window: the session ended, but not as
    // the user asked.
    if (platform::WindowLost()) {
        Host.exitStatus = 1;
    }
    return Host.exitStatus;
}
