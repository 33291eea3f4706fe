// platform/common/detail.h: what the shared part of the platform layer and
// the two backends tell each other. Only files under platform/ include it.
//
// The shared part (platform/common) owns the window classes, the window
// slots, the per-thread message queues, threads, events, locks and the
// compiled-in resources. Each backend (the desktop one in sdl/, x11/ and
// pulse/, and headless/) supplies the Backend* functions below and
// everything of platform.h that touches a display, a clock or a device.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

namespace platform {

namespace detail {

constexpr int kMaxClassName = 64;
constexpr int kMaxTitle = 128;
constexpr int kMaxWindows = 16;
constexpr int kMaxClasses = 8;

struct ClassEntry {
    bool used = false;
    char name[kMaxClassName] = {};
    char icon[kMaxClassName] = {};
    WindowProc proc = nullptr;
    bool doubleClicks = false;
    int extraWords = 0;
};

}  // namespace detail

// One window slot. The program's own window has a class and a procedure; a
// foreign window (another program's, found by class name) has only its class
// name and the backend's native id. Slots are never freed while the process
// runs, so a handle left in a queued message stays safe to look at.
struct Window {
    bool used = false;
    bool live = false;        // created and not yet destroyed
    bool destroying = false;  // WM_DESTROY is being sent
    bool foreign = false;
    bool invalid = false;  // needs a WM_PAINT
    bool visible = false;
    detail::ClassEntry cls;
    char title[detail::kMaxTitle] = {};
    void* word = nullptr;
    uint32_t ownerThread = 0;
    int x = 0, y = 0, outerWidth = 0, outerHeight = 0;
    int clientWidth = 0, clientHeight = 0;  // picture pixels
    int zoom = 1;                           // window pixels per picture pixel
    uintptr_t native = 0;                   // backend's handle (SDL_Window*, X11 window id)
    bool broughtToFront = false;
};

namespace detail {
// Counts capture the sound server lost (CaptureLostBytes); any thread.
void NoteCaptureLost(uint64_t bytes);

// --- window classes and slots (common) ---------------------------------------
const ClassEntry* FindClass(const char* name);
// A fresh slot (cleared), or null when all are in use.
Window* AllocWindowSlot();
// The program's own live window, or null.
Window* AppWindowPtr();
// A live window whose class name matches (case-insensitive): the program's
// own windows first, then foreign ones.
Window* FindLiveWindowByClass(const char* className, bool foreign);
// A foreign slot for that native id, reused if it exists.
Window* ForeignWindowSlot(const char* className, uintptr_t native);
bool IsLiveWindow(WindowHandle w);
// Forgets every class and window (headless reset).
void ResetWindows();

// --- clocks (common) ---------------------------------------------------------
// True with the driven time in *ms while DriveClock is in force; the
// backends' clocks ask this first.
bool DrivenClock(uint32_t* ms);

// --- queues (common) ---------------------------------------------------------
bool IsMainThread();
// Posts a mouse move, replacing a mouse move still waiting at the end of the
// queue so a fast pointer never floods it.
bool PostMouseMove(WindowHandle window, uintptr_t wparam, intptr_t lparam);
// A new queue and the id that goes with it, for a thread about to start;
// the thread adopts it, and releases it when it ends.
uint32_t RegisterQueueForNewThread();
void AdoptThreadId(uint32_t id);
void ReleaseThreadQueue(uint32_t id);
// Removes the messages queued for a window (it is being destroyed).
void DropQueuedFor(WindowHandle window);
// Empties every queue and the pending quit (headless reset).
void ResetQueues();
// Takes a close request raised by a signal handler (or a lost window), if any.
bool TakeSignalCloseRequest();
// Whether such a request waits, leaving it for the pump to take.
bool SignalCloseRequested();
// Raises that request from the main thread (a close asked for while nothing
// serves the window's messages yet): everything that waits for a signal
// ends its wait, and the pump then closes the window.
void RequestClose();
// The program's window was destroyed by another client: says so on stderr
// (once) and asks the window to close. Safe inside a display library's
// callback: it only notes and prints.
void NoteWindowLost();
// The display is gone for good: says why on stderr, runs the program's
// last-chance handler and ends the process with exit status 1.
[[noreturn]] void EndForLostDisplay(const char* why);

// --- message boxes (common) ------------------------------------------------------
// "caption: text" on stderr.
void ReportMessage(const char* caption, const char* text);
// The face the program's painter drew for the text, or null (no painter, it
// failed, or the face is in use by a box still open). Released after the box.
const MessageBoxFace* TakeMessageBoxFace(const char* text);
void ReleaseMessageBoxFace();

// --- compiled-in resources (common) --------------------------------------------
bool FindCompiledResource(const char* name, const char* type, ResourceBlock* out);
int CompareNoCase(const char* a, const char* b);
void CopyText(char* dst, int capacity, const char* src);

// --- bitmap sections (common) -------------------------------------------------
// The shape of a 16-bit uncompressed picture: width, rows, bytes per row
// (padded to 4 bytes), whether the first row in memory is the top one. False
// when the description is not such a picture or is implausibly large.
struct DibShape {
    int width = 0;
    int height = 0;
    size_t pitch = 0;
    bool topDown = true;
};
bool GetDibShape(const BitmapInfo& info, DibShape* shape);
// Zeroed pixel memory for the section; null when it cannot be had.
BitmapHandle AllocDibSection(const BitmapInfo& info, void** bits);

// --- zoom (common) -------------------------------------------------------------
// The zoom a window created now gets (SetZoom, KESTRELAN_ZOOM, the desktop).
int ChooseZoom();
// A key-down the host keeps for itself: Ctrl with plus or minus steps the
// zoom of the program's window. True when taken (also at the ends of the
// range); false for every other key, which goes to the window.
bool TakeZoomKey(uint32_t vk, bool ctrlHeld);
// Whether vk is one of the zoom keys (its key-up is not passed on either).
bool IsZoomKey(uint32_t vk);
// Forgets SetZoom's choice (headless reset).
void ResetZoom();
// A rectangle on the desktop, in screen pixels.
struct ScreenRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};
// The manager's frame around a client area: the widths of its sides.
struct FrameSides {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};
// Where the client area of `width` by `height` goes when the zoom of the
// client area `old` changes: centred where `old` was, then moved as little
// as needed for the whole window, frame included, to lie on `desktop` (the
// part of the screen windows may use). A window larger than the desktop
// keeps its title bar and left side on it. An empty desktop moves nothing.
ScreenRect ZoomedPlace(const ScreenRect& old, int width, int height, const FrameSides& frame,
                       const ScreenRect& desktop);
// The places of one window through its zoom steps (ZoomedPlace). Each step
// keeps the centre of the window as the user last left it, not as the last
// step put it, so a window moved to stay on the desktop goes back when it
// shrinks again. A window found elsewhere, or at another size, than where
// the last step put it was moved since (by the user or the manager), and
// keeps the centre it has now.
class ZoomPlacer {
public:
    ScreenRect Place(const ScreenRect& now, int width, int height, const FrameSides& frame,
                     const ScreenRect& desktop);

private:
    ScreenRect wanted_;  // the window whose centre the steps keep
    ScreenRect placed_;  // where the last step put the window
    bool stepped_ = false;
};

// --- supplied by each backend --------------------------------------------------
// Makes the native side of the program's window; w's class, title and outer
// rectangle are filled in. Sets the client size. False on failure.
bool BackendCreateWindow(Window* w);
void BackendShowWindow(Window* w);
void BackendDestroyWindow(Window* w);
// Gives the program's native window the new zoom (w->zoom is still the old
// one), keeping its centre where the desktop allows (ZoomedPlace). False
// when it cannot, and nothing changes.
bool BackendSetZoom(Window* w, int zoom);
// An environment variable as the backend reads it, null when unset; the
// headless backend answers what the test set (headless.h), never the
// process's own environment.
const char* BackendEnvironment(const char* name);
// The desktop's integer scale that is not in the environment (X11: the
// resource Xft.dpi / 96, rounded down), or 0 when it says none.
int BackendDesktopScale();
// Main thread, each time it looks at its queue: turn native events into
// messages.
void BackendPump();
// Main thread, GetMessage found nothing for `rounds` passes in a row: wait a
// little for input. True asks GetMessage to give up and report WM_QUIT.
bool BackendIdle(uint32_t rounds);
// Main thread, WaitMessage found nothing: wait at most `ms` for input or a
// posted message (the headless backend sleeps 1 ms of its clock).
void BackendWaitInput(uint32_t ms);
// Any thread posted to the main thread's queue.
void BackendWake();
// Whether that thread is blocked in WaitThreadMessage with nothing queued,
// that is, done with everything posted to it.
bool ThreadWaitsIdle(uint32_t threadId);
// The calling thread is about to block in a real wait (event, thread, queue).
void BackendWillBlock();

}  // namespace detail
}  // namespace platform
