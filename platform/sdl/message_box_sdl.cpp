// The SDL backend's message box: a small window of its own showing the face
// the program drew with its bitmap fonts (MessageBoxFace), so it needs no
// fonts of the X server, and a modal loop that also ends on a close request
// for the program's window or a termination signal, which stay pending.
//
// While the box is up, events for the program's window are turned into
// messages as usual (a close request, an exposure) and the input among them
// is dropped when the box goes, as a modal box takes the input for itself.
#include <SDL.h>

#include "platform/common/detail.h"
#include "platform/platform.h"
#include "platform/sdl/sdl_detail.h"

namespace platform {
namespace {

// The box's WM_CLASS class: its own, so that a search for the program's
// window never finds the box.
constexpr const char* kBoxClass = "KestrelanMessage";
// How often the loop looks for a signal when no event comes.
constexpr int kSignalPollMs = 50;

bool OnOk(const MessageBoxFace& face, int x, int y) {
    return x >= face.okLeft && x < face.okRight && y >= face.okTop && y < face.okBottom;
}

void DrawFace(SDL_Window* box, const MessageBoxFace& face) {
    SDL_Surface* surface = SDL_GetWindowSurface(box);
    if (surface == nullptr) {
        return;
    }
    const int w = face.width < surface->w ? face.width : surface->w;
    const int h = face.height < surface->h ? face.height : surface->h;
    const bool locked = SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) == 0;
    SDL_ConvertPixels(w, h, SDL_PIXELFORMAT_RGB555, face.pixels, face.width * 2,
                      surface->format->format, surface->pixels, surface->pitch);
    if (locked) {
        SDL_UnlockSurface(surface);
    }
    SDL_UpdateWindowSurface(box);
}

// Runs the box until it is dismissed or the program is to end.
void RunBox(const MessageBoxFace& face, const char* caption) {
    SDL_Window* box = SDL_CreateWindow(caption, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                       face.width, face.height, SDL_WINDOW_HIDDEN);
    if (box == nullptr) {
        return;  // the stderr line has said it
    }
    sdl::SetWindowClass(box, kBoxClass);
    bool appShown = false;
    SDL_Window* app = sdl::AppSdlWindow(&appShown);
    if (app != nullptr && appShown) {
        SDL_SetWindowModalFor(box, app);
    }
    SDL_ShowWindow(box);
    SDL_RaiseWindow(box);
    DrawFace(box, face);
    const uint32_t boxId = SDL_GetWindowID(box);
    const uint32_t appId = app != nullptr ? SDL_GetWindowID(app) : 0;

    bool pressed = false;  // the left button went down on OK
    bool done = false;
    while (!done && !detail::SignalCloseRequested()) {
        SDL_Event ev;
        if (SDL_WaitEventTimeout(&ev, kSignalPollMs) == 0) {
            continue;
        }
        const uint32_t id = sdl::EventWindowId(ev);
        if (id != boxId) {
            done = ev.type == SDL_WINDOWEVENT && ev.window.event == SDL_WINDOWEVENT_CLOSE &&
                   appId != 0 && id == appId;
            sdl::HandleAppEvent(ev);
            continue;
        }
        switch (ev.type) {
            case SDL_WINDOWEVENT:
                if (ev.window.event == SDL_WINDOWEVENT_CLOSE) {
                    done = true;
                } else if (ev.window.event == SDL_WINDOWEVENT_EXPOSED ||
                           ev.window.event == SDL_WINDOWEVENT_SHOWN) {
                    DrawFace(box, face);
                }
                break;
            case SDL_MOUSEBUTTONDOWN:
                if (ev.button.button == SDL_BUTTON_LEFT) {
                    pressed = OnOk(face, ev.button.x, ev.button.y);
                }
                break;
            case SDL_MOUSEBUTTONUP:
                if (ev.button.button == SDL_BUTTON_LEFT) {
                    done = pressed && OnOk(face, ev.button.x, ev.button.y);
                    pressed = false;
                }
                break;
            case SDL_KEYDOWN:
                switch (ev.key.keysym.sym) {
                    case SDLK_RETURN:
                    case SDLK_KP_ENTER:
                    case SDLK_ESCAPE:
                    case SDLK_SPACE:
                        done = true;
                        break;
                    default:
                        break;
                }
                break;
            default:
                break;
        }
    }
    SDL_DestroyWindow(box);
    // Clicks and keys meant for the program's window while the box was up
    // are dropped (events still queued for the box find no window).
    DiscardInput();
}

}  // namespace

void MessageBox(WindowHandle, const char* text, const char* caption) {
    const char* t = text != nullptr ? text : "";
    const char* c = caption != nullptr ? caption : "";
    detail::ReportMessage(c, t);
    if (!detail::IsMainThread() || !sdl::StartVisibleVideo()) {
        return;
    }
    const MessageBoxFace* face = detail::TakeMessageBoxFace(t);
    if (face == nullptr) {
        return;
    }
    RunBox(*face, c);
    detail::ReleaseMessageBoxFace();
}

}  // namespace platform
