// platform/headless.h: what a test can do to the headless backend.
//
// The headless backend implements platform.h with no display: an in-memory
// window registry, posted input, a copy of every presented frame, recorded
// message boxes and help requests, and a clock the test controls. Only tests
// link this backend. Audio hooks (scripted capture, recording mixer) are in
// headless_audio.h.
//
// The rules tests can rely on:
// - Clock. TimeGetTime and GetTickCount return one virtual millisecond clock
//   (1000 after start and after Reset()). Sleep on the main thread (the
//   process's first thread) adds its time to the clock at once, takes no real
//   time, then calls the sleep hook with the clock after the sleep. Sleep on
//   any other thread really sleeps and leaves the clock alone.
// - Busy waits. A thread that reads the clock 256 times without sleeping or
//   blocking (Sleep, WaitForEvent, WaitForThread, GetMessage) moves it on by
//   1 ms, so polling loops (a 2000 ms Wait, 10 ms animation steps) end at
//   once in real time. Now() reads the clock without moving it.
// - GetMessage on the main thread with nothing queued behaves as Sleep(1)
//   (clock + 1 ms, sleep hook) and looks again; a script in the sleep hook
//   can so feed a modal loop. After 600 000 empty rounds in one call (ten
//   virtual minutes) it gives up and returns false with WM_QUIT, so a
//   stuck test ends instead of hanging. On other threads it really waits.
//   PeekMessage never moves the clock.
// - Queue order: posted messages first (in order), then WM_QUIT once the
//   queue is empty, then WM_PAINT while the shown window is invalid
//   (ShowWindow invalidates it; BeginPaint, EndPaint or DefaultWindowProc's
//   WM_PAINT validate it).
// - Events, thread waits and critical sections are real and use real time.
// - Windows: AdjustWindowSize adds a frame (8 wide, 35 high) and the client
//   is the outer size less that frame; the screen is 1280 x 1024.
//   FindWindowByClass finds the program's own
//   live windows first, then foreign ones (names compare without case).
// - PressLeft reports WM_LBUTTONDBLCLK instead of WM_LBUTTONDOWN when the
//   class asks for double clicks and the previous press (not itself a double
//   click) was at most 500 virtual ms earlier and 2 pixels away.
// - Zoom: the window is created at the zoom platform.h describes, with
//   SetEnvironment and SetDesktopScale standing in for the desktop. Pointer positions
//   given to PressLeft, ReleaseLeft and SetCursor are window pixels; the
//   program sees them as picture points (WindowToPicture, platform/picture.h).
// - Input (PostInput, PressLeft, RequestClose...) goes to the program's
//   window and is dropped while there is none; GetFocusWindow is that window.
// - Message boxes return at once; help requests only record the file name.
// - State is process-wide and touched by the main thread; the accessors are
//   safe from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace platform {
namespace headless {

// Forgets everything: windows, classes, queues (their contents), frames,
// boxes, help requests, key repeat, overrides, hooks, the button and cursor;
// the clock goes back to `startMs`.
void Reset(uint32_t startMs = 1000);

// --- clock ---------------------------------------------------------------
uint32_t Now();
void SetTime(uint32_t ms);
void AdvanceTime(uint32_t ms);
// Called on the main thread at every Sleep (and every empty GetMessage
// round), with the clock after the sleep. A test script posts input, feeds
// audio or closes the window from here. A Sleep made inside the hook moves
// the clock but does not call the hook again.
void SetSleepHook(std::function<void(uint32_t now)> hook);

// --- windows ---------------------------------------------------------------
// The window the program created (null before creation / after destruction).
WindowHandle AppWindow();
int WindowsCreated();
// The outer rectangle and title the program's window was created with, and
// whether it has been shown. False / empty without a window.
bool AppWindowRect(int* x, int* y, int* outerWidth, int* outerHeight);
std::string AppWindowTitle();
bool AppWindowVisible();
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
// A key pressed as the desktop reports it: Ctrl with a zoom key steps the
// zoom; any other key posts WM_KEYDOWN.
void PressKey(uint32_t vk, bool ctrlHeld = false);
// The environment the backend shows the platform (null unsets a variable);
// the process's own environment is never read.
void SetEnvironment(const char* name, const char* value);
// The desktop's integer scale (0: none), read when the window is created.
void SetDesktopScale(int scale);
// The client area in window pixels: its centre on the screen and its size.
bool AppClientPixels(int* centreX, int* centreY, int* width, int* height);
// Asks the window to close (WM_CLOSE), as the close button or SIGTERM does.
void RequestClose();
// As when another program destroys the window: noted on stderr, then the
// window is asked to close ahead of queued input (platform::WindowLost).
void LoseWindow();
// As when the display's connection breaks: the program's last-chance
// handler runs and the process ends with exit status 1 (run it in a child).
[[noreturn]] void LoseDisplay();

// --- frames ----------------------------------------------------------------
int FrameCount();
// The last presented picture, width x height 16-bit pixels, top row first
// (empty if none). PresentBits to a window that is not live shows nothing.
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
// Replaces (or adds) a resource for the rest of the test; data is copied and
// stays valid for the life of the process.
void OverrideResource(const char* name, const char* type, const std::vector<uint8_t>& data);
// Hides a compiled-in resource for the rest of the test.
void HideResource(const char* name, const char* type);
// The next n bitmap sections fail to allocate.
void FailDibSections(int n);

}  // namespace headless
}  // namespace platform
