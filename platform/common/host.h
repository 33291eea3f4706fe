// platform/common/host.h: what the desktop backend's host_*.cpp files offer
// it beyond platform.h. They call the C library and POSIX only; the headless
// backend has its own clock and help opener and does not link them.
#pragma once

namespace platform {
namespace host {

// Help viewers started by OpenHelp that have not been reaped yet: reaps the
// ended ones and reports a failed one in a message box. Main thread.
void ReapHelpViewers();
// Whether help viewers are still running (and so still to be reaped).
bool HelpViewersRunning();

// Where a file of that name is found: the working directory, beside the
// program, then the install's data folder; in each, its HTML form (the name
// with ".html" for its extension) before the file itself. False when none
// has either.
bool LocateHelpFile(const char* fileName, char* path, int capacity);

}  // namespace host
}  // namespace platform
