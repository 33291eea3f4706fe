// The command line: which forms are taken, what each yields, and the one
// line of error for each wrong form; the usage lists every option.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "app/command_line.h"

namespace {

struct Case {
    const char* name;
    std::vector<const char*> args;  // after the program's own name
    bool ok;
    RunMode mode;       // when !ok: Analyse for a failure of the file analysis
    const char* error;  // a part of the error line when !ok
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
    return info.param.name;
}

class CommandLineParse : public ::testing::TestWithParam<Case> {};

TEST_P(CommandLineParse, GivesTheModeOrOneErrorLine) {
    const Case& c = GetParam();
    std::vector<const char*> argv = {"kestrelan"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const ParseResult r = ParseCommandLine(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(r.ok, c.ok) << r.error;
    if (c.ok) {
        EXPECT_EQ(r.options.mode, c.mode);
        EXPECT_STREQ(r.error, "");
    } else {
        EXPECT_NE(std::strstr(r.error, c.error), nullptr) << r.error;
        EXPECT_EQ(std::strncmp(r.error, "kestrelan: ", 11), 0) << r.error;
        EXPECT_EQ(std::strchr(r.error, '\n'), nullptr) << r.error;
        // A wrong command line is exit status 2 in every room.
        EXPECT_EQ(r.status, kExitUsage);
    }
}

const Case kCases[] = {
    {"Nothing", {}, true, RunMode::Analyser, ""},
    {"Help", {"--help"}, true, RunMode::Help, ""},
    {"Version", {"--version"}, true, RunMode::Version, ""},
    {"HelpStopsBeforeWhatFollows", {"--help", "--no-such"}, true, RunMode::Help, ""},
    {"FirstOfHelpAndVersionWins", {"--version", "--help"}, true, RunMode::Version, ""},
    {"DoubleDashEndsOptions", {"--"}, true, RunMode::Analyser, ""},
    {"UnknownOption", {"--no-such"}, false, RunMode::Analyser, "unknown option '--no-such'"},
    {"UnknownBeforeHelp", {"--no-such", "--help"}, false, RunMode::Analyser, "'--no-such'"},
    {"UnknownWithValueNamesOptionOnly",
     {"--no-such=secret"},
     false,
     RunMode::Analyser,
     "unknown option '--no-such'"},
    {"ShortOption", {"-h"}, false, RunMode::Analyser, "unknown option '-h'"},
    {"PrefixIsNotAnOption", {"--hel"}, false, RunMode::Analyser, "unknown option '--hel'"},
    {"FlagWithValue", {"--help=yes"}, false, RunMode::Analyser, "takes no value"},
    {"StrayArgument", {"file.wav"}, false, RunMode::Analyser, "unexpected argument 'file.wav'"},
    {"ArgumentAfterDoubleDash",
     {"--", "--help"},
     false,
     RunMode::Analyser,
     "unexpected argument '--help'"},
    {"SettingsFollowedByValue", {"--settings", "a.dat"}, true, RunMode::Analyser, ""},
    {"SettingsWithEquals", {"--settings=a.dat"}, true, RunMode::Analyser, ""},
    {"SettingsValueMayStartWithDashes", {"--settings", "--help"}, true, RunMode::Analyser, ""},
    {"SettingsWithoutValue",
     {"--settings"},
     false,
     RunMode::Analyser,
     "option '--settings' needs a value (FILE)"},
    {"SettingsWithEmptyValue",
     {"--settings="},
     false,
     RunMode::Analyser,
     "invalid value '' for option '--settings'"},
    {"Desktop", {"--desktop"}, true, RunMode::Analyser, ""},
    {"ListDevices", {"--list-devices"}, true, RunMode::ListDevices, ""},
    {"Device", {"--device", "alsa_input.usb"}, true, RunMode::Analyser, ""},
    {"DeviceWithoutValue",
     {"--device"},
     false,
     RunMode::Analyser,
     "option '--device' needs a value (NAME)"},
    {"LoneDash", {"-"}, false, RunMode::Analyser, "unexpected argument '-'"},
    {"EmptyArgument", {""}, false, RunMode::Analyser, "unexpected argument ''"},
    // The rooms: each option where it applies, and a plain line where not.
    {"LevelsLogInTheWindow",
     {"--levels-log", "a.csv", "--interval", "10"},
     true,
     RunMode::Analyser,
     ""},
    {"Meter", {"--meter"}, true, RunMode::Meter, ""},
    {"MeterWithItsOptions",
     {"--meter", "--device", "mic", "--interval=0.5", "--weighting", "C", "--levels-log", "l.csv",
      "--calibration", "94", "--monitor", "left"},
     true,
     RunMode::Meter,
     ""},
    {"MeterWeightingOfTheAnalyser",
     {"--meter", "--weighting", "u"},
     false,
     RunMode::Meter,
     "invalid value 'u' for option '--weighting'"},
    {"MeterIntervalTooShort",
     {"--interval", "0.01", "--meter"},
     false,
     RunMode::Meter,
     "invalid value '0.01' for option '--interval'"},
    {"ZoomInTheMeter",
     {"--meter", "--zoom", "2"},
     false,
     RunMode::Meter,
     "option '--zoom' goes with the window"},
    {"CsvInTheWindow",
     {"--csv", "x.csv"},
     false,
     RunMode::Analyser,
     "option '--csv' goes with --analyse"},
    {"SettingsValueIsNotARoom", {"--settings", "--meter"}, true, RunMode::Analyser, ""},
    {"Analyse", {"--analyse", "in.wav", "--levels", "-"}, true, RunMode::Analyse, ""},
    {"HelpInTheAnalysis", {"--analyse", "in.wav", "--help"}, true, RunMode::Help, ""},
    {"AnalysisNamesTheOptionFirst",
     {"--analyse", "in.wav", "--scale", "wide"},
     false,
     RunMode::Analyse,
     "--scale: unknown value 'wide' (one of linear|"},
    // An unknown option close to a known one names it; a room's own
    // options come before those of another.
    {"NearMissSuggestsTheOption",
     {"--scael"},
     false,
     RunMode::Analyser,
     "unknown option '--scael'; did you mean '--scale'?"},
    {"NearMissOfAFlag", {"--desktp"}, false, RunMode::Analyser, "did you mean '--desktop'?"},
    {"NearMissWithOneDash", {"-zoom", "2"}, false, RunMode::Analyser, "did you mean '--zoom'?"},
    {"NearMissInTheMeter",
     {"--meter", "--weigthing", "c"},
     false,
     RunMode::Meter,
     "unknown option '--weigthing'; did you mean '--weighting'?"},
    {"NearMissInTheAnalysis",
     {"--analyse", "in.wav", "--decy", "fast"},
     false,
     RunMode::Analyse,
     "--decy: unknown option; did you mean '--decay'?"},
    {"AnalysisWithoutItsFile", {"--analyse"}, false, RunMode::Analyse, "--analyse:"},
    {"AnalysisEndBeforeStart",
     {"--analyse", "in.wav", "--from", "2", "--to", "1"},
     false,
     RunMode::Analyse,
     "--to: the end lies before --from"},
    {"AnalysisEscapesControlCharacters",
     {"--analyse", "in.wav", "--scale", "a\nb"},
     false,
     RunMode::Analyse,
     "'a\\nb'"},
    // The room acoustics of an impulse response.
    {"Room",
     {"--room", "ir.wav", "--csv", "t.csv", "--plot", "p.png", "--channel", "right"},
     true,
     RunMode::Room,
     ""},
    {"HelpInTheRoom", {"--room", "ir.wav", "--help"}, true, RunMode::Help, ""},
    {"RoomChannelWord",
     {"--room", "ir.wav", "--channel", "middle"},
     false,
     RunMode::Room,
     "invalid value 'middle' for option '--channel'"},
    {"RoomTwice",
     {"--room", "a.wav", "--room", "b.wav"},
     false,
     RunMode::Room,
     "invalid value 'b.wav' for option '--room'"},
    {"ScaleInTheRoom",
     {"--room", "ir.wav", "--scale", "log"},
     false,
     RunMode::Room,
     "option '--scale' goes with --analyse"},
    {"ChannelInTheWindow",
     {"--channel", "left"},
     false,
     RunMode::Analyser,
     "option '--channel' goes with --room"},
};
INSTANTIATE_TEST_SUITE_P(Forms, CommandLineParse, ::testing::ValuesIn(kCases), CaseName);

// Only a near miss gets a suggestion; two outputs of the file analysis on
// one file are no wrong command line but a refusal (exit 1), as when they
// turn out to be one file by other names.
TEST(CommandLineErrors, SuggestOnlyANearMissAndRefuseOneFileForTwoOutputs) {
    const char* far[] = {"kestrelan", "--frobnicate"};
    ParseResult r = ParseCommandLine(2, far);
    ASSERT_FALSE(r.ok);
    EXPECT_STREQ(r.error, "kestrelan: unknown option '--frobnicate'");
    const char* shortName[] = {"kestrelan", "--x"};
    r = ParseCommandLine(2, shortName);
    EXPECT_STREQ(r.error, "kestrelan: unknown option '--x'");

    const char* clash[] = {"kestrelan", "--analyse", "in.wav", "--csv", "o", "--png", "o"};
    r = ParseCommandLine(7, clash);
    ASSERT_FALSE(r.ok);
    EXPECT_EQ(r.status, kExitFailure);
    EXPECT_NE(std::strstr(r.error, "is also the --csv output"), nullptr) << r.error;
    // The room acoustics' table and picture alike.
    const char* room[] = {"kestrelan", "--room", "ir.wav", "--csv", "a", "--plot", "a"};
    r = ParseCommandLine(7, room);
    ASSERT_FALSE(r.ok);
    EXPECT_EQ(r.status, kExitFailure);
    EXPECT_NE(std::strstr(r.error, "--plot: 'a' is also the --csv output"), nullptr) << r.error;
}

// --calibrate's level is optional: a number after it is its level, anything
// else is the next option.
struct CalibrateCase {
    const char* name;
    std::vector<const char*> args;
    bool ok;
    RunMode mode;
    double level;
    const char* error;
};

class CommandLineCalibrate : public ::testing::TestWithParam<CalibrateCase> {};

TEST_P(CommandLineCalibrate, TakesALevelWhenANumberFollows) {
    const CalibrateCase& c = GetParam();
    std::vector<const char*> argv = {"kestrelan"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const ParseResult r = ParseCommandLine(static_cast<int>(argv.size()), argv.data());
    ASSERT_EQ(r.ok, c.ok) << r.error;
    if (c.ok) {
        EXPECT_EQ(r.options.mode, c.mode);
        EXPECT_EQ(r.options.calibratorDb, c.level);
        if (c.mode == RunMode::Analyse) {
            EXPECT_TRUE(r.options.analyse.calibrate);
            EXPECT_EQ(r.options.analyse.calibratorDb, c.level);
        }
    } else {
        EXPECT_NE(std::strstr(r.error, c.error), nullptr) << r.error;
    }
}

const CalibrateCase kCalibrateCases[] = {
    {"Alone", {"--calibrate"}, true, RunMode::Calibrate, 94.0, ""},
    {"WithLevel", {"--calibrate", "114"}, true, RunMode::Calibrate, 114.0, ""},
    {"WithEquals", {"--calibrate=104.5"}, true, RunMode::Calibrate, 104.5, ""},
    {"ThenDevice", {"--calibrate", "--device", "usb"}, true, RunMode::Calibrate, 94.0, ""},
    {"WithMic", {"--mic", "umik.txt", "--calibrate", "94"}, true, RunMode::Calibrate, 94.0, ""},
    {"FromARecording",
     {"--analyse", "cal.wav", "--calibrate", "114"},
     true,
     RunMode::Analyse,
     114.0,
     ""},
    {"BeforeTheRecording",
     {"--calibrate", "--analyse", "cal.wav"},
     true,
     RunMode::Analyse,
     94.0,
     ""},
    // An empty level written out (a script's empty variable) is not the default.
    {"EmptyLevel",
     {"--calibrate="},
     false,
     RunMode::Calibrate,
     0.0,
     "invalid value '' for option '--calibrate'"},
    {"EmptyLevelFromARecording",
     {"--analyse", "cal.wav", "--calibrate="},
     false,
     RunMode::Analyse,
     0.0,
     "--calibrate: '' is not a calibrator's level from 40 to 160 dB"},
    {"LevelOutOfRange",
     {"--calibrate", "20"},
     false,
     RunMode::Calibrate,
     0.0,
     "invalid value '20' for option '--calibrate'"},
    {"NotWithTheWindowsOptions",
     {"--calibrate", "--zoom", "2"},
     false,
     RunMode::Calibrate,
     0.0,
     "option '--zoom' goes with the window"},
    {"NoOutputsFromARecording",
     {"--analyse", "cal.wav", "--calibrate", "--csv", "x.csv"},
     false,
     RunMode::Analyse,
     0.0,
     "--calibrate: prints the calibration value only"},
};
INSTANTIATE_TEST_SUITE_P(Forms, CommandLineCalibrate, ::testing::ValuesIn(kCalibrateCases),
                         [](const ::testing::TestParamInfo<CalibrateCase>& info) {
                             return std::string(info.param.name);
                         });

// What the options store, with the forms that give it.
TEST(CommandLineValues, AreTakenFromEitherFormAndTheLastWins) {
    const char* spaced[] = {"kestrelan", "--settings", "one.dat", "--desktop", "--device", "Mic 2"};
    ParseResult r = ParseCommandLine(6, spaced);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_STREQ(r.options.settingsFile, "one.dat");
    EXPECT_TRUE(r.options.desktop);
    EXPECT_STREQ(r.options.device, "Mic 2");

    const char* joined[] = {"kestrelan", "--settings=one.dat", "--settings=x=y"};
    r = ParseCommandLine(3, joined);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_STREQ(r.options.settingsFile, "x=y");
    EXPECT_FALSE(r.options.desktop);

    r = ParseCommandLine(1, joined);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.options.settingsFile, nullptr);
}

struct ZoomCase {
    const char* name;
    std::vector<const char*> args;
    bool ok;
    int zoom;
};

void PrintTo(const ZoomCase& c, std::ostream* os) {
    *os << c.name;
}

const ZoomCase kZoomCases[] = {
    {"NotGiven", {}, true, 0},
    {"One", {"--zoom", "1"}, true, 1},
    {"FourWithEquals", {"--zoom=4"}, true, 4},
    {"LastOneCounts", {"--zoom", "2", "--zoom", "3"}, true, 3},
    {"Zero", {"--zoom", "0"}, false, 0},
    {"Five", {"--zoom=5"}, false, 0},
    {"TwoDigits", {"--zoom", "22"}, false, 0},
    {"NotANumber", {"--zoom", "x2"}, false, 0},
    {"Empty", {"--zoom="}, false, 0},
    {"Missing", {"--zoom"}, false, 0},
};

class CommandLineZoom : public ::testing::TestWithParam<ZoomCase> {};

TEST_P(CommandLineZoom, TakesOneToFourAndNothingElse) {
    const ZoomCase& c = GetParam();
    std::vector<const char*> argv = {"kestrelan"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const ParseResult r = ParseCommandLine(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(r.ok, c.ok) << r.error;
    if (c.ok) {
        EXPECT_EQ(r.options.zoom, c.zoom);
    } else {
        EXPECT_NE(std::strstr(r.error, "--zoom"), nullptr) << r.error;
    }
}
INSTANTIATE_TEST_SUITE_P(Values, CommandLineZoom, ::testing::ValuesIn(kZoomCases),
                         [](const ::testing::TestParamInfo<ZoomCase>& info) {
                             return std::string(info.param.name);
                         });

// The room acoustics' options land in their own record.
TEST(CommandLineValues, RoomTakesItsOwn) {
    const char* argv[] = {"kestrelan", "--csv=t.csv", "--room", "ir.wav", "--channel", "Right"};
    const ParseResult r = ParseCommandLine(6, argv);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_STREQ(r.options.room.input, "ir.wav");
    EXPECT_STREQ(r.options.room.csv, "t.csv");
    EXPECT_EQ(r.options.room.plot, nullptr);
    EXPECT_EQ(r.options.room.channel, 1);
    EXPECT_EQ(r.options.analyse.csv, nullptr);
    // With --measure, --room names the room acoustics' table of the
    // measurement, wherever it stands.
    const char* live[] = {"kestrelan", "--room", "room.csv", "--measure", "--out", "p"};
    const ParseResult m = ParseCommandLine(6, live);
    ASSERT_TRUE(m.ok) << m.error;
    EXPECT_EQ(m.options.mode, RunMode::Measure);
    EXPECT_STREQ(m.options.measure.room, "room.csv");
    EXPECT_EQ(m.options.room.input, nullptr);
}

TEST(CommandLineUsage, ListsEveryOptionAndFitsAnyBuffer) {
    char usage[16384];  // as main() prints it
    const int length = FormatUsage(usage, sizeof usage);
    ASSERT_GT(length, 0);
    ASSERT_LT(length, static_cast<int>(sizeof usage));
    EXPECT_EQ(static_cast<int>(std::strlen(usage)), length);
    EXPECT_EQ(std::strncmp(usage, "Usage: kestrelan [OPTION]...\n", 29), 0);
    for (const char* option :
         {"--help", "--version", "--settings FILE", "--desktop", "--device NAME", "--list-devices",
          "--zoom N", "--levels-log FILE", "--interval S", "--analyse FILE", "--levels OUT",
          "Usage: kestrelan --meter", "--weighting a|c|z", "--mic FILE", "--calibrate [LEVEL]",
          "Usage: kestrelan --calibrate [LEVEL]", "Usage: kestrelan --room IR",
          "--channel left|right", "--plot OUT"}) {
        EXPECT_NE(std::strstr(usage, option), nullptr) << option;
    }
    // A short buffer takes the start of the same text, terminated.
    char small[16];
    std::memset(small, 'x', sizeof small);
    EXPECT_EQ(FormatUsage(small, sizeof small), length);
    EXPECT_EQ(std::string(small), std::string(usage, sizeof small - 1));
    EXPECT_EQ(FormatUsage(nullptr, 0), length);
}

}  // namespace
