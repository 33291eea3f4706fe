// The program's entry: reads the command line, then hands over to the
// room it asks for: the window (the host's WinMain), the file analysis or
// the terminal meter.
#include <cstdio>

#include "app/analyse.h"
#include "app/app.h"
#include "app/calibrate_room.h"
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

}  // namespace

int main(int argc, char** argv) {
    // Lives as long as the program: the rooms keep pointers into it.
    static ParseResult parsed;
    parsed = ParseCommandLine(argc, argv);
    if (!parsed.ok) {
        std::fprintf(stderr, "%s\n", parsed.error);
        if (parsed.showUsage) {
            PrintUsage(stderr);
        }
        return parsed.status;
    }
    switch (parsed.options.mode) {
        case RunMode::Help:
            PrintUsage(stdout);
            return std::fflush(stdout) == 0 ? kExitOk : kExitFailure;
        case RunMode::Version:
            std::printf("%s\n", kVersionText);
            return std::fflush(stdout) == 0 ? kExitOk : kExitFailure;
        case RunMode::ListDevices:
            return ListCaptureDevices(stdout, stderr);
        case RunMode::Analyse:
            // The file analysis opens no window.
            return RunAnalyseCommand(parsed.options.analyse);
        case RunMode::Meter:
            return RunMeterCommand(parsed.options);
        case RunMode::Calibrate:
            return RunCalibrateCommand(parsed.options);
        case RunMode::Analyser:
            break;
    }
    char why[256];
    if (!platform::OpenDesktop(why, sizeof why)) {
        std::fprintf(stderr, "%s: %s\n", kProgramName, why);
        return kExitFailure;
    }
    if (parsed.options.device != nullptr && !ChooseCaptureDevice(parsed.options.device, stderr)) {
        return kExitFailure;
    }
    // Lives as long as the program: the application reads it at start and exit.
    static SettingsPlace settings;
    settings = ChooseSettingsPlace(parsed.options);
    if (settings.error[0] != '\0') {
        std::fprintf(stderr, "%s\n", settings.error);
    }
    if (!settings.ok) {
        return kExitFailure;  // no other file is taken in its stead
    }
    App.settingsFile = settings.path;
    App.micOption = parsed.options.mic;
    if (parsed.options.levelsLog != nullptr) {
        char error[512];
        if (!StartWindowLevels(parsed.options.levelsLog, parsed.options.interval, error,
                               sizeof error)) {
            std::fprintf(stderr, "%s\n", error);
            return kExitFailure;
        }
    }
    platform::SetZoom(parsed.options.zoom);
    platform::InstallProcessHandlers();
    const int status = WinMain(platform::GetModuleHandle(), nullptr, "", 0);
    FinishWindowLevels();
    return status;
}
