// Presentation on X11 without a round trip per frame. SDL's window surface
// waits for the X server after every update (XSync); a frame that cost the
// analyser a few hundred microseconds then also cost a sleep and a wake-up.
// Here the picture goes through a shared-memory image of our own, on a
// connection of our own, and the server's completion event is looked for
// only when the image is next written, a frame later, when it has long
// arrived. Without MIT-SHM (a remote display) the SDL surface is used.
#include "platform/x11/x11.h"

#include "platform/platform.h"

#ifdef KESTRELAN_HAVE_XSHM
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#endif

namespace platform {
namespace x11 {

#ifdef KESTRELAN_HAVE_XSHM
namespace {

// The longest wait for the server to finish reading the last picture, and
// how often the wait looks whether the window is gone.
constexpr int kCompletionWaitMs = 1000;
constexpr int kCompletionPollMs = 10;

struct Presenter {
    Display* display = nullptr;
    ::Window window = 0;
    GC gc = nullptr;
    XImage* image = nullptr;
    XShmSegmentInfo segment = {};
    int completionType = 0;
    bool attached = false;  // the server has the segment
    bool inFlight = false;  // a put whose completion has not been seen
    PixelLayout layout = PixelLayout::kNone;
};
Presenter gPresenter;

bool gAttachFailed = false;
int NoteAttachError(Display*, XErrorEvent*) {
    gAttachFailed = true;
    return 0;
}

Bool IsCompletion(Display*, XEvent* event, XPointer arg) {
    return event->type == *reinterpret_cast<int*>(arg) ? True : False;
}

// The channel order of a 32-bit TrueColor visual, or kNone.
PixelLayout LayoutOf(const XWindowAttributes& attributes, const XImage* image) {
    const Visual* v = attributes.visual;
    if (v == nullptr || image->bits_per_pixel != 32 || image->byte_order != LSBFirst) {
        return PixelLayout::kNone;
    }
    if (v->red_mask == 0xFF0000 && v->green_mask == 0xFF00 && v->blue_mask == 0xFF) {
        return PixelLayout::kRgb;
    }
    if (v->red_mask == 0xFF && v->green_mask == 0xFF00 && v->blue_mask == 0xFF0000) {
        return PixelLayout::kBgr;
    }
    return PixelLayout::kNone;
}

}  // namespace

bool StartPresent(uint64_t window, int width, int height) {
    StopPresent();
    Presenter& p = gPresenter;
    p.display = XOpenDisplay(nullptr);
    if (p.display == nullptr || window == 0 || width <= 0 || height <= 0) {
        StopPresent();
        return false;
    }
    p.window = static_cast<::Window>(window);
    XWindowAttributes attributes;
    if (!XShmQueryExtension(p.display) || !XGetWindowAttributes(p.display, p.window, &attributes)) {
        StopPresent();
        return false;
    }
    p.image = XShmCreateImage(p.display, attributes.visual, static_cast<unsigned>(attributes.depth),
                              ZPixmap, nullptr, &p.segment, static_cast<unsigned>(width),
                              static_cast<unsigned>(height));
    if (p.image == nullptr || (p.layout = LayoutOf(attributes, p.image)) == PixelLayout::kNone) {
        StopPresent();
        return false;
    }
    p.segment.shmid =
        shmget(IPC_PRIVATE, static_cast<size_t>(p.image->bytes_per_line) * p.image->height,
               IPC_CREAT | 0600);
    if (p.segment.shmid < 0) {
        StopPresent();
        return false;
    }
    void* memory = shmat(p.segment.shmid, nullptr, 0);
    // Marked for removal at once: it goes when both sides have let go,
    // whatever way the program ends.
    shmctl(p.segment.shmid, IPC_RMID, nullptr);
    if (memory == reinterpret_cast<void*>(-1)) {
        p.segment.shmid = -1;
        StopPresent();
        return false;
    }
    p.segment.shmaddr = static_cast<char*>(memory);
    p.image->data = p.segment.shmaddr;
    p.segment.readOnly = True;  // the server only reads it
    // An attach the server refuses (it cannot share our memory) arrives as
    // an error event: caught here, not by Xlib's default handler, which
    // would end the program.
    XSync(p.display, False);
    gAttachFailed = false;
    int (*previous)(Display*, XErrorEvent*) = XSetErrorHandler(NoteAttachError);
    const bool attached = XShmAttach(p.display, &p.segment) != 0;
    XSync(p.display, False);
    XSetErrorHandler(previous);
    p.attached = attached && !gAttachFailed;
    if (!p.attached) {
        StopPresent();
        return false;
    }
    p.gc = XCreateGC(p.display, p.window, 0, nullptr);
    p.completionType = XShmGetEventBase(p.display) + ShmCompletion;
    return true;
}

void StopPresent() {
    Presenter& p = gPresenter;
    if (p.display != nullptr) {
        if (p.attached) {
            XShmDetach(p.display, &p.segment);
        }
        if (p.gc != nullptr) {
            XFreeGC(p.display, p.gc);
        }
        if (p.image != nullptr) {
            p.image->data = nullptr;
            XDestroyImage(p.image);
        }
        XSync(p.display, False);
        XCloseDisplay(p.display);
    }
    if (p.segment.shmaddr != nullptr) {
        shmdt(p.segment.shmaddr);
    }
    p = Presenter();
}

uint32_t* PresentPixels(int* pitchPixels, PixelLayout* layout) {
    Presenter& p = gPresenter;
    if (p.image == nullptr) {
        return nullptr;
    }
    *pitchPixels = p.image->bytes_per_line / 4;
    *layout = p.layout;
    return reinterpret_cast<uint32_t*>(p.image->data);
}

void AwaitPresentDone() {
    Presenter& p = gPresenter;
    if (p.image == nullptr) {
        return;
    }
    // The server must be done reading before the image is written again.
    // A frame after the put the completion is there already; only a server
    // that lags this far behind makes us wait.
    // A put on a window that another client destroyed fails and never
    // completes: the wait is bounded, and ends once the window is known lost.
    XEvent event;
    XPointer type = reinterpret_cast<XPointer>(&p.completionType);
    for (int waited = 0; p.inFlight && waited < kCompletionWaitMs; waited += kCompletionPollMs) {
        if (XCheckIfEvent(p.display, &event, IsCompletion, type) || WindowLost()) {
            break;
        }
        pollfd fd = {ConnectionNumber(p.display), POLLIN, 0};
        poll(&fd, 1, kCompletionPollMs);
    }
    p.inFlight = false;
}

void PresentRows(int firstRow, int rows, int width) {
    Presenter& p = gPresenter;
    if (p.image == nullptr || rows <= 0) {
        return;
    }
    XShmPutImage(p.display, p.window, p.gc, p.image, 0, firstRow, 0, firstRow,
                 static_cast<unsigned>(width), static_cast<unsigned>(rows), True);
    XFlush(p.display);
    p.inFlight = true;
}

#else  // no MIT-SHM: SDL's window surface presents everything

bool StartPresent(uint64_t, int, int) {
    return false;
}
void StopPresent() {}
uint32_t* PresentPixels(int*, PixelLayout*) {
    return nullptr;
}
void AwaitPresentDone() {}
void PresentRows(int, int, int) {}

#endif

}  // namespace x11
}  // namespace platform
