// A bound on the input that waits in Xlib's queue. One read of the
// connection takes in everything the server has sent, and a flood of
// synthetic input leaves tens of thousands of events there at once: Xlib
// keeps an entry for each until the display closes, and SDL looks through
// the whole queue again for every key release (to tell auto-repeat from a
// real release), so catching up takes seconds in which nothing else runs.
// Once the queue holds `limit` events, key and button presses and pointer
// moves are dropped as they are read, and so is the release of every press
// that was dropped; a release whose press was kept always stays, so no key
// or button is left held. Every other event is kept, XInput's raw device
// events too: Xlib queues an extension's events whatever its converter
// says, so they cannot be dropped here (they are short-lived, and what
// their queue entries held is given back after a burst).
#include "platform/x11/x11.h"

#include <initializer_list>

#ifdef KESTRELAN_HAVE_X11
#include <X11/Xlib.h>
#include <X11/Xlibint.h>
#include <X11/Xproto.h>
#endif

namespace platform {
namespace x11 {

#ifdef KESTRELAN_HAVE_X11
namespace {

enum class Held : uint8_t { kNone, kKept, kDropped };

using WireToEvent = Bool (*)(Display*, XEvent*, xEvent*);

struct InputBound {
    Display* display = nullptr;
    int limit = 0;
    WireToEvent core[LASTEvent] = {};
    Held keys[256] = {};
    Held buttons[256] = {};
    uint64_t dropped = 0;
};
InputBound gBound;

// Everything below is called by Xlib for each event as it is read, with the
// display locked.
bool Full(const Display* d) {
    return d->qlen >= gBound.limit;
}

// A press is dropped when the queue is full, unless a press of the same key
// is already kept (the key is held either way); its release follows it.
bool DropPress(const Display* d, Held* held) {
    if (!Full(d)) {
        *held = Held::kKept;
        return false;
    }
    if (*held != Held::kKept) {
        *held = Held::kDropped;
    }
    return true;
}

bool DropRelease(Held* held) {
    const bool drop = *held == Held::kDropped;
    *held = Held::kNone;
    return drop;
}

Bool BoundedInput(Display* d, XEvent* out, xEvent* wire) {
    const int type = wire->u.u.type & 0x7F;
    const uint8_t detail = wire->u.u.detail;
    bool drop = false;
    switch (type) {
        case KeyPress:
            drop = DropPress(d, &gBound.keys[detail]);
            break;
        case ButtonPress:
            drop = DropPress(d, &gBound.buttons[detail]);
            break;
        case KeyRelease:
            drop = DropRelease(&gBound.keys[detail]);
            break;
        case ButtonRelease:
            drop = DropRelease(&gBound.buttons[detail]);
            break;
        case MotionNotify:
            drop = Full(d);
            break;
        default:
            break;
    }
    if (drop) {
        ++gBound.dropped;
        return False;
    }
    return gBound.core[type](d, out, wire);
}

}  // namespace

void BoundQueuedInput(Display* d, int limit) {
    if (d == nullptr || limit <= 0) {
        return;
    }
    if (gBound.display != d) {
        gBound = InputBound();
        gBound.display = d;
        for (int type : {KeyPress, KeyRelease, ButtonPress, ButtonRelease, MotionNotify}) {
            gBound.core[type] = XESetWireToEvent(d, type, BoundedInput);
        }
    }
    gBound.limit = limit;
}

uint64_t InputDropped() {
    return gBound.dropped;
}

#else

void BoundQueuedInput(_XDisplay*, int) {}
uint64_t InputDropped() {
    return 0;
}

#endif

}  // namespace x11
}  // namespace platform
