// platform/x11/x11.h: what the desktop backend asks of the X server. Only
// files under platform/ include it; it names no Xlib type but the display.
//
// The shared-memory presenter (present.cpp) sends the picture on an xcb
// connection of its own. The window-manager hints and the event-queue look
// (hints.cpp), the release of what a burst left in Xlib's queue and the
// bound on the input waiting there (input_bound.cpp) work on SDL's Xlib
// connection, which the caller hands in; finding and raising other
// programs' windows (windows.cpp) opens a short-lived connection per call;
// the error handlers (errors.cpp) serve every Xlib connection. Main thread
// only. Without X11 in the build every call fails or does nothing.
#pragma once

#include <cstdint>

struct _XDisplay;  // Xlib's Display
union _XEvent;     // Xlib's XEvent

namespace platform {
namespace x11 {

// The id of a top-level window whose WM_CLASS class is className, or 0
// (no X display, no such window). Looks at _NET_CLIENT_LIST, then at the
// root window's children and their children (window-manager frames).
uint64_t FindWindowByClass(const char* className);
// Raises, maps and activates that window; nothing without a display.
void RaiseWindow(uint64_t id);

// Gives the window the class name as its WM_CLASS class (the instance part
// stays what it was, or becomes the class name), before it is first mapped.
void SetClassHint(_XDisplay* display, uint64_t window, const char* className);
// The file descriptor of the display's connection.
int ConnectionOf(_XDisplay* display);
// Whether events already read from the connection wait in Xlib's queue.
bool EventsQueued(_XDisplay* display);
// How many events Xlib has read from the connection so far (it counts on,
// wrapping): the difference between two looks is what came in between.
uint64_t EventsRead(_XDisplay* display);
// Bounds the input waiting in Xlib's queue (input_bound.cpp): once `limit`
// events wait, key and button presses and pointer moves are dropped as they
// are read, with the releases of the presses dropped. One display at a time
// (a second call changes the limit, or moves the bound to another display).
void BoundQueuedInput(_XDisplay* display, int limit);
// How many input events the bound has dropped so far.
uint64_t InputDropped();
// After a burst of events: with Xlib's queue empty, frees all but a few of
// the queue entries Xlib keeps for reuse and gives the process's free heap
// back to the system; false (nothing done) while events wait in the queue.
bool ReleaseQueueSpares(_XDisplay* display);

// The desktop's Xft.dpi resource (the X resource database of the default
// display), rounded down; 0 without a display or without that resource.
// Opens a connection of its own for the look.
int DesktopDpi();

// Takes over Xlib's handlers, for every connection of the program. An
// error that says `window` no longer exists (another client destroyed it)
// calls windowGone, from inside Xlib (so it only takes note), and that and
// every later error are otherwise ignored. A broken connection (the server
// ended, or closed it as xkill does) and any other error call
// connectionLost with a description; it must not return.
void WatchErrors(uint64_t window, void (*windowGone)(), void (*connectionLost)(const char* why));
// The program is destroying the watched window itself: errors about it,
// and what belonged to it, are expected from now on and ignored.
void WindowClosing();
// Whether an X event says that `window` was destroyed.
bool IsDestroyOf(const _XEvent& event, uint64_t window);

// Presentation through a shared-memory image on a connection of our own.
// Start fails (and the caller keeps SDL's window surface) without X11,
// MIT-SHM or a 32-bit TrueColor visual.
enum class PixelLayout { kNone, kRgb, kBgr };  // 0x00RRGGBB or 0x00BBGGRR
bool StartPresent(uint64_t window, int width, int height);
void StopPresent();
// The image's pixels; null when not started. They may be written only after
// AwaitPresentDone.
uint32_t* PresentPixels(int* pitchPixels, PixelLayout* layout);
// Returns once the server is done reading the image for the last put (at
// once when there was none, and within a second whatever the server does).
void AwaitPresentDone();
// Sends rows [firstRow, firstRow + rows) of the image to the window.
void PresentRows(int firstRow, int rows, int width);

}  // namespace x11
}  // namespace platform
