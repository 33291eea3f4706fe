// app/settings.h: the one record of what the user has chosen, its code
// tables, the nine status labels of the main buttons, and the settings file
// "RTA.DAT" (36 bytes, nine little-endian 32-bit fields).
//
// Main thread only: every subsystem reads and writes the fields directly.
// Nothing here allocates. Every label is written with its buffer's bound, so
// any stored value, however large, yields a cut-off label, never an overrun.
//
// The file is read once at start (LoadSettings, right after InitAnalysis)
// and written once at shut-down (SaveSettings). A damaged file never stops
// the program:
//   - a file shorter than 36 bytes sets only the fields that lie wholly
//     inside it; the others (a partly present one too) keep their defaults;
//   - a longer file is read for its first 36 bytes; the next save writes 36;
//   - a stored FFT size other than 8192 is not used (the analysis keeps 8192,
//     and 8192 is written back);
//   - a calibration level or gain that is not a finite number, and a display
//     sample rate outside kMinDisplayRate..kMaxDisplayRate, keep their
//     defaults;
//   - scale, weighting, decay, averaging and trace are used as read, even
//     outside their tables: an unknown scale draws no view and an unknown
//     value leaves its label as it was.
#pragma once

#include <cstdint>

// Scale codes.
enum : int32_t {
    kScaleLinear = 0,
    kScaleLog = 1,
    kScaleOctave = 2,
    kScaleThird = 3,
    kScaleSixth = 4,
    kScaleSample = 5,
    kScaleSpectrograph = 6,
    kScaleSpl = 7,
};
// Weighting codes.
enum : int32_t {
    kWeightNone = 0,
    kWeightA = 1,
    kWeightC = 2,
    kWeightU = 3,
    kWeightNoise = 4,
};
// Monitor codes (not the menu item number minus one).
enum : int32_t {
    kMonitorMono = 0,
    kMonitorStereo = 1,
    kMonitorLeft = 2,
    kMonitorRight = 3,
};

struct AnalyzerSettings {
    float calibration = 100.0f;         // dB, -100 to 200
    int32_t displaySampleRate = 44100;  // Hz
    int32_t scale = 0;
    int32_t weighting = 0;
    int32_t decay = 20;     // dB per second: 0, 10, 20, 50
    float gain = 0.0f;      // dB
    int32_t averaging = 0;  // frames: 0, 2, 4, ... 64
    int32_t trace = 1;
    int32_t pause = 0;
    int32_t monitor = 0;
    int32_t tone = 0;
    int32_t splPanel = 0;
    int32_t spectroRestart = 1;
};
extern AnalyzerSettings Settings;

constexpr int kLabelSize = 32;
extern char ScaleLabel[kLabelSize];
extern char WeightLabel[kLabelSize];
extern char AverageLabel[kLabelSize];
extern char DecayLabel[kLabelSize];
extern char MonitorLabel[kLabelSize];
extern char GainLabel[kLabelSize];
extern char TraceLabel[kLabelSize];
extern char PauseLabel[kLabelSize];
extern char ToneLabel[kLabelSize];

// Label words of the code tables; null for a value outside its table.
const char* ScaleWord(int32_t scale);
const char* WeightWord(int32_t weighting);
const char* AverageWord(int32_t averaging);
const char* DecayWord(int32_t decay);
const char* MonitorWord(int32_t monitor);

void UpdateLabels();

constexpr const char* kSettingsFileName = "RTA.DAT";
constexpr int kSettingsFileSize = 36;
// Display sample rates accepted from the file (Hz); the frequency axes and
// the band tables divide by it, so anything else falls back to 44100.
constexpr int32_t kMinDisplayRate = 8000;
constexpr int32_t kMaxDisplayRate = 192000;
// The nine fields in file order, little-endian; the inverse of ApplySettingsImage.
void MakeSettingsImage(uint8_t image[kSettingsFileSize]);
// Applies the first `length` bytes of a file image (length may be short).
void ApplySettingsImage(const uint8_t* image, int length);
void SaveSettings();
void LoadSettings();
