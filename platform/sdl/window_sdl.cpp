// The SDL backend's window: one SDL window whose client area is the
// program's 240 x 320 screen, its events turned into messages, and
// presentation of 16-bit 5-5-5 pictures through the window surface.
//
// Video starts on first use (screen size, window creation). The main
// thread's pump runs every time the main thread looks at its queue: it turns
// every waiting SDL event into a posted message, adds this program's own key
// repeats and reaps help viewers. Presentation converts the changed rows
// straight into a shared-memory image sent to the X server without waiting
// for it (platform/x11/present.cpp) or, without that, into SDL's window surface (no
// renderer, no GPU context).
//
// On X11 the main thread waits in poll on SDL's X connection and an event
// counter of ours, which other threads bump to wake it: a wake costs one
// write, where an SDL event pushed from another thread costs a trip through
// the X server.
#include <SDL.h>
#ifdef KESTRELAN_HAVE_X11
#include <SDL_syswm.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#endif

#include <atomic>
#include <cstdio>
#include <cstring>

#include "platform/common/detail.h"
#include "platform/common/host.h"
#include "platform/picture.h"
#include "platform/platform.h"
#include "platform/pulse/pulse.h"
#include "platform/sdl/sdl_detail.h"
#include "platform/x11/x11.h"

namespace platform {
namespace {

// Key repeat codes: delay 0..3 is 250..1000 ms; speed 0..31 is about 2.5 to
// 30 repeats a second.
constexpr int kMaxDelayCode = 3;
constexpr int kMaxSpeedCode = 31;
constexpr uint32_t kDelayStepMs = 250;
constexpr uint32_t kIdleWaitMs = 50;
// The frame loop looks at its queue every millisecond; asking the display
// for new events every few of those is plenty and costs far less.
constexpr uint32_t kPumpIntervalMs = 4;

enum class VideoState { kUntried, kReady, kFailed };
VideoState gVideo = VideoState::kUntried;
uint32_t gWakeEvent = 0;
SDL_atomic_t gIdleWaiting;

SDL_Window* gSdlWindow = nullptr;
Window* gWindow = nullptr;
uintptr_t gButtons = 0;  // MK_LBUTTON while the left button is held, as events report it

bool gOwnRepeat = false;  // SetKeyRepeat was asked: repeat keys here, not SDL's
uint32_t gRepeatDelayMs = 250;
uint32_t gRepeatPeriodMs = 33;
uint32_t gHeldKey = 0;
uint32_t gNextRepeat = 0;
uint32_t gLastPump = 0;

// The picture last sent to the window: rows that did not change are not
// converted or sent again, unless the window lost its contents (exposed) or
// the zoom changed.
PictureConverter gConverter;
detail::ZoomPlacer gPlacer;  // where the zoom steps put the window
bool gX11Present = false;    // the shared-memory image presents, not the surface
int gX11Width = 0;           // its size, window pixels
int gX11Height = 0;

// The poll wait: SDL's X connection and our wake counter (-1: SDL's wait).
// The counter stays open for the whole run, so a late wake from another
// thread always writes to a valid descriptor.
std::atomic<int> gXConnection{-1};
int gWakeFd = -1;
#ifdef KESTRELAN_HAVE_X11
Display* gXDisplay = nullptr;  // SDL's connection, main thread only
// A burst of input: at least kBurstEvents X events taken in between two due
// pumps. Xlib keeps what its queue needed for it until the display closes,
// so once the due pumps are quiet again (fewer than kQuietEvents between
// them) that is given back, once per burst.
constexpr uint64_t kBurstEvents = 512;
constexpr uint64_t kQuietEvents = 16;
uint64_t gEventsSeen = 0;
bool gAfterBurst = false;
// Past this many events waiting in Xlib's queue, presses and moves are
// dropped as they come (a pump normally finds a handful).
constexpr int kMaxQueuedInput = 256;
#endif
uint64_t gXWindow = 0;  // the program's X window, watched for its destruction

// The drivers of a desktop, each tried only when its display is named, in
// this order, when SDL_VIDEODRIVER names none: SDL would otherwise fall back
// to its offscreen or dummy driver and run without a window anyone can see.
struct DesktopDriver {
    const char* driver;
    const char* variable;  // names the display
};
constexpr DesktopDriver kDesktopDrivers[] = {{"x11", "DISPLAY"}, {"wayland", "WAYLAND_DISPLAY"}};

bool InitVideoDriver() {
    const char* asked = SDL_getenv("SDL_VIDEODRIVER");
    if (asked != nullptr && asked[0] != '\0') {
        return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;  // the user's own choice
    }
    for (const DesktopDriver& d : kDesktopDrivers) {
        const char* display = SDL_getenv(d.variable);
        if (display == nullptr || display[0] == '\0') {
            continue;
        }
        SDL_SetHint(SDL_HINT_VIDEODRIVER, d.driver);
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) {
            return true;
        }
    }
    return false;
}

void HandleEvent(const SDL_Event& ev);

// Input for the program's own window that the main thread's pump takes in
// on X11: it becomes a message at once instead of waiting in SDL's queue.
bool TakeAtOnce(const SDL_Event& ev) {
    if (gXConnection.load() < 0 || gSdlWindow == nullptr || !detail::IsMainThread()) {
        return false;
    }
    if (ev.type == SDL_WINDOWEVENT) {
        return false;  // the window's own events keep to SDL's queue
    }
    const uint32_t windowId = sdl::EventWindowId(ev);
    return windowId != 0 && windowId == SDL_GetWindowID(gSdlWindow);
}

// Sees every event as SDL takes it in. SDL keeps every entry its queue ever
// needed, so what can skip the queue does: the native X events (looked at
// for the window's destruction, then dropped) and the program window's
// input (a burst of it would otherwise leave the queue megabytes long).
int SDLCALL WatchNativeEvent(void*, SDL_Event* ev) {
    if (ev->type == SDL_SYSWMEVENT) {
#ifdef KESTRELAN_HAVE_X11
        if (ev->syswm.msg != nullptr && ev->syswm.msg->subsystem == SDL_SYSWM_X11 &&
            x11::IsDestroyOf(ev->syswm.msg->msg.x11.event, gXWindow)) {
            detail::NoteWindowLost();
        }
#endif
        return 0;
    }
    if (TakeAtOnce(*ev)) {
        HandleEvent(*ev);
        return 0;
    }
    return 1;
}

bool StartVideo() {
    if (gVideo == VideoState::kUntried) {
        // The program handles SIGINT and SIGTERM itself; the screen saver stays
        // allowed; a click that activates the window is also a click.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
        SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
        // The window surface goes straight to the X server (shared memory)
        // instead of through a GPU renderer, which costs far more per frame.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        if (InitVideoDriver()) {
            gVideo = VideoState::kReady;
            gWakeEvent = SDL_RegisterEvents(1);
            SDL_StopTextInput();
            // The window's own X events, to see another client destroy it,
            // looked at as SDL takes them in (WatchNativeEvent).
            SDL_SetEventFilter(WatchNativeEvent, nullptr);
            SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
        } else {
            gVideo = VideoState::kFailed;
        }
    }
    return gVideo == VideoState::kReady;
}

uint32_t MapKey(const SDL_Keysym& k) {
    SDL_Keycode c = k.sym;
    if (c >= SDLK_a && c <= SDLK_z) {
        return static_cast<uint32_t>('A' + (c - SDLK_a));
    }
    if (c >= SDLK_0 && c <= SDLK_9) {
        return static_cast<uint32_t>(c);
    }
    if (c >= SDLK_F1 && c <= SDLK_F12) {
        return VK_F1 + static_cast<uint32_t>(c - SDLK_F1);
    }
    switch (c) {
        case SDLK_PAGEUP:
            return VK_PRIOR;
        case SDLK_PAGEDOWN:
            return VK_NEXT;
        case SDLK_LEFT:
            return VK_LEFT;
        case SDLK_UP:
            return VK_UP;
        case SDLK_RIGHT:
            return VK_RIGHT;
        case SDLK_DOWN:
            return VK_DOWN;
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
            return VK_RETURN;
        case SDLK_SPACE:
            return VK_SPACE;
        case SDLK_LSHIFT:
        case SDLK_RSHIFT:
            return VK_SHIFT;
        case SDLK_LCTRL:
        case SDLK_RCTRL:
            return VK_CONTROL;
        case SDLK_EQUALS:  // the key that gives + with Shift
        case SDLK_PLUS:
            return VK_OEM_PLUS;
        case SDLK_MINUS:
            return VK_OEM_MINUS;
        case SDLK_KP_PLUS:
            return VK_ADD;
        case SDLK_KP_MINUS:
            return VK_SUBTRACT;
        default:
            break;
    }
    return 0;
}

// Input for the program's window. SDL names the window that has the keyboard
// or mouse focus, or none (0) when it thinks nothing has it; with one window
// per program, input for no window in particular is the program's too.
bool IsOurs(uint32_t windowId) {
    return gSdlWindow != nullptr && (windowId == 0 || SDL_GetWindowID(gSdlWindow) == windowId);
}

// WM_KEYDOWN's long parameter: a repeat count of 1, bit 30 when the key was
// already down; WM_KEYUP adds bit 31.
constexpr intptr_t kKeyRepeatBit = intptr_t{1} << 30;
constexpr intptr_t kKeyUpBits = (intptr_t{1} << 30) | (intptr_t{1} << 31);

// The long parameter of a mouse message at a window point.
intptr_t PicturePoint(int x, int y) {
    const int zoom = gWindow != nullptr ? gWindow->zoom : 1;
    return MakePointParam(WindowToPicture(x, zoom), WindowToPicture(y, zoom));
}

void PostKeyDown(uint32_t vk, bool repeat) {
    PostMessage(gWindow, WM_KEYDOWN, vk, 1 | (repeat ? kKeyRepeatBit : 0));
}

void HandleEvent(const SDL_Event& ev) {
    if (gWindow == nullptr) {
        return;
    }
    switch (ev.type) {
        case SDL_WINDOWEVENT:
            if (!IsOurs(ev.window.windowID)) {
                break;
            }
            switch (ev.window.event) {
                case SDL_WINDOWEVENT_CLOSE:
                    PostMessage(gWindow, WM_CLOSE, 0, 0);
                    break;
                case SDL_WINDOWEVENT_EXPOSED:
                case SDL_WINDOWEVENT_SHOWN:
                case SDL_WINDOWEVENT_RESTORED:
                    gWindow->invalid = true;
                    gConverter.Invalidate();
                    break;
                case SDL_WINDOWEVENT_FOCUS_LOST:
                    gHeldKey = 0;
                    break;
                default:
                    break;
            }
            break;
        case SDL_KEYDOWN: {
            if (!IsOurs(ev.key.windowID)) {
                break;
            }
            uint32_t vk = MapKey(ev.key.keysym);
            if (vk == 0) {
                break;
            }
            if ((ev.key.keysym.mod & KMOD_CTRL) != 0 && detail::IsZoomKey(vk)) {
                if (ev.key.repeat == 0) {
                    detail::TakeZoomKey(vk, true);
                }
                break;  // the host's own key, held or not
            }
            if (ev.key.repeat != 0) {
                if (!gOwnRepeat) {
                    PostKeyDown(vk, true);
                }
                break;
            }
            PostKeyDown(vk, false);
            gHeldKey = vk;
            gNextRepeat = SDL_GetTicks() + gRepeatDelayMs;
            break;
        }
        case SDL_KEYUP: {
            if (!IsOurs(ev.key.windowID)) {
                break;
            }
            uint32_t vk = MapKey(ev.key.keysym);
            if (vk == 0 || ((ev.key.keysym.mod & KMOD_CTRL) != 0 && detail::IsZoomKey(vk))) {
                break;
            }
            PostMessage(gWindow, WM_KEYUP, vk, 1 | kKeyUpBits);
            if (vk == gHeldKey) {
                gHeldKey = 0;
            }
            break;
        }
        case SDL_MOUSEMOTION:
            if (IsOurs(ev.motion.windowID)) {
                detail::PostMouseMove(gWindow, gButtons, PicturePoint(ev.motion.x, ev.motion.y));
            }
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            if (!IsOurs(ev.button.windowID)) {
                break;
            }
            if (ev.button.button != SDL_BUTTON_LEFT) {
                break;
            }
            bool down = ev.type == SDL_MOUSEBUTTONDOWN;
            gButtons = down ? MK_LBUTTON : 0;
            // Every second click of a series is the double click.
            bool dbl = down && gWindow->cls.doubleClicks && ev.button.clicks >= 2 &&
                       ev.button.clicks % 2 == 0;
            uint32_t id = down ? (dbl ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN) : WM_LBUTTONUP;
            PostMessage(gWindow, id, gButtons, PicturePoint(ev.button.x, ev.button.y));
            break;
        }
        default:
            break;  // SDL_QUIT follows the window's close event: already handled
    }
}

// Gives the X11 window the class name as its WM_CLASS class (the instance
// part stays the program's name), before the window is first mapped.
void SetX11Class(SDL_Window* sw, const char* className) {
#ifdef KESTRELAN_HAVE_X11
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(sw, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) {
        return;
    }
    x11::SetClassHint(info.info.x11.display, static_cast<uint64_t>(info.info.x11.window),
                      className);
#else
    (void)sw;
    (void)className;
#endif
}

// Where SDL runs on X11: our own presentation (unless KESTRELAN_PRESENT is
// "sdl", which keeps SDL's window surface) and the poll wait.
void StartX11Paths(SDL_Window* sw, int width, int height) {
#ifdef KESTRELAN_HAVE_X11
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(sw, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) {
        return;
    }
    const char* present = SDL_getenv("KESTRELAN_PRESENT");
    if (present == nullptr || SDL_strcmp(present, "sdl") != 0) {
        gX11Present = x11::StartPresent(info.info.x11.window, width, height);
        gX11Width = width;
        gX11Height = height;
    }
    if (gWakeFd < 0) {
        gWakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    }
    if (gWakeFd >= 0) {
        gXDisplay = info.info.x11.display;
        gXConnection.store(x11::ConnectionOf(info.info.x11.display));
    }
    // A flood of input costs neither memory nor seconds of catching up.
    x11::BoundQueuedInput(info.info.x11.display, kMaxQueuedInput);
    // Xlib would end the process at once when the connection breaks, or
    // when a request names the window after another client destroyed it.
    gXWindow = static_cast<uint64_t>(info.info.x11.window);
    x11::WatchErrors(gXWindow, detail::NoteWindowLost, detail::EndForLostDisplay);
#else
    (void)sw;
    (void)width;
    (void)height;
#endif
}

void StopX11Paths() {
    // From here on the window's destruction is the program's own doing.
    gXWindow = 0;
    x11::WindowClosing();
    gXConnection.store(-1);
    if (gX11Present) {
        x11::StopPresent();
        gX11Present = false;
    }
}

}  // namespace

namespace sdl {
uint32_t EventWindowId(const SDL_Event& ev) {
    switch (ev.type) {
        case SDL_WINDOWEVENT:
            return ev.window.windowID;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            return ev.key.windowID;
        case SDL_MOUSEMOTION:
            return ev.motion.windowID;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            return ev.button.windowID;
        default:
            return 0;
    }
}

uint64_t X11WindowOf(WindowHandle window) {
#ifdef KESTRELAN_HAVE_X11
    if (window != nullptr && window == gWindow && gSdlWindow != nullptr) {
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (SDL_GetWindowWMInfo(gSdlWindow, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_X11) {
            return static_cast<uint64_t>(info.info.x11.window);
        }
    }
#else
    (void)window;
#endif
    return 0;
}

bool StartVisibleVideo() {
    if (!StartVideo()) {
        return false;
    }
    const char* driver = SDL_GetCurrentVideoDriver();
    return driver != nullptr && SDL_strcmp(driver, "offscreen") != 0 &&
           SDL_strcmp(driver, "dummy") != 0 && SDL_strcmp(driver, "evdev") != 0;
}

SDL_Window* AppSdlWindow(bool* shown) {
    if (shown != nullptr) {
        *shown = gWindow != nullptr && gSdlWindow != nullptr && gWindow->visible;
    }
    return gSdlWindow;
}

void HandleAppEvent(const SDL_Event& ev) {
    HandleEvent(ev);
}

void SetWindowClass(SDL_Window* window, const char* className) {
    SetX11Class(window, className);
}

bool ServeWindowWhileWaiting() {
    if (detail::SignalCloseRequested()) {
        return false;
    }
    if (!detail::IsMainThread() || gVideo != VideoState::kReady) {
        return true;
    }
    // The window is shown as soon as there is one, so the user sees the
    // program while it waits, and can close it.
    if (gWindow != nullptr && gSdlWindow != nullptr && !gWindow->visible && !WindowLost()) {
        ShowWindow(gWindow);
    }
    SDL_PumpEvents();
    bool closing = false;
    SDL_Event ev;
    while (SDL_PeepEvents(&ev, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) {
        if (ev.type == SDL_WINDOWEVENT && ev.window.event == SDL_WINDOWEVENT_CLOSE &&
            gWindow != nullptr && IsOurs(ev.window.windowID)) {
            // Raised as a signal's request, which every later wait of the
            // start (a message box) honours at once too.
            closing = true;
            continue;
        }
        HandleEvent(ev);
    }
    if (closing) {
        detail::RequestClose();
    }
    return !detail::SignalCloseRequested();
}
}  // namespace sdl

namespace {

void RepeatHeldKey() {
    if (!gOwnRepeat || gHeldKey == 0 || gWindow == nullptr) {
        return;
    }
    uint32_t now = SDL_GetTicks();
    if (static_cast<int32_t>(now - gNextRepeat) < 0) {
        return;
    }
    PostKeyDown(gHeldKey, true);
    gNextRepeat += gRepeatPeriodMs;
    if (static_cast<int32_t>(now - gNextRepeat) >= 0) {
        gNextRepeat = now + gRepeatPeriodMs;  // fell behind: no burst of repeats
    }
}

uint32_t ReadLE32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// The window icon from a 32-bit bottom-up (or top-down) bitmap resource
// without file header. An icon-style height (twice the width, colour rows
// then a mask) uses the colour rows. Null when missing or malformed.
SDL_Surface* LoadIcon(const char* name) {
    ResourceBlock block;
    if (name == nullptr || name[0] == '\0' ||
        !FindResource(GetModuleHandle(), name, RT_ICON, &block) || block.size < 40) {
        return nullptr;
    }
    const uint8_t* d = block.data;
    uint32_t headerSize = ReadLE32(d);
    int32_t width = static_cast<int32_t>(ReadLE32(d + 4));
    int32_t height = static_cast<int32_t>(ReadLE32(d + 8));
    uint16_t bits = static_cast<uint16_t>(d[14] | (d[15] << 8));
    uint32_t compression = ReadLE32(d + 16);
    if (headerSize < 40 || headerSize > block.size || bits != 32 ||
        (compression != 0 && compression != 3) || width <= 0 || width > 1024 || height == 0 ||
        height < -1024 || height > 2048) {
        return nullptr;
    }
    bool bottomUp = height > 0;
    int rows = bottomUp ? height : -height;
    if (bottomUp && rows == 2 * width) {
        rows = width;
    }
    size_t offset = headerSize + (compression == 3 && headerSize == 40 ? 12 : 0);
    size_t need = offset + static_cast<size_t>(width) * static_cast<size_t>(rows) * 4;
    if (need > block.size) {
        return nullptr;
    }
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, width, rows, 32, SDL_PIXELFORMAT_ARGB8888);
    if (s == nullptr) {
        return nullptr;
    }
    bool anyAlpha = false;
    for (int y = 0; y < rows; ++y) {
        const uint8_t* src =
            d + offset +
            static_cast<size_t>(bottomUp ? rows - 1 - y : y) * static_cast<size_t>(width) * 4;
        uint32_t* dst = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(s->pixels) +
                                                    static_cast<size_t>(y) * s->pitch);
        for (int x = 0; x < width; ++x) {
            const uint8_t* p = src + x * 4;
            dst[x] = (static_cast<uint32_t>(p[3]) << 24) | (static_cast<uint32_t>(p[2]) << 16) |
                     (static_cast<uint32_t>(p[1]) << 8) | p[0];
            anyAlpha = anyAlpha || p[3] != 0;
        }
    }
    if (!anyAlpha) {  // no alpha channel at all: opaque
        for (int y = 0; y < rows; ++y) {
            uint32_t* dst = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(s->pixels) +
                                                        static_cast<size_t>(y) * s->pitch);
            for (int x = 0; x < width; ++x) {
                dst[x] |= 0xFF000000u;
            }
        }
    }
    return s;
}

}  // namespace

// ---------------------------------------------------------------------------
// Backend hooks
// ---------------------------------------------------------------------------
namespace detail {

bool BackendCreateWindow(Window* w) {
    if (gSdlWindow != nullptr || !StartVideo()) {
        return false;  // one window per program
    }
    // The window's WM_CLASS carries the class name, so other programs (and a
    // second copy of this one) can find it.
    SDL_SetHint("SDL_VIDEO_X11_WMCLASS", w->cls.name);
    const int zoom = ClampZoom(w->zoom);
    if (w->outerWidth <= 0 || w->outerHeight <= 0) {
        return false;
    }
    // Zoomed, the window keeps the centre the picture-sized one would have.
    const int width = w->outerWidth * zoom;
    const int height = w->outerHeight * zoom;
    int x = w->x + w->outerWidth / 2 - width / 2;
    int y = w->y + w->outerHeight / 2 - height / 2;
    SDL_Rect bounds;
    if (SDL_GetDisplayBounds(0, &bounds) != 0 || x < bounds.x || y < bounds.y ||
        x + width > bounds.x + bounds.w || y + height > bounds.y + bounds.h) {
        x = SDL_WINDOWPOS_CENTERED;
        y = SDL_WINDOWPOS_CENTERED;
    }
    SDL_Window* sw = SDL_CreateWindow(w->title, x, y, width, height, SDL_WINDOW_HIDDEN);
    if (sw == nullptr) {
        return false;
    }
    SetX11Class(sw, w->cls.name);
    SDL_Surface* icon = LoadIcon(w->cls.icon);
    if (icon != nullptr) {
        SDL_SetWindowIcon(sw, icon);
        SDL_FreeSurface(icon);
    }
    int pixelsWide = 0, pixelsHigh = 0;
    SDL_GetWindowSize(sw, &pixelsWide, &pixelsHigh);
    w->zoom = zoom;
    w->clientWidth = pixelsWide / zoom;
    w->clientHeight = pixelsHigh / zoom;
    StartX11Paths(sw, pixelsWide, pixelsHigh);
    gConverter.Invalidate();
    w->native = reinterpret_cast<uintptr_t>(sw);
    gSdlWindow = sw;
    gWindow = w;
    gPlacer = detail::ZoomPlacer();
    gButtons = 0;
    gHeldKey = 0;
    return true;
}

void BackendShowWindow(Window* w) {
    // SDL waits for the window to be mapped, which a window that another
    // program destroyed (while a message box was up) never is.
    if (w == gWindow && gSdlWindow != nullptr && !WindowLost()) {
        gConverter.Invalidate();
        SDL_ShowWindow(gSdlWindow);
    }
}

void BackendDestroyWindow(Window* w) {
    if (w != gWindow || gSdlWindow == nullptr) {
        return;
    }
    StopX11Paths();  // before the window it draws on goes
    SDL_DestroyWindow(gSdlWindow);
    gSdlWindow = nullptr;
    gConverter.Release();
    gWindow = nullptr;
    gHeldKey = 0;
    // Events still queued for the window are dropped with it.
    SDL_PumpEvents();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
}

bool BackendSetZoom(Window* w, int zoom) {
    if (w != gWindow || gSdlWindow == nullptr) {
        return false;
    }
    ScreenRect old;
    SDL_GetWindowPosition(gSdlWindow, &old.x, &old.y);
    SDL_GetWindowSize(gSdlWindow, &old.width, &old.height);
    const int newWidth = w->clientWidth * zoom;
    const int newHeight = w->clientHeight * zoom;
    // The manager's frame (none known: all zero) and the desktop less its
    // panels, which the grown window, title bar included, stays on.
    FrameSides frame;
    if (SDL_GetWindowBordersSize(gSdlWindow, &frame.top, &frame.left, &frame.bottom,
                                 &frame.right) != 0) {
        frame = FrameSides();
    }
    ScreenRect desktop;
    SDL_Rect usable;
    const int display = SDL_GetWindowDisplayIndex(gSdlWindow);
    if (display >= 0 && SDL_GetDisplayUsableBounds(display, &usable) == 0) {
        desktop = {usable.x, usable.y, usable.w, usable.h};
    }
    const ScreenRect place = gPlacer.Place(old, newWidth, newHeight, frame, desktop);
    const bool presented = gX11Present;
    if (presented) {
        x11::StopPresent();  // its image has the old size
        gX11Present = false;
    }
    SDL_SetWindowSize(gSdlWindow, newWidth, newHeight);
    SDL_SetWindowPosition(gSdlWindow, place.x, place.y);
    if (presented) {
        gX11Present = x11::StartPresent(sdl::X11WindowOf(w), newWidth, newHeight);
        gX11Width = newWidth;
        gX11Height = newHeight;
    }
    gConverter.Invalidate();
    w->invalid = true;
    return true;
}

const char* BackendEnvironment(const char* name) {
    return SDL_getenv(name);
}

int BackendDesktopScale() {
    // SDL connects first, so the look's short connection is never the last
    // client of a bare X server (whose leaving would reset it).
    if (!StartVideo()) {
        return 0;
    }
    return x11::DesktopDpi() / 96;
}

// Called at every due pump: notes a burst, and gives back what it left once
// the pumps are quiet again.
void WatchBurst() {
#ifdef KESTRELAN_HAVE_X11
    if (gXDisplay == nullptr || gXConnection.load() < 0) {
        return;
    }
    const uint64_t read = x11::EventsRead(gXDisplay);
    const uint64_t taken = read - gEventsSeen;
    gEventsSeen = read;
    if (taken >= kBurstEvents) {
        gAfterBurst = true;
    } else if (gAfterBurst && taken < kQuietEvents) {
        gAfterBurst = !x11::ReleaseQueueSpares(gXDisplay);
    }
#endif
}

// Whether an SDL pump could find anything new. On X11 everything comes from
// the server: nothing has come while Xlib's queue is empty (every pump
// empties it) and the connection is not readable.
bool PumpHasNews() {
#ifdef KESTRELAN_HAVE_X11
    const int connection = gXConnection.load();
    if (connection >= 0 && gXDisplay != nullptr) {
        if (x11::EventsQueued(gXDisplay)) {
            return true;
        }
        pollfd fd = {connection, POLLIN, 0};
        return poll(&fd, 1, 0) != 0;
    }
#endif
    return true;
}

void BackendPump() {
    if (gVideo == VideoState::kReady) {
        uint32_t now = SDL_GetTicks();
        if (now - gLastPump >= kPumpIntervalMs) {
            gLastPump = now;
            if (PumpHasNews()) {
                SDL_PumpEvents();
            }
            WatchBurst();
        }
        SDL_Event ev;
        while (SDL_PeepEvents(&ev, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) {
            HandleEvent(ev);
        }
        RepeatHeldKey();
    }
    pulse::NudgePump();
    host::ReapHelpViewers();
}

bool BackendIdle(uint32_t) {
    BackendWaitInput(kIdleWaitMs);
    return false;
}

// Main thread, with nothing waiting in SDL's queue: blocks in poll until the
// X server sends something, another thread bumps the wake counter, or `wait`
// ms have passed. Every pump
// empties Xlib's queue, so whatever the server sent since lies in the
// socket, where poll sees it; what it brings is pumped at once, as the
// caller's own pump may not be due yet.
void PollWait(int connection, uint32_t wait) {
#ifdef KESTRELAN_HAVE_X11
    if (SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) {
        return;
    }
    pollfd fds[2] = {{connection, POLLIN, 0}, {gWakeFd, POLLIN, 0}};
    const int ready = poll(fds, 2, static_cast<int>(wait));
    if (ready == 0) {
        // Nothing came from the server meanwhile: the pump that follows at
        // once need not look again.
        gLastPump = SDL_GetTicks();
        return;
    }
    if (ready < 0) {
        return;
    }
    if ((fds[1].revents & POLLIN) != 0) {
        uint64_t count = 0;
        ssize_t got = read(gWakeFd, &count, sizeof count);
        (void)got;
    }
    // Whether the server sent something or not, the pump that follows at
    // once need not look again: woken by another thread alone, nothing had
    // come from the server.
    if ((fds[0].revents & (POLLIN | POLLERR | POLLHUP)) != 0) {
        SDL_PumpEvents();
    }
    gLastPump = SDL_GetTicks();
#else
    (void)connection;
    (void)wait;
#endif
}

void BackendWaitInput(uint32_t maxWait) {
    if (gVideo != VideoState::kReady) {
        Sleep(1);
        return;
    }
    // Wakes for input, for a message posted by another thread, when
    // the next key repeat is due, and every little while as long as help
    // viewers are to be looked after.
    uint32_t wait = maxWait;
    if (host::HelpViewersRunning() && wait > kIdleWaitMs) {
        wait = kIdleWaitMs;
    }
    if (gOwnRepeat && gHeldKey != 0) {
        int32_t left = static_cast<int32_t>(gNextRepeat - SDL_GetTicks());
        if (left <= 0) {
            wait = 0;
        } else if (static_cast<uint32_t>(left) < wait) {
            wait = static_cast<uint32_t>(left);
        }
    }
    const int connection = gXConnection.load();
    if (connection >= 0) {
        PollWait(connection, wait);
        return;
    }
    SDL_AtomicSet(&gIdleWaiting, 1);
    SDL_Event ev;
    int got = SDL_WaitEventTimeout(&ev, static_cast<int>(wait));
    SDL_AtomicSet(&gIdleWaiting, 0);
    if (got != 0) {
        HandleEvent(ev);
    }
}

void BackendWake() {
#ifdef KESTRELAN_HAVE_X11
    if (gXConnection.load() >= 0) {
        const uint64_t one = 1;
        ssize_t put = write(gWakeFd, &one, sizeof one);
        (void)put;
        return;
    }
#endif
    if (gVideo == VideoState::kReady && SDL_AtomicGet(&gIdleWaiting) != 0 && gWakeEvent != 0 &&
        gWakeEvent != static_cast<uint32_t>(-1)) {
        SDL_Event ev;
        SDL_zero(ev);
        ev.type = gWakeEvent;
        SDL_PushEvent(&ev);
    }
}

}  // namespace detail

// ---------------------------------------------------------------------------
// platform.h
// ---------------------------------------------------------------------------
bool FindResource(ModuleHandle, const char* name, const char* type, ResourceBlock* out) {
    return detail::FindCompiledResource(name, type, out);
}

WindowHandle FindWindowByClass(const char* className) {
    Window* own = detail::FindLiveWindowByClass(className, false);
    if (own != nullptr) {
        return own;
    }
    // SDL's connection first: the search's own short connection is then
    // never the last client of the display, whose leaving resets a server
    // that has no other clients (Xvfb, a bare X server), which then refuses
    // new connections for a moment, SDL's among them.
    StartVideo();
    uint64_t id = x11::FindWindowByClass(className);
    if (id == 0) {
        return nullptr;
    }
    return detail::ForeignWindowSlot(className, static_cast<uintptr_t>(id));
}

void BringWindowToFront(WindowHandle window) {
    if (!detail::IsLiveWindow(window)) {
        return;
    }
    if (window->foreign) {
        x11::RaiseWindow(window->native);
        window->broughtToFront = true;
        return;
    }
    if (window == gWindow && gSdlWindow != nullptr) {
        window->visible = true;
        SDL_ShowWindow(gSdlWindow);
        SDL_RaiseWindow(gSdlWindow);
    }
}

bool OpenDesktop(char* why, int capacity) {
    if (StartVideo()) {
        return true;
    }
    if (why == nullptr || capacity <= 0) {
        return false;
    }
    const size_t room = static_cast<size_t>(capacity);
    const char* asked = SDL_getenv("SDL_VIDEODRIVER");
    const char* x11 = SDL_getenv("DISPLAY");
    const char* wayland = SDL_getenv("WAYLAND_DISPLAY");
    if (asked != nullptr && asked[0] != '\0') {
        std::snprintf(why, room, "cannot open display with SDL_VIDEODRIVER=%s: %s", asked,
                      SDL_GetError());
    } else if (x11 != nullptr && x11[0] != '\0') {
        std::snprintf(why, room, "cannot open display %s", x11);
    } else if (wayland != nullptr && wayland[0] != '\0') {
        std::snprintf(why, room, "cannot open display %s (Wayland)", wayland);
    } else {
        std::snprintf(why, room, "cannot open display: DISPLAY is not set");
    }
    return false;
}

void GetScreenSize(int* width, int* height) {
    int w = 0, h = 0;
    SDL_Rect bounds;
    if (StartVideo() && SDL_GetDisplayBounds(0, &bounds) == 0) {
        w = bounds.w;
        h = bounds.h;
    }
    if (width != nullptr) {
        *width = w;
    }
    if (height != nullptr) {
        *height = h;
    }
}

// The desktop's window manager draws the frame around the client area that
// SDL sizes and places, so the outer size asked for is the client size.
void AdjustWindowSize(int clientWidth, int clientHeight, int* outerWidth, int* outerHeight) {
    if (outerWidth != nullptr) {
        *outerWidth = clientWidth;
    }
    if (outerHeight != nullptr) {
        *outerHeight = clientHeight;
    }
}

WindowHandle GetFocusWindow() {
    if (gSdlWindow != nullptr && SDL_GetKeyboardFocus() == gSdlWindow) {
        return gWindow;
    }
    return nullptr;
}

bool IsLeftButtonDown() {
    if (gVideo != VideoState::kReady) {
        return false;
    }
    return (SDL_GetGlobalMouseState(nullptr, nullptr) & SDL_BUTTON_LMASK) != 0;
}

// While the window has the pointer (and, with a button held, until it is
// let go) the pointer is where the window's own motion events put it. SDL's
// desktop-wide position is refreshed only by input devices' raw events, so
// a pointer moved by warping it (xdotool's absolute moves, accessibility
// tools) would otherwise stay where it was; it serves when the pointer is
// elsewhere.
bool GetCursorClientPos(int* x, int* y) {
    if (gSdlWindow == nullptr) {
        return false;
    }
    int px = 0, py = 0;
    if (SDL_GetMouseFocus() == gSdlWindow) {
        SDL_GetMouseState(&px, &py);
    } else {
        int gx = 0, gy = 0, wx = 0, wy = 0;
        SDL_GetGlobalMouseState(&gx, &gy);
        SDL_GetWindowPosition(gSdlWindow, &wx, &wy);
        px = gx - wx;
        py = gy - wy;
    }
    if (x != nullptr) {
        *x = WindowToPicture(px, gWindow->zoom);
    }
    if (y != nullptr) {
        *y = WindowToPicture(py, gWindow->zoom);
    }
    return true;
}

void SetKeyRepeat(int delayCode, int speedCode) {
    int d = delayCode < 0 ? 0 : (delayCode > kMaxDelayCode ? kMaxDelayCode : delayCode);
    int s = speedCode < 0 ? 0 : (speedCode > kMaxSpeedCode ? kMaxSpeedCode : speedCode);
    gRepeatDelayMs = kDelayStepMs * static_cast<uint32_t>(d + 1);
    // 2.5 repeats a second at 0 up to 30 at 31, in tenths of a repeat.
    uint32_t tenthsPerSecond = 25 + static_cast<uint32_t>(s) * 275 / kMaxSpeedCode;
    gRepeatPeriodMs = 10000 / tenthsPerSecond;
    gOwnRepeat = true;
}

BitmapHandle CreateDibSection(const BitmapInfo& info, void** bits) {
    return detail::AllocDibSection(info, bits);
}

namespace {

// A window surface in a layout of its own: SDL converts the widened row.
uint32_t gSurfaceFormat = SDL_PIXELFORMAT_UNKNOWN;
void ConvertWithSdl(const uint16_t* row, int n, uint8_t* out, void*) {
    SDL_ConvertPixels(n, 1, SDL_PIXELFORMAT_RGB555, row, n * 2, gSurfaceFormat, out,
                      n * SDL_BYTESPERPIXEL(gSurfaceFormat));
}

// The image the last picture went into; another one (a new surface after a
// zoom, the shared-memory image in place of the surface) is filled afresh.
const uint8_t* gLastImage = nullptr;
int gLastImageWidth = 0;
int gLastImageHeight = 0;

}  // namespace

void PresentBits(WindowHandle window, const BitmapInfo& info, const void* bits) {
    detail::DibShape shape;
    if (bits == nullptr || window == nullptr || window != gWindow || gSdlWindow == nullptr ||
        !detail::GetDibShape(info, &shape)) {
        return;
    }
    // The rows go into the shared-memory image or into SDL's window surface.
    SDL_Surface* surface = nullptr;
    ImageTarget image;
    if (gX11Present) {
        int pitchPixels = 0;
        x11::PixelLayout layout = x11::PixelLayout::kNone;
        image.pixels = reinterpret_cast<uint8_t*>(x11::PresentPixels(&pitchPixels, &layout));
        image.pitch = static_cast<size_t>(pitchPixels) * 4;
        image.width = gX11Width;
        image.height = gX11Height;
        image.order = layout == x11::PixelLayout::kRgb ? PixelOrder::kXrgb : PixelOrder::kXbgr;
        image.beforeWrite = x11::AwaitPresentDone;  // a picture unchanged costs no X call
    } else if ((surface = SDL_GetWindowSurface(gSdlWindow)) != nullptr) {
        if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) {
            return;
        }
        image.pixels = static_cast<uint8_t*>(surface->pixels);  // valid once locked
        image.pitch = static_cast<size_t>(surface->pitch);
        image.width = surface->w;
        image.height = surface->h;
        const uint32_t format = surface->format->format;
        if (format == SDL_PIXELFORMAT_RGB888 || format == SDL_PIXELFORMAT_ARGB8888) {
            image.order = PixelOrder::kXrgb;
        } else if (format == SDL_PIXELFORMAT_BGR888 || format == SDL_PIXELFORMAT_ABGR8888) {
            image.order = PixelOrder::kXbgr;
        } else {
            image.order = PixelOrder::kOther;
            image.bytesPerPixel = SDL_BYTESPERPIXEL(format);
            image.convert = ConvertWithSdl;
            gSurfaceFormat = format;
        }
    }
    if (image.pixels != gLastImage || image.width != gLastImageWidth ||
        image.height != gLastImageHeight) {
        gConverter.Invalidate();
        gLastImage = image.pixels;
        gLastImageWidth = image.width;
        gLastImageHeight = image.height;
    }
    // Only rows that differ from the picture on screen are converted and sent.
    const ImageSpan span = gConverter.Convert(bits, shape.width, shape.height, shape.pitch,
                                              !shape.topDown, image, window->zoom);
    if (surface != nullptr && SDL_MUSTLOCK(surface)) {
        SDL_UnlockSurface(surface);
    }
    if (span.rows == 0) {
        return;  // the window already shows exactly this
    }
    if (gX11Present) {
        x11::PresentRows(span.top, span.rows, span.width);
        return;
    }
    SDL_Rect changed = {0, span.top, span.width, span.rows};
    SDL_UpdateWindowSurfaceRects(gSdlWindow, &changed, 1);
}

}  // namespace platform
