// platform/sdl/sdl_detail.h: what the files of the SDL backend share.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace platform {
namespace sdl {

// X11: the id of the program's own window (0 without X11 or a window).
uint64_t X11WindowOf(WindowHandle window);

}  // namespace sdl
}  // namespace platform
