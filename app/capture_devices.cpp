// The capture devices of the command line, through the platform's list.
#include "app/capture_devices.h"

#include "app/command_line.h"
#include "app/window/app.h"
#include "audio/audio.h"
#include "platform/platform.h"

namespace {

constexpr int kMaxDevices = 64;
// The platform's line about a silent server: its name may be long, escaped.
constexpr size_t kSilentLine = platform::kMaxDeviceName * 4 + 128;
// What was tried in looking for a device: a server's address and a driver.
constexpr size_t kSearchLine = platform::kMaxDeviceName * 8 + 256;

platform::WaveFormat CaptureFormat() {
    return PcmFormat(kCaptureChannels, kCaptureRate, kCaptureBits);
}

// The list, kept out of the callers' stacks (kilobytes).
int ListDevices(const platform::WaveInDevice** devices) {
    // Each call refills this one array, so a caller must be done with the earlier list before
    // asking again.
    static platform::WaveInDevice list[kMaxDevices];
    *devices = list;
    return platform::WaveInListDevices(CaptureFormat(), list, kMaxDevices);
}

// One name a line, its control characters escaped: a name never breaks the
// list into more lines or reaches the terminal raw.
void PrintDevices(std::FILE* to, const char* indent, const platform::WaveInDevice* devices,
                  int count) {
    for (int k = 0; k < count; ++k) {
        std::fputs(indent, to);
        platform::WriteEscaped(to, devices[k].name);
        std::fputc('\n', to);
    }
}

}  // namespace

int ListCaptureDevices(std::FILE* out, std::FILE* err) {
    const platform::WaveInDevice* devices = nullptr;
    const int count = ListDevices(&devices);
    static char silent[kSilentLine];
    if (count == 0 && platform::SilentSoundServer(silent, sizeof silent)) {
        std::fprintf(err, "%s\n", silent);
        return kExitFailure;
    }
    if (count == 0) {
        // Nothing to list is a failure, said with what was tried.
        SayNoCaptureDevice(err);
        return kExitFailure;
    }
    PrintDevices(out, "", devices, count);
    return kExitOk;
}

void SayNoCaptureDevice(std::FILE* err) {
    static char tried[kSearchLine];
    platform::DescribeCaptureSearch(tried, sizeof tried);
    std::fprintf(err, "%s: no capture device records 44100 Hz stereo 16-bit: %s\n", kProgramName,
                 tried);
}

void DescribeNoCapture(char* out, size_t size) {
    static char tried[kSearchLine];
    platform::DescribeCaptureSearch(tried, sizeof tried);
    static char silent[kSilentLine];
    if (platform::SilentSoundServer(silent, sizeof silent)) {
        // The server is tried again every 2 s; capture starts once it answers.
        std::snprintf(out, size,
                      "Unable to start WAVEIN thread: %s. Capture starts as soon as it answers.",
                      tried);
        return;
    }
    std::snprintf(
        out, size,
        "Unable to start WAVEIN thread: no capture device could be opened (%s). Connect a "
        "microphone or start PulseAudio or PipeWire, then start Kestrelan again.",
        tried);
}

bool ChooseCaptureDevice(const char* name, std::FILE* err) {
    if (platform::WaveInChooseDevice(name)) {
        return true;
    }
    static char silent[kSilentLine];
    if (platform::SilentSoundServer(silent, sizeof silent)) {
        std::fprintf(err, "%s; cannot look for the capture device '", silent);
        platform::WriteEscaped(err, name);
        std::fputs("'\n", err);
        return false;
    }
    const platform::WaveInDevice* devices = nullptr;
    const int count = ListDevices(&devices);
    std::fprintf(err, "%s: no capture device named '", kProgramName);
    platform::WriteEscaped(err, name);
    if (count == 0) {
        std::fputs("'; there is no capture device\n", err);
        return false;
    }
    std::fputs("'; the devices are:\n", err);
    PrintDevices(err, "  ", devices, count);
    return false;
}
