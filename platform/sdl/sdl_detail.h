// platform/sdl/sdl_detail.h: what the files of the SDL backend share.
#pragma once

#include <cstdint>

#include "platform/platform.h"

struct SDL_Window;
union SDL_Event;

namespace platform {
namespace sdl {

// The SDL id of the window a window, key or mouse event is for; 0 for any
// other event, or when SDL names no window.
uint32_t EventWindowId(const SDL_Event& ev);
// X11: the id of the program's own window (0 without X11 or a window).
uint64_t X11WindowOf(WindowHandle window);

// Starts SDL's video on first use; true when it runs on a display the user
// sees (not SDL's offscreen or dummy drivers).
bool StartVisibleVideo();
// The program's window while it exists, and whether it is shown.
SDL_Window* AppSdlWindow(bool* shown);
// Turns an SDL event into messages for the program's window, as the pump does.
void HandleAppEvent(const SDL_Event& ev);
// Gives the window that WM_CLASS class, before it is first mapped (X11 only).
void SetWindowClass(SDL_Window* window, const char* className);

}  // namespace sdl
}  // namespace platform
