// The program's entry: reads the command line, then hands over to the
// room it asks for: the window (the host's WinMain), the file analysis or
// the terminal meter.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/analyse/analyse.h"
#include "app/calibrate/calibrate_room.h"
#include "app/capture_devices.h"
#include "app/command_line.h"
#include "app/measure/measure_room.h"
#include "app/meter/levels_log.h"
#include "app/meter/meter_room.h"
#include "app/mic.h"
#include "app/room/acoustics_room.h"
#include "app/settings_place.h"
#include "app/window/app.h"
#include "platform/platform.h"

namespace {

// The cause of a write onto standard output that failed while the text was
// put out (a text longer than the stream's buffer is written in passes, and
// the first pass meets the full disk): 0 when none did.
int gStdoutError = 0;

void PrintUsage(std::FILE* to) {
    char usage[16384];
    FormatUsage(usage, sizeof usage);
    errno = 0;
    if (std::fputs(usage, to) == EOF && to == stdout && gStdoutError == 0) {
        gStdoutError = errno != 0 ? errno : EIO;
    }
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
    int err = stdoutClosed ? EBADF : gStdoutError;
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
    if (parsed.ok && parsed.options.mode == RunMode::Stimulus) {
        return RunStimulusCommand(parsed.options.measure);
    }
    if (parsed.ok && parsed.options.mode == RunMode::Transfer) {
        return RunTransferCommand(parsed.options.measure);
    }
    FillIfClosed(STDIN_FILENO);
    const bool stdoutClosed = FillIfClosed(STDOUT_FILENO);
    FillIfClosed(STDERR_FILENO);
    if (!parsed.ok) {
        // As Linux tools say a wrong command line: the mistake, then where
        // the usage is, not the usage itself.
        Say(parsed.error);
        if (parsed.status == kExitUsage) {
            std::fprintf(stderr, "Try '%s --help' for more information.\n", kProgramName);
        }
        return parsed.status;
    }
    // Every room but the window writes its result on stdout: without one,
    // nothing is asked of the sound server, measured or stored.
    if (stdoutClosed && parsed.options.mode != RunMode::Analyser) {
        return EndStdout(kExitFailure, true);
    }
    switch (parsed.options.mode) {
        case RunMode::Help:
            PrintUsage(stdout);
            return EndStdout(kExitOk, false);
        case RunMode::Version:
            std::printf("%s\n", kVersionText);
            return EndStdout(kExitOk, false);
        case RunMode::ListDevices:
            return EndStdout(ListCaptureDevices(stdout, stderr), false);
        case RunMode::Analyse:  // (taken above, before the descriptors are filled)
            return RunAnalyseCommand(parsed.options.analyse);
        case RunMode::Meter:
            return RunMeterCommand(parsed.options);
        case RunMode::Calibrate:
            return RunCalibrateCommand(parsed.options);
        case RunMode::Room:
            return RunRoomCommand(parsed.options.room);
        case RunMode::Stimulus:  // (taken above, as the file analysis)
            return RunStimulusCommand(parsed.options.measure);
        case RunMode::Transfer:
            return RunTransferCommand(parsed.options.measure);
        case RunMode::Measure:
            return EndStdout(RunMeasureCommand(parsed.options.measure), false);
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
    App.micOption = parsed.options.mic;
    // Nothing the session writes may be a file it reads.
    static char clash[kMicErrorSize + 8400];
    if (!KeptMicHasItsPlace(settings.path, parsed.options.mic, true, clash, sizeof clash)) {
        Say(clash);
        return kExitFailure;
    }
    if (!LevelsLogHasItsPlace(parsed.options.levelsLog, settings.path, parsed.options.mic)) {
        return kExitFailure;
    }
    if (parsed.options.levelsLog != nullptr) {
        char error[512];
        if (!StartWindowLevels(parsed.options.levelsLog, parsed.options.interval, error,
                               sizeof error, parsed.options.bands)) {
            Say(error);
            return kExitFailure;
        }
    }
    platform::SetZoom(parsed.options.zoom);
    platform::InstallProcessHandlers();
    const int status = WinMain(platform::GetModuleHandle(), nullptr, "", 0);
    // A level log that lost rows is a session that lost something.
    return FinishWindowLevels() ? status : kExitFailure;
}
