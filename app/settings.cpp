// The status labels' update and the settings file.
#include "app/settings.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "analysis/analysis.h"
#include "app/mic.h"
#include "audio/audio.h"
#include "platform/platform.h"
#include "state/state.h"

namespace {

// "<prefix><word>" into a label; a null word leaves the label as it was.
void WriteWordLabel(char* label, const char* prefix, const char* word) {
    if (word != nullptr) {
        std::snprintf(label, kLabelSize, "%s%s", prefix, word);
    }
}

// --- file image ----------------------------------------------------------------
// Field offsets in the 36-byte image.
constexpr int kCalibrationAt = 0;
constexpr int kDisplayRateAt = 4;
constexpr int kFftSizeAt = 8;
constexpr int kWeightingAt = 12;
constexpr int kScaleAt = 16;
constexpr int kDecayAt = 20;
constexpr int kGainAt = 24;
constexpr int kAveragingAt = 28;
constexpr int kTraceAt = 32;

void PutU32(uint8_t* image, int at, uint32_t value) {
    image[at + 0] = static_cast<uint8_t>(value & 0xFFu);
    image[at + 1] = static_cast<uint8_t>((value >> 8) & 0xFFu);
    image[at + 2] = static_cast<uint8_t>((value >> 16) & 0xFFu);
    image[at + 3] = static_cast<uint8_t>((value >> 24) & 0xFFu);
}
void PutI32(uint8_t* image, int at, int32_t value) {
    PutU32(image, at, static_cast<uint32_t>(value));
}
void PutF32(uint8_t* image, int at, float value) {
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    PutU32(image, at, bits);
}

uint32_t GetU32(const uint8_t* image, int at) {
    return static_cast<uint32_t>(image[at]) | (static_cast<uint32_t>(image[at + 1]) << 8) |
           (static_cast<uint32_t>(image[at + 2]) << 16) |
           (static_cast<uint32_t>(image[at + 3]) << 24);
}
int32_t GetI32(const uint8_t* image, int at) {
    return static_cast<int32_t>(GetU32(image, at));
}
float GetF32(const uint8_t* image, int at) {
    const uint32_t bits = GetU32(image, at);
    float value = 0.0f;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

bool IsGainValue(float gain) {
    for (float value : kGainValues) {
        if (gain == value) {
            return true;
        }
    }
    return false;
}

// A field is taken only when all four of its bytes are in the image.
bool Present(int length, int at) {
    return at + 4 <= length;
}

}  // namespace

void UpdateLabels() {
    std::snprintf(GainLabel, kLabelSize, "Gain: %.2fdb", static_cast<double>(Settings.gain));
    std::snprintf(PauseLabel, kLabelSize, "Pause: %s", Settings.pause ? "ON" : "OFF");
    std::snprintf(TraceLabel, kLabelSize, "Trace: %s", Settings.trace ? "ON" : "OFF");
    if (const char* format = ToneFormat(Settings.tone)) {
        std::snprintf(ToneLabel, kLabelSize, format, ToneLevelDb(ToneAmplitude));
    }
    WriteWordLabel(MonitorLabel, "Mon: ", MonitorWord(Settings.monitor));
    WriteWordLabel(AverageLabel, "Average: ", AverageWord(Settings.averaging));
    WriteWordLabel(DecayLabel, "Decay: ", DecayWord(Settings.decay));
    WriteWordLabel(ScaleLabel, "Scale: ", ScaleWord(Settings.scale));
    WriteWordLabel(WeightLabel, "Weight: ", WeightWord(Settings.weighting));
}

void ResetAnalysisSettings() {
    const AnalysisSettings defaults;
    Settings.monitor = defaults.monitor;
    Settings.decay = defaults.decay;
    Settings.gain = defaults.gain;
    Settings.averaging = defaults.averaging;
    Settings.weighting = kWeightNone;
}

AnalysisSettings FrameAnalysisSettings() {
    AnalysisSettings settings;
    settings.monitor = Settings.monitor;
    settings.gain = Settings.gain;
    settings.averaging = Settings.averaging;
    settings.decay = Settings.decay;
    settings.frameRate = FrameRate(FrameHistory);
    settings.correction = MicBinCorrection();
    return settings;
}

ViewSettings FrameViewSettings() {
    ViewSettings settings;
    settings.scale = Settings.scale;
    settings.displaySampleRate = Settings.displaySampleRate;
    settings.trace = Settings.trace;
    settings.pause = Settings.pause;
    settings.splPanel = Settings.splPanel;
    settings.spectrographRestart = Settings.spectroRestart;
    settings.calibration = Settings.calibration;
    settings.weighting = Settings.weighting;
    return settings;
}

void MakeSettingsImage(uint8_t image[kSettingsFileSize]) {
    PutF32(image, kCalibrationAt, Settings.calibration);
    PutI32(image, kDisplayRateAt, Settings.displaySampleRate);
    PutI32(image, kFftSizeAt, Analysis.fftSize);
    PutI32(image, kWeightingAt, Settings.weighting);
    PutI32(image, kScaleAt, Settings.scale);
    PutI32(image, kDecayAt, Settings.decay);
    PutF32(image, kGainAt, Settings.gain);
    PutI32(image, kAveragingAt, Settings.averaging);
    PutI32(image, kTraceAt, Settings.trace);
}

void ApplySettingsImage(const uint8_t* image, int length) {
    if (image == nullptr || length < 0) {
        length = 0;
    }
    if (Present(length, kCalibrationAt)) {
        // Page Up and Page Down step within the range and could never bring
        // a level from far outside it back.
        const float calibration = GetF32(image, kCalibrationAt);
        if (calibration >= kCalibrationMin && calibration <= kCalibrationMax) {
            Settings.calibration = calibration;
        }
    }
    if (Present(length, kDisplayRateAt)) {
        const int32_t rate = GetI32(image, kDisplayRateAt);
        if (rate >= kMinDisplayRate && rate <= kMaxDisplayRate) {
            Settings.displaySampleRate = rate;
        }
    }
    // The analysis arrays are sized for kFftSize points before the file is
    // read, so only that size can be taken.
    if (Present(length, kFftSizeAt) && GetI32(image, kFftSizeAt) == kFftSize) {
        Analysis.fftSize = kFftSize;
    }
    if (Present(length, kWeightingAt)) {
        Settings.weighting = GetI32(image, kWeightingAt);
    }
    if (Present(length, kScaleAt)) {
        Settings.scale = GetI32(image, kScaleAt);
    }
    if (Present(length, kDecayAt)) {
        Settings.decay = GetI32(image, kDecayAt);
    }
    if (Present(length, kGainAt)) {
        const float gain = GetF32(image, kGainAt);
        if (IsGainValue(gain)) {
            Settings.gain = gain;
        }
    }
    if (Present(length, kAveragingAt)) {
        Settings.averaging = GetI32(image, kAveragingAt);
    }
    if (Present(length, kTraceAt)) {
        Settings.trace = GetI32(image, kTraceAt);
    }
}

const char* SettingsFileCause(int error) {
    return error == EEXIST ? "a device, FIFO or socket is in its place" : std::strerror(error);
}

namespace {

bool WriteSettingsImage(const char* path, const uint8_t (&image)[kSettingsFileSize]) {
    const int error = platform::ReplaceFile(path, image, sizeof image);
    if (error != 0) {
        std::fprintf(stderr, "kestrelan: the settings were not saved to ");
        platform::WriteEscaped(stderr, path);
        std::fprintf(stderr, ": %s\n", SettingsFileCause(error));
        return false;
    }
    return true;
}

}  // namespace

bool SaveSettings(const char* path) {
    uint8_t image[kSettingsFileSize] = {};
    MakeSettingsImage(image);
    return WriteSettingsImage(path, image);
}

bool SaveChangedSettings(const char* path, const SettingsRead& read) {
    uint8_t image[kSettingsFileSize] = {};
    MakeSettingsImage(image);
    uint8_t now[kSettingsFileSize] = {};
    size_t length = 0;
    const int result = platform::ReadFileStart(path, now, sizeof now, &length);
    const bool changed = result != read.result || static_cast<int>(length) != read.length ||
                         std::memcmp(now, read.file, length) != 0;
    if (changed && result == 0) {
        for (int at = 0; at < kSettingsFileSize; at += 4) {
            const bool ours = std::memcmp(image + at, read.applied + at, 4) != 0;
            if (!ours && Present(static_cast<int>(length), at)) {
                std::memcpy(image + at, now + at, 4);
            }
        }
    }
    return WriteSettingsImage(path, image);
}

bool SettingsFileUnreadable(int loadResult) {
    return loadResult != 0 && loadResult != ENOENT;
}

int LoadSettings(const char* path) {
    SettingsRead read;
    return LoadSettings(path, &read);
}

int LoadSettings(const char* path, SettingsRead* read) {
    SettingsRead got;
    size_t length = 0;
    // No file at all (--settings none): as one that is not there.
    got.result =
        path != nullptr ? platform::ReadFileStart(path, got.file, sizeof got.file, &length) : ENOENT;
    got.length = static_cast<int>(length);
    if (got.result == 0) {
        ApplySettingsImage(got.file, got.length);
    }
    if (Settings.scale == kScaleSpl) {
        Settings.splPanel = 1;
    }
    MakeSettingsImage(got.applied);
    if (read != nullptr) {
        *read = got;
    }
    return got.result;
}
