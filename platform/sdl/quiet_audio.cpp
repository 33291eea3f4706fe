// The audio libraries that SDL's audio loads speak on stderr of their own
// accord: ALSA writes "ALSA lib confmisc.c:855:(parse_card) cannot find
// card '0'" and the like for every device it looks at on a machine without
// a sound card. The program says what matters in its own lines, so ALSA's
// error handler is replaced by one that says nothing. SDL loads libasound
// at run time, so it is reached the same way: a machine without it has
// nothing to silence, and the program needs no ALSA headers to build.
#include <dlfcn.h>

#include <mutex>

#include "platform/sdl/sdl_detail.h"

namespace platform {
namespace sdl {
namespace {

// ALSA's error handler (alsa/error.h): file, line, function, error, format.
using AlsaErrorHandler = void (*)(const char*, int, const char*, int, const char*, ...);
using SetAlsaErrorHandler = int (*)(AlsaErrorHandler);

void SayNothing(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

void QuietAudioLibraries() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Kept loaded for the rest of the run: SDL's own dlopen of the same
        // library then shares the handler.
        void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
        if (alsa == nullptr) {
            return;
        }
        const auto set =
            reinterpret_cast<SetAlsaErrorHandler>(dlsym(alsa, "snd_lib_error_set_handler"));
        if (set != nullptr) {
            set(&SayNothing);
        }
    });
}

}  // namespace sdl
}  // namespace platform
