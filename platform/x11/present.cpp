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
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <cstdlib>
#endif

namespace platform {
namespace x11 {

#ifdef KESTRELAN_HAVE_XSHM
namespace {

// The longest wait for the server to finish reading the last picture, and
// how often the wait looks whether the window is gone.
constexpr int kCompletionWaitMs = 1000;
constexpr int kCompletionPollMs = 10;

// The connection is xcb's rather than Xlib's: a put is one request written
// straight out, and the wait reads only up to the completion, without
// Xlib's locking and queue on every frame. Nothing else is asked of this
// connection, so errors and other events arriving on it are passed over.
struct Presenter {
    xcb_connection_t* connection = nullptr;
    xcb_window_t window = 0;
    xcb_gcontext_t gc = 0;
    xcb_shm_seg_t segment = 0;
    int shmid = -1;
    uint32_t* pixels = nullptr;  // our mapping of the segment
    int width = 0;
    int height = 0;
    uint8_t depth = 0;
    uint8_t completionType = 0;
    uint16_t putSequence = 0;  // the last put's, as its completion carries it
    bool attached = false;     // the server has the segment
    bool inFlight = false;     // a put whose completion has not been seen
    PixelLayout layout = PixelLayout::kNone;
};
Presenter gPresenter;

// The channel order of a visual drawn in 32-bit little-endian pixels, or kNone.
PixelLayout LayoutOf(const xcb_visualtype_t& v) {
    if (v.red_mask == 0xFF0000 && v.green_mask == 0xFF00 && v.blue_mask == 0xFF) {
        return PixelLayout::kRgb;
    }
    if (v.red_mask == 0xFF && v.green_mask == 0xFF00 && v.blue_mask == 0xFF0000) {
        return PixelLayout::kBgr;
    }
    return PixelLayout::kNone;
}

// How the server lays out a ZPixmap image of the window's depth and visual.
PixelLayout WindowLayout(xcb_connection_t* c, xcb_window_t window, uint8_t* depth) {
    xcb_get_geometry_cookie_t geometryCookie = xcb_get_geometry(c, window);
    xcb_get_window_attributes_cookie_t attributesCookie = xcb_get_window_attributes(c, window);
    xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(c, geometryCookie, nullptr);
    xcb_get_window_attributes_reply_t* attributes =
        xcb_get_window_attributes_reply(c, attributesCookie, nullptr);
    PixelLayout layout = PixelLayout::kNone;
    const xcb_setup_t* setup = xcb_get_setup(c);
    if (geometry != nullptr && attributes != nullptr &&
        setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST) {
        *depth = geometry->depth;
        bool fourBytes = false;
        for (xcb_format_iterator_t f = xcb_setup_pixmap_formats_iterator(setup); f.rem > 0;
             xcb_format_next(&f)) {
            if (f.data->depth == geometry->depth) {
                fourBytes = f.data->bits_per_pixel == 32;
            }
        }
        for (xcb_screen_iterator_t s = xcb_setup_roots_iterator(setup); fourBytes && s.rem > 0;
             xcb_screen_next(&s)) {
            if (s.data->root != geometry->root) {
                continue;
            }
            for (xcb_depth_iterator_t d = xcb_screen_allowed_depths_iterator(s.data); d.rem > 0;
                 xcb_depth_next(&d)) {
                if (d.data->depth != geometry->depth) {
                    continue;
                }
                for (xcb_visualtype_iterator_t v = xcb_depth_visuals_iterator(d.data); v.rem > 0;
                     xcb_visualtype_next(&v)) {
                    if (v.data->visual_id == attributes->visual) {
                        layout = LayoutOf(*v.data);
                    }
                }
            }
        }
    }
    std::free(geometry);
    std::free(attributes);
    return layout;
}

// Reads what has come in until the last put's completion; false when it has
// not come yet.
bool CompletionSeen(xcb_connection_t* c, uint8_t type, uint16_t sequence) {
    while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
        const bool done = (event->response_type & 0x7F) == type && event->sequence == sequence;
        std::free(event);
        if (done) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool StartPresent(uint64_t window, int width, int height) {
    StopPresent();
    Presenter& p = gPresenter;
    if (window == 0 || width <= 0 || height <= 0 || width > 0xFFFF || height > 0xFFFF) {
        return false;
    }
    p.connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(p.connection)) {
        StopPresent();
        return false;
    }
    p.window = static_cast<xcb_window_t>(window);
    p.width = width;
    p.height = height;
    const xcb_query_extension_reply_t* shm = xcb_get_extension_data(p.connection, &xcb_shm_id);
    if (shm == nullptr || !shm->present) {
        StopPresent();
        return false;
    }
    p.completionType = static_cast<uint8_t>(shm->first_event + XCB_SHM_COMPLETION);
    p.layout = WindowLayout(p.connection, p.window, &p.depth);
    if (p.layout == PixelLayout::kNone) {
        StopPresent();
        return false;
    }
    p.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(width) * 4 * static_cast<size_t>(height),
                     IPC_CREAT | 0600);
    if (p.shmid < 0) {
        StopPresent();
        return false;
    }
    void* memory = shmat(p.shmid, nullptr, 0);
    // Marked for removal at once: it goes when both sides have let go,
    // whatever way the program ends.
    shmctl(p.shmid, IPC_RMID, nullptr);
    if (memory == reinterpret_cast<void*>(-1)) {
        StopPresent();
        return false;
    }
    p.pixels = static_cast<uint32_t*>(memory);
    // An attach the server refuses (it cannot share our memory) comes back
    // as the request's error; the caller then keeps SDL's surface.
    p.segment = xcb_generate_id(p.connection);
    xcb_generic_error_t* error = xcb_request_check(
        p.connection, xcb_shm_attach_checked(p.connection, p.segment,
                                             static_cast<uint32_t>(p.shmid), 1));  // read only
    p.attached = error == nullptr;
    std::free(error);
    if (!p.attached) {
        StopPresent();
        return false;
    }
    p.gc = xcb_generate_id(p.connection);
    xcb_create_gc(p.connection, p.gc, p.window, 0, nullptr);
    return true;
}

void StopPresent() {
    Presenter& p = gPresenter;
    if (p.connection != nullptr) {
        if (p.attached) {
            xcb_shm_detach(p.connection, p.segment);
        }
        if (p.gc != 0) {
            xcb_free_gc(p.connection, p.gc);
        }
        xcb_flush(p.connection);
        xcb_disconnect(p.connection);
    }
    if (p.pixels != nullptr) {
        shmdt(p.pixels);
    }
    p = Presenter();
}

uint32_t* PresentPixels(int* pitchPixels, PixelLayout* layout) {
    Presenter& p = gPresenter;
    if (p.pixels == nullptr) {
        return nullptr;
    }
    *pitchPixels = p.width;
    *layout = p.layout;
    return p.pixels;
}

void AwaitPresentDone() {
    Presenter& p = gPresenter;
    if (p.pixels == nullptr) {
        return;
    }
    // The server must be done reading before the image is written again.
    // A frame after the put the completion is there already; only a server
    // that lags this far behind makes us wait.
    // A put on a window that another client destroyed fails and never
    // completes: the wait is bounded, and ends once the window is known lost
    // (or this connection is).
    for (int waited = 0; p.inFlight && waited < kCompletionWaitMs; waited += kCompletionPollMs) {
        if (CompletionSeen(p.connection, p.completionType, p.putSequence) || WindowLost() ||
            xcb_connection_has_error(p.connection)) {
            break;
        }
        pollfd fd = {xcb_get_file_descriptor(p.connection), POLLIN, 0};
        poll(&fd, 1, kCompletionPollMs);
    }
    p.inFlight = false;
}

void PresentRows(int firstRow, int rows, int width) {
    Presenter& p = gPresenter;
    if (p.pixels == nullptr || rows <= 0) {
        return;
    }
    const xcb_void_cookie_t put =
        xcb_shm_put_image(p.connection, p.window, p.gc, static_cast<uint16_t>(p.width),
                          static_cast<uint16_t>(p.height), 0, static_cast<uint16_t>(firstRow),
                          static_cast<uint16_t>(width), static_cast<uint16_t>(rows), 0,
                          static_cast<int16_t>(firstRow), p.depth, XCB_IMAGE_FORMAT_Z_PIXMAP, 1,
                          p.segment, 0);  // 1: send the completion
    xcb_flush(p.connection);
    p.putSequence = static_cast<uint16_t>(put.sequence);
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
