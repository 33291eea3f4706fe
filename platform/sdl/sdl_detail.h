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

// Main thread, while the start waits for a sound server: shows the
// program's window once it exists and takes in the desktop's events for it.
// False once the program is to end: a termination signal, or a close
// request for the window (which then stays pending as a signal's does).
bool ServeWindowWhileWaiting();

// Where the program's sound goes, decided once a run (pulse::Decide, the
// window served meanwhile): a PulseAudio server, SDL's audio, or a server
// that took the connection and did not answer. That one is no device to
// capture from, and no other library is tried on it; playback waits for
// it as for a lost server, and once it answers the route is kPulse. With `say`, a silent server is
// said once on stderr (the live program's devices; the command line's lists say it themselves).
enum class SoundRoute { kPulse, kSdl, kSilent };
SoundRoute ChooseSoundRoute(bool say);

// Before SDL's audio starts: the audio libraries it loads (ALSA) write
// nothing of their own on stderr. Once a run; any thread.
void QuietAudioLibraries();

}  // namespace sdl
}  // namespace platform
