// The command line: one table of options for every room, a parser over it,
// and the usage text.
#include "app/command_line.h"

#include <strings.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/figure_file.h"
#include "app/settings.h"
#include "platform/platform.h"
#include "plot/plot.h"

namespace {

// What an option's store function makes of its value.
enum class Stored {
    Next,     // go on with the next argument
    Stop,     // stop parsing here; the mode is decided (--help, --version)
    Invalid,  // the value is not acceptable; `why` says how, when it can
};

constexpr int kWhySize = 200;
struct Why {
    char text[kWhySize] = {};
};

struct OptionSpec {
    const char* name;       // with its dashes: "--device"
    const char* valueName;  // "NAME" for an option that takes a value; null for a flag
    unsigned rooms;         // kRoomWindow | kRoomAnalyse | kRoomMeter
    const char* help;       // one line of the window's usage; null: listed by its room's text
    Stored (*store)(CommandLine& options, const char* value, Why& why);
};

constexpr unsigned kAllRooms = kRoomWindow | kRoomAnalyse | kRoomMeter | kRoomCalibrate;
constexpr unsigned kMeasureRooms = kRoomStimulus | kRoomTransfer | kRoomMeasure;

// The rooms whose wrong command line names the option first, as the file
// analysis's does.
bool NamesOptionFirst(unsigned room) {
    return room == kRoomAnalyse || (room & kMeasureRooms) != 0;
}

// An option whose value is optional ("[LEVEL]") takes the next argument
// only when that is a number. Without one its store is given kNoValue (this
// very pointer), so that an empty value written out ("--calibrate=") is
// told from none and refused.
const char kNoValue[] = "";
bool OptionalValue(const OptionSpec* spec) {
    return spec->valueName != nullptr && spec->valueName[0] == '[';
}
bool LooksLikeNumber(const char* arg) {
    if (arg == nullptr) {
        return false;
    }
    if (*arg == '+' || *arg == '-') {
        ++arg;
    }
    if (*arg == '.') {
        ++arg;
    }
    return *arg >= '0' && *arg <= '9';
}

Stored Invalid(Why& why, const char* format, const char* a = "", const char* b = "") {
    std::snprintf(why.text, sizeof why.text, format, a, b);
    return Stored::Invalid;
}

// A value that is empty names nothing.
Stored StoreText(const char*& field, const char* value, Why& why) {
    if (value[0] == '\0') {
        return Invalid(why, "no file name");
    }
    field = value;
    return Stored::Next;
}

struct Word {
    const char* text;
    int32_t code;
};

const Word kScales[] = {{"linear", kScaleLinear},
                        {"log", kScaleLog},
                        {"octave", kScaleOctave},
                        {"third", kScaleThird},
                        {"sixth", kScaleSixth},
                        {"sample", kScaleSample},
                        {"spectrograph", kScaleSpectrograph},
                        {"spl", kScaleSpl},
                        {nullptr, 0}};
const Word kWeightings[] = {
    {"none", kWeightNone}, {"a", kWeightA}, {"c", kWeightC}, {"u", kWeightU}, {nullptr, 0}};
// The meter's frequency weightings, as meter::Weighting numbers them.
const Word kMeterWeightings[] = {{"a", 0}, {"c", 1}, {"z", 2}, {nullptr, 0}};
// --bands: the bands an octave.
const Word kBandWords[] = {{"octave", 1}, {"third", 3}, {nullptr, 0}};
const Word kAveragings[] = {{"0", 0},   {"2", 2},   {"4", 4},   {"8", 8},
                            {"16", 16}, {"32", 32}, {"64", 64}, {nullptr, 0}};
const Word kDecays[] = {{"none", 0}, {"fast", 50}, {"medium", 20}, {"slow", 10}, {nullptr, 0}};
const Word kFrequencyAxes[] = {{"log", 0}, {"linear", 1}, {nullptr, 0}};
const Word kMonitors[] = {{"mono", kMonitorMono},
                          {"left", kMonitorLeft},
                          {"right", kMonitorRight},
                          {"stereo", kMonitorStereo},
                          {nullptr, 0}};

const Word kStimuli[] = {{"sweep", kStimulusSweep}, {"pink", kStimulusPink}, {nullptr, 0}};
const Word kFftSizes[] = {{"4096", 4096},   {"8192", 8192},   {"16384", 16384},
                          {"32768", 32768}, {"65536", 65536}, {nullptr, 0}};
const Word kSmoothings[] = {{"none", 0},  {"1/1", 1},   {"1/3", 3},   {"1/6", 6},
                            {"1/12", 12}, {"1/24", 24}, {"1/48", 48}, {nullptr, 0}};
// One channel of two: the room acoustics' file, the measurement's reference input.
const Word kSides[] = {{"left", 0}, {"right", 1}, {nullptr, 0}};

// The word's code into `code`, or Invalid naming the words there are.
Stored StoreWord(const Word* words, const char* value, int32_t& code, Why& why) {
    for (const Word* w = words; w->text != nullptr; ++w) {
        if (strcasecmp(w->text, value) == 0) {
            code = w->code;
            return Stored::Next;
        }
    }
    char list[160];
    int used = 0;
    list[0] = '\0';
    for (const Word* w = words; w->text != nullptr && used < static_cast<int>(sizeof list); ++w) {
        used += std::snprintf(list + used, sizeof list - static_cast<size_t>(used), "%s%s",
                              w == words ? "" : "|", w->text);
    }
    return Invalid(why, "unknown value '%s' (one of %s)", value, list);
}

bool ParseNumber(const char* value, double low, double high, double* out) {
    if (value == nullptr || value[0] == '\0') {
        return false;
    }
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(value, &end);
    if (errno != 0 || end == value || *end != '\0' || !std::isfinite(v) || v < low || v > high) {
        return false;
    }
    *out = v;
    return true;
}

// A number from low to high into field, or Invalid saying what it must be.
Stored StoreRange(double& field, const char* value, double low, double high, const char* what,
                  Why& why) {
    double number = 0.0;
    if (!ParseNumber(value, low, high, &number)) {
        return Invalid(why, "'%s' is not %s", value, what);
    }
    field = number;
    return Stored::Next;
}

Stored StoreTime(double& field, const char* value, Why& why) {
    double number = 0.0;
    if (!ParseNumber(value, 0.0, 1e9, &number)) {
        return Invalid(why, "'%s' is not a time in seconds", value);
    }
    field = number;
    return Stored::Next;
}

Stored StoreCalibration(bool& has, float& field, const char* value, Why& why) {
    double number = 0.0;
    if (!ParseNumber(value, -100.0, 200.0, &number)) {
        return Invalid(why, "'%s' is not a level from -100 to 200 dB", value);
    }
    has = true;
    field = static_cast<float>(number);
    return Stored::Next;
}

// --size WxH: the plot's width and height.
Stored StoreSize(AnalyseOptions& o, const char* value, Why& why) {
    const char* x = std::strpbrk(value, "xX");
    char width[16];
    double w = 0.0;
    double h = 0.0;
    const size_t n = x != nullptr ? static_cast<size_t>(x - value) : 0;
    if (x == nullptr || n == 0 || n >= sizeof width) {
        return Invalid(why, "'%s' is not a size WxH (for example 1200x750)", value);
    }
    std::memcpy(width, value, n);
    width[n] = '\0';
    if (!ParseNumber(width, kFigureMinSide, kFigureMaxSide, &w) ||
        !ParseNumber(x + 1, kFigureMinSide, kFigureMaxSide, &h) || w != std::floor(w) ||
        h != std::floor(h)) {
        return Invalid(why, "'%s' is not a size WxH, each side 64 to 4096 pixels", value);
    }
    o.plotWidth = static_cast<int>(w);
    o.plotHeight = static_cast<int>(h);
    return Stored::Next;
}

Stored StoreHz(double& field, const char* value, Why& why) {
    double number = 0.0;
    if (!ParseNumber(value, 0.0, 100000.0, &number)) {
        return Invalid(why, "'%s' is not a frequency from 0 to 100000 Hz", value);
    }
    field = number;
    return Stored::Next;
}

// The file of the file analysis (--analyse or --analyze).
Stored StoreInput(CommandLine& o, const char* value, Why& why) {
    if (value[0] == '\0') {
        return Invalid(why, "no file name");
    }
    if (o.analyse.input != nullptr) {
        return Invalid(why, "only one file can be analysed");
    }
    o.mode = RunMode::Analyse;
    o.analyse.input = value;
    return Stored::Next;
}

Stored Mode(CommandLine& o, RunMode mode, Stored then) {
    o.mode = mode;
    return then;
}

constexpr OptionSpec
    kOptions
        [] =
            {
                // The window's, listed in its usage in this order.
                {"--device", "NAME", kRoomWindow | kRoomMeter | kRoomCalibrate | kRoomMeasure,
                 "record from this capture device (see --list-devices)",
                 [](CommandLine& o, const char* v, Why& why) {
                     o.measure.device = v;
                     return v[0] == '\0' ? Invalid(why, "no device name")
                                         : (o.device = v, Stored::Next);
                 }},
                {"--list-devices", nullptr, kRoomWindow,
                 "print the capture devices, the default first",
                 [](CommandLine& o, const char*, Why&) {
                     return Mode(o, RunMode::ListDevices, Stored::Next);
                 }},
                {"--settings", "FILE", kRoomWindow | kRoomAnalyse | kRoomMeter | kRoomCalibrate,
                 "keep the settings in FILE, not ./RTA.DAT",
                 [](CommandLine& o, const char* v, Why& why) {
                     return StoreText(o.settingsFile, v, why);
                 }},
                {"--desktop", nullptr, kRoomWindow | kRoomAnalyse | kRoomMeter | kRoomCalibrate,
                 "keep them in ~/.config/kestrelan/ (the desktop menu)",
                 [](CommandLine& o, const char*, Why&) {
                     o.desktop = true;
                     return Stored::Next;
                 }},
                {"--levels-log", "FILE", kRoomWindow | kRoomMeter,
                 "append the level meter's row for each interval to FILE",
                 [](CommandLine& o, const char* v, Why& why) {
                     return StoreText(o.levelsLog, v, why);
                 }},
                {"--interval", "S", kAllRooms, "the meter's interval, seconds (default 1)",
                 [](CommandLine& o, const char* v, Why& why) {
                     double number = 0.0;
                     if (!ParseNumber(v, kMinInterval, kMaxInterval, &number)) {
                         return Invalid(why, "'%s' is not a time from 0.1 to 86400 seconds", v);
                     }
                     o.interval = number;
                     return Stored::Next;
                 }},
                {"--bands", "WORD", kRoomWindow | kRoomAnalyse | kRoomMeter,
                 "octave|third: the meter's rows add the LZeq of each band",
                 [](CommandLine& o, const char* v, Why& why) {
                     int32_t code = 0;
                     const Stored stored = StoreWord(kBandWords, v, code, why);
                     o.bands = code;
                     return stored;
                 }},
                {"--help", nullptr, kAllRooms | kMeasureRooms | kRoomRoom,
                 "print this help and exit",
                 [](CommandLine& o, const char*, Why&) {
                     return Mode(o, RunMode::Help, Stored::Stop);
                 }},
                {"--version", nullptr, kAllRooms | kMeasureRooms | kRoomRoom,
                 "print the version and exit",
                 [](CommandLine& o, const char*, Why&) {
                     return Mode(o, RunMode::Version, Stored::Stop);
                 }},
                {"--zoom", "N", kRoomWindow, "show every pixel as an N by N square, N from 1 to 4",
                 [](CommandLine& o, const char* value, Why&) {
                     if (value[0] < '1' || value[0] > '4' || value[1] != '\0') {
                         return Stored::Invalid;
                     }
                     o.zoom = value[0] - '0';
                     return Stored::Next;
                 }},
                // The file analysis's (kAnalyseUsage lists them).
                {"--analyse", "FILE", kRoomAnalyse, nullptr,
                 [](CommandLine& o, const char* v, Why& why) { return StoreInput(o, v, why); }},
                {"--analyze", "FILE", kRoomAnalyse, nullptr,
                 [](CommandLine& o, const char* v, Why& why) { return StoreInput(o, v, why); }},
                {"--scale", "WORD", kRoomAnalyse, nullptr,
                 [](CommandLine& o, const char* v, Why& why) {
                     return StoreWord(kScales, v, o.analyse.scale, why);
                 }},
                {"--weighting", "WORD", kRoomAnalyse, nullptr,
                 [](CommandLine& o, const char* v, Why& why) {
                     return StoreWord(kWeightings, v, o.analyse.weighting, why);
                 }},
                {"--averaging", "N", kRoomAnalyse, nullptr,
                 [](CommandLine& o, const char* v, Why& why) {
                     return StoreWord(kAveragings, v, o.analyse.averaging, why);
                 }},
                {"--decay", "WORD", kRoomAnalyse, nullptr,
                 [](CommandLine& o, const char* v, Why& why) {
                     return StoreWord(kDecays, v, o.analyse.decay, why);
                 }},
                {"--monitor", "WORD", kRoomAnalyse | kRoomMeter, nullptr,
                 [](CommandLine& o, const char* v, Why& why) {
                     int32_t code = 0;
                     const Stored stored = StoreWord(kMonitors, v, code, why);
                     o.monitor = code;
                     o.analyse.monitor = code;
                     return stored;
                 }},
                {"--gain", "DB", kRoomAnalyse, nullptr,
                 [](CommandLine& o, const char* v, Why& why) {
                     double number = 0.0;
                     if (!ParseNumber(v, -100.0, 100.0, &number)) {
                         return Invalid(why, "'%s' is not a level from -100 to 100 dB", v);
                     }
                     o.analyse.hasGain = true;
                     o.analyse.gain = static_cast<float>(number);
                     return Stored::Next;
                 }},
                {"--calibration", "DB", kRoomAnalyse | kRoomMeter, nullptr,
                 [](CommandLine& o, const char* v, Why& why) {
                     o.analyse.hasCalibration = false;
                     const Stored stored =
                         StoreCalibration(o.hasCalibration, o.calibration, v, why);
                     o.analyse.hasCalibration = o.hasCalibration;
                     o.analyse.calibration = o.calibration;
                     return stored;
                 }},
                {"--from", "S", kRoomAnalyse, nullptr,
                 [](CommandLine& o, const char* v, Why& why) {
                     return StoreTime(o.analyse.from, v, why);
                 }},
                {"--to", "S", kRoomAnalyse, nullptr,
                 [](CommandLine& o, const char* v, Why& why) {
                     return StoreTime(o.analyse.to, v, why);
                 }},
                {"--at", "S", kRoomAnalyse, nullptr,
                 [](CommandLine& o, const char* v, Why& why) {
                     return StoreTime(o.analyse.at, v, why);
                 }},
                {"--csv", "OUT", kRoomAnalyse, nullptr,
                 [](CommandLine& o, const char* v, Why& why) {
                     return StoreText(o.analyse.csv, v, why);
                 }},
                {"--png", "OUT", kRoomAnalyse, nullptr,
                 [](CommandLine& o, const char* v, Why& why) {
                     return StoreText(o.analyse.png, v, why);
                 }},
                {"--levels", "OUT", kRoomAnalyse, nullptr,
                 [](CommandLine& o, const char* v, Why& why) {
                     return StoreText(o.analyse.levels, v, why);
                 }},
                // The report outputs: the plot, the matrix, a table's sidecar.
                {"--plot", "OUT", kRoomAnalyse, nullptr,
                 [](CommandLine& o, const char* v, Why& why) {
                     return StoreText(o.analyse.plot, v, why);
                 }},
                {"--size", "WxH", kRoomAnalyse, nullptr,
                 [](CommandLine& o, const char* v, Why& why) {
                     return StoreSize(o.analyse, v, why);
                 }},
                {"--freq-axis", "WORD", kRoomAnalyse, nullptr,
                 [](CommandLine& o, const char* v, Why& why) {
                     int32_t code = 0;
                     const Stored stored = StoreWord(kFrequencyAxes, v, code, why);
                     o.analyse.linearFrequency = code == 1;
                     return stored;
                 }},
                {"--npy", "OUT", kRoomAnalyse, nullptr,
                 [](CommandLine& o, const char* v, Why& why) {
                     return StoreText(o.analyse.npy, v, why);
                 }},
                {"--metadata", "FILE", kRoomAnalyse, nullptr,
                 [](CommandLine& o, const char* v, Why& why) {
                     return StoreText(o.analyse.metadata, v, why);
                 }},
                {"--fmin", "HZ", kRoomAnalyse, nullptr,
                 [](CommandLine& o, const char* v, Why& why) {
                     return StoreHz(o.analyse.fmin, v, why);
                 }},
                {"--fmax", "HZ", kRoomAnalyse, nullptr,
                 [](CommandLine& o, const char* v, Why& why) {
                     return StoreHz(o.analyse.fmax, v, why);
                 }},
                // The measurement chain's: a microphone's correction, and the
                // calibration from a calibrator (kCalibrateUsage lists them).
                {"--mic", "FILE", kAllRooms, "use and keep this mic correction ('none' forgets it)",
                 [](CommandLine& o, const char* v, Why& why) {
                     const Stored stored = StoreText(o.mic, v, why);
                     o.analyse.mic = o.mic;
                     return stored;
                 }},
                {"--calibrate", "[LEVEL]", kRoomCalibrate | kRoomAnalyse, nullptr,
                 [](CommandLine& o, const char* v, Why& why) {
                     double level = kDefaultCalibratorDb;
                     if (v != kNoValue && !ParseNumber(v, 40.0, 160.0, &level)) {
                         return Invalid(why, "'%s' is not a calibrator's level from 40 to 160 dB",
                                        v);
                     }
                     o.calibratorDb = level;
                     o.analyse.calibrate = true;
                     o.analyse.calibratorDb = level;
                     if (o.mode != RunMode::Analyse) {
                         o.mode = RunMode::Calibrate;
                     }
                     return Stored::Next;
                 }},
                // The measurement's (kMeasureUsage lists them).
                {"--stimulus", "WORD", kRoomStimulus | kRoomMeasure, nullptr,
                 [](CommandLine& o, const char* v, Why& why) {
                     return StoreWord(kStimuli, v, o.measure.stimulus, why);
                 }},
                {"--duration", "S", kRoomStimulus | kRoomMeasure, nullptr,
                 [](CommandLine& o, const char* v, Why& why) {
                     return StoreRange(o.measure.duration, v, 0.1, 3600.0,
                                       "a time from 0.1 to 3600 s", why);
                 }},
                {"--rate", "R", kRoomStimulus | kRoomMeasure, nullptr,
                 [](CommandLine& o, const char* v, Why& why) {
                     double rate = 0.0;
                     const Stored stored =
                         StoreRange(rate, v, 8000.0, 384000.0, "a rate in Hz", why);
                     o.measure.rate = static_cast<int>(rate);
                     return rate == o.measure.rate ? stored
                                                   : Invalid(why, "'%s' is not a rate in Hz", v);
                 }},
                {"--from-hz", "F", kRoomStimulus | kRoomMeasure, nullptr,
                 [](CommandLine& o, const char* v, Why& why) {
                     return StoreRange(o.measure.fromHz, v, 1.0, 192000.0, "a frequency in Hz",
                                       why);
                 }},
                {"--to-hz", "F", kRoomStimulus | kRoomMeasure, nullptr,
                 [](CommandLine& o, const char* v, Why& why) {
                     return StoreRange(o.measure.toHz, v, 1.0, 192000.0, "a frequency in Hz", why);
                 }},
                {"--fft", "N", kMeasureRooms, nullptr,
                 [](CommandLine& o, const char* v,
                    Why& why) { return StoreWord(kFftSizes, v, o.measure.fft, why); }},
                {"--transfer", "RESPONSE", kRoomTransfer, nullptr,
                 [](CommandLine& o, const char* v, Why& why) {
                     return StoreText(o.measure.response, v, why);
                 }},
                {"--reference", "FILE", kRoomTransfer, nullptr,
                 [](CommandLine& o, const char* v, Why& why) {
                     return StoreText(o.measure.reference, v, why);
                 }},
                {"--csv", "OUT", kRoomTransfer, nullptr,
                 [](CommandLine& o, const char* v, Why& why) {
                     return StoreText(o.measure.csv, v, why);
                 }},
                {"--ir", "OUT", kRoomTransfer, nullptr,
                 [](CommandLine& o, const char* v, Why& why) {
                     return StoreText(o.measure.ir, v, why);
                 }},
                {"--distortion", "OUT", kRoomTransfer, nullptr,
                 [](CommandLine& o, const char* v, Why& why) {
                     return StoreText(o.measure.distortion, v, why);
                 }},
                {"--plot", "OUT", kRoomTransfer, nullptr,
                 [](CommandLine& o, const char* v, Why& why) {
                     return StoreText(o.measure.plot, v, why);
                 }},
                {"--smoothing", "1/N", kRoomTransfer, nullptr,
                 [](CommandLine& o, const char* v, Why& why) {
                     return StoreWord(kSmoothings, v, o.measure.smoothing, why);
                 }},
                {"--measure", nullptr, kRoomMeasure, nullptr,
                 [](CommandLine& o, const char*, Why&) {
                     return Mode(o, RunMode::Measure, Stored::Next);
                 }},
                {"--out", "PREFIX", kRoomMeasure, nullptr,
                 [](CommandLine& o, const char* v, Why& why) {
                     return StoreText(o.measure.prefix, v, why);
                 }},
                {"--room", "OUT", kRoomMeasure, nullptr,
                 [](CommandLine& o, const char* v, Why& why) {
                     return StoreText(o.measure.room, v, why);
                 }},
                {"--reference-channel", "WORD", kRoomMeasure, nullptr,
                 [](CommandLine& o, const char* v, Why& why) {
                     return StoreWord(kSides, v, o.measure.referenceChannel, why);
                 }},
                // The terminal meter's (kMeterUsage lists them).
                {
                    "--meter", nullptr, kRoomMeter, nullptr,
                    [](CommandLine& o, const char*,
                       Why&) { return Mode(o, RunMode::Meter, Stored::Next); }},
                {"--weighting", "WORD", kRoomMeter, nullptr,
                 [](CommandLine& o, const char* v, Why& why) {
                     int32_t code = 0;
                     const Stored stored = StoreWord(kMeterWeightings, v, code, why);
                     o.meterWeighting = code;
                     return stored;
                 }},
                // The room acoustics' (kRoomUsage lists them).
                {
                    "--room", "IR", kRoomRoom, nullptr,
                    [](CommandLine& o, const char* v, Why& why) {
                        if (o.room.input != nullptr) {
                            return Invalid(why, "only one impulse response can be analysed");
                        }
                        o.mode = RunMode::Room;
                        return StoreText(o.room.input, v, why);
                    }},
                {"--csv", "OUT", kRoomRoom, nullptr,
                 [](CommandLine& o, const char* v,
                    Why& why) { return StoreText(o.room.csv, v, why); }},
                {"--plot", "OUT", kRoomRoom, nullptr,
                 [](CommandLine& o, const char* v,
                    Why& why) { return StoreText(o.room.plot, v, why); }},
                {"--channel", "WORD", kRoomRoom, nullptr,
                 [](CommandLine& o, const char* v, Why& why) {
                     int32_t code = 0;
                     const Stored stored = StoreWord(kSides, v, code, why);
                     o.room.channel = code;
                     return stored;
                 }},
};

const char* const kAnalyseIntro =
    "Analyses a sound file as the live input would be, without a window or an\n"
    "audio device, and writes the numbers and the picture of its frames.\n\n";
const char* const kAnalyseUsage =
    "  --analyse FILE        the file: WAV, FLAC, Ogg/Vorbis, Opus, MP3 or AIFF;\n"
    "                        also --analyze\n"
    "  --scale linear|log|octave|third|sixth|sample|spectrograph|spl\n"
    "  --weighting none|a|c|u\n"
    "  --averaging 0|2|4|8|16|32|64\n"
    "  --decay none|fast|medium|slow\n"
    "  --gain DB, --calibration DB\n"
    "  --monitor mono|left|right|stereo\n"
    "                        each defaults to what the settings file holds\n"
    "  --settings FILE       read the settings from FILE, not ./RTA.DAT;\n"
    "                        --settings none: the program's own defaults\n"
    "  --desktop             read them from the desktop's settings file\n"
    "  --from S, --to S      only the frames from S to S seconds\n"
    "  --csv OUT             one row per frame ('-' writes to standard output);\n"
    "                        in Stereo two columns a band or bin, L: and R:\n"
    "  --png OUT             the screen at the frame --at S (default the last);\n"
    "                        with --scale spectrograph the whole file as one picture\n"
    "  --at S                the time of the --png picture, seconds\n"
    "  --levels OUT          the sound level meter: a row per --interval S\n"
    "                        (default 1) and the whole file's total; alone,\n"
    "                        the file is read at its own rate, nothing else\n"
    "  --bands octave|third  the meter's rows add each band's LZeq\n"
    "  --plot OUT            a report plot, .png, .svg or .pdf by the name: the\n"
    "                        spectrum (--at S, else the mean), the bands, the\n"
    "                        spectrograph or the SPL over time, by --scale; with\n"
    "                        --levels the meter's levels over time\n"
    "  --size WxH            the plot's size in pixels (default 1200x750)\n"
    "  --freq-axis log|linear  the plot's frequency axis (default log, 20 Hz-20 kHz)\n"
    "  --fmin HZ, --fmax HZ  only the bands or bins from HZ to HZ (tables, plot)\n"
    "  --npy OUT             the frames x bins (or bands) levels as a NumPy .npy\n"
    "                        float32 matrix, its axes in OUT-metadata.json\n"
    "  --metadata FILE       the sidecar of a table written to standard output\n"
    "  --mic FILE            a microphone correction file, 'none' for none\n"
    "                        (default: the one kept beside the settings file)\n"
    "  --calibrate [LEVEL]   print the calibration value that makes this\n"
    "                        calibrator recording read LEVEL dB (default 94)\n"
    "Each table written to a file gets OUT-metadata.json (CSV on the Web): its\n"
    "columns with their units, and the settings, each with where it came from.\n"
    "Outputs are complete or absent: a bad file is one line on stderr and exit\n"
    "status 1; a wrong option or value, or no output asked for, exit status 2.\n";
const char* const kMeterIntro =
    "A sound level meter on the capture device in a terminal: a line per\n"
    "interval (time, LAeq, LAFmax, LCpeak, each channel in Stereo, the UTC start,\n"
    "OVERLOAD or UNDER RANGE when so), the totals at SIGINT, SIGTERM or SIGHUP.\n\n";
const char* const kMeterUsage =
    "  --device NAME, --interval S, --levels-log FILE, --settings FILE, --desktop\n"
    "  --mic FILE            a microphone correction file, 'none' for none\n"
    "  --weighting a|c|z     the levels of that weighting (LXeq, LXFmax, LXpeak)\n"
    "  --bands octave|third  each band's LZeq on the line and in the log\n"
    "  --monitor mono|left|right|stereo, --calibration DB\n"
    "                        each defaults to what the settings file holds\n"
    "The meter's table (--levels, --levels-log) is CSV: row (interval or total;\n"
    "in the log also gap: where, and seconds lost), utc (the log's), time_s,\n"
    "seconds, then LAeq LCeq LZeq, LAE LCE LZE,\n"
    "LAFmax..., LASmax..., LAFmin..., LASmin..., LCpeak, LA10 LA50 LA90,\n"
    "LAF LCF LZF, LAS LCS LZS (at the interval's end), overload, under_range,\n"
    "the --bands; in Stereo each from LAeq on twice, L: and R:;\n"
    "in dB: 10 log10(mean square) + 2.11 + the calibration, so a full-scale sine\n"
    "reads -0.90 dB + calibration, as on the SPL view. For example:\n"
    "  kestrelan --analyse walk.wav --levels walk.csv --interval 10\n"
    "  kestrelan --meter --weighting c\n";

const char* const kCalibrateUsage =
    "Listens to an acoustic calibrator on the microphone for a few seconds, with\n"
    "no window, and stores the calibration value that makes the analyser's SPL\n"
    "and the meter's LZeq read LEVEL dB (default 94), with the microphone\n"
    "correction in force; prints the old and the new value. The tone must be\n"
    "one steady tone near 1 kHz (or 250 Hz, a pistonphone).\n\n"
    "  --device NAME, --settings FILE, --desktop, --mic FILE\n"
    "  --analyse FILE --calibrate [LEVEL]  the same from a recording of the\n"
    "                        calibrator: prints the value, stores nothing\n"
    "The microphone correction (--mic FILE) is kept beside the settings file as\n"
    "RTA.MIC (the settings file's name with .MIC for its extension) and used by\n"
    "every run until --mic none.\n";

const char* const kMeasureUsage =
    "Measures a system (a chain, loudspeaker, room) from a stimulus and its response.\n"
    "  --stimulus sweep|pink OUT.wav  write the stimulus: the exponential sweep or\n"
    "                        pink noise periodic in --fft; --duration S (10),\n"
    "                        --rate R (48000), --from-hz F (20), --to-hz F (20000)\n"
    "  --transfer RESPONSE --reference REFERENCE|left|right  measure from files:\n"
    "                        --csv OUT (freq_hz, magnitude_db, phase_deg,\n"
    "                        group_delay_ms, coherence), --ir OUT.wav,\n"
    "                        --distortion OUT (a sweep's harmonics 2 to 5, THD),\n"
    "                        --smoothing 1/1..1/48, --fft 4096..65536 (16384),\n"
    "                        --plot OUT (.png, .svg, .pdf); tables get sidecars\n"
    "  --measure --out PREFIX  play the stimulus, record, measure: --stimulus,\n"
    "                        --duration, --rate, --device NAME,\n"
    "                        --reference-channel left|right (a loopback input),\n"
    "                        --room OUT (the room acoustics' table, as --room IR)\n"
    "Prints the delay, gain, coherence and THD at 1 kHz on one line.\n";
const char* const kRoomUsage =
    "The parameters of ISO 3382-1 from an impulse response, per octave band\n"
    "(63 Hz to 8 kHz), third-octave band (50 Hz to 10 kHz) and broadband A and\n"
    "Z: EDT, T20, T30, C50, C80, D50, Ts, the decay range each took and a flag\n"
    "where it fell short.\n\n"
    "  --room IR             the impulse response: any sound file the program\n"
    "                        reads, at its own rate\n"
    "  --channel left|right  the channel of a two-channel file (default left)\n"
    "  --csv OUT             the table, one row a band (default: standard output)\n"
    "  --plot OUT            the decay curves and the parameters, as a picture\n"
    "A response of silence, a steady tone or noise, one too short or clipped is\n"
    "one line on stderr and exit status 1, with no output.\n";

// Where the help of an option starts in the usage text.
constexpr size_t kUsageColumn = 24;

// The option of that name for the room; else one of that name in another
// room (*elsewhere set, *rooms the rooms it goes with); else null.
const OptionSpec* FindOption(const char* arg, size_t nameLength, unsigned room, bool* elsewhere,
                             unsigned* rooms = nullptr) {
    const OptionSpec* other = nullptr;
    unsigned otherRooms = 0;
    for (const OptionSpec& spec : kOptions) {
        if (std::strlen(spec.name) == nameLength && std::strncmp(spec.name, arg, nameLength) == 0) {
            if ((spec.rooms & room) != 0) {
                *elsewhere = false;
                return &spec;
            }
            other = &spec;
            otherRooms |= spec.rooms;
        }
    }
    *elsewhere = other != nullptr;
    if (rooms != nullptr) {
        *rooms = otherRooms;
    }
    return other;
}

// The room the arguments ask for: the file analysis when one names
// --analyse (or --analyze), the meter for --meter, else the window. Values
// of options are skipped, so "--settings --meter" is a settings file.
unsigned ChooseRoom(int argc, const char* const* argv) {
    unsigned room = kRoomWindow;
    bool measure = false, transfer = false, stimulus = false, roomAcoustics = false;
    for (int i = 1; i < argc && argv != nullptr; ++i) {
        const char* arg = argv[i] != nullptr ? argv[i] : "";
        if (std::strcmp(arg, "--") == 0) {
            break;
        }
        const char* equals = std::strchr(arg, '=');
        const size_t length =
            equals != nullptr ? static_cast<size_t>(equals - arg) : std::strlen(arg);
        bool elsewhere = false;
        const OptionSpec* spec = FindOption(arg, length, kAllRooms, &elsewhere);
        if (spec == nullptr) {
            continue;
        }
        if (std::strcmp(spec->name, "--analyse") == 0 ||
            std::strcmp(spec->name, "--analyze") == 0) {
            return kRoomAnalyse;
        }
        if (std::strcmp(spec->name, "--meter") == 0) {
            room = kRoomMeter;
        }
        if (std::strcmp(spec->name, "--calibrate") == 0) {
            room = kRoomCalibrate;
        }
        // The live measurement takes --stimulus as its choice of signal.
        measure = measure || std::strcmp(spec->name, "--measure") == 0;
        transfer = transfer || std::strcmp(spec->name, "--transfer") == 0;
        stimulus = stimulus || std::strcmp(spec->name, "--stimulus") == 0;
        roomAcoustics = roomAcoustics || std::strcmp(spec->name, "--room") == 0;
        if (spec->valueName != nullptr && equals == nullptr &&
            (!OptionalValue(spec) || (i + 1 < argc && LooksLikeNumber(argv[i + 1])))) {
            ++i;
        }
    }
    if (measure || transfer || stimulus) {
        return measure ? kRoomMeasure : (transfer ? kRoomTransfer : kRoomStimulus);
    }
    // --room names the room acoustics' impulse response, unless another
    // room takes it (the live measurement's --room OUT).
    return roomAcoustics && room == kRoomWindow ? kRoomRoom : room;
}

// The failing line of a wrong command line: "kestrelan: " and the text,
// its arguments escaped; exit status 2 in every room.
ParseResult Fail(ParseResult result, const char* format, const char* a, const char* b = "") {
    char ea[128];
    char eb[200];
    // Escaped, so that the error stays one plain line.
    platform::EscapeText(ea, sizeof ea, a);
    platform::EscapeText(eb, sizeof eb, b);
    result.ok = false;
    result.status = kExitUsage;
    int n = std::snprintf(result.error, sizeof result.error, "%s: ", kProgramName);
    if (n < 0 || n >= static_cast<int>(sizeof result.error)) {
        return result;
    }
    std::snprintf(result.error + n, sizeof result.error - static_cast<size_t>(n), format, ea, eb);
    return result;
}

// The number of single-character edits (insertions, deletions,
// substitutions, swaps of neighbours) between a[0, n) and b; more than
// `limit` once it is certain to be (only short names are compared).
int EditDistance(const char* a, size_t n, const char* b, int limit) {
    constexpr size_t kLongest = 48;
    const size_t m = std::strlen(b);
    if (n > kLongest || m > kLongest) {
        return limit + 1;
    }
    const size_t gap = n > m ? n - m : m - n;
    if (gap > static_cast<size_t>(limit)) {
        return limit + 1;
    }
    int rows[3][kLongest + 1];  // the row before last, the last and this
    for (size_t j = 0; j <= m; ++j) {
        rows[1][j] = static_cast<int>(j);
    }
    for (size_t i = 1; i <= n; ++i) {
        int* now = rows[2];
        now[0] = static_cast<int>(i);
        for (size_t j = 1; j <= m; ++j) {
            const int cost = a[i - 1] == b[j - 1] ? 0 : 1;
            int best = rows[1][j - 1] + cost;
            best = rows[1][j] + 1 < best ? rows[1][j] + 1 : best;
            best = now[j - 1] + 1 < best ? now[j - 1] + 1 : best;
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1] &&
                rows[0][j - 2] + 1 < best) {
                best = rows[0][j - 2] + 1;
            }
            now[j] = best;
        }
        std::memcpy(rows[0], rows[1], sizeof rows[0]);
        std::memcpy(rows[1], rows[2], sizeof rows[1]);
    }
    return rows[1][m];
}

// The known option closest to a mistyped one (name[0, length)): one or two
// edits away (one for names of up to three letters), an option of the room
// before one of another; null when none is that close.
const char* NearestOption(const char* name, size_t length, unsigned room) {
    const char* best = nullptr;
    int bestScore = 0;
    for (const OptionSpec& spec : kOptions) {
        const size_t letters = std::strlen(spec.name) - 2;
        const int limit = letters <= 3 ? 1 : 2;
        const int distance = EditDistance(name, length, spec.name, limit);
        if (distance == 0 || distance > limit) {
            continue;
        }
        const int score = distance * 2 + ((spec.rooms & room) != 0 ? 0 : 1);
        if (best == nullptr || score < bestScore) {
            best = spec.name;
            bestScore = score;
        }
    }
    return best;
}

// The wordings of a wrong command line: the window's and the meter's
// (usage style), then the file analysis's (the option named first).
struct Wording {
    const char* unknown;      // the argument
    const char* unknownNear;  // the argument, the known option it is close to
    const char* stray;        // the argument
    const char* needsValue;   // the option, its value's name
    const char* takesNone;    // the option
    const char* invalid;      // the value, the option
    const char* otherRoom;    // the option, the rooms it goes with
};
constexpr Wording kUsageWording = {
    "unknown option '%s'",        "unknown option '%s'; did you mean '%s'?",
    "unexpected argument '%s'",   "option '%s' needs a value (%s)",
    "option '%s' takes no value", "invalid value '%s' for option '%s'",
    "option '%s' goes with %s"};
constexpr Wording kAnalyseWording = {"%s: unknown option",
                                     "%s: unknown option; did you mean '%s'?",
                                     "%s: unexpected argument (the file follows --analyse)",
                                     "%s: a value must follow",
                                     "%s: takes no value",
                                     "%s: invalid value '%s'",
                                     "%s: goes with %s, not --analyse"};

// The measurement's rooms, named by the option that opens each.
constexpr Wording kMeasureWording = {
    "%s: unknown option",      "%s: unknown option; did you mean '%s'?",
    "%s: unexpected argument", "%s: a value must follow",
    "%s: takes no value",      "%s: invalid value '%s'",
    "%s: goes with %s"};

const char* RoomsText(unsigned rooms) {
    if (rooms == kRoomRoom) {
        return "--room";
    }
    // An option the room acoustics share is named by its other rooms.
    rooms &= ~kRoomRoom;
    if (rooms == (kRoomAnalyse | kRoomTransfer)) {
        return "--analyse or --transfer";
    }
    if ((rooms & kMeasureRooms) != 0 && (rooms & ~kMeasureRooms) == 0) {
        if ((rooms & kRoomStimulus) != 0) {
            return (rooms & kRoomMeasure) != 0 ? "--stimulus or --measure" : "--stimulus";
        }
        return (rooms & kRoomTransfer) != 0 ? "--transfer" : "--measure";
    }
    if (rooms == kRoomCalibrate) {
        return "--calibrate";
    }
    if (rooms == (kRoomCalibrate | kRoomAnalyse)) {
        return "--calibrate or --analyse";
    }
    if ((rooms & kRoomWindow) != 0) {
        return (rooms & kRoomMeter) != 0 ? "the window or --meter" : "the window";
    }
    if ((rooms & kRoomAnalyse) != 0) {
        return (rooms & kRoomMeter) != 0 ? "--analyse or --meter" : "--analyse";
    }
    return "--meter";
}

// What holds in the file analysis once all its options are read.
ParseResult CheckAnalyse(ParseResult result) {
    AnalyseOptions& o = result.options.analyse;
    o.settings = result.options.settingsFile;
    o.desktop = result.options.desktop;
    o.interval = result.options.interval;
    o.bands = result.options.bands;
    if (result.options.mode == RunMode::Help || result.options.mode == RunMode::Version) {
        return result;
    }
    auto fail = [&](const char* format, const char* a) { return Fail(result, format, a); };
    // Two outputs on one file are refused as the file analysis refuses
    // outputs that turn out to be one file by other names: exit status 1.
    auto clash = [&](const char* format, const char* a) {
        ParseResult failed = Fail(result, format, a);
        failed.status = kExitFailure;
        return failed;
    };
    if (o.input == nullptr) {
        return fail("--analyse: no file given%s", "");
    }
    if (o.to >= 0.0 && o.to < o.from) {
        return fail("--to: the end lies before --from%s", "");
    }
    if (o.csv != nullptr && o.png != nullptr && std::strcmp(o.csv, o.png) == 0) {
        return clash("--png: '%s' is also the --csv output", o.png);
    }
    if (o.levels != nullptr && o.csv != nullptr && std::strcmp(o.levels, o.csv) == 0) {
        return clash("--levels: '%s' is also the --csv output", o.levels);
    }
    if (o.levels != nullptr && o.png != nullptr && std::strcmp(o.levels, o.png) == 0) {
        return clash("--levels: '%s' is also the --png output", o.levels);
    }
    // The report outputs, each on a file of its own.
    const char* const named[] = {o.csv, o.png, o.levels, o.plot, o.npy, o.metadata};
    const char* const option[] = {"--csv", "--png", "--levels", "--plot", "--npy", "--metadata"};
    for (int i = 3; i < 6; ++i) {
        for (int j = 0; j < i; ++j) {
            if (named[i] != nullptr && named[j] != nullptr &&
                std::strcmp(named[i], named[j]) == 0) {
                char line[64];
                std::snprintf(line, sizeof line, "%s: '%%s' is also the %s output", option[i],
                              option[j]);
                return clash(line, named[i]);
            }
        }
    }
    const bool anyOutput = o.csv != nullptr || o.png != nullptr || o.levels != nullptr ||
                           o.plot != nullptr || o.npy != nullptr;
    if (o.calibrate && anyOutput) {
        return fail("--calibrate: prints the calibration value only, without outputs%s", "");
    }
    // Nothing asked, nothing done: a command line without an output is wrong.
    if (!o.calibrate && !anyOutput) {
        return fail(
            "--analyse: no output asked for (--csv, --png, --plot, --levels, --npy or "
            "--calibrate)%s",
            "");
    }
    if (o.at >= 0.0 && o.png == nullptr && o.plot == nullptr) {
        return fail("--at: only a --png picture or a --plot is taken at a frame%s", "");
    }
    if (o.metadata != nullptr && !(o.csv != nullptr && std::strcmp(o.csv, "-") == 0) &&
        !(o.levels != nullptr && std::strcmp(o.levels, "-") == 0)) {
        return fail(
            "--metadata: names the sidecar of a table on standard output (--csv - or "
            "--levels -); one written to a file gets OUT-metadata.json%s",
            "");
    }
    plot::Format format = plot::Format::Png;
    if (o.plot != nullptr && !plot::FormatOfName(o.plot, &format)) {
        return fail("--plot: '%s': the plot's format comes from its name: .png, .svg or .pdf",
                    o.plot);
    }
    if (o.fmin >= 0.0 && o.fmax >= 0.0 && o.fmax <= o.fmin) {
        return fail("--fmax: the top lies at or below --fmin%s", "");
    }
    if ((o.plotWidth > 0 || o.linearFrequency) && o.plot == nullptr) {
        return fail("--size and --freq-axis: they shape a --plot%s", "");
    }
    if (o.at >= 0.0 && (o.at < o.from || (o.to >= 0.0 && o.at > o.to))) {
        return fail("--at: the picture's time lies outside --from and --to%s", "");
    }
    return result;
}

// What holds in the room acoustics once all their options are read.
ParseResult CheckRoom(ParseResult result) {
    const RoomOptions& o = result.options.room;
    if (result.options.mode != RunMode::Room) {
        return result;
    }
    // Two outputs on one file: exit status 1, as the file analysis says it.
    if (o.csv != nullptr && o.plot != nullptr && std::strcmp(o.csv, o.plot) == 0) {
        ParseResult failed = Fail(result, "--plot: '%s' is also the --csv output", o.plot);
        failed.status = kExitFailure;
        return failed;
    }
    return result;
}

// What holds in the measurement's rooms once all their options are read.
ParseResult CheckMeasure(ParseResult result, unsigned room) {
    CommandLine& c = result.options;
    if (c.mode == RunMode::Help || c.mode == RunMode::Version) {
        return result;
    }
    const MeasureOptions& o = c.measure;
    c.mode = room == kRoomMeasure    ? RunMode::Measure
             : room == kRoomTransfer ? RunMode::Transfer
                                     : RunMode::Stimulus;
    auto fail = [&](const char* format, const char* a) { return Fail(result, format, a); };
    if (room == kRoomStimulus && o.output == nullptr) {
        return fail("--stimulus: no output file given%s", "");
    }
    if (room == kRoomTransfer && o.reference == nullptr) {
        return fail("--transfer: no --reference given (a file, or left|right of one file)%s", "");
    }
    if (room == kRoomMeasure && o.prefix == nullptr) {
        return fail("--measure: no --out PREFIX given%s", "");
    }
    const char* outs[4] = {o.csv, o.ir, o.distortion, o.plot};
    for (int i = 0; i < 4; ++i) {
        for (int k = 0; k < i; ++k) {
            if (outs[i] != nullptr && outs[k] != nullptr && std::strcmp(outs[i], outs[k]) == 0) {
                // As for the file analysis: exit status 1.
                ParseResult failed = Fail(result, "'%s': is named for two outputs", outs[i]);
                failed.status = kExitFailure;
                return failed;
            }
        }
    }
    return result;
}

}  // namespace

ParseResult ParseCommandLine(int argc, const char* const* argv) {
    ParseResult result;
    result.ok = true;
    const unsigned room = ChooseRoom(argc, argv);
    const Wording& say = room == kRoomAnalyse     ? kAnalyseWording
                         : NamesOptionFirst(room) ? kMeasureWording
                                                  : kUsageWording;
    bool optionsEnded = false;
    for (int i = 1; i < argc && argv != nullptr; ++i) {
        const char* arg = argv[i] != nullptr ? argv[i] : "";
        if (optionsEnded || std::strncmp(arg, "--", 2) != 0 || arg[2] == '\0') {
            if (!optionsEnded && std::strcmp(arg, "--") == 0) {
                optionsEnded = true;
                continue;
            }
            // The stimulus's one file.
            if (room == kRoomStimulus && result.options.measure.output == nullptr &&
                (optionsEnded || arg[0] != '-' || std::strcmp(arg, "-") == 0) && arg[0] != '\0') {
                result.options.measure.output = arg;
                continue;
            }
            if (!optionsEnded && arg[0] == '-' && arg[1] != '\0' && !NamesOptionFirst(room)) {
                const char* near = NearestOption(arg, std::strlen(arg), room);
                return near != nullptr ? Fail(result, say.unknownNear, arg, near)
                                       : Fail(result, say.unknown, arg);
            }
            return Fail(result, say.stray, arg);
        }
        const char* equals = std::strchr(arg, '=');
        const size_t nameLength =
            equals != nullptr ? static_cast<size_t>(equals - arg) : std::strlen(arg);
        // Name the option only, not the value that came with it.
        char name[64];
        std::snprintf(name, sizeof name, "%.*s", static_cast<int>(nameLength), arg);
        bool elsewhere = false;
        unsigned rooms = 0;
        const OptionSpec* spec = FindOption(arg, nameLength, room, &elsewhere, &rooms);
        if (spec == nullptr) {
            const char* near = NearestOption(arg, nameLength, room);
            return near != nullptr ? Fail(result, say.unknownNear, name, near)
                                   : Fail(result, say.unknown, name);
        }
        if (elsewhere) {
            return Fail(result, say.otherRoom, spec->name, RoomsText(rooms));
        }
        const char* value = "";
        if (spec->valueName != nullptr) {
            if (equals != nullptr) {
                value = equals + 1;
            } else if (OptionalValue(spec) && !(i + 1 < argc && LooksLikeNumber(argv[i + 1]))) {
                value = kNoValue;
            } else if (i + 1 < argc && argv[i + 1] != nullptr) {
                value = argv[++i];
            } else {
                return Fail(result, say.needsValue, spec->name, spec->valueName);
            }
        } else if (equals != nullptr) {
            return Fail(result, say.takesNone, spec->name);
        }
        Why why;
        const Stored stored = spec->store(result.options, value, why);
        if (stored == Stored::Invalid) {
            if (NamesOptionFirst(room) && why.text[0] != '\0') {
                char line[kWhySize + 64];
                std::snprintf(line, sizeof line, "%s: %s", spec->name, why.text);
                return Fail(result, "%s", line);
            }
            if (NamesOptionFirst(room)) {
                return Fail(result, say.invalid, spec->name, value);
            }
            return Fail(result, say.invalid, value, spec->name);
        }
        if (stored == Stored::Stop) {
            break;
        }
    }
    if (room == kRoomAnalyse) {
        return CheckAnalyse(result);
    }
    if (room == kRoomRoom) {
        return CheckRoom(result);
    }
    if (NamesOptionFirst(room)) {
        return CheckMeasure(result, room);
    }
    return result;
}

int FormatUsage(char* out, int capacity) {
    char scratch[1];
    if (out == nullptr || capacity <= 0) {
        out = scratch;
        capacity = 1;
    }
    out[0] = '\0';
    int length = 0;
    auto append = [&](const char* format, const char* a, const char* b) {
        const int room = length < capacity ? capacity - length : 0;
        char* at = room > 0 ? out + length : scratch;
        const int n = std::snprintf(at, static_cast<size_t>(room > 0 ? room : 1), format, a, b);
        if (n > 0) {
            length += n;
        }
    };
    // Plain text, copied as far as it fits and counted whole.
    auto appendText = [&](const char* text) {
        const int n = static_cast<int>(std::strlen(text));
        const int room = length < capacity - 1 ? capacity - 1 - length : 0;
        const int copied = n < room ? n : room;
        if (copied > 0) {
            std::memcpy(out + length, text, static_cast<size_t>(copied));
            out[length + copied] = '\0';
        }
        length += n;
    };
    append("Usage: %s [OPTION]...%s\n", kProgramName, "");
    append("%s%s\n\n", "Real-time audio spectrum analyser with a test-tone generator.", "");
    size_t width = kUsageColumn - 4;
    for (const OptionSpec& spec : kOptions) {
        if (spec.help == nullptr) {
            continue;
        }
        size_t w = std::strlen(spec.name);
        if (spec.valueName != nullptr) {
            w += 1 + std::strlen(spec.valueName);
        }
        width = w > width ? w : width;
    }
    for (const OptionSpec& spec : kOptions) {
        if (spec.help == nullptr || (spec.rooms & kRoomWindow) == 0) {
            continue;
        }
        char left[64];
        std::snprintf(left, sizeof left, "%s%s%s", spec.name, spec.valueName != nullptr ? " " : "",
                      spec.valueName != nullptr ? spec.valueName : "");
        char line[256];
        std::snprintf(line, sizeof line, "  %-*s  %s\n", static_cast<int>(width), left, spec.help);
        append("%s%s", line, "");
    }
    char head[96];
    std::snprintf(head, sizeof head, "\nUsage: %s --analyse FILE [OPTION]...\n", kProgramName);
    appendText(head);
    appendText(kAnalyseIntro);
    appendText(kAnalyseUsage);
    std::snprintf(head, sizeof head, "\nUsage: %s --meter [OPTION]...\n", kProgramName);
    appendText(head);
    appendText(kMeterIntro);
    appendText(kMeterUsage);
    std::snprintf(head, sizeof head, "\nUsage: %s --calibrate [LEVEL] [OPTION]...\n", kProgramName);
    appendText(head);
    appendText(kCalibrateUsage);
    std::snprintf(head, sizeof head, "\nUsage: %s --stimulus|--transfer|--measure ...\n",
                  kProgramName);
    appendText(head);
    appendText(kMeasureUsage);
    std::snprintf(head, sizeof head, "\nUsage: %s --room IR [OPTION]...\n", kProgramName);
    appendText(head);
    appendText(kRoomUsage);
    append("\n%s%s", "Exit status: 0 on success, 1 when the program cannot do what was asked,\n",
           "2 for a wrong command line. See kestrelan(1).\n");
    return length;
}
