// The terminal meter: the capture device's blocks into the meter, a line
// per interval on standard output, the totals at the end.
#include "app/meter/meter_room.h"

#include <signal.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/capture_devices.h"
#include "app/meter/levels_log.h"
#include "app/mic.h"
#include "app/run_record.h"
#include "app/settings.h"
#include "app/settings_place.h"
#include "app/window/app.h"
#include "audio/audio.h"
#include "platform/platform.h"

namespace {

// Between looks at the capture ring: a tenth of one 46 ms device buffer's
// worth of waiting, so a block never waits long and the ring (four
// buffers) never fills.
constexpr uint32_t kPollMs = 10;

volatile std::sig_atomic_t gStop = 0;

void OnStop(int signal) {
    gStop = signal;
}

void CatchStops() {
    struct sigaction sa = {};
    sa.sa_handler = OnStop;
    sigemptyset(&sa.sa_mask);
    for (const int signal : {SIGINT, SIGTERM}) {
        struct sigaction old = {};
        if (sigaction(signal, nullptr, &old) == 0 && old.sa_handler != SIG_IGN) {
            sigaction(signal, &sa, nullptr);
        }
    }
    // A reader that has gone makes the writes fail; the run then ends.
    signal(SIGPIPE, SIG_IGN);
}

// The capture thread's news: a full ring is emptied, as in the window.
CWaveInThread* gCapture = nullptr;
void OnCaptureNotify(uint32_t code) {
    if (code == kNotifyOverflow && gCapture != nullptr) {
        gCapture->Flush();
    }
}

// The lines on standard output (three quantities of one weighting) and,
// with --levels-log, every row into the log as well.
class TerminalLines : public LevelsSink {
public:
    TerminalLines(int weighting, LevelsLog* log) : w_(weighting), log_(log) {}
    void Row(double endSeconds, bool total, const meter::LevelFigures& f) override {
        static const char* const kNames[3][3] = {{"LAeq", "LAFmax", "LCpeak"},
                                                 {"LCeq", "LCFmax", "LCpeak"},
                                                 {"LZeq", "LZFmax", "LZpeak"}};
        if (lines_++ == 0) {
            std::printf("%8s %7s %7s %7s\n", "time_s", kNames[w_][0], kNames[w_][1], kNames[w_][2]);
        }
        // A-weighted lines show the C-weighted peak, as meters do.
        const double peak = w_ == 0 ? f.cPeak : f.peak[w_];
        if (total) {
            std::printf("%8s %7.2f %7.2f %7.2f  (%.1f s)\n", "total", f.eq[w_], f.fastMax[w_], peak,
                        f.seconds);
        } else {
            std::printf("%8.1f %7.2f %7.2f %7.2f\n", endSeconds, f.eq[w_], f.fastMax[w_], peak);
        }
        errno = 0;
        if (!failed_ && (std::fflush(stdout) != 0 || std::ferror(stdout))) {
            failed_ = true;
            error_ = errno != 0 ? errno : EIO;
        }
        if (log_ != nullptr) {
            log_->Row(endSeconds, total, f);
        }
    }
    bool Failed() const { return failed_; }
    // Why standard output failed: EPIPE when its reader has gone.
    int Error() const { return error_; }

private:
    int w_;
    LevelsLog* log_;
    int lines_ = 0;
    bool failed_ = false;
    int error_ = 0;
};

// The settings file's monitor and calibration, as the window would read
// them; the file is only read. A file that is there but cannot be read (or
// a named one that is not there) is refused: levels at a calibration the
// user never set would be wrong without a word.
bool ReadSettings(const CommandLine& o, SettingOrigins* origins) {
    const char* path = SettingsFileToRead(o.settingsFile, o.desktop);
    if (path == nullptr) {
        return false;
    }
    ResetAnalysisSettings();
    const int load = LoadSettings(path);
    origins->settingsFile = path;
    origins->settingsRead = load == 0;
    origins->monitor = o.monitor >= 0;
    origins->calibration = o.hasCalibration;
    origins->mic = o.mic != nullptr;
    if (SettingsRefused(load, o.settingsFile != nullptr)) {
        std::fprintf(stderr, "%s: ", kProgramName);
        platform::WriteEscaped(stderr, path);
        std::fprintf(stderr, ": the settings file cannot be read (%s)\n", SettingsFileCause(load));
        return false;
    }
    LoadKeptMic(path);
    char error[kMicErrorSize + 4160];
    if (!ApplyMicOption(o.mic, path, false, error, sizeof error)) {
        std::fprintf(stderr, "%s\n", error);
        return false;
    }
    if (o.monitor >= 0) {
        Settings.monitor = o.monitor;
    }
    if (o.hasCalibration) {
        Settings.calibration = o.calibration;
    }
    return true;
}

}  // namespace

int RunMeterCommand(const CommandLine& o) {
    SettingOrigins origins;
    if (!ReadSettings(o, &origins)) {
        return kExitFailure;
    }
    if (o.device != nullptr && !ChooseCaptureDevice(o.device, stderr)) {
        return kExitFailure;
    }
    static LevelsLog log;
    if (o.levelsLog != nullptr) {
        char error[512];
        if (!log.Open(o.levelsLog, error, sizeof error)) {
            std::fprintf(stderr, "%s\n", error);
            return kExitFailure;
        }
        files::Json record = RunRecord(origins);
        record["levels_interval_s"] = o.interval;
        record["device"] = o.device != nullptr ? files::Json(o.device) : files::Json("default");
        DescribeLog(o.levelsLog, LevelsColumns(), record);
    }
    TerminalLines lines(o.meterWeighting >= 0 ? o.meterWeighting : 0,
                        o.levelsLog != nullptr ? &log : nullptr);
    meter::MeterSetup setup;
    setup.rate = static_cast<int>(kCaptureRate);
    setup.channels = kCaptureChannels;
    setup.pick = PickForMonitor(Settings.monitor);
    setup.calibration = Settings.calibration;
    static LevelsRecorder recorder;
    recorder.Setup(setup, o.interval, &lines);
    recorder.Meter().SetInputFilter(MicMeterFilter(setup.rate));

    CatchStops();
    static CWaveInThread capture;
    gCapture = &capture;
    capture.Setup(OnCaptureNotify, platform::THREAD_PRIORITY_HIGHEST, kCaptureBuffers,
                  kCaptureBufferBytes, kCaptureChannels, kCaptureRate, kCaptureBits);
    if (!capture.Start()) {
        std::fprintf(stderr, "%s: no capture device records 44100 Hz stereo 16-bit\n",
                     kProgramName);
        return kExitFailure;
    }
    static int16_t block[kCaptureBufferBytes / 2];
    const int blockFrames = static_cast<int>(kCaptureBufferBytes / 4);
    while (gStop == 0 && !lines.Failed()) {
        if (!capture.IsRunning() || platform::WaveInChosenGone()) {
            capture.Stop();
            recorder.Finish();
            if (o.device != nullptr) {
                std::fprintf(stderr, "%s: the capture device '", kProgramName);
                platform::WriteEscaped(stderr, o.device);
                std::fprintf(stderr, "' has gone\n");
            } else {
                std::fprintf(stderr, "%s: the capture device has gone\n", kProgramName);
            }
            return kExitFailure;
        }
        if (capture.Read(block, kCaptureBufferBytes)) {
            recorder.Add(block, blockFrames);
            continue;
        }
        platform::Sleep(kPollMs);
    }
    capture.Stop();
    if (!lines.Failed()) {
        recorder.Finish();
    }
    if (lines.Failed()) {
        // A reader that has gone (| head) ends the run without a word.
        if (lines.Error() != EPIPE) {
            std::fprintf(stderr, "%s: cannot write to standard output (%s)\n", kProgramName,
                         std::strerror(lines.Error()));
        }
        return kExitFailure;
    }
    return kExitOk;
}
