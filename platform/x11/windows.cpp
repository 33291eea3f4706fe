// Other programs' windows on an X11 display: found by their WM_CLASS class
// and brought to the front. Each call opens its own short-lived connection,
// so SDL's connection is never touched, and X errors (a window that vanished
// while it was being looked at) are ignored rather than fatal.
#include "platform/x11/x11.h"

#ifdef KESTRELAN_HAVE_X11
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <strings.h>

#include <cstring>
#endif

namespace platform {
namespace x11 {

#ifdef KESTRELAN_HAVE_X11
namespace {

int IgnoreXError(Display*, XErrorEvent*) {
    return 0;
}

// An X connection with errors ignored for as long as it is open.
class XConnection {
public:
    XConnection() : display_(XOpenDisplay(nullptr)) {
        if (display_ != nullptr) {
            previous_ = XSetErrorHandler(IgnoreXError);
        }
    }
    ~XConnection() {
        if (display_ != nullptr) {
            XSync(display_, False);
            XSetErrorHandler(previous_);
            XCloseDisplay(display_);
        }
    }
    XConnection(const XConnection&) = delete;
    XConnection& operator=(const XConnection&) = delete;
    Display* get() const { return display_; }

private:
    Display* display_;
    int (*previous_)(Display*, XErrorEvent*) = nullptr;
};

bool HasClass(Display* d, ::Window w, const char* className) {
    XClassHint hint = {nullptr, nullptr};
    if (XGetClassHint(d, w, &hint) == 0) {
        return false;
    }
    bool match = hint.res_class != nullptr && strcasecmp(hint.res_class, className) == 0;
    if (hint.res_name != nullptr) {
        XFree(hint.res_name);
    }
    if (hint.res_class != nullptr) {
        XFree(hint.res_class);
    }
    return match;
}

::Window FromClientList(Display* d, ::Window root, const char* className) {
    Atom list = XInternAtom(d, "_NET_CLIENT_LIST", True);
    if (list == None) {
        return 0;
    }
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, root, list, 0, 4096, False, XA_WINDOW, &type, &format, &count, &after,
                           &data) != Success ||
        data == nullptr) {
        return 0;
    }
    ::Window found = 0;
    if (type == XA_WINDOW && format == 32) {
        const unsigned long* ids = reinterpret_cast<const unsigned long*>(data);
        for (unsigned long i = 0; i < count && found == 0; ++i) {
            if (HasClass(d, ids[i], className)) {
                found = ids[i];
            }
        }
    }
    XFree(data);
    return found;
}

// Children of `parent`, then (once) their children: without a window manager
// the clients are the root's children; with a reparenting one they sit one
// level down inside its frames.
::Window FromTree(Display* d, ::Window parent, const char* className, int depth) {
    ::Window rootOut = 0, parentOut = 0;
    ::Window* children = nullptr;
    unsigned int n = 0;
    if (XQueryTree(d, parent, &rootOut, &parentOut, &children, &n) == 0) {
        return 0;
    }
    ::Window found = 0;
    for (unsigned int i = 0; i < n && found == 0; ++i) {
        if (HasClass(d, children[i], className)) {
            found = children[i];
        }
    }
    for (unsigned int i = 0; i < n && found == 0 && depth > 0; ++i) {
        found = FromTree(d, children[i], className, depth - 1);
    }
    if (children != nullptr) {
        XFree(children);
    }
    return found;
}

}  // namespace

uint64_t FindWindowByClass(const char* className) {
    if (className == nullptr || className[0] == '\0') {
        return 0;
    }
    XConnection x;
    Display* d = x.get();
    if (d == nullptr) {
        return 0;
    }
    ::Window root = DefaultRootWindow(d);
    ::Window found = FromClientList(d, root, className);
    if (found == 0) {
        found = FromTree(d, root, className, 1);
    }
    return found;
}

void RaiseWindow(uint64_t id) {
    if (id == 0) {
        return;
    }
    XConnection x;
    Display* d = x.get();
    if (d == nullptr) {
        return;
    }
    ::Window w = static_cast<::Window>(id);
    ::Window root = DefaultRootWindow(d);
    // Ask the window manager to activate it (restores a minimised window too).
    Atom active = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
    XEvent ev;
    std::memset(&ev, 0, sizeof ev);
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = active;
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = 2;  // from a pager-like tool: honoured by most managers
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
    // And, with or without a manager, map it in its normal state on top.
    XMapRaised(d, w);
    XFlush(d);
}

#else

uint64_t FindWindowByClass(const char*) {
    return 0;
}
void RaiseWindow(uint64_t) {}

#endif

}  // namespace x11
}  // namespace platform
