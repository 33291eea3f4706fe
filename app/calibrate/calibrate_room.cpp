// Calibration from a calibrator: the tone measured through the analysis,
// checked for being one steady tone, and the value stored.
#include "app/calibrate/calibrate_room.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "analysis/analysis.h"
#include "app/capture_devices.h"
#include "app/mic.h"
#include "app/settings.h"
#include "app/settings_place.h"
#include "app/window/app.h"
#include "files/files.h"
#include "platform/platform.h"

namespace {

constexpr int kRate = 44100;
// Blocks before the measured ones: the first second.
constexpr int kSettleBlocks = (kRate + kBlockFrames - 1) / kBlockFrames;
// Blocks the live calibration measures: three seconds.
constexpr int kLiveBlocks = 3 * kRate / kBlockFrames;
constexpr uint32_t kLiveDeadlineMs = 15000;
constexpr double kTonalShare = 0.95;
constexpr double kCleanShare = 0.8;  // of the frames, that hold the tone alone
constexpr int kToneHalfWidth = 4;    // bins each side of the peak
constexpr double kFrequencyTolerance = 0.05;
constexpr double kFrequencySteadiness = 0.01;
constexpr double kLevelSteadinessDb = 0.5;
constexpr double kSilenceDb = -90.0;
// A sample this far out: the input clipped, and the level is not the tone's.
constexpr int kFullScale = 32767;

// The blocks the window reads, and what they held.
struct Feed {
    CalibratorSource read;
    void* context;
    bool ended = false;
    bool measuring = false;  // past the first second
    int64_t fullScale = 0;   // samples at full scale since then
};

bool ReadBlock(void* context, void* destination, uint32_t bytes) {
    Feed& f = *static_cast<Feed*>(context);
    if (f.ended || bytes != kBlockBytes || !f.read(f.context, static_cast<int16_t*>(destination))) {
        f.ended = true;
        return false;
    }
    const int16_t* samples = static_cast<const int16_t*>(destination);
    if (f.measuring) {
        for (int i = 0; i < 2 * kBlockFrames; ++i) {
            f.fullScale += samples[i] >= kFullScale || samples[i] <= -kFullScale;
        }
    }
    return true;
}

// The analyser's sound level of slot 0 before calibration: the power sum
// of the octave bands, as the SPL view makes it.
double RawSoundLevel() {
    Band bands[kMaxBands];
    return BandPowerSumDb(bands, ComputeBandLevels(OctaveBands, Settings.displaySampleRate, bands));
}

struct Tone {
    double frequency = 0.0;  // Hz
    double share = 0.0;      // of the power in the bins around the peak
};

Tone StrongestTone() {
    const float* power = Analysis.power[0];
    int peak = Analysis.lowestPeakBin + 1;
    double total = 0.0;
    for (int j = 1; j < kBinCount; ++j) {
        total += power[j];
        if (j > Analysis.lowestPeakBin && power[j] > power[peak]) {
            peak = j;
        }
    }
    Tone tone;
    double near = 0.0;
    for (int j = peak - kToneHalfWidth; j <= peak + kToneHalfWidth; ++j) {
        if (j >= 1 && j < kBinCount) {
            near += power[j];
        }
    }
    const double a = power[peak - 1];
    const double b = power[peak];
    const double c = peak + 1 < kBinCount ? power[peak + 1] : 0.0;
    const double centroid = a + b + c > 0.0 ? peak + (c - a) / (a + b + c) : peak;
    tone.frequency = BinToFrequency(centroid);
    tone.share = total > 0.0 ? near / total : 0.0;
    return tone;
}

bool Near(double f, double nominal) {
    return std::fabs(f - nominal) <= kFrequencyTolerance * nominal;
}

}  // namespace

CalibratorReading MeasureCalibrator(CalibratorSource read, void* context) {
    CalibratorReading r;
    ComputeWeighting(kWeightNone);
    AnalysisSettings settings;
    settings.monitor = kMonitorMono;
    settings.gain = 0.0f;
    settings.averaging = 0;
    settings.decay = 0;
    settings.correction = MicBinCorrection();
    Samples.fill = 0;
    Samples.shifted = false;
    Samples.blocks = 0;
    Analysis.analysisCount = 0;

    Feed feed{read, context};
    int frames = 0;
    int clean = 0;
    double loudest = kFloorDb;
    double low = 1e9, high = -1e9, sum = 0.0;
    double fLow = 1e9, fHigh = 0.0, fSum = 0.0;
    double share = 1.0;
    double shareFrequency = 0.0;
    bool settled = false;
    while (!feed.ended) {
        if (!UpdateSampleWindowFrom(ReadBlock, &feed)) {
            continue;
        }
        if (Samples.blocks <= kSettleBlocks) {
            continue;
        }
        if (!settled) {
            settled = true;
            feed.measuring = true;
        }
        AnalyzeSamples(settings);
        const double level = RawSoundLevel();
        const Tone tone = StrongestTone();
        ++frames;
        loudest = std::fmax(loudest, level);
        if (tone.share < share) {
            share = tone.share;
            shareFrequency = tone.frequency;
        }
        // A frame with a click or a dropout in it is left out; the tone
        // must hold in most of them.
        if (tone.share < kTonalShare) {
            continue;
        }
        ++clean;
        low = std::fmin(low, level);
        high = std::fmax(high, level);
        sum += level;
        fLow = std::fmin(fLow, tone.frequency);
        fHigh = std::fmax(fHigh, tone.frequency);
        fSum += tone.frequency;
    }
    if (frames < 8) {
        std::snprintf(r.heard, sizeof r.heard,
                      "too little sound to measure (at least 1.5 s of the calibrator is needed)");
        return r;
    }
    const double meanFrequency = clean > 0 ? fSum / clean : 0.0;
    if (loudest < kSilenceDb) {
        std::snprintf(r.heard, sizeof r.heard, "heard silence, no calibrator tone");
    } else if (feed.fullScale > 0) {
        std::snprintf(r.heard, sizeof r.heard,
                      "heard a sound that reaches full scale (%lld samples clipped): turn the "
                      "input down",
                      static_cast<long long>(feed.fullScale));
    } else if (clean < kCleanShare * frames) {
        std::snprintf(r.heard, sizeof r.heard,
                      "heard no single tone: at most %.0f %% of the sound lies in its strongest "
                      "tone (%.0f Hz)",
                      100.0 * share, shareFrequency);
    } else if (!Near(meanFrequency, 1000.0) && !Near(meanFrequency, 250.0)) {
        std::snprintf(r.heard, sizeof r.heard,
                      "heard a tone at %.1f Hz, not one near 1 kHz or 250 Hz", meanFrequency);
    } else if (fHigh - fLow > kFrequencySteadiness * meanFrequency) {
        std::snprintf(r.heard, sizeof r.heard,
                      "heard a tone whose frequency moved from %.1f to %.1f Hz", fLow, fHigh);
    } else if (high - low > kLevelSteadinessDb) {
        std::snprintf(r.heard, sizeof r.heard,
                      "heard a %.1f Hz tone whose level moved by %.2f dB (more than %.1f dB)",
                      meanFrequency, high - low, kLevelSteadinessDb);
    } else {
        r.ok = true;
    }
    r.analyserDb = clean > 0 ? sum / clean : kFloorDb;
    r.frequency = meanFrequency;
    return r;
}

namespace {

struct FileSource {
    SoundFileReader* reader;
    bool failed = false;
};

bool ReadFileBlock(void* context, int16_t* frames) {
    FileSource& s = *static_cast<FileSource*>(context);
    const int got = s.reader->Read(frames, kBlockFrames);
    if (got < 0) {
        s.failed = true;
    }
    return got == kBlockFrames;  // a cut last block is left out
}

struct LiveSource {
    int blocks = 0;
    bool timedOut = false;
    uint32_t deadline = 0;
};

bool ReadLiveBlock(void* context, int16_t* frames) {
    LiveSource& s = *static_cast<LiveSource*>(context);
    if (s.blocks == kSettleBlocks + kLiveBlocks) {
        return false;
    }
    while (!WaveIn.Read(frames, kBlockBytes)) {
        if (static_cast<int32_t>(platform::GetTickCount() - s.deadline) > 0) {
            s.timedOut = true;
            return false;
        }
        platform::Sleep(5);
    }
    ++s.blocks;
    return true;
}

void Heard(const char* source, const char* heard) {
    std::fprintf(stderr, "%s: ", kProgramName);
    platform::WriteEscaped(stderr, source);
    std::fprintf(stderr, ": %s; nothing changed\n", heard);
}

// The value for a reading, or false (said on stderr) when it lies outside
// what the settings file keeps.
bool ValueFor(const CalibratorReading& r, double level, const char* source, float* value) {
    const double v = level - r.analyserDb;
    if (!(v >= kCalibrationMin && v <= kCalibrationMax)) {
        char heard[160];
        std::snprintf(heard, sizeof heard,
                      "the calibration %.2f dB would lie outside %.0f to %.0f dB", v,
                      static_cast<double>(kCalibrationMin), static_cast<double>(kCalibrationMax));
        Heard(source, heard);
        return false;
    }
    *value = static_cast<float>(v);
    return true;
}

// The printed value's end: it must reach standard output, or the run fails
// with one line naming the cause (and, after a live calibration, that the
// value was stored all the same).
int EndPrinted(bool stored) {
    errno = 0;
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) {
        return kExitOk;
    }
    const int err = errno != 0 ? errno : EIO;
    std::fprintf(stderr, "%s: cannot write to standard output (%s)%s\n", kProgramName,
                 std::strerror(err), stored ? "; the calibration was stored" : "");
    return kExitFailure;
}

}  // namespace

int CalibrateFromRecording(SoundFileReader& reader, const AnalyseOptions& options) {
    FileSource source{&reader};
    const CalibratorReading r = MeasureCalibrator(ReadFileBlock, &source);
    if (source.failed) {
        std::fprintf(stderr, "%s: ", kProgramName);
        platform::WriteEscaped(stderr, options.input);
        std::fputs(": ", stderr);
        platform::WriteEscaped(stderr, reader.Error());
        std::fputc('\n', stderr);
        return kExitFailure;
    }
    if (!r.ok) {
        Heard(options.input, r.heard);
        return kExitFailure;
    }
    float value = 0.0f;
    if (!ValueFor(r, options.calibratorDb, options.input, &value)) {
        return kExitFailure;
    }
    std::printf("%.2f\n", static_cast<double>(value));
    return EndPrinted(false);
}

int RunCalibrateCommand(const CommandLine& options) {
    static SettingsPlace place;
    place = ChooseSettingsPlace(options);
    if (place.error[0] != '\0') {
        std::fprintf(stderr, "%s\n", place.error);
    }
    if (!place.ok) {
        return kExitFailure;
    }
    const char* settingsFile = place.path;
    if (options.device != nullptr && !ChooseCaptureDevice(options.device, stderr)) {
        return kExitFailure;
    }
    if (!InitAnalysis()) {
        std::fprintf(stderr, "%s: out of memory\n", kProgramName);
        return kExitFailure;
    }
    ResetAnalysisSettings();
    // A file that is there but cannot be read is not replaced by the
    // defaults with a new calibration.
    SettingsRead read;
    const int load = LoadSettings(settingsFile, &read);
    if (SettingsFileUnreadable(load)) {
        std::fprintf(stderr, "%s: the settings file ", kProgramName);
        platform::WriteEscaped(stderr, settingsFile);
        std::fprintf(stderr, " cannot be read (%s); nothing changed\n", SettingsFileCause(load));
        return kExitFailure;
    }
    char keptError[kMicErrorSize + 8400];
    if (!KeptMicHasItsPlace(settingsFile, options.mic, false, keptError, sizeof keptError)) {
        std::fprintf(stderr, "%s\n", keptError);
        return kExitFailure;
    }
    if (!LoadKeptMic(settingsFile, keptError, sizeof keptError) && options.mic == nullptr) {
        std::fprintf(stderr, "%s\n", keptError);
        return kExitFailure;
    }
    char error[kMicErrorSize + 64];
    if (!ApplyMicOption(options.mic, settingsFile, false, error, sizeof error)) {
        std::fprintf(stderr, "%s\n", error);
        return kExitFailure;
    }
    const float old = Settings.calibration;
    WaveIn.Setup(OnWaveInNotify, platform::THREAD_PRIORITY_HIGHEST, kCaptureBuffers,
                 kCaptureBufferBytes, kCaptureChannels, kCaptureRate, kCaptureBits);
    if (!WaveIn.Start()) {
        std::fprintf(stderr, "%s: --calibrate: the capture device cannot be opened\n",
                     kProgramName);
        return kExitFailure;
    }
    LiveSource source;
    source.deadline = platform::GetTickCount() + kLiveDeadlineMs;
    const CalibratorReading r = MeasureCalibrator(ReadLiveBlock, &source);
    WaveIn.Stop();
    if (source.timedOut) {
        std::fprintf(stderr,
                     "%s: --calibrate: the capture device gave too little sound in %u s; "
                     "nothing changed\n",
                     kProgramName, kLiveDeadlineMs / 1000);
        return kExitFailure;
    }
    if (!r.ok) {
        Heard("--calibrate", r.heard);
        return kExitFailure;
    }
    float value = 0.0f;
    if (!ValueFor(r, options.calibratorDb, "--calibrate", &value)) {
        return kExitFailure;
    }
    Settings.calibration = value;
    if (!SaveChangedSettings(settingsFile, read)) {
        return kExitFailure;
    }
    std::printf("calibration: %.2f dB -> %.2f dB (a %.1f Hz tone set to %.1f dB)\n",
                static_cast<double>(old), static_cast<double>(value), r.frequency,
                options.calibratorDb);
    return EndPrinted(true);
}
