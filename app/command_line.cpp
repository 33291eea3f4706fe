// The command line: one table of options, a parser over it, and the usage
// text written from it.
#include "app/command_line.h"

#include "app/analyse.h"

#include <cstdio>
#include <cstring>

namespace {

// What an option's store function makes of its value.
enum class Stored {
    Next,     // go on with the next argument
    Stop,     // stop parsing here; the mode is decided (--help, --version)
    Invalid,  // the value is not acceptable
};

struct OptionSpec {
    const char* name;       // with its dashes: "--device"
    const char* valueName;  // "NAME" for an option that takes a value; null for a flag
    const char* help;       // one line for the usage text
    Stored (*store)(CommandLine& options, const char* value);
};

// A value that is empty names nothing.
Stored StoreText(const char*& field, const char* value) {
    if (value[0] == '\0') {
        return Stored::Invalid;
    }
    field = value;
    return Stored::Next;
}

constexpr OptionSpec kOptions[] = {
    {"--device", "NAME", "record from this capture device (see --list-devices)",
     [](CommandLine& o, const char* v) { return StoreText(o.device, v); }},
    {"--list-devices", nullptr, "print the capture devices, the default first",
     [](CommandLine& o, const char*) {
         o.mode = RunMode::ListDevices;
         return Stored::Next;
     }},
    {"--settings", "FILE", "keep the settings in FILE, not ./RTA.DAT",
     [](CommandLine& o, const char* v) { return StoreText(o.settingsFile, v); }},
    {"--desktop", nullptr, "keep them in ~/.config/kestrelan/ (the desktop menu)",
     [](CommandLine& o, const char*) {
         o.desktop = true;
         return Stored::Next;
     }},
    {"--help", nullptr, "print this help and exit",
     [](CommandLine& o, const char*) {
         o.mode = RunMode::Help;
         return Stored::Stop;
     }},
    {"--version", nullptr, "print the version and exit",
     [](CommandLine& o, const char*) {
         o.mode = RunMode::Version;
         return Stored::Stop;
     }},
    {"--zoom", "N", "show every pixel as an N by N square, N from 1 to 4",
     [](CommandLine& o, const char* value) {
         if (value[0] < '1' || value[0] > '4' || value[1] != '\0') {
             return Stored::Invalid;
         }
         o.zoom = value[0] - '0';
         return Stored::Next;
     }},
};

// Where the help of an option starts in the usage text.
constexpr size_t kUsageColumn = 24;

const OptionSpec* FindOption(const char* arg, size_t nameLength) {
    for (const OptionSpec& spec : kOptions) {
        if (std::strlen(spec.name) == nameLength && std::strncmp(spec.name, arg, nameLength) == 0) {
            return &spec;
        }
    }
    return nullptr;
}

ParseResult Fail(ParseResult result, const char* format, const char* a, const char* b = "") {
    result.ok = false;
    int n = std::snprintf(result.error, sizeof result.error, "%s: ", kProgramName);
    if (n < 0 || n >= static_cast<int>(sizeof result.error)) {
        return result;
    }
    std::snprintf(result.error + n, sizeof result.error - static_cast<size_t>(n), format, a, b);
    return result;
}

}  // namespace

ParseResult ParseCommandLine(int argc, const char* const* argv) {
    ParseResult result;
    result.ok = true;
    bool optionsEnded = false;
    for (int i = 1; i < argc && argv != nullptr; ++i) {
        const char* arg = argv[i] != nullptr ? argv[i] : "";
        if (optionsEnded || std::strncmp(arg, "--", 2) != 0 || arg[2] == '\0') {
            if (!optionsEnded && std::strcmp(arg, "--") == 0) {
                optionsEnded = true;
                continue;
            }
            if (!optionsEnded && arg[0] == '-' && arg[1] != '\0') {
                return Fail(result, "unknown option '%s'", arg);
            }
            return Fail(result, "unexpected argument '%s'", arg);
        }
        const char* equals = std::strchr(arg, '=');
        const size_t nameLength =
            equals != nullptr ? static_cast<size_t>(equals - arg) : std::strlen(arg);
        const OptionSpec* spec = FindOption(arg, nameLength);
        if (spec == nullptr) {
            if (equals != nullptr) {
                // Name the option only, not the value that came with it.
                char name[64];
                std::snprintf(name, sizeof name, "%.*s", static_cast<int>(nameLength), arg);
                return Fail(result, "unknown option '%s'", name);
            }
            return Fail(result, "unknown option '%s'", arg);
        }
        const char* value = "";
        if (spec->valueName != nullptr) {
            if (equals != nullptr) {
                value = equals + 1;
            } else if (i + 1 < argc && argv[i + 1] != nullptr) {
                value = argv[++i];
            } else {
                return Fail(result, "option '%s' needs a value (%s)", spec->name, spec->valueName);
            }
        } else if (equals != nullptr) {
            return Fail(result, "option '%s' takes no value", spec->name);
        }
        const Stored stored = spec->store(result.options, value);
        if (stored == Stored::Invalid) {
            return Fail(result, "invalid value '%s' for option '%s'", value, spec->name);
        }
        if (stored == Stored::Stop) {
            return result;
        }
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
    append("Usage: %s [OPTION]...%s\n", kProgramName, "");
    append("%s%s\n\n", "Real-time audio spectrum analyser with a test-tone generator.", "");
    size_t width = kUsageColumn - 4;
    for (const OptionSpec& spec : kOptions) {
        size_t w = std::strlen(spec.name);
        if (spec.valueName != nullptr) {
            w += 1 + std::strlen(spec.valueName);
        }
        width = w > width ? w : width;
    }
    for (const OptionSpec& spec : kOptions) {
        char left[64];
        std::snprintf(left, sizeof left, "%s%s%s", spec.name, spec.valueName != nullptr ? " " : "",
                      spec.valueName != nullptr ? spec.valueName : "");
        char line[256];
        std::snprintf(line, sizeof line, "  %-*s  %s\n", static_cast<int>(width), left, spec.help);
        append("%s%s", line, "");
    }
    // The file analysis parses its own options (app/analyse_options.cpp).
    char analyseHead[96];
    std::snprintf(analyseHead, sizeof analyseHead, "\nUsage: %s --analyse FILE [OPTION]...\n",
                  kProgramName);
    append("%s%s", analyseHead, kAnalyseIntro);
    append("%s%s", kAnalyseUsage, "");
    append("\n%s%s", "Exit status: 0 on success, 1 when the program cannot do what was asked,\n",
           "2 for a wrong command line. See kestrelan(1).\n");
    return length;
}
