// The options of the file analysis.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/analyse.h"
#include "app/settings.h"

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
    "  --settings FILE       read the settings from FILE, not ./RTA.DAT\n"
    "  --desktop             read them from the desktop's settings file\n"
    "  --from S, --to S      only the frames from S to S seconds\n"
    "  --csv OUT             one row per frame ('-' writes to standard output);\n"
    "                        in Stereo two columns a band or bin, L: and R:\n"
    "  --png OUT             the screen at the frame --at S (default the last);\n"
    "                        with --scale spectrograph the whole file as one picture\n"
    "  --at S                the time of the --png picture, seconds\n"
    "Outputs are complete or absent: a bad file or value is one line on stderr\n"
    "and exit status 1.\n";

namespace {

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
const Word kAveragings[] = {{"0", 0},   {"2", 2},   {"4", 4},   {"8", 8},
                            {"16", 16}, {"32", 32}, {"64", 64}, {nullptr, 0}};
const Word kDecays[] = {{"none", 0}, {"fast", 50}, {"medium", 20}, {"slow", 10}, {nullptr, 0}};
const Word kMonitors[] = {{"mono", kMonitorMono},
                          {"left", kMonitorLeft},
                          {"right", kMonitorRight},
                          {"stereo", kMonitorStereo},
                          {nullptr, 0}};

bool Lookup(const Word* words, const char* value, int32_t* code) {
    for (const Word* w = words; w->text != nullptr; ++w) {
        if (strcasecmp(w->text, value) == 0) {
            *code = w->code;
            return true;
        }
    }
    return false;
}

void ListWords(const Word* words, char* out, int size) {
    int used = 0;
    out[0] = '\0';
    for (const Word* w = words; w->text != nullptr && used < size; ++w) {
        used += std::snprintf(out + used, static_cast<size_t>(size - used), "%s%s",
                              w == words ? "" : "|", w->text);
    }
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

bool IsAnalyseFlag(const char* arg) {
    return std::strcmp(arg, "--analyse") == 0 || std::strcmp(arg, "--analyze") == 0;
}

}  // namespace

bool WantsAnalyse(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (argv[i] != nullptr &&
            (IsAnalyseFlag(argv[i]) || std::strncmp(argv[i], "--analyse=", 10) == 0 ||
             std::strncmp(argv[i], "--analyze=", 10) == 0)) {
            return true;
        }
    }
    return false;
}

bool ParseAnalyseOptions(int argc, char** argv, AnalyseOptions* options, char* error, int size) {
    AnalyseOptions o;
    auto fail = [&](const char* format, const char* a, const char* b) {
        std::snprintf(error, static_cast<size_t>(size), format, a, b);
        return false;
    };
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (arg == nullptr) {
            continue;
        }
        // --name VALUE or --name=VALUE
        char name[32] = {};
        const char* value = nullptr;
        const char* eq = std::strncmp(arg, "--", 2) == 0 ? std::strchr(arg, '=') : nullptr;
        if (eq != nullptr && eq - arg < static_cast<long>(sizeof name)) {
            std::snprintf(name, sizeof name, "%.*s", static_cast<int>(eq - arg), arg);
            value = eq + 1;
        } else {
            std::snprintf(name, sizeof name, "%s", arg);
            if (std::strlen(arg) >= sizeof name) {
                return fail("%s: unknown option%s", arg, "");
            }
        }
        if (std::strncmp(name, "--", 2) != 0) {
            return fail("%s: unexpected argument%s (the file follows --analyse)", arg, "");
        }
        if (std::strcmp(name, "--desktop") == 0) {  // the one option without a value
            if (value != nullptr) {
                return fail("--desktop: takes no value%s%s", "", "");
            }
            o.desktop = true;
            continue;
        }
        if (value == nullptr) {
            if (i + 1 >= argc || argv[i + 1] == nullptr) {
                return fail("%s: a value must follow%s", name, "");
            }
            value = argv[++i];
        }
        const bool namesFile = IsAnalyseFlag(name) || std::strcmp(name, "--csv") == 0 ||
                               std::strcmp(name, "--png") == 0 ||
                               std::strcmp(name, "--settings") == 0;
        if (namesFile && value[0] == '\0') {
            return fail("%s: no file name%s", name, "");
        }
        char words[160];
        int32_t code = 0;
        double number = 0.0;
        if (IsAnalyseFlag(name)) {
            if (o.input != nullptr) {
                return fail("%s: only one file can be analysed%s", name, "");
            }
            o.input = value;
        } else if (std::strcmp(name, "--scale") == 0) {
            if (!Lookup(kScales, value, &code)) {
                ListWords(kScales, words, sizeof words);
                return fail("--scale: unknown value '%s' (one of %s)", value, words);
            }
            o.scale = code;
        } else if (std::strcmp(name, "--weighting") == 0) {
            if (!Lookup(kWeightings, value, &code)) {
                ListWords(kWeightings, words, sizeof words);
                return fail("--weighting: unknown value '%s' (one of %s)", value, words);
            }
            o.weighting = code;
        } else if (std::strcmp(name, "--averaging") == 0) {
            if (!Lookup(kAveragings, value, &code)) {
                ListWords(kAveragings, words, sizeof words);
                return fail("--averaging: unknown value '%s' (one of %s)", value, words);
            }
            o.averaging = code;
        } else if (std::strcmp(name, "--decay") == 0) {
            if (!Lookup(kDecays, value, &code)) {
                ListWords(kDecays, words, sizeof words);
                return fail("--decay: unknown value '%s' (one of %s)", value, words);
            }
            o.decay = code;
        } else if (std::strcmp(name, "--monitor") == 0) {
            if (!Lookup(kMonitors, value, &code)) {
                ListWords(kMonitors, words, sizeof words);
                return fail("--monitor: unknown value '%s' (one of %s)", value, words);
            }
            o.monitor = code;
        } else if (std::strcmp(name, "--gain") == 0) {
            if (!ParseNumber(value, -100.0, 100.0, &number)) {
                return fail("--gain: '%s' is not a level from -100 to 100 dB%s", value, "");
            }
            o.hasGain = true;
            o.gain = static_cast<float>(number);
        } else if (std::strcmp(name, "--calibration") == 0) {
            if (!ParseNumber(value, -100.0, 200.0, &number)) {
                return fail("--calibration: '%s' is not a level from -100 to 200 dB%s", value, "");
            }
            o.hasCalibration = true;
            o.calibration = static_cast<float>(number);
        } else if (std::strcmp(name, "--from") == 0 || std::strcmp(name, "--to") == 0 ||
                   std::strcmp(name, "--at") == 0) {
            if (!ParseNumber(value, 0.0, 1e9, &number)) {
                return fail("%s: '%s' is not a time in seconds", name, value);
            }
            (name[2] == 'f' ? o.from : name[2] == 't' ? o.to : o.at) = number;
        } else if (std::strcmp(name, "--settings") == 0) {
            o.settings = value;
        } else if (std::strcmp(name, "--csv") == 0) {
            o.csv = value;
        } else if (std::strcmp(name, "--png") == 0) {
            o.png = value;
        } else {
            return fail("%s: unknown option%s", name, "");
        }
    }
    if (o.input == nullptr) {
        return fail("--analyse: no file given%s%s", "", "");
    }
    if (o.to >= 0.0 && o.to < o.from) {
        return fail("--to: the end lies before --from%s%s", "", "");
    }
    if (o.csv != nullptr && o.png != nullptr && std::strcmp(o.csv, o.png) == 0) {
        return fail("--png: '%s' is also the --csv output%s", o.png, "");
    }
    if (o.at >= 0.0 && o.png == nullptr) {
        return fail("--at: only a --png picture is taken at a frame%s%s", "", "");
    }
    if (o.at >= 0.0 && (o.at < o.from || (o.to >= 0.0 && o.at > o.to))) {
        return fail("--at: the picture's time lies outside --from and --to%s%s", "", "");
    }
    *options = o;
    return true;
}
