// app: the top floor: it may include every folder, and none includes it.
// It is a short list of rooms, one a way of using the program, beside the
// entry point (main.cpp) and the one option table and way of failing they
// share (command_line.cpp):
//   window/     the analyser's window (this header): the host (entry point,
//               window class, window procedure, frame loop), the application
//               object and its seven operations, input and the main buttons,
//               the per-frame update that ties capture, analysis and views
//               together, snapshots, and the program-wide objects
//   analyse/    --analyse: the file analysis and its spectrum table
//   meter/      --meter: the terminal meter, and the meter's table and log
//               that all rooms write (levels_table, levels_log)
//   calibrate/  --calibrate: the calibration from a calibrator
// and, in app/ itself, what every room uses: the settings file and its place
// (settings, settings_place), the capture devices, the microphone correction
// in force and its kept copy (mic) and the PNG text chunks (provenance).
//
// The window's room:
//   app.cpp       WinMain, RegisterFrameClass, FrameWndProc, the frame loop,
//                 Init / Start / ShowSplash / Shutdown, OnWaveInNotify
//   input.cpp     CreateMainButtons, HandleInput
//   update.cpp    Update (one frame)
//   options.cpp   the option menus: ask (ui/), then apply the picked code
//   objects.cpp   the program-wide objects, constructed in their fixed order
//   cost_probe.*  the measuring build's cuts of a frame (tools/cost_floor.sh);
//                 nothing in a normal build
// (app/settings.cpp holds UpdateLabels and the settings file.)
//
// Main thread only, except OnWaveInNotify, which runs on the capture thread.
// The frame loop handles at most one message per pass and runs a frame (Update,
// then Present) whenever more than 30 ms have passed on TimeGetTime. After a
// message it sleeps 1 ms; with an empty queue it waits for input until the
// next frame is due.
// Nothing here allocates per frame; the screen is created with the window.
// If the window cannot be created, WinMain skips the frame loop (which would
// never see a quit message) and goes straight to Shutdown.
// Key auto-repeat is set to its fastest for this program's own window only
// (platform::SetKeyRepeat); the desktop's keyboard settings are never touched.
#pragma once

#include <cstdint>

#include "app/mic.h"
#include "app/settings.h"
#include "audio/audio.h"
#include "gfx/gfx.h"
#include "platform/platform.h"
#include "platform/sound.h"
#include "state/state.h"
#include "ui/ui.h"

class CApplication {
public:
    CApplication() = default;
    virtual ~CApplication() = default;
    virtual void ShowSplash();
    virtual void Init() {}
    virtual void Shutdown() {}
    virtual void Start() {}
    virtual bool OnClose() { return true; }
    virtual void Update() {}
    // Whether an Update now would change anything: a pass without input that
    // finds none is skipped, and the loop sleeps until something comes.
    virtual bool HasWork() { return true; }
    virtual void HandleInput(uint32_t msg, uint32_t wparam, uint32_t lparam) {
        (void)msg;
        (void)wparam;
        (void)lparam;
    }

    platform::WindowHandle window = nullptr;
    CScreen screen;
    int32_t active = 0;
};

class CAnalyzerApp : public CApplication {
public:
    void Init() override;
    void Shutdown() override;
    void Start() override;
    bool OnClose() override { return true; }
    void Update() override;
    bool HasWork() override;
    void HandleInput(uint32_t msg, uint32_t wparam, uint32_t lparam) override;

    // The settings file Init reads and Shutdown writes (set before WinMain).
    const char* settingsFile = "RTA.DAT";
    // What Init's LoadSettings returned; a file there that could not be read
    // is shown at Start and left as it is at the end.
    int settingsLoad = 0;
    // What Init read, so that Shutdown writes back only what the session changed.
    SettingsRead settingsRead;
    // --mic FILE or "none" for the window (set before WinMain), or null.
    const char* micOption = nullptr;
    // Why the kept microphone correction could not be used (Init), or empty.
    char keptMicError[kMicErrorSize + 4160] = {};
};

// Capture as the analyser records it.
constexpr uint16_t kCaptureBuffers = 4;
constexpr uint32_t kCaptureBufferBytes = 8192;
constexpr uint16_t kCaptureChannels = 2;
constexpr uint32_t kCaptureRate = 44100;
constexpr uint16_t kCaptureBits = 16;

constexpr const char* kWindowClass = "HOSTAPICLASS";
constexpr const char* kWindowTitle = "Kestrelan (v1.0)";
constexpr const char* kRivalClass = "Glyphor";
constexpr const char* kHelpFile = "KESTRELAN.HLP";

// Returns the program's exit status: 0, or 1 when the session lost
// something (its settings could not be saved) or did not end as the user
// asked (another program destroyed the window). Losing the display itself
// saves the settings and ends the process with 1 from inside the platform.
int WinMain(platform::ModuleHandle instance, platform::ModuleHandle previous,
            const char* commandLine, int showState);
intptr_t FrameWndProc(platform::WindowHandle window, uint32_t msg, uintptr_t wparam,
                      intptr_t lparam);
bool RegisterFrameClass();
// The program's test tone: SoundEngine, ToneSample and PinkState.
inline ToneOutput ProgramTone() {
    return ToneOutput{&SoundEngine, &ToneSample, &PinkState};
}
void OnWaveInNotify(uint32_t code);
// What a frame does once the sample window has advanced by a block: analyse
// it unless paused, redraw the whole screen (unless `screen` is null, when
// only the numbers move on) and count the frame. Update runs it for the live
// input; the file analysis runs it for every block of a file.
void RunFrame(CDib* screen);
// Makes the eleven main buttons, replacing any an earlier start made.
void CreateMainButtons();
// The fonts, the status labels and the main buttons: what a drawn frame needs
// besides the analysis (Start loads them once the window exists).
void LoadScreenParts();
