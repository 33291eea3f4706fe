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
