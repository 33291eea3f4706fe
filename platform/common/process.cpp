// Process handlers: SIGINT, SIGTERM and SIGHUP become a close request, and
// SIGPIPE is ignored (a write to a closed pipe, stderr included, fails with
// EPIPE instead of ending the program).
//
// The handler only sets a flag; the main thread's message pump (PeekMessage
// and GetMessage on the main thread) takes it and hands the program's window
// a WM_CLOSE ahead of any queued input, where the usual close path runs. Floating-point errors
// need nothing: traps stay disabled, so each operation yields the default
// result (infinity, NaN) and the program goes on.
#include <fenv.h>
#include <signal.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

#include "platform/common/detail.h"
#include "platform/platform.h"

namespace platform {
namespace {

volatile std::sig_atomic_t gCloseRequested = 0;
void (*gDisplayLostHandler)() = nullptr;
bool gWindowLost = false;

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

bool SignalCloseRequested() {
    return gCloseRequested != 0;
}

void RequestClose() {
    gCloseRequested = 1;
}

void NoteWindowLost() {
    if (!gWindowLost) {
        gWindowLost = true;
        std::fprintf(stderr, "kestrelan: the window was destroyed by another program\n");
    }
    gCloseRequested = 1;
}

void EndForLostDisplay(const char* why) {
    std::fputs("kestrelan: ", stderr);
    WriteEscaped(stderr, why != nullptr ? why : "the display was lost");
    std::fputc('\n', stderr);
    // Only once, even if keeping the settings itself ran into the display.
    void (*handler)() = gDisplayLostHandler;
    gDisplayLostHandler = nullptr;
    if (handler != nullptr) {
        handler();
    }
    std::fflush(nullptr);
    _exit(1);
}

}  // namespace detail

void SetDisplayLostHandler(void (*handler)()) {
    gDisplayLostHandler = handler;
}

bool ClosePending() {
    return detail::SignalCloseRequested();
}

bool WindowLost() {
    return gWindowLost;
}

void InstallProcessHandlers() {
    struct sigaction sa = {};
    sa.sa_handler = OnTerminationSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
#if defined(__GLIBC__)
    fedisableexcept(FE_ALL_EXCEPT);
#endif
}

}  // namespace platform
