// The nine status labels and the code tables' words.
#include "state/settings.h"

#include <cstddef>

// Each buffer holds 31 characters and the terminator. These words stand until a label is first
// written over.
char ScaleLabel[kLabelSize] = "Scale";
char WeightLabel[kLabelSize] = "Weight";
char AverageLabel[kLabelSize] = "Average";
char DecayLabel[kLabelSize] = "Decay";
char MonitorLabel[kLabelSize] = "Monitor";
char GainLabel[kLabelSize] = "Gain";
char TraceLabel[kLabelSize] = "Trace";
char PauseLabel[kLabelSize] = "Pause";
char ToneLabel[kLabelSize] = "Tone";

namespace {

struct ValueWord {
    int32_t value;
    const char* word;
};

// Rows are found by their value, not their position, so their order here is free.
constexpr ValueWord kScaleWords[] = {
    {kScaleLinear, "Linear"},
    {kScaleLog, "Log"},
    {kScaleOctave, "Oct"},
    {kScaleThird, "1/3"},
    {kScaleSixth, "1/6"},
    {kScaleSample, "Sample"},
    {kScaleSpectrograph, "Spectro"},
    {kScaleSpl, "SPL"},
};
constexpr ValueWord kWeightWords[] = {
    {kWeightNone, "Off"}, {kWeightA, "A"},         {kWeightC, "C"},
    {kWeightU, "U"},      {kWeightNoise, "Noise"},
};
// The key is the number of frames itself: 8 gives "x8", while 3 has no row and gives null.
constexpr ValueWord kAverageWords[] = {
    {0, "Off"}, {2, "x2"}, {4, "x4"}, {8, "x8"}, {16, "x16"}, {32, "x32"}, {64, "x64"},
};
// Keyed by the rate in dB per second, so the larger number is the faster decay: 20 gives "Medium",
// 30 gives null.
constexpr ValueWord kDecayWords[] = {
    {0, "Off"},
    {50, "Fast"},
    {20, "Medium"},
    {10, "Slow"},
};
constexpr ValueWord kMonitorWords[] = {
    {kMonitorMono, "Mono"},
    {kMonitorStereo, "Stereo"},
    {kMonitorLeft, "Left"},
    {kMonitorRight, "Right"},
};
// Tone label formats by tone code; code 0 has no level.
constexpr const char* kToneFormats[] = {
    "Tone: None",
    "Tone: White %ddb",
    "Tone: 125Hz Sine %ddb",
    "Tone: 250Hz Sine %ddb",
    "Tone: 500Hz Sine %ddb",
    "Tone: 1KHz Sine %ddb",
    "Tone: 2KHz Sine %ddb",
    "Tone: 4KHz Sine %ddb",
    "Tone: 8KHz Sine %ddb",
    "Tone: 16KHz Sine %ddb",
    "Tone: Pink %ddb",
};
// Taken from the array, so a format added there widens the range ToneFormat accepts; eleven
// entries make the codes 0 to 10.
constexpr int kToneCodes = static_cast<int>(sizeof(kToneFormats) / sizeof(kToneFormats[0]));

// N is deduced from the table, so the scan covers exactly its rows. The result points to a string
// literal and stays valid for the whole run.
template <size_t N>
const char* FindWord(const ValueWord (&table)[N], int32_t value) {
    for (const ValueWord& entry : table) {
        if (entry.value == value) {
            return entry.word;
        }
    }
    return nullptr;
}

}  // namespace

const char* ScaleWord(int32_t scale) {
    return FindWord(kScaleWords, scale);
}
const char* WeightWord(int32_t weighting) {
    return FindWord(kWeightWords, weighting);
}
const char* AverageWord(int32_t averaging) {
    return FindWord(kAverageWords, averaging);
}
const char* DecayWord(int32_t decay) {
    return FindWord(kDecayWords, decay);
}
const char* MonitorWord(int32_t monitor) {
    return FindWord(kMonitorWords, monitor);
}
// The code is the index, so the order of kToneFormats matters. The code is signed, hence the lower
// test: -1 would read before the array. Formats from code 1 on take one int.
const char* ToneFormat(int32_t tone) {
    return tone >= 0 && tone < kToneCodes ? kToneFormats[tone] : nullptr;
}
