// app/settings_place.h: where the settings file is kept.
//
//   --settings FILE   that file (a bare name is taken in the working directory)
//   --desktop         $XDG_CONFIG_HOME/kestrelan/RTA.DAT, or
//                     $HOME/.config/kestrelan/RTA.DAT when XDG_CONFIG_HOME is
//                     unset, empty or not an absolute path (the home folder
//                     of the user's account when HOME is none either); the
//                     folders that are missing are created with mode 0700;
//                     with none of them usable, or a name too long, no file
//                     at all (never the working directory's)
//   neither           "RTA.DAT" in the working directory
// The desktop entry starts the program with --desktop, so the desktop menu
// keeps the settings where desktops keep them and a shell keeps them where
// it stands.
#pragma once

#include "app/command_line.h"

constexpr int kMaxSettingsPath = 4096;

struct SettingsPlace {
    bool ok = false;                          // false: no file can be named (path is empty)
    char path[kMaxSettingsPath] = {};         // the file; "RTA.DAT" unless told otherwise
    char error[kMaxSettingsPath + 128] = {};  // one line, without the newline: why not ok, or
                                              // that the desktop's folder could not be made
};

// The desktop's settings file for these values of XDG_CONFIG_HOME and HOME
// (either may be null), with accountHome (the user account's home folder,
// may be null) standing in for a HOME that is unusable; not ok when none of
// them is usable or the path would be too long. It never falls back to the
// working directory.
SettingsPlace DesktopSettingsPlace(const char* xdgConfigHome, const char* home,
                                   const char* accountHome);
// The same, the account's home looked up (only) when neither variable is
// usable: a session started without HOME keeps its settings where the
// desktop's other sessions do, not in whatever folder it was started in.
SettingsPlace DesktopSettingsPlace(const char* xdgConfigHome, const char* home);

// Chooses the file for the command line and makes its folder when the
// desktop's is asked for. Not ok when no file can be named: the desktop's
// folder cannot be found, or its name (or the --settings file's) is too
// long; the program then ends without touching any settings file. A
// desktop folder that cannot be made for another cause (no permission, a
// file in its way) is said in error, the place still ok: its file then
// reads as missing or unreadable, and its save fails.
SettingsPlace ChooseSettingsPlace(const CommandLine& options);

// The file of a room that only reads the settings (the file analysis, the
// terminal meter): the --settings file, else with --desktop the desktop's
// (its folder never made: a missing one reads as a missing file), else
// "RTA.DAT". Null, the cause said on stderr, when the desktop's cannot be
// named.
const char* SettingsFileToRead(const char* settingsOption, bool desktop);
// Whether such a room must not run on what LoadSettings gave: the file is
// there and cannot be read, or it was named (--settings) and is not there.
// Only a file nobody named that is missing reads as the defaults.
bool SettingsRefused(int loadResult, bool named);
