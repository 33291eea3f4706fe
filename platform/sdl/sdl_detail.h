// platform/sdl/sdl_detail.h: what the files of the SDL backend share.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace platform {
namespace sdl {

// X11: the id of a top-level window whose WM_CLASS class is className, or 0
// (no X display, no such window). Looks at _NET_CLIENT_LIST, then at the
// root window's children and their children (window-manager frames).
uint64_t FindX11WindowByClass(const char* className);
// X11: raises, maps and activates that window; nothing without a display.
void RaiseX11Window(uint64_t id);

// X11: the id of the program's own window (0 without X11 or a window).
uint64_t X11WindowOf(WindowHandle window);

// X11 presentation through a shared-memory image on a connection of our
// own (x11_present.cpp). Start fails (and the caller keeps SDL's window
// surface) without X11, MIT-SHM or a 32-bit TrueColor visual.
enum class X11PixelLayout { kNone, kRgb, kBgr };  // 0x00RRGGBB or 0x00BBGGRR
bool StartX11Present(uint64_t window, int width, int height);
void StopX11Present();
// The image's pixels, once the server is done with the last put; null when
// not started.
uint32_t* X11PresentPixels(int* pitchPixels, X11PixelLayout* layout);
// Sends rows [firstRow, firstRow + rows) of the image to the window.
void X11PresentRows(int firstRow, int rows, int width);

// Help viewers started by OpenHelp that have not been reaped yet: reaps the
// ended ones and reports a failed one in a message box. Main thread.
void ReapHelpViewers();
// Whether help viewers are still running (and so still to be reaped).
bool HelpViewersRunning();

// Where a file of that name is found: the working directory, beside the
// program, then the install's data folder. False when none has it.
bool LocateHelpFile(const char* fileName, char* path, int capacity);

}  // namespace sdl
}  // namespace platform
