// The capture devices of the command line, through the platform's list.
#include "app/capture_devices.h"

#include "app/app.h"
#include "app/command_line.h"
#include "audio/audio.h"
#include "platform/platform.h"

namespace {

// Lists the capture devices the platform offers for the analyser's own recording format and
// selects one by name. Both public functions get the list through ListDevices; ChooseCaptureDevice
// asks for it only after the platform has refused the name, to show which names exist.
constexpr int kMaxDevices = 64;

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

void PrintDevices(std::FILE* to, const char* indent, const platform::WaveInDevice* devices,
                  int count) {
    for (int k = 0; k < count; ++k) {
        std::fprintf(to, "%s%s\n", indent, devices[k].name);
    }
}

}  // namespace

int ListCaptureDevices(std::FILE* out, std::FILE* err) {
    const platform::WaveInDevice* devices = nullptr;
    const int count = ListDevices(&devices);
    PrintDevices(out, "", devices, count);
    if (count == 0) {
        // The remark goes to err, so out carries nothing but device names, one per line. An empty
        // list still returns kExitOk.
        std::fprintf(err, "%s: no capture device records 44100 Hz stereo 16-bit\n", kProgramName);
    }
    std::fflush(out);
    return kExitOk;
}

bool ChooseCaptureDevice(const char* name, std::FILE* err) {
    if (platform::WaveInChooseDevice(name)) {
        return true;
    }
    const platform::WaveInDevice* devices = nullptr;
    const int count = ListDevices(&devices);
    if (count == 0) {
        std::fprintf(err, "%s: no capture device named '%s'; there is no capture device\n",
                     kProgramName, name);
        return false;
    }
    std::fprintf(err, "%s: no capture device named '%s'; the devices are:\n", kProgramName, name);
    PrintDevices(err, "  ", devices, count);
    return false;
}
