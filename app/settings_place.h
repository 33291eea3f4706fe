// app/settings_place.h: where the settings file is kept.
//
//   --settings FILE   that file (a bare name is taken in the working directory)
//   --desktop         $XDG_CONFIG_HOME/kestrelan/RTA.DAT, or
//                     $HOME/.config/kestrelan/RTA.DAT when XDG_CONFIG_HOME is
//                     unset, empty or not an absolute path (the home folder
//                     of the user's account when HOME is none either); the
//                     folders that are missing are created with mode 0700
//   neither           "RTA.DAT" in the working directory
// The desktop entry starts the program with --desktop, so the desktop menu
// keeps the settings where desktops keep them and a shell keeps them where
// it stands.
#pragma once

#include "app/command_line.h"

constexpr int kMaxSettingsPath = 4096;

struct SettingsPlace {
    bool ok = false;                   // false: the folder cannot be found or made
    char path[kMaxSettingsPath] = {};  // the file; "RTA.DAT" unless told otherwise
    char error[kErrorSize] = {};       // one line, without the newline, when !ok
};

// The desktop's settings file for these values of XDG_CONFIG_HOME and HOME
// (either may be null), with accountHome (the user account's home folder,
// may be null) standing in for a HOME that is unusable; finds no folder
// when none of them is usable.
SettingsPlace DesktopSettingsPlace(const char* xdgConfigHome, const char* home,
                                   const char* accountHome);
// The same, the account's home looked up (only) when neither variable is
// usable: a session started without HOME keeps its settings where the
// desktop's other sessions do, not in whatever folder it was started in.
SettingsPlace DesktopSettingsPlace(const char* xdgConfigHome, const char* home);

// Chooses the file for the command line and makes its folder when the
// desktop's is asked for. When that fails, path still names a file: the
// desktop's (whose save then fails, as for any unwritable file), or the
// working directory's when no folder could be found at all; a --settings
// file too long for path leaves it empty (the program then uses the
// command line's name itself, whose load and save fail).
SettingsPlace ChooseSettingsPlace(const CommandLine& options);
