// platform/headless.h: what a test can do to the headless backend.
//
// The headless backend implements platform.h with no display: an in-memory
// window registry, posted input, a copy of every presented frame, recorded
// message boxes and help requests, and a clock the test controls. Sleep
// advances the clock at once; a thread that keeps reading the clock without
// sleeping (a busy wait) sees it advance by 1 ms every few hundred reads, so
// waits never hang and take no real time. Only tests link this backend.
// Audio hooks (scripted capture, recording mixer) are in headless_audio.h.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace platform {
namespace headless {

// Forgets everything: windows, classes, queues, frames, boxes, overrides; the
// clock goes back to `startMs`.
void Reset(uint32_t startMs = 1000);

// --- clock ---------------------------------------------------------------
uint32_t Now();
void SetTime(uint32_t ms);
void AdvanceTime(uint32_t ms);
// Called on the main thread at every Sleep, with the clock after the sleep.
// A test script posts input, feeds audio or closes the window from here.
void SetSleepHook(std::function<void(uint32_t now)> hook);

// --- windows ---------------------------------------------------------------
// The window the program created (null before creation / after destruction).
WindowHandle AppWindow();
int WindowsCreated();
// A foreign top-level window of that class, as another program's would be.
void AddForeignWindow(const char* className);
bool ForeignWindowBroughtToFront(const char* className);
// Posts a message to the program's window as the desktop would.
void PostInput(uint32_t id, uintptr_t wparam, intptr_t lparam);
// Sets the button state and pointer, then posts WM_LBUTTONDOWN / UP.
void PressLeft(int x, int y);
void ReleaseLeft(int x, int y);
void SetLeftButton(bool down);
void SetCursor(int x, int y);
// Asks the window to close (WM_CLOSE), as the close button or SIGTERM does.
void RequestClose();

// --- frames ----------------------------------------------------------------
int FrameCount();
// The last presented picture, width x height 16-bit pixels (empty if none).
std::vector<uint16_t> LastFrame();
int LastFrameWidth();
int LastFrameHeight();
void SetPresentHook(std::function<void(const uint16_t* bits, int width, int height)> hook);

// --- message boxes, help, keys --------------------------------------------
struct BoxRecord {
    std::string text;
    std::string caption;
};
std::vector<BoxRecord> MessageBoxes();
std::vector<std::string> HelpRequests();
// The last key-repeat request (delay code, speed code); -1 when none.
int KeyRepeatDelay();
int KeyRepeatSpeed();

// --- resources and bitmap sections ------------------------------------------
// Replaces (or adds) a resource for the rest of the test; data is copied.
void OverrideResource(const char* name, const char* type, const std::vector<uint8_t>& data);
// Hides a compiled-in resource for the rest of the test.
void HideResource(const char* name, const char* type);
// The next n bitmap sections fail to allocate.
void FailDibSections(int n);

}  // namespace headless
}  // namespace platform
