// The program's entry: reads the command line, then hands over to the
// host's WinMain.
#include <cstdio>

#include "app/analyse.h"
#include "app/app.h"
#include "app/capture_devices.h"
#include "app/command_line.h"
#include "app/settings_place.h"
#include "platform/platform.h"

namespace {

void PrintUsage(std::FILE* to) {
    char usage[4096];
    FormatUsage(usage, sizeof usage);
    std::fputs(usage, to);
}

}  // namespace

int main(int argc, char** argv) {
    // The file analysis has options of its own and opens no window.
    if (WantsAnalyse(argc, argv)) {
        return RunAnalyseCommand(argc, argv);
    }
    const ParseResult parsed = ParseCommandLine(argc, argv);
    if (!parsed.ok) {
        std::fprintf(stderr, "%s\n", parsed.error);
        PrintUsage(stderr);
        return kExitUsage;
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
    platform::SetZoom(parsed.options.zoom);
    platform::InstallProcessHandlers();
    return WinMain(platform::GetModuleHandle(), nullptr, "", 0);
}
