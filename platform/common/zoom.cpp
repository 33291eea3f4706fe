// The zoom of the program's window: how it is chosen, and the keys that
// step it. The backends show it (BackendSetZoom) and map their pointer
// positions with WindowToPicture.
#include <cstdio>

#include "platform/common/detail.h"
#include "platform/picture.h"
#include "platform/platform.h"

namespace platform {
namespace {

int gAsked = 0;  // SetZoom's zoom, 0 for the host's choice
bool gWarned = false;

// A whole number in text, or -1 when it is not one (or absurdly long).
int ParseCount(const char* text) {
    if (text == nullptr || *text == '\0') {
        return -1;
    }
    int value = 0;
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9' || value > 1000) {
            return -1;
        }
        value = value * 10 + (*c - '0');
    }
    return value;
}

int EnvironmentZoom() {
    const char* text = detail::BackendEnvironment("KESTRELAN_ZOOM");
    if (text == nullptr || *text == '\0') {
        return 0;  // unset, or set to nothing
    }
    const int zoom = ParseCount(text);
    if (zoom >= kMinZoom && zoom <= kMaxZoom) {
        return zoom;
    }
    if (!gWarned) {
        gWarned = true;
        char shown[16 * 4 + 1];
        char head[17];
        std::snprintf(head, sizeof head, "%s", text);
        std::fprintf(stderr, "kestrelan: KESTRELAN_ZOOM=%s ignored: the zoom is 1 to 4\n",
                     EscapeText(shown, sizeof shown, head));
    }
    return 0;
}

int DesktopZoom() {
    const int scale = ParseCount(detail::BackendEnvironment("GDK_SCALE"));
    if (scale >= 1) {
        return ClampZoom(scale);
    }
    const int fromDpi = detail::BackendDesktopScale();
    return fromDpi >= 1 ? ClampZoom(fromDpi) : 0;
}

}  // namespace

namespace detail {

int ChooseZoom() {
    if (gAsked != 0) {
        return gAsked;
    }
    const int fromEnvironment = EnvironmentZoom();
    if (fromEnvironment != 0) {
        return fromEnvironment;
    }
    const int fromDesktop = DesktopZoom();
    return fromDesktop != 0 ? fromDesktop : kMinZoom;
}

void ResetZoom() {
    gAsked = 0;
    gWarned = false;
}

bool IsZoomKey(uint32_t vk) {
    return vk == VK_OEM_PLUS || vk == VK_ADD || vk == VK_OEM_MINUS || vk == VK_SUBTRACT;
}

bool TakeZoomKey(uint32_t vk, bool ctrlHeld) {
    if (!ctrlHeld || !IsZoomKey(vk)) {
        return false;
    }
    Window* w = AppWindowPtr();
    if (w != nullptr) {
        const int step = vk == VK_OEM_PLUS || vk == VK_ADD ? 1 : -1;
        SetZoom(ClampZoom(w->zoom + step));
    }
    return true;
}

namespace {

// The start of a span of `size` that starts at `start`, moved onto the range
// [low, high) as far as it fits; at `low` when it is longer than the range.
int KeepOn(int start, int size, int low, int high) {
    if (start + size > high) {
        start = high - size;
    }
    return start < low ? low : start;
}

}  // namespace

ScreenRect ZoomedPlace(const ScreenRect& old, int width, int height, const FrameSides& frame,
                       const ScreenRect& desktop) {
    ScreenRect place;
    place.x = old.x + old.width / 2 - width / 2;
    place.y = old.y + old.height / 2 - height / 2;
    place.width = width;
    place.height = height;
    if (desktop.width <= 0 || desktop.height <= 0) {
        return place;
    }
    place.x = KeepOn(place.x - frame.left, frame.left + width + frame.right, desktop.x,
                     desktop.x + desktop.width) +
              frame.left;
    place.y = KeepOn(place.y - frame.top, frame.top + height + frame.bottom, desktop.y,
                     desktop.y + desktop.height) +
              frame.top;
    return place;
}

ScreenRect ZoomPlacer::Place(const ScreenRect& now, int width, int height, const FrameSides& frame,
                             const ScreenRect& desktop) {
    if (!stepped_ || now.x != placed_.x || now.y != placed_.y || now.width != placed_.width ||
        now.height != placed_.height) {
        wanted_ = now;
    }
    placed_ = ZoomedPlace(wanted_, width, height, frame, desktop);
    stepped_ = true;
    return placed_;
}

}  // namespace detail

bool SetZoom(int zoom) {
    if (zoom < 0 || zoom > kMaxZoom) {
        return false;
    }
    Window* w = detail::AppWindowPtr();
    if (w == nullptr || zoom == 0) {
        gAsked = zoom;
        return true;
    }
    if (zoom != w->zoom && !detail::BackendSetZoom(w, zoom)) {
        return false;
    }
    gAsked = zoom;
    w->zoom = zoom;
    return true;
}

int GetZoom() {
    const Window* w = detail::AppWindowPtr();
    return w != nullptr ? w->zoom : detail::ChooseZoom();
}

}  // namespace platform
