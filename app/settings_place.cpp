// Where the settings file is kept: the command line's file, the desktop's
// configuration folder, or the working directory.
#include "app/settings_place.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/settings.h"
#include "platform/platform.h"

namespace {

constexpr const char* kFolderName = "kestrelan";

// A null, empty or relative value such as "cfg" fails alike, so getenv results can be passed in
// unchecked. The null test has to come before the look at dir[0].
bool Usable(const char* dir) {
    return dir != nullptr && dir[0] == '/';
}

SettingsPlace Failed(SettingsPlace place, const char* what, const char* path, int error) {
    char shown[kMaxSettingsPath];
    std::snprintf(place.error, sizeof place.error, "%s: %s %s: %s", kProgramName, what,
                  platform::EscapeText(shown, sizeof shown, path), std::strerror(error));
    return place;
}

// Makes every missing folder of dir (an absolute path), each with mode 0700.
// Returns 0, or the errno of the step that failed.
int MakeFolders(const char* dir) {
    char partial[kMaxSettingsPath];
    const size_t length = std::strlen(dir);
    // A length equal to the buffer is refused too, because the terminator needs a place: 4095
    // characters is the longest path taken.
    if (length >= sizeof partial) {
        return ENAMETOOLONG;
    }
    // Starts at 1 so that the root's own '/' does not yield an empty name, and runs to i == length
    // so that the terminator ends the last folder. "/home/u/.config" tries "/home", "/home/u" and
    // "/home/u/.config" in that order, parents first.
    for (size_t i = 1; i <= length; ++i) {
        if (dir[i] != '/' && dir[i] != '\0') {
            continue;
        }
        std::memcpy(partial, dir, i);
        partial[i] = '\0';
        // A folder that is already there is no failure. EEXIST is also what a plain file of that
        // name gives, which is why the finished path is examined below.
        if (mkdir(partial, 0700) != 0 && errno != EEXIST) {
            return errno;
        }
    }
    struct stat st;
    if (stat(dir, &st) != 0) {
        return errno;
    }
    return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

}  // namespace

SettingsPlace DesktopSettingsPlace(const char* xdgConfigHome, const char* home,
                                   const char* accountHome) {
    SettingsPlace place;
    int n = -1;
    if (!Usable(home)) {
        home = accountHome;
    }
    if (Usable(xdgConfigHome)) {
        n = std::snprintf(place.path, sizeof place.path, "%s/%s/%s", xdgConfigHome, kFolderName,
                          kSettingsFileName);
    } else if (Usable(home)) {
        n = std::snprintf(place.path, sizeof place.path, "%s/.config/%s/%s", home, kFolderName,
                          kSettingsFileName);
    } else {
        std::snprintf(place.error, sizeof place.error,
                      "%s: no folder for the settings: neither XDG_CONFIG_HOME nor HOME is an "
                      "absolute path, and the user account names no home folder",
                      kProgramName);
        return place;
    }
    if (n < 0 || n >= static_cast<int>(sizeof place.path)) {
        place.path[0] = '\0';  // a cut-off path would name another file
        std::snprintf(place.error, sizeof place.error, "%s: the settings folder's path is too long",
                      kProgramName);
        return place;
    }
    place.ok = true;
    return place;
}

SettingsPlace DesktopSettingsPlace(const char* xdgConfigHome, const char* home) {
    // The account is looked up only when the environment does not say.
    const char* accountHome = nullptr;
    if (!Usable(xdgConfigHome) && !Usable(home)) {
        // The entry belongs to the C library and a later lookup may overwrite it; pw_dir is copied
        // into place.path before this function returns. A user without an entry gives null.
        const passwd* account = getpwuid(getuid());
        accountHome = account != nullptr ? account->pw_dir : nullptr;
    }
    return DesktopSettingsPlace(xdgConfigHome, home, accountHome);
}

SettingsPlace ChooseSettingsPlace(const CommandLine& options) {
    SettingsPlace place;
    if (options.settingsFile != nullptr) {
        const int n = std::snprintf(place.path, sizeof place.path, "%s", options.settingsFile);
        place.ok = n > 0 && n < static_cast<int>(sizeof place.path);
        if (!place.ok) {
            // A cut-off path could name another file: it names none.
            place.path[0] = '\0';
            std::snprintf(place.error, sizeof place.error,
                          "%s: the settings file's path is too long", kProgramName);
        }
        return place;
    }
    if (!options.desktop) {
        std::snprintf(place.path, sizeof place.path, "%s", kSettingsFileName);
        place.ok = true;
        return place;
    }
    place = DesktopSettingsPlace(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
    if (!place.ok) {
        return place;
    }
    char folder[kMaxSettingsPath];
    std::snprintf(folder, sizeof folder, "%s", place.path);
    *std::strrchr(folder, '/') = '\0';
    if (const int error = MakeFolders(folder)) {
        place = Failed(place, "cannot make the settings folder", folder, error);
        // A name too long for the system names no folder; any other failure
        // leaves the file named (it then reads as missing or unreadable, and
        // its save fails).
        place.ok = error != ENAMETOOLONG;
        if (!place.ok) {
            place.path[0] = '\0';
        }
    }
    return place;
}

const char* SettingsFileToRead(const char* settingsOption, bool desktop) {
    if (settingsOption != nullptr) {
        return settingsOption;
    }
    if (!desktop) {
        return kSettingsFileName;
    }
    static SettingsPlace place;
    place = DesktopSettingsPlace(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
    if (!place.ok) {
        std::fprintf(stderr, "%s\n", place.error);
        return nullptr;
    }
    return place.path;
}

bool SettingsRefused(int loadResult, bool named) {
    return SettingsFileUnreadable(loadResult) || (named && loadResult != 0);
}
