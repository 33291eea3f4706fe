// The help viewer: the desktop's own handler for the file, started without a
// shell and without waiting for it.
//
// OpenHelp finds the file, starts "xdg-open <path>" with posix_spawnp and
// returns. The frame loop's pump reaps the viewer later; if it could not open
// the file (a non-zero exit), or there is no file or no xdg-open at all, a
// message box says so.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/common/detail.h"
#include "platform/common/host.h"
#include "platform/platform.h"

extern char** environ;

namespace platform {
namespace host {
namespace {

constexpr int kMaxPath = 4096;
constexpr int kMaxViewers = 4;
constexpr const char* kViewer = "xdg-open";
constexpr const char* kHelpCaption = "Help";

struct Viewer {
    pid_t pid = 0;
    char fileName[128] = {};
};
Viewer gViewers[kMaxViewers];

bool IsReadableFile(const char* path) {
    struct stat st;
    return stat(path, &st) == 0 && S_ISREG(st.st_mode) && access(path, R_OK) == 0;
}

bool Join(char* out, int capacity, const char* dir, const char* name) {
    int n = std::snprintf(out, static_cast<size_t>(capacity), "%s/%s", dir, name);
    return n > 0 && n < capacity;
}

void ShowFailure(const char* fileName) {
    char text[256];
    std::snprintf(text, sizeof text, "Unable to open help file %s", fileName);
    MessageBox(GetFocusWindow(), text, kHelpCaption);
}

}  // namespace

bool LocateHelpFile(const char* fileName, char* path, int capacity) {
    if (fileName == nullptr || fileName[0] == '\0' || std::strchr(fileName, '/') != nullptr) {
        return false;
    }
    char dir[kMaxPath];
    if (getcwd(dir, sizeof dir) != nullptr && Join(path, capacity, dir, fileName) &&
        IsReadableFile(path)) {
        return true;
    }
    ssize_t n = readlink("/proc/self/exe", dir, sizeof dir - 1);
    if (n > 0) {
        dir[n] = '\0';
        char* slash = std::strrchr(dir, '/');
        if (slash != nullptr) {
            *slash = '\0';
            if (Join(path, capacity, dir, fileName) && IsReadableFile(path)) {
                return true;
            }
            // An installed program in <prefix>/bin finds <prefix>/share/kestrelan.
            char shared[kMaxPath];
            if (Join(shared, sizeof shared, dir, "../share/kestrelan") &&
                Join(path, capacity, shared, fileName) && IsReadableFile(path)) {
                return true;
            }
        }
    }
#ifdef KESTRELAN_HELP_DIR
    if (Join(path, capacity, KESTRELAN_HELP_DIR, fileName) && IsReadableFile(path)) {
        return true;
    }
#endif
    return false;
}

void ReapHelpViewers() {
    for (Viewer& v : gViewers) {
        if (v.pid <= 0) {
            continue;
        }
        int status = 0;
        pid_t r = waitpid(v.pid, &status, WNOHANG);
        if (r == 0) {
            continue;  // still running
        }
        pid_t was = v.pid;
        v.pid = 0;
        // r is -1 when someone else reaped it (SIGCHLD ignored): nothing to say.
        if (r == was && (!WIFEXITED(status) || WEXITSTATUS(status) != 0)) {
            ShowFailure(v.fileName);
        }
    }
}

bool HelpViewersRunning() {
    for (const Viewer& v : gViewers) {
        if (v.pid > 0) {
            return true;
        }
    }
    return false;
}

}  // namespace host

void OpenHelp(WindowHandle, const char* fileName) {
    const char* name = fileName != nullptr ? fileName : "";
    char path[host::kMaxPath];
    if (!host::LocateHelpFile(name, path, sizeof path)) {
        host::ShowFailure(name);
        return;
    }
    host::Viewer* slot = nullptr;
    for (host::Viewer& v : host::gViewers) {
        if (v.pid <= 0) {
            slot = &v;
            break;
        }
    }
    if (slot == nullptr) {
        return;  // several viewers are still starting; this press adds nothing
    }
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Its own process group (a Ctrl-C in the terminal is the program's, not the
    // viewer's), default signal handling and an empty signal mask.
    sigset_t defaults, none;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGCHLD);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(
        &attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    char* argv[] = {const_cast<char*>(host::kViewer), path, nullptr};
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, host::kViewer, nullptr, &attr, argv, environ);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        host::ShowFailure(name);
        return;
    }
    slot->pid = pid;
    detail::CopyText(slot->fileName, sizeof slot->fileName, name);
}

}  // namespace platform
