// app/command_line.h: the program's command line, for all its rooms.
//
// The program has eight rooms, each an entry of its own: the window (no
// room option; window/app.cpp and the files it lists), the file analysis
// (--analyse FILE; analyse/analyse.cpp), the terminal meter (--meter;
// meter/meter_room.cpp), the calibration (--calibrate;
// calibrate/calibrate_room.cpp), the measurement's three (--stimulus,
// --transfer, --measure; measure/measure_room.cpp, which fail as the file
// analysis does; the stimulus takes its output file as the one positional
// argument of the command line) and the room acoustics (--room IR;
// room/acoustics_room.cpp). One table (kOptions in command_line.cpp) lists every
// option once: its name, the name of its value (null for a flag), the rooms
// it applies in, and the function that stores it in a CommandLine. The
// window's usage lines are written from the same table.
//
// Accepted forms: "--name", "--name VALUE", "--name=VALUE"; "--" ends the
// options. There are no positional arguments. "--help" and "--version" end
// the parsing where they stand, so what follows them is not looked at.
//
// One way of failing: ParseResult carries one line and the exit status.
// A wrong command line is exit status 2 in every room, its line naming the
// mistake (main adds "Try 'kestrelan --help' for more information."): the
// window, the meter and the calibration say "kestrelan: unknown option
// '--x'"; the file analysis names the option first ("kestrelan: --scale:
// unknown value 'wide' (one of ...)"). An unknown option close to a known
// one names it ("did you mean '--scale'?"). Two outputs of the file analysis
// on one file are exit status 1, as when they turn out to be one file by
// other names. Control characters in a value are shown escaped.
//
// Nothing here allocates; the values point into argv.
#pragma once

#include "app/analyse/analyse.h"
#include "app/measure/measure_room.h"
#include "app/room/acoustics_room.h"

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
    Analyse,      // --analyse FILE: the file analysis
    Meter,        // --meter: the sound level meter in a terminal
    Calibrate,    // --calibrate [LEVEL]: calibration from a calibrator
    Stimulus,     // --stimulus sweep|pink OUT.wav: the measurement's stimulus
    Transfer,     // --transfer RESPONSE --reference REFERENCE: a system from files
    Measure,      // --measure --out PREFIX: a system measured live
    Room,         // --room IR: the room acoustics of an impulse response
};

// The rooms an option applies in (a mask).
constexpr unsigned kRoomWindow = 1;
constexpr unsigned kRoomAnalyse = 2;
constexpr unsigned kRoomMeter = 4;
constexpr unsigned kRoomCalibrate = 8;
constexpr unsigned kRoomStimulus = 16;
constexpr unsigned kRoomTransfer = 32;
constexpr unsigned kRoomMeasure = 64;
constexpr unsigned kRoomRoom = 128;  // --room IR

// The level of a calibrator, dB, when --calibrate names none.
constexpr double kDefaultCalibratorDb = 94.0;

// The meter's interval, seconds: the default and the accepted range.
constexpr double kDefaultInterval = 1.0;
constexpr double kMinInterval = 0.1;
constexpr double kMaxInterval = 86400.0;

struct CommandLine {
    RunMode mode = RunMode::Analyser;
    const char* device = nullptr;        // --device NAME
    const char* settingsFile = nullptr;  // --settings FILE
    bool desktop = false;                // --desktop: settings in the desktop's folder
    int zoom = 0;                        // --zoom: 1 to 4; 0 when not given (the host chooses)
    const char* levelsLog = nullptr;     // --levels-log FILE: the meter's rows appended
    double interval = kDefaultInterval;  // --interval S: the meter's rows, seconds
    int meterWeighting = -1;             // --meter --weighting: a meter::Weighting; -1 A
    int bands = 0;                       // --bands octave|third: 1 or 3 bands an octave; 0 none
    // --monitor and --calibration of the terminal meter (-1 / none: the
    // settings file's); the file analysis keeps its own in `analyse`.
    int monitor = -1;
    bool hasCalibration = false;
    float calibration = 0.0f;
    AnalyseOptions analyse;  // --analyse FILE and its options
    // --mic FILE: a microphone's correction file, or "none" (every room;
    // the file analysis keeps its own copy in `analyse`).
    const char* mic = nullptr;
    double calibratorDb = kDefaultCalibratorDb;  // --calibrate [LEVEL]
    MeasureOptions measure;  // --stimulus, --transfer, --measure and their options
    RoomOptions room;        // --room IR and its options
};

constexpr int kCommandErrorSize = 320;

struct ParseResult {
    bool ok = false;
    CommandLine options;
    int status = kExitOk;                // kExitUsage or kExitFailure when !ok
    char error[kCommandErrorSize] = {};  // one line, without the newline, when !ok
};

// argv[0] is the program's own name and is skipped.
ParseResult ParseCommandLine(int argc, const char* const* argv);

// Writes the usage text (several lines, ending in a newline) into out, cut
// to capacity and always terminated; returns the length of the whole text.
int FormatUsage(char* out, int capacity);

// Short error lines elsewhere in the program (settings places) have room
// for this much.
constexpr int kErrorSize = 192;
