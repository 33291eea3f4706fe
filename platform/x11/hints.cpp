// The window-manager hints of the program's own window, a look at SDL's X
// connection and the release of what a burst left in its event queue, for
// the SDL backend's window (which hands in SDL's display and window).
#include "platform/x11/x11.h"

#ifdef KESTRELAN_HAVE_X11
#include <X11/Xlib.h>
#include <X11/Xlibint.h>
#include <X11/Xresource.h>
#include <X11/Xutil.h>

#include <malloc.h>

#include <cstdlib>
#include <cstring>
#endif

namespace platform {
namespace x11 {

#ifdef KESTRELAN_HAVE_X11

void SetClassHint(Display* d, uint64_t window, const char* className) {
    const ::Window xw = static_cast<::Window>(window);
    XClassHint old = {nullptr, nullptr};
    bool hadOld = XGetClassHint(d, xw, &old) != 0;
    XClassHint hint;
    hint.res_name = const_cast<char*>(hadOld && old.res_name != nullptr ? old.res_name : className);
    hint.res_class = const_cast<char*>(className);
    XSetClassHint(d, xw, &hint);
    XFlush(d);
    if (old.res_name != nullptr) {
        XFree(old.res_name);
    }
    if (old.res_class != nullptr) {
        XFree(old.res_class);
    }
}

int ConnectionOf(Display* d) {
    return ConnectionNumber(d);
}

bool EventsQueued(Display* d) {
    return XEventsQueued(d, QueuedAlready) > 0;
}

uint64_t EventsRead(Display* d) {
    LockDisplay(d);
    const uint64_t read = d->next_event_serial_num;  // one more per event queued
    UnlockDisplay(d);
    return read;
}

bool ReleaseQueueSpares(Display* d) {
    // Xlib allocates its queue's entries one by one and never frees them:
    // a dequeued entry goes on the display's free list until the display
    // is closed, so one burst of events would stay allocated for the whole
    // run. With the queue empty, no entry on that list is in use.
    constexpr int kKeep = 32;  // enough for normal running without allocating
    LockDisplay(d);
    const bool empty = d->qlen == 0;
    if (empty) {
        _XQEvent* last = d->qfree;  // of those kept
        for (int n = 1; last != nullptr && n < kKeep; ++n) {
            last = last->next;
        }
        _XQEvent* spare = nullptr;
        if (last != nullptr) {
            spare = last->next;
            last->next = nullptr;
        }
        while (spare != nullptr) {
            _XQEvent* next = spare->next;
            Xfree(spare);
            spare = next;
        }
    }
    UnlockDisplay(d);
    if (empty) {
        malloc_trim(0);  // the freed pages, and what the burst's other data left, go back
    }
    return empty;
}

int DesktopDpi() {
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr) {
        return 0;
    }
    int dpi = 0;
    const char* resources = XResourceManagerString(d);
    if (resources != nullptr) {
        XrmInitialize();
        XrmDatabase db = XrmGetStringDatabase(resources);
        char* type = nullptr;
        XrmValue value = {0, nullptr};
        if (db != nullptr && XrmGetResource(db, "Xft.dpi", "Xft.Dpi", &type, &value) &&
            value.addr != nullptr && type != nullptr && std::strcmp(type, "String") == 0) {
            const double read = std::strtod(value.addr, nullptr);
            dpi = read >= 1.0 && read < 10000.0 ? static_cast<int>(read) : 0;
        }
        if (db != nullptr) {
            XrmDestroyDatabase(db);
        }
    }
    XCloseDisplay(d);
    return dpi;
}

#else

void SetClassHint(_XDisplay*, uint64_t, const char*) {}
int ConnectionOf(_XDisplay*) {
    return -1;
}
bool EventsQueued(_XDisplay*) {
    return false;
}
uint64_t EventsRead(_XDisplay*) {
    return 0;
}
bool ReleaseQueueSpares(_XDisplay*) {
    return false;
}
int DesktopDpi() {
    return 0;
}

#endif

}  // namespace x11
}  // namespace platform
