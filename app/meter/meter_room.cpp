// The terminal meter: the capture device's blocks into the meter, a line
// per interval on standard output, the totals at the end.
#include "app/meter/meter_room.h"

#include <signal.h>

#include <cerrno>
#include <cmath>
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
    // A closed terminal (SIGHUP) ends the run as Ctrl+C does: with its totals.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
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

// The lines on standard output (the interval's end, three quantities of
// one weighting for each channel measured, with --bands each band's LZeq,
// the interval's UTC start, and the marks of an overload or a level under
// range) and, with --levels-log,
// every row into the log as well.
class TerminalLines : public LevelsSink {
public:
    TerminalLines(int weighting, int channels, LevelsLog* log)
        : w_(weighting), channels_(channels == 2 ? 2 : 1), log_(log) {}
    void Row(const LevelsRow& row) override {
        static const char* const kNames[3][3] = {{"LAeq", "LAFmax", "LCpeak"},
                                                 {"LCeq", "LCFmax", "LCpeak"},
                                                 {"LZeq", "LZFmax", "LZpeak"}};
        if (log_ != nullptr) {
            log_->Row(row);
        }
        if (failed_) {
            return;  // standard output has gone; the log still gets its rows
        }
        static const char* const kPrefix[2] = {"L:", "R:"};
        const int width = channels_ == 2 ? 9 : 7;
        if (lines_++ == 0) {
            std::printf("%8s", "time_s");
            for (int c = 0; c < channels_; ++c) {
                for (const char* name : kNames[w_]) {
                    char heading[16];
                    std::snprintf(heading, sizeof heading, "%s%s", channels_ == 2 ? kPrefix[c] : "",
                                  name);
                    std::printf(" %*s", width, heading);
                }
            }
            for (int b = 0; layout_ != nullptr && b < layout_->bands; ++b) {
                for (int c = 0; c < channels_; ++c) {
                    char heading[16];
                    std::snprintf(heading, sizeof heading, "%s%s", channels_ == 2 ? kPrefix[c] : "",
                                  layout_->bandNames[b]);
                    std::printf(" %7s", heading);
                }
            }
            std::printf("  %s\n", "utc");
        }
        if (row.total) {
            std::printf("%8s", "total");
        } else {
            std::printf("%8.1f", row.endSeconds);
        }
        bool overload = false;
        bool underRange = false;
        for (int c = 0; c < channels_; ++c) {
            const meter::LevelFigures& f = row.figures[c];
            // A-weighted lines show the C-weighted peak, as meters do.
            const double peak = w_ == 0 ? f.cPeak : f.peak[w_];
            std::printf(" %*.2f %*.2f %*.2f", width, f.eq[w_], width, f.fastMax[w_], width, peak);
            overload = overload || f.overload;
            underRange = underRange || f.underRange;
        }
        for (int b = 0; layout_ != nullptr && b < layout_->bands; ++b) {
            for (int c = 0; c < channels_; ++c) {
                const meter::LevelFigures& f = row.figures[c];
                const double level = b < f.bands ? f.band[b] : std::nan("");
                if (std::isfinite(level)) {
                    std::printf(" %7.1f", level);
                } else {
                    std::printf(" %7s", "-");
                }
            }
        }
        char utc[40] = "-";
        if (row.startUtc >= 0.0) {
            FormatUtc(utc, sizeof utc, row.startUtc);
        }
        std::printf("  %s", utc);
        if (row.total) {
            std::printf("  (%.1f s)", row.figures[0].seconds);
        }
        std::printf("%s%s\n", overload ? "  OVERLOAD" : "", underRange ? "  UNDER RANGE" : "");
        errno = 0;
        if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
            failed_ = true;
            error_ = errno != 0 ? errno : EIO;
        }
    }
    // The table's shape, for its band columns (not owned).
    void SetLayout(const LevelsLayout* layout) { layout_ = layout; }
    bool Failed() const { return failed_; }
    // Why standard output failed: EPIPE when its reader has gone.
    int Error() const { return error_; }

private:
    int w_;
    int channels_;
    LevelsLog* log_;
    const LevelsLayout* layout_ = nullptr;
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
    char keptError[kMicErrorSize + 8400];
    if (!KeptMicHasItsPlace(path, o.mic, false, keptError, sizeof keptError)) {
        std::fprintf(stderr, "%s\n", keptError);
        return false;
    }
    if (!LevelsLogHasItsPlace(o.levelsLog, path, o.mic)) {
        return false;
    }
    if (!LoadKeptMic(path, keptError, sizeof keptError) && o.mic == nullptr) {
        std::fprintf(stderr, "%s\n", keptError);
        return false;
    }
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
    const meter::MeterSetup setup = CaptureMeterSetup();
    const int channels = ChannelsForMonitor(Settings.monitor);
    static LevelsLog log;
    static LevelsRecorder recorder;
    TerminalLines lines(o.meterWeighting >= 0 ? o.meterWeighting : 0, channels,
                        o.levelsLog != nullptr ? &log : nullptr);
    recorder.Setup(setup, channels, o.interval, true, o.bands, &lines);
    lines.SetLayout(&recorder.Layout());
    if (o.levelsLog != nullptr) {
        char error[512];
        if (!log.Open(o.levelsLog, recorder.Layout(), error, sizeof error)) {
            std::fprintf(stderr, "%s\n", error);
            return kExitFailure;
        }
        files::Json record = RunRecord(origins);
        record["levels_interval_s"] = o.interval;
        record["device"] = o.device != nullptr ? files::Json(o.device) : files::Json("default");
        DescribeLog(o.levelsLog, LevelsColumns(recorder.Layout()), record);
    }
    UseMicFilters(&recorder);

    CatchStops();
    static CWaveInThread capture;
    gCapture = &capture;
    capture.Setup(OnCaptureNotify, platform::THREAD_PRIORITY_HIGHEST, kCaptureBuffers,
                  kCaptureBufferBytes, kCaptureChannels, kCaptureRate, kCaptureBits);
    // A sound server that took the connection and did not answer has been
    // said, with its retries: it is waited for as one that went away is,
    // until it answers or a stop signal ends the run.
    char silent[512];
    bool started = capture.Start();
    const uint32_t returns = platform::SoundServerReturns();
    while (!started && gStop == 0) {
        if (platform::SoundServerReturns() != returns) {
            started = capture.Start();
            break;
        }
        if (!platform::SilentSoundServer(silent, sizeof silent)) {
            break;
        }
        platform::Sleep(kPollMs);
    }
    if (!started && gStop == 0) {
        SayNoCaptureDevice(stderr);
        return kExitFailure;
    }
    static int16_t block[kCaptureBufferBytes / 2];
    uint64_t lost = platform::CaptureLostBytes();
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
            MarkCaptureGap(o.levelsLog != nullptr ? &log : nullptr, &lost, recorder.Seconds());
            recorder.Add(block, blockFrames);
            continue;
        }
        platform::Sleep(kPollMs);
    }
    capture.Stop();
    // Every ending that can write gives the log its total, standard output's
    // loss (| head) too.
    recorder.Finish();
    if (lines.Failed()) {
        // A reader that has gone (| head) ends the run without a word.
        if (lines.Error() != EPIPE) {
            std::fprintf(stderr, "%s: cannot write to standard output (%s)\n", kProgramName,
                         std::strerror(lines.Error()));
        }
        return kExitFailure;
    }
    // A level log that lost rows: said when it happened, and in the status.
    return log.WriteFailed() ? kExitFailure : kExitOk;
}
