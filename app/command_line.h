// app/command_line.h: the program's command line.
//
// One table (kOptions in command_line.cpp) lists every option: its name,
// the name of its value (null for a flag), one line of help, and the
// function that stores it in a CommandLine. The usage text is written from
// the same table, so an option added there is parsed and listed at once.
//
// Accepted forms: "--name", "--name VALUE", "--name=VALUE"; "--" ends the
// options. There are no positional arguments. An unknown option, a missing
// or bad value, or a stray argument is an error (usage on stderr, exit 2).
// "--help" and "--version" end the parsing where they stand, so what follows
// them is not looked at.
//
// Nothing here allocates; the values point into argv.
#pragma once

constexpr const char* kProgramName = "kestrelan";
constexpr const char* kVersionText = "kestrelan 1.0";

// Exit statuses of the command line.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;  // the program could not do what was asked
constexpr int kExitUsage = 2;    // the command line itself was wrong

// What the program was asked to do.
enum class RunMode {
    Analyser,     // open the window and analyse (no option, or only settings)
    Help,         // --help: usage on stdout
    Version,      // --version
    ListDevices,  // --list-devices
};

struct CommandLine {
    RunMode mode = RunMode::Analyser;
    const char* device = nullptr;        // --device NAME
    const char* settingsFile = nullptr;  // --settings FILE
    bool desktop = false;                // --desktop: settings in the desktop's folder
    int zoom = 0;                        // --zoom: 1 to 4; 0 when not given (the host chooses)
};

constexpr int kErrorSize = 192;

struct ParseResult {
    bool ok = false;
    CommandLine options;
    char error[kErrorSize] = {};  // one line, without the newline, when !ok
};

// argv[0] is the program's own name and is skipped.
ParseResult ParseCommandLine(int argc, const char* const* argv);

// Writes the usage text (several lines, ending in a newline) into out, cut
// to capacity and always terminated; returns the length of the whole text.
int FormatUsage(char* out, int capacity);
