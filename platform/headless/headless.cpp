// The headless backend: platform.h with no display, driven by a test.
//
// The window lives only in the slot table; input is whatever the test posts;
// presented pictures are copied; message boxes and help requests are written
// down and return at once. The clock is virtual: see platform/headless.h for
// the rules that tests rely on.
#include "platform/headless.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/common/detail.h"
#include "platform/picture.h"
#include "platform/platform.h"

namespace platform {
namespace {

// A frame of a captioned window: 4 pixels each side, a 27-pixel caption.
constexpr int kFrameLeft = 4;
constexpr int kFrameTop = 31;
constexpr int kFrameRight = 4;
constexpr int kFrameBottom = 4;
constexpr int kScreenWidth = 1280;
constexpr int kScreenHeight = 1024;
// Busy waits: this many clock reads without a sleep make one millisecond.
constexpr int kReadsPerTick = 256;
// GetMessage on an empty queue gives up after ten virtual minutes.
constexpr uint32_t kIdleGiveUpRounds = 600000;
// Double clicks: a second press within this time and distance.
constexpr uint32_t kDoubleClickMs = 500;
// Checked on each axis separately and in window pixels, before any zoom is taken out: after a
// press at (10, 10), one at (12, 8) is near enough and one at (13, 10) is not.
constexpr int kDoubleClickSlop = 2;

// An entry in the override or the hidden list. For an override, data points into ResourceStore,
// which owns the bytes; for a hidden resource it is null and is not read.
struct Resource {
    std::string name;
    std::string type;
    const std::vector<uint8_t>* data;
};

// What a test scripts and what it reads back, shared by all threads and guarded by m. The clock is
// kept outside as an atomic, so reading the time takes no lock.
struct State {
    std::mutex m;
    int windowsCreated = 0;
    // Reset leaves this alone, so ids keep rising for the life of the process and one from before
    // a Reset is not handed out again.
    uintptr_t nextForeignId = 1;
    bool leftDown = false;
    // In window pixels, as the test gave them; GetCursorClientPos converts to picture points on
    // the way out.
    int cursorX = 0;
    int cursorY = 0;
    // While this is false, the time and position of the last press mean nothing, which is why
    // Reset need not clear them.
    bool lastPressValid = false;
    // Keeps a third quick press from counting as a second double click.
    bool lastPressWasDouble = false;
    uint32_t lastPressTime = 0;
    int lastPressX = 0;
    int lastPressY = 0;
    int frameCount = 0;
    // Pixels of 16 bits, top row first, with no padding between rows, whatever the layout of the
    // picture that was presented.
    std::vector<uint16_t> frame;
    int frameWidth = 0;
    int frameHeight = 0;
    std::function<void(const uint16_t*, int, int)> presentHook;
    std::function<void(uint32_t)> sleepHook;
    std::vector<headless::BoxRecord> boxes;
    std::vector<std::string> help;
    int keyDelay = -1;
    int keySpeed = -1;
    std::vector<Resource> overrides;
    std::vector<Resource> hidden;
    // How many coming CreateDibSection calls are still to fail.
    int failDibs = 0;
    int desktopScale = 0;
    std::map<std::string, std::string> environment;
    // The client area in window pixels: its centre and size at the zoom.
    int clientCentreX = 0;
    int clientCentreY = 0;
    int clientPixelsWide = 0;
    int clientPixelsHigh = 0;
};

State& S() {
    static State* s = new State;  // never destroyed: threads may outlive main
    return *s;
}

// Overridden resource data stays alive for the whole process, so a pointer
// handed out by FindResource never dangles, even across Reset.
std::deque<std::vector<uint8_t>>& ResourceStore() {
    // A deque, because push_back leaves references to its existing elements valid. A vector could
    // move them, and the data pointers in the override list would then dangle.
    static auto* store = new std::deque<std::vector<uint8_t>>;
    return *store;
}

std::atomic<uint32_t> gNow{1000};
// Counted per thread, so that one thread's polling does not add to another's count. Sleeping or
// blocking sets it back to zero.
thread_local int tClockReads = 0;
// Set while this thread is inside the sleep hook, so a hook that calls Sleep moves the clock but
// does not call itself again.
thread_local bool tInSleepHook = false;

// Lets a loop that polls the clock without sleeping come to an end. The first 255 reads return the
// time unchanged and the 256th moves it on by one, so a 10 ms busy wait takes about 2560 reads.
// fetch_add returns the old value, hence the + 1.
uint32_t ReadClock() {
    if (++tClockReads >= kReadsPerTick) {
        tClockReads = 0;
        return gNow.fetch_add(1) + 1;
    }
    return gNow.load();
}

// With no application window the message is dropped, so a test may post input before the window
// exists or after it has gone.
void PostToApp(uint32_t id, uintptr_t wparam, intptr_t lparam) {
    Window* app = detail::AppWindowPtr();
    if (app != nullptr) {
        PostMessage(app, id, wparam, lparam);
    }
}

// The long parameter of a mouse message at window point (x, y).
intptr_t PicturePointParam(int x, int y) {
    const int zoom = GetZoom();
    return MakePointParam(WindowToPicture(x, zoom), WindowToPicture(y, zoom));
}

// The hook is copied under the lock and called after the lock is released. A hook will usually
// post input or read State, and m is not recursive, so calling it with m held would deadlock.
void RunSleepHook() {
    std::function<void(uint32_t)> hook;
    {
        std::lock_guard<std::mutex> lock(S().m);
        hook = S().sleepHook;
    }
    if (hook && !tInSleepHook) {
        tInSleepHook = true;
        hook(gNow.load());
        tInSleepHook = false;
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Backend hooks
// ---------------------------------------------------------------------------
namespace detail {

bool BackendCreateWindow(Window* w) {
    // An outer size smaller than the frame gives an empty client area, not a negative one.
    w->clientWidth = std::max(0, w->outerWidth - kFrameLeft - kFrameRight);
    w->clientHeight = std::max(0, w->outerHeight - kFrameTop - kFrameBottom);
    std::lock_guard<std::mutex> lock(S().m);
    State& s = S();
    ++s.windowsCreated;
    // A window 648 pixels wide at x = 100 has a 640-pixel client area centred on 100 + 4 + 320 =
    // 424.
    s.clientCentreX = w->x + kFrameLeft + w->clientWidth / 2;
    s.clientCentreY = w->y + kFrameTop + w->clientHeight / 2;
    s.clientPixelsWide = w->clientWidth * w->zoom;
    s.clientPixelsHigh = w->clientHeight * w->zoom;
    return true;
}

// Just the recorded pixel size changes: a 640 by 480 client area at zoom 2 becomes 1280 by 960.
// The centre stays where creation put it, and the window's own clientWidth and clientHeight remain
// unscaled.
bool BackendSetZoom(Window* w, int zoom) {
    std::lock_guard<std::mutex> lock(S().m);
    S().clientPixelsWide = w->clientWidth * zoom;
    S().clientPixelsHigh = w->clientHeight * zoom;
    return true;
}

int BackendDesktopScale() {
    std::lock_guard<std::mutex> lock(S().m);
    return S().desktopScale;
}

// Sees what SetEnvironment stored, not the environment of the process, so results do not depend on
// the machine. The pointer is into the stored string and lasts until that name is set again or
// erased, or until Reset.
const char* BackendEnvironment(const char* name) {
    std::lock_guard<std::mutex> lock(S().m);
    auto it = S().environment.find(name);
    return it != S().environment.end() ? it->second.c_str() : nullptr;
}

void BackendShowWindow(Window*) {}
void BackendDestroyWindow(Window*) {}
void BackendPump() {}
void BackendWake() {}
// A thread about to block is not busy waiting, so its count of clock reads starts again.
void BackendWillBlock() {
    tClockReads = 0;
}

// The time limit is ignored and each wait is one millisecond. On the main thread this moves the
// virtual clock and runs the sleep hook, which gives the test a chance to post the awaited input.
void BackendWaitInput(uint32_t) {
    Sleep(1);
}

// True tells the caller to give up. A round is one virtual millisecond on the main thread, so
// round 600000 still sleeps and round 600001 ends the wait; a test that forgot to post a message
// then finishes instead of hanging.
bool BackendIdle(uint32_t rounds) {
    if (rounds > kIdleGiveUpRounds) {
        std::fprintf(stderr, "headless: GetMessage found no message for %u ms; reporting WM_QUIT\n",
                     rounds - 1);
        return true;
    }
    Sleep(1);
    return false;
}

}  // namespace detail

// ---------------------------------------------------------------------------
// platform.h
// ---------------------------------------------------------------------------
bool FindResource(ModuleHandle, const char* name, const char* type, ResourceBlock* out) {
    if (name == nullptr || type == nullptr || out == nullptr) {
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(S().m);
        // Searched from the newest back, so overriding the same resource twice yields the second
        // data. Overrides come before the hidden list, and both before the compiled resources;
        // names and types match without regard to case.
        for (auto it = S().overrides.rbegin(); it != S().overrides.rend(); ++it) {
            if (detail::CompareNoCase(it->name.c_str(), name) == 0 &&
                detail::CompareNoCase(it->type.c_str(), type) == 0) {
                // An empty vector's data() may be null. Pointing at a real byte with size 0 lets
                // the caller tell an empty resource from a missing one.
                static const uint8_t kEmpty[1] = {0};
                out->data = it->data->empty() ? kEmpty : it->data->data();
                out->size = it->data->size();
                return true;
            }
        }
        for (const Resource& r : S().hidden) {
            if (detail::CompareNoCase(r.name.c_str(), name) == 0 &&
                detail::CompareNoCase(r.type.c_str(), type) == 0) {
                return false;
            }
        }
    }
    return detail::FindCompiledResource(name, type, out);
}

// The application's own window is preferred; a foreign window of the same class is found when
// there is no such window.
WindowHandle FindWindowByClass(const char* className) {
    Window* w = detail::FindLiveWindowByClass(className, false);
    if (w == nullptr) {
        w = detail::FindLiveWindowByClass(className, true);
    }
    return w;
}

// Nothing is raised on a screen. The flag is the whole effect, and ForeignWindowBroughtToFront
// reads it back.
void BringWindowToFront(WindowHandle window) {
    if (!detail::IsLiveWindow(window)) {
        return;
    }
    window->broughtToFront = true;
    window->visible = true;
}

bool OpenDesktop(char* why, int capacity) {
    if (why != nullptr && capacity > 0) {
        why[0] = '\0';
    }
    return true;  // the test's own screen is always there
}

void GetScreenSize(int* width, int* height) {
    std::lock_guard<std::mutex> lock(S().m);
    if (width != nullptr) {
        *width = kScreenWidth;
    }
    if (height != nullptr) {
        *height = kScreenHeight;
    }
}

// The inverse of the sum in BackendCreateWindow: a 640 by 480 client area needs 640 + 4 + 4 = 648
// by 480 + 31 + 4 = 515. The two must change together, or a window would not get the client size
// it asked for.
void AdjustWindowSize(int clientWidth, int clientHeight, int* outerWidth, int* outerHeight) {
    if (outerWidth != nullptr) {
        *outerWidth = clientWidth + kFrameLeft + kFrameRight;
    }
    if (outerHeight != nullptr) {
        *outerHeight = clientHeight + kFrameTop + kFrameBottom;
    }
}

WindowHandle GetFocusWindow() {
    return detail::AppWindowPtr();
}

void MessageBox(WindowHandle, const char* text, const char* caption) {
    std::lock_guard<std::mutex> lock(S().m);
    S().boxes.push_back({text != nullptr ? text : "", caption != nullptr ? caption : ""});
}

// A driven clock takes precedence. While one is in force the virtual clock is not read, so polling
// does not count towards a tick.
uint32_t TimeGetTime() {
    uint32_t driven = 0;
    return detail::DrivenClock(&driven) ? driven : ReadClock();
}
uint32_t GetTickCount() {
    return TimeGetTime();
}

// The main thread alone moves virtual time by sleeping. Other threads sleep for real, so a
// background thread cannot push the test's clock forward at an unpredictable moment.
void Sleep(uint32_t ms) {
    if (!detail::IsMainThread()) {
        detail::BackendWillBlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return;
    }
    tClockReads = 0;
    // The clock moves before the hook runs, so the hook is given the time at which the sleep ends.
    // Sleep(0) adds nothing but still runs the hook.
    gNow.fetch_add(ms);
    RunSleepHook();
}

bool IsLeftButtonDown() {
    std::lock_guard<std::mutex> lock(S().m);
    return S().leftDown;
}

bool GetCursorClientPos(int* x, int* y) {
    if (detail::AppWindowPtr() == nullptr) {
        return false;
    }
    const int zoom = GetZoom();
    std::lock_guard<std::mutex> lock(S().m);
    if (x != nullptr) {
        *x = WindowToPicture(S().cursorX, zoom);
    }
    if (y != nullptr) {
        *y = WindowToPicture(S().cursorY, zoom);
    }
    return true;
}

void SetKeyRepeat(int delayCode, int speedCode) {
    std::lock_guard<std::mutex> lock(S().m);
    S().keyDelay = delayCode;
    S().keySpeed = speedCode;
}

// Scripted failures are used up first: after FailDibSections(2) the next two calls return null
// with *bits cleared, and the third allocates as usual.
BitmapHandle CreateDibSection(const BitmapInfo& info, void** bits) {
    {
        std::lock_guard<std::mutex> lock(S().m);
        if (S().failDibs > 0) {
            --S().failDibs;
            if (bits != nullptr) {
                *bits = nullptr;
            }
            return nullptr;
        }
    }
    return detail::AllocDibSection(info, bits);
}

// A null picture, a dead or foreign window, or a bitmap GetDibShape refuses is ignored: no frame
// is kept or counted and the hook is not called.
void PresentBits(WindowHandle window, const BitmapInfo& info, const void* bits) {
    detail::DibShape shape;
    if (bits == nullptr || !detail::IsLiveWindow(window) || window->foreign ||
        !detail::GetDibShape(info, &shape)) {
        return;
    }
    std::function<void(const uint16_t*, int, int)> hook;
    const uint16_t* copy = nullptr;
    {
        std::lock_guard<std::mutex> lock(S().m);
        State& s = S();
        s.frame.resize(static_cast<size_t>(shape.width) * static_cast<size_t>(shape.height));
        const uint8_t* src = static_cast<const uint8_t*>(bits);
        for (int y = 0; y < shape.height; ++y) {
            // Bottom-up bitmaps store the last row first. With a height of 480, picture row 0
            // comes from stored row 479, so the kept frame is top-down either way.
            int stored = shape.topDown ? y : shape.height - 1 - y;
            // Source rows are pitch bytes apart, which can be more than width * 2; copying just
            // the pixels drops that padding.
            std::memcpy(&s.frame[static_cast<size_t>(y) * static_cast<size_t>(shape.width)],
                        src + static_cast<size_t>(stored) * shape.pitch,
                        static_cast<size_t>(shape.width) * 2);
        }
        s.frameWidth = shape.width;
        s.frameHeight = shape.height;
        ++s.frameCount;
        hook = s.presentHook;
        copy = s.frame.data();
    }
    // Called with the lock released, so the hook may use LastFrame or FrameCount. Its pointer is
    // to the kept frame, which the next present overwrites, so a hook that needs the pixels later
    // must copy them.
    if (hook) {
        hook(copy, shape.width, shape.height);
    }
}

void OpenHelp(WindowHandle, const char* fileName) {
    std::lock_guard<std::mutex> lock(S().m);
    S().help.push_back(fileName != nullptr ? fileName : "");
}

// ---------------------------------------------------------------------------
// headless.h
// ---------------------------------------------------------------------------
namespace headless {

// Returns the backend to its starting state between tests. Resource bytes in ResourceStore outlive
// it on purpose, and the count of clock reads is cleared for the calling thread alone.
void Reset(uint32_t startMs) {
    ReleaseClock();
    detail::ResetWindows();
    detail::ResetQueues();
    {
        std::lock_guard<std::mutex> lock(S().m);
        State& s = S();
        s.windowsCreated = 0;
        s.leftDown = false;
        s.cursorX = 0;
        s.cursorY = 0;
        s.lastPressValid = false;
        s.lastPressWasDouble = false;
        s.frameCount = 0;
        s.frame.clear();
        s.frameWidth = 0;
        s.frameHeight = 0;
        s.presentHook = nullptr;
        s.sleepHook = nullptr;
        s.boxes.clear();
        s.help.clear();
        s.keyDelay = -1;
        s.keySpeed = -1;
        s.overrides.clear();
        s.hidden.clear();
        s.failDibs = 0;
        s.desktopScale = 0;
        s.environment.clear();
        s.clientCentreX = s.clientCentreY = s.clientPixelsWide = s.clientPixelsHigh = 0;
    }
    detail::ResetZoom();
    gNow.store(startMs);
    tClockReads = 0;
}

uint32_t Now() {
    return gNow.load();
}
void SetTime(uint32_t ms) {
    gNow.store(ms);
}
// Unlike Sleep, this does not run the sleep hook, so a hook can call it to make more time pass.
// SetTime behaves the same way and can also move the clock back.
void AdvanceTime(uint32_t ms) {
    gNow.fetch_add(ms);
}

void SetSleepHook(std::function<void(uint32_t now)> hook) {
    std::lock_guard<std::mutex> lock(S().m);
    S().sleepHook = std::move(hook);
}

WindowHandle AppWindow() {
    return detail::AppWindowPtr();
}

// Counts creations since the last Reset; destroying a window does not lower it.
int WindowsCreated() {
    std::lock_guard<std::mutex> lock(S().m);
    return S().windowsCreated;
}

bool AppWindowRect(int* x, int* y, int* outerWidth, int* outerHeight) {
    Window* w = detail::AppWindowPtr();
    if (w == nullptr) {
        return false;
    }
    if (x != nullptr) {
        *x = w->x;
    }
    if (y != nullptr) {
        *y = w->y;
    }
    if (outerWidth != nullptr) {
        *outerWidth = w->outerWidth;
    }
    if (outerHeight != nullptr) {
        *outerHeight = w->outerHeight;
    }
    return true;
}

std::string AppWindowTitle() {
    Window* w = detail::AppWindowPtr();
    return w != nullptr ? std::string(w->title) : std::string();
}

bool AppWindowVisible() {
    Window* w = detail::AppWindowPtr();
    return w != nullptr && w->visible;
}

void AddForeignWindow(const char* className) {
    uintptr_t id;
    {
        std::lock_guard<std::mutex> lock(S().m);
        id = S().nextForeignId++;
    }
    detail::ForeignWindowSlot(className, id);
}

bool ForeignWindowBroughtToFront(const char* className) {
    Window* w = detail::FindLiveWindowByClass(className, true);
    return w != nullptr && w->broughtToFront;
}

// The parameters go through untouched. Mouse points must already be picture points here, whereas
// PressLeft and ReleaseLeft take window pixels and convert them.
void PostInput(uint32_t id, uintptr_t wparam, intptr_t lparam) {
    PostToApp(id, wparam, lparam);
}

void PressLeft(int x, int y) {
    Window* app = detail::AppWindowPtr();
    uint32_t now = gNow.load();
    uint32_t id = WM_LBUTTONDOWN;
    {
        std::lock_guard<std::mutex> lock(S().m);
        State& s = S();
        // Presses on one spot at 1000, 1400 and 1700 ms give a down, a double click and a down:
        // the third is soon enough, but it follows a double. The unsigned subtraction stays right
        // when the clock wraps past zero.
        bool asDouble = app != nullptr && app->cls.doubleClicks && s.lastPressValid &&
                        !s.lastPressWasDouble && now - s.lastPressTime <= kDoubleClickMs &&
                        std::abs(x - s.lastPressX) <= kDoubleClickSlop &&
                        std::abs(y - s.lastPressY) <= kDoubleClickSlop;
        if (asDouble) {
            id = WM_LBUTTONDBLCLK;
        }
        s.lastPressValid = true;
        s.lastPressWasDouble = asDouble;
        s.lastPressTime = now;
        s.lastPressX = x;
        s.lastPressY = y;
        s.leftDown = true;
        s.cursorX = x;
        s.cursorY = y;
    }
    // Posted after the state is updated, so a handler that asks for the button or the cursor finds
    // them already matching the message.
    PostToApp(id, MK_LBUTTON, PicturePointParam(x, y));
}

// The record of the last press is left alone, since a double click is judged from press to press.
void ReleaseLeft(int x, int y) {
    {
        std::lock_guard<std::mutex> lock(S().m);
        S().leftDown = false;
        S().cursorX = x;
        S().cursorY = y;
    }
    PostToApp(WM_LBUTTONUP, 0, PicturePointParam(x, y));
}

// Changes what IsLeftButtonDown reports and posts no message, for code that polls the button.
// SetCursor does the same for the position.
void SetLeftButton(bool down) {
    std::lock_guard<std::mutex> lock(S().m);
    S().leftDown = down;
}

void SetCursor(int x, int y) {
    std::lock_guard<std::mutex> lock(S().m);
    S().cursorX = x;
    S().cursorY = y;
}

// Zoom keys are offered to the platform layer first, and the application does not see those it
// takes.
void PressKey(uint32_t vk, bool ctrlHeld) {
    if (!detail::TakeZoomKey(vk, ctrlHeld)) {
        PostToApp(WM_KEYDOWN, vk, 1);
    }
}

void SetEnvironment(const char* name, const char* value) {
    std::lock_guard<std::mutex> lock(S().m);
    if (value == nullptr) {
        S().environment.erase(name);
    } else {
        S().environment[name] = value;
    }
}

void SetDesktopScale(int scale) {
    std::lock_guard<std::mutex> lock(S().m);
    S().desktopScale = scale;
}

// All four pointers must be valid, unlike those of AppWindowRect, where null skips a value.
bool AppClientPixels(int* centreX, int* centreY, int* width, int* height) {
    if (detail::AppWindowPtr() == nullptr) {
        return false;
    }
    std::lock_guard<std::mutex> lock(S().m);
    const State& s = S();
    *centreX = s.clientCentreX;
    *centreY = s.clientCentreY;
    *width = s.clientPixelsWide;
    *height = s.clientPixelsHigh;
    return true;
}

void RequestClose() {
    PostToApp(WM_CLOSE, 0, 0);
}

void LoseWindow() {
    detail::NoteWindowLost();
}

void LoseDisplay() {
    detail::EndForLostDisplay("the connection to the display was lost");
}

int FrameCount() {
    std::lock_guard<std::mutex> lock(S().m);
    return S().frameCount;
}

// A copy, so a test can keep one frame and compare it with a later one.
std::vector<uint16_t> LastFrame() {
    std::lock_guard<std::mutex> lock(S().m);
    return S().frame;
}

int LastFrameWidth() {
    std::lock_guard<std::mutex> lock(S().m);
    return S().frameWidth;
}

int LastFrameHeight() {
    std::lock_guard<std::mutex> lock(S().m);
    return S().frameHeight;
}

void SetPresentHook(std::function<void(const uint16_t* bits, int width, int height)> hook) {
    std::lock_guard<std::mutex> lock(S().m);
    S().presentHook = std::move(hook);
}

std::vector<BoxRecord> MessageBoxes() {
    std::lock_guard<std::mutex> lock(S().m);
    return S().boxes;
}

std::vector<std::string> HelpRequests() {
    std::lock_guard<std::mutex> lock(S().m);
    return S().help;
}

int KeyRepeatDelay() {
    std::lock_guard<std::mutex> lock(S().m);
    return S().keyDelay;
}

int KeyRepeatSpeed() {
    std::lock_guard<std::mutex> lock(S().m);
    return S().keySpeed;
}

// The later of OverrideResource and HideResource wins, so this also lifts an earlier hiding of the
// same resource.
void OverrideResource(const char* name, const char* type, const std::vector<uint8_t>& data) {
    if (name == nullptr || type == nullptr) {
        return;
    }
    std::lock_guard<std::mutex> lock(S().m);
    State& s = S();
    s.hidden.erase(std::remove_if(s.hidden.begin(), s.hidden.end(),
                                  [&](const Resource& r) {
                                      return detail::CompareNoCase(r.name.c_str(), name) == 0 &&
                                             detail::CompareNoCase(r.type.c_str(), type) == 0;
                                  }),
                   s.hidden.end());
    // The bytes are copied into the store first, because the override keeps a pointer and the
    // caller's vector may be gone by the time of the lookup.
    ResourceStore().push_back(data);
    s.overrides.push_back({name, type, &ResourceStore().back()});
}

void HideResource(const char* name, const char* type) {
    if (name == nullptr || type == nullptr) {
        return;
    }
    std::lock_guard<std::mutex> lock(S().m);
    State& s = S();
    // Needed because FindResource looks at overrides first; one left in the list would defeat the
    // hiding. The bytes stay in ResourceStore, so blocks already handed out remain valid.
    s.overrides.erase(std::remove_if(s.overrides.begin(), s.overrides.end(),
                                     [&](const Resource& r) {
                                         return detail::CompareNoCase(r.name.c_str(), name) == 0 &&
                                                detail::CompareNoCase(r.type.c_str(), type) == 0;
                                     }),
                      s.overrides.end());
    s.hidden.push_back({name, type, nullptr});
}

void FailDibSections(int n) {
    std::lock_guard<std::mutex> lock(S().m);
    // Replaces whatever count was left and does not add to it; a negative number means no
    // failures.
    S().failDibs = n < 0 ? 0 : n;
}

}  // namespace headless
}  // namespace platform
