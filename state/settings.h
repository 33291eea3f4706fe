// state/settings.h: the one record of what the user has chosen, its code
// tables, and the nine status labels of the main buttons.
//
// Main thread only. Nothing here allocates. The menus, keys and buttons
// (app/) write the record; each frame passes what a lower floor needs of it
// as a record of that floor's own (AnalysisSettings, ViewSettings). The label buffers are written
// by UpdateLabels (app/settings.h) with their bound, so any stored value yields a cut-off label,
// never an overrun.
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

// The calibration level's range (dB): Page Up and Page Down stop at its
// ends, and a stored level outside it is not taken from the settings file.
constexpr float kCalibrationMin = -100.0f;
constexpr float kCalibrationMax = 200.0f;
// The gains the Gain menu offers (dB), in the order of its items; a stored
// gain that is none of them is not taken from the settings file.
constexpr float kGainValues[] = {20.0f, 10.0f, 6.0f, 3.0f, 0.0f, -3.0f, -6.0f, -10.0f, -20.0f};
constexpr int kGainValueCount = static_cast<int>(sizeof(kGainValues) / sizeof(kGainValues[0]));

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
// The program's record, defined in app/objects.cpp with the other
// program-wide objects: the floors below app/ are handed what they need of it.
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
// The tone label's format for a tone code ("Tone: Pink %ddb"); null for a
// code outside the table. Code 0 ("Tone: None") has no level.
const char* ToneFormat(int32_t tone);
