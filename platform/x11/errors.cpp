// What becomes of X errors and of a broken connection, on every connection
// of the program (Xlib's handlers are the process's, not a connection's).
//
// Xlib's own handlers end the process at once: a connection that breaks (the
// server ended, or closed the connection as xkill does) and any error
// reply, such as the one for a request on a window that another client
// destroyed. Here the window's loss is noted and the session ends the usual
// way; a broken connection, and an error nothing explains, end it through
// the caller's last-chance handler.
#include "platform/x11/x11.h"

#ifdef KESTRELAN_HAVE_X11
#include <X11/Xlib.h>
#endif

#include <cstdio>

namespace platform {
namespace x11 {

#ifdef KESTRELAN_HAVE_X11
namespace {

::Window gWatched = 0;
void (*gWindowGone)() = nullptr;
void (*gConnectionLost)(const char* why) = nullptr;
bool gGone = false;

int OnError(Display* display, XErrorEvent* error) {
    // Once the window is gone, requests already on their way that name it,
    // or what belonged to it, fail: nothing more to learn from them.
    if (gGone) {
        return 0;
    }
    const bool aboutWindow = error->resourceid == gWatched &&
                             (error->error_code == BadWindow || error->error_code == BadDrawable);
    if (aboutWindow) {
        gGone = true;
        if (gWindowGone != nullptr) {
            gWindowGone();
        }
        return 0;
    }
    char text[160] = {};
    XGetErrorText(display, error->error_code, text, sizeof text);
    char why[256];
    std::snprintf(why, sizeof why, "X error %s (request %d.%d, resource 0x%lx)", text,
                  error->request_code, error->minor_code, error->resourceid);
    if (gConnectionLost != nullptr) {
        gConnectionLost(why);
    }
    return 0;
}

int OnConnectionBroken(Display* display) {
    char why[256];
    std::snprintf(why, sizeof why, "the connection to the X server %s was lost",
                  display != nullptr ? DisplayString(display) : "");
    if (gConnectionLost != nullptr) {
        gConnectionLost(why);
    }
    return 0;  // not reached: the handler ends the process
}

}  // namespace

void WatchErrors(uint64_t window, void (*windowGone)(), void (*connectionLost)(const char* why)) {
    gWatched = static_cast<::Window>(window);
    gWindowGone = windowGone;
    gConnectionLost = connectionLost;
    gGone = false;
    XSetErrorHandler(OnError);
    XSetIOErrorHandler(OnConnectionBroken);
}

void WindowClosing() {
    gGone = true;
}

bool IsDestroyOf(const _XEvent& event, uint64_t window) {
    return event.type == DestroyNotify &&
           event.xdestroywindow.window == static_cast<::Window>(window);
}

#else

void WatchErrors(uint64_t, void (*)(), void (*)(const char*)) {}
void WindowClosing() {}
bool IsDestroyOf(const _XEvent&, uint64_t) {
    return false;
}

#endif

}  // namespace x11
}  // namespace platform
