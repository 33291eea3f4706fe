// The program's entry: reads the command line, then hands over to the
// room it asks for: the window (the host's WinMain), the file analysis or
// the terminal meter.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/analyse.h"
#include "app/app.h"
#include "app/capture_devices.h"
#include "app/command_line.h"
#include "app/levels_log.h"
#include "app/meter_room.h"
#include "app/settings_place.h"
#include "platform/platform.h"

namespace {

void PrintUsage(std::FILE* to) {
    char usage[8192];
    FormatUsage(usage, sizeof usage);
    std::fputs(usage, to);
}

// One line on stderr, its text escaped (it may hold what the command line,
// the environment or the desktop said).
void Say(const char* text) {
    platform::WriteEscaped(stderr, text);
    std::fputc('\n', stderr);
}

// A standard descriptor the caller left closed is opened on /dev/null, so
// that no file, socket or display connection the program opens later takes
// its number and receives what is meant for the terminal. True when it was
// closed.
bool FillIfClosed(int fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) {
        return false;
    }
    const int opened = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (opened >= 0 && opened != fd) {
        dup2(opened, fd);  // without O_CLOEXEC, as a standard descriptor is
        close(opened);
    } else if (opened == fd) {
        fcntl(fd, F_SETFD, 0);
    }
    return true;
}

// The end of a run that wrote on stdout: its last bytes must reach their
// file, or the run fails with one line naming the cause.
int EndStdout(int status, bool stdoutClosed) {
    int err = stdoutClosed ? EBADF : 0;
    errno = 0;
    if (err == 0 && (std::fflush(stdout) != 0 || std::ferror(stdout))) {
        err = errno != 0 ? errno : EIO;
    }
    if (err != 0) {
        std::fprintf(stderr, "%s: cannot write to standard output (%s)\n", kProgramName,
                     std::strerror(err));
        return kExitFailure;
    }
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    // Lives as long as the program: the rooms keep pointers into it.
    static ParseResult parsed;
    parsed = ParseCommandLine(argc, argv);
    // The file analysis checks its own outputs, standard output included.
    if (parsed.ok && parsed.options.mode == RunMode::Analyse) {
        return RunAnalyseCommand(parsed.options.analyse);
    }
    FillIfClosed(STDIN_FILENO);
    const bool stdoutClosed = FillIfClosed(STDOUT_FILENO);
    FillIfClosed(STDERR_FILENO);
    if (!parsed.ok) {
        Say(parsed.error);
        if (parsed.showUsage) {
            PrintUsage(stderr);
        }
        return parsed.status;
    }
    switch (parsed.options.mode) {
        case RunMode::Help:
            PrintUsage(stdout);
            return EndStdout(kExitOk, stdoutClosed);
        case RunMode::Version:
            std::printf("%s\n", kVersionText);
            return EndStdout(kExitOk, stdoutClosed);
        case RunMode::ListDevices:
            // Nothing is asked of the sound server when the list cannot be written.
            return EndStdout(stdoutClosed ? kExitFailure : ListCaptureDevices(stdout, stderr),
                             stdoutClosed);
        case RunMode::Analyse:
            return RunAnalyseCommand(parsed.options.analyse);
        case RunMode::Meter:
            // Its lines are its output: without a standard output there is no meter.
            return stdoutClosed ? EndStdout(kExitFailure, true) : RunMeterCommand(parsed.options);
        case RunMode::Analyser:
            break;
    }
    char why[256];
    if (!platform::OpenDesktop(why, sizeof why)) {
        std::fprintf(stderr, "%s: ", kProgramName);
        Say(why);
        return kExitFailure;
    }
    if (parsed.options.device != nullptr && !ChooseCaptureDevice(parsed.options.device, stderr)) {
        return kExitFailure;
    }
    // Lives as long as the program: the application reads it at start and exit.
    static SettingsPlace settings;
    settings = ChooseSettingsPlace(parsed.options);
    if (settings.error[0] != '\0') {
        Say(settings.error);
    }
    if (!settings.ok) {
        return kExitFailure;  // no other file is taken in its stead
    }
    App.settingsFile = settings.path;
    if (parsed.options.levelsLog != nullptr) {
        char error[512];
        if (!StartWindowLevels(parsed.options.levelsLog, parsed.options.interval, error,
                               sizeof error)) {
            Say(error);
            return kExitFailure;
        }
    }
    platform::SetZoom(parsed.options.zoom);
    platform::InstallProcessHandlers();
    const int status = WinMain(platform::GetModuleHandle(), nullptr, "", 0);
    FinishWindowLevels();
    return status;
}
