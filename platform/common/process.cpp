// Process handlers: SIGINT and SIGTERM become a close request.
//
// The handler only sets a flag; the main thread's message pump (PeekMessage
// and GetMessage on the main thread) takes it and posts WM_CLOSE to the
// program's window, where the usual close path runs. Floating-point errors
// need nothing: traps stay disabled, so each operation yields the default
// result (infinity, NaN) and the program goes on.
#include <fenv.h>
#include <signal.h>

#include <csignal>

#include "platform/common/detail.h"
#include "platform/platform.h"

namespace platform {
namespace {

volatile std::sig_atomic_t gCloseRequested = 0;

void OnTerminationSignal(int) {
    gCloseRequested = 1;
}

}  // namespace

namespace detail {

bool TakeSignalCloseRequest() {
    if (gCloseRequested == 0) {
        return false;
    }
    gCloseRequested = 0;
    return true;
}

}  // namespace detail

void InstallProcessHandlers() {
    struct sigaction sa = {};
    sa.sa_handler = OnTerminationSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
#if defined(__GLIBC__)
    fedisableexcept(FE_ALL_EXCEPT);
#endif
}

}  // namespace platform
