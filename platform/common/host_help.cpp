// The help viewer: the desktop's own handler for the file, started without a
// shell and without waiting for it.
//
// OpenHelp finds the file, preferring its HTML form (KESTRELAN.html beside
// KESTRELAN.HLP), which every desktop opens in a web browser where the .HLP
// name means an old Windows format that nothing opens. It starts
// "xdg-open <path>" with posix_spawnp, or "gio open <path>" where there is no
// xdg-open, the path as one argument, and returns. The frame loop's pump
// reaps the viewer later; if it could not open the file (a non-zero exit), a
// message box says so and names the file. With no file, or no opener at all,
// the message box says that instead.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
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
constexpr const char* kHelpCaption = "Help";
constexpr const char* kHtmlExtension = ".html";

// The desktop's openers, tried in order: a program and its arguments before
// the file.
struct Opener {
    const char* program;
    const char* verb;  // null: the file follows the program
};
constexpr Opener kOpeners[] = {{"xdg-open", nullptr}, {"gio", "open"}};

struct Viewer {
    pid_t pid = 0;
    char path[kMaxPath] = {};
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
    char text[kMaxPath + 64];
    std::snprintf(text, sizeof text, "Unable to open help file %s", fileName);
    MessageBox(GetFocusWindow(), text, kHelpCaption);
}

void ShowNoOpener(const char* path) {
    char text[kMaxPath + 128];
    std::snprintf(text, sizeof text,
                  "No program to open the help was found (xdg-open or gio). The help is in %s",
                  path);
    MessageBox(GetFocusWindow(), text, kHelpCaption);
}

// The HTML form's name: the help file's name with its extension replaced.
bool HtmlName(const char* fileName, char* out, int capacity) {
    const char* dot = std::strrchr(fileName, '.');
    const int stem =
        dot != nullptr ? static_cast<int>(dot - fileName) : static_cast<int>(std::strlen(fileName));
    const int n =
        std::snprintf(out, static_cast<size_t>(capacity), "%.*s%s", stem, fileName, kHtmlExtension);
    return n > 0 && n < capacity;
}

// In one folder: the HTML form first, then the file itself.
bool FindIn(const char* dir, const char* fileName, char* path, int capacity) {
    char html[256];
    if (HtmlName(fileName, html, sizeof html) && Join(path, capacity, dir, html) &&
        IsReadableFile(path)) {
        return true;
    }
    return Join(path, capacity, dir, fileName) && IsReadableFile(path);
}

// Starts one opener on the path. 0, or the error of the start (ENOENT: no
// such program).
int Spawn(const Opener& opener, char* path, pid_t* pid) {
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
    char* argv[4] = {const_cast<char*>(opener.program), path, nullptr, nullptr};
    if (opener.verb != nullptr) {
        argv[1] = const_cast<char*>(opener.verb);
        argv[2] = path;
    }
    const int rc = posix_spawnp(pid, opener.program, nullptr, &attr, argv, environ);
    posix_spawnattr_destroy(&attr);
    return rc;
}

}  // namespace

bool LocateHelpFile(const char* fileName, char* path, int capacity) {
    if (fileName == nullptr || fileName[0] == '\0' || std::strchr(fileName, '/') != nullptr) {
        return false;
    }
    char dir[kMaxPath];
    if (getcwd(dir, sizeof dir) != nullptr && FindIn(dir, fileName, path, capacity)) {
        return true;
    }
    ssize_t n = readlink("/proc/self/exe", dir, sizeof dir - 1);
    if (n > 0) {
        dir[n] = '\0';
        char* slash = std::strrchr(dir, '/');
        if (slash != nullptr) {
            *slash = '\0';
            if (FindIn(dir, fileName, path, capacity)) {
                return true;
            }
            // An installed program in <prefix>/bin finds <prefix>/share/kestrelan.
            char shared[kMaxPath];
            if (Join(shared, sizeof shared, dir, "../share/kestrelan") &&
                FindIn(shared, fileName, path, capacity)) {
                return true;
            }
        }
    }
#ifdef KESTRELAN_HELP_DIR
    if (FindIn(KESTRELAN_HELP_DIR, fileName, path, capacity)) {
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
            ShowFailure(v.path);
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
    pid_t pid = 0;
    int rc = ENOENT;
    for (const host::Opener& opener : host::kOpeners) {
        rc = host::Spawn(opener, path, &pid);
        if (rc != ENOENT) {
            break;  // started, or there but failing to start
        }
    }
    if (rc == ENOENT) {
        host::ShowNoOpener(path);
        return;
    }
    if (rc != 0) {
        host::ShowFailure(path);
        return;
    }
    slot->pid = pid;
    detail::CopyText(slot->path, sizeof slot->path, path);
}

}  // namespace platform
