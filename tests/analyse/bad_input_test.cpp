// Bad input never leaves half a result: each row prepares a damaged input or
// a bad option, runs the analysis with a CSV and a PNG output (or the ones
// the row names), and expects exit status 1, one line on stderr naming the
// file (or option) and the cause, nothing on standard output, and the
// directory as it was (no output, no temporary file, no file changed).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/analyse/analyse_support.h"
#include "tests/app/temp_dir.h"

using namespace analyse_test;

namespace {

void WriteBytes(const char* path, const std::string& bytes) {
    FILE* f = std::fopen(path, "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// A good 1 s file, then the first `keep` bytes of it under `name`.
void MakeCut(const char* source, const char* name, size_t keep) {
    ASSERT_TRUE(
        Sox({"-n", "-r", "44100", "-c", "2", "-b", "16", source, "synth", "1", "sine", "1000"}));
    const std::string whole = ReadFile(source);
    ASSERT_GT(whole.size(), keep);
    WriteBytes(name, whole.substr(0, keep));
    std::remove(source);
}

// Each name in the working directory with what it is: a file's bytes, a
// link's target, or the kind of anything else.
std::map<std::string, std::string> DirectoryState() {
    std::map<std::string, std::string> state;
    for (const std::string& name : ListDirectory(".")) {
        struct stat st;
        if (lstat(name.c_str(), &st) != 0) {
            continue;
        }
        if (S_ISREG(st.st_mode)) {
            state[name] = "file:" + ReadFile(name);
        } else if (S_ISLNK(st.st_mode)) {
            char target[4096] = {};
            const ssize_t n = readlink(name.c_str(), target, sizeof target - 1);
            state[name] = "link:" + std::string(target, n > 0 ? static_cast<size_t>(n) : 0);
        } else {
            state[name] = S_ISFIFO(st.st_mode) ? "fifo" : S_ISDIR(st.st_mode) ? "dir" : "other";
        }
    }
    return state;
}

// A 1 s stereo 16-bit WAV at 44100 Hz with the plain 44-byte header (RIFF
// size at byte 4, rate at 24, data size at 40), of a 1 kHz tone, with the
// 32-bit little-endian value at each offset of `patches` replaced.
void MakePatchedWav(const char* name, const std::vector<std::pair<int, uint32_t>>& patches) {
    std::vector<int16_t> samples(2 * 44100);
    for (size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<int16_t>(
            std::lround(16000.0 * std::sin(M_PI * 1000.0 * (i / 2) / 22050.0)));
    }
    ASSERT_TRUE(WriteWav(name, 44100, 2, samples));
    std::string bytes = ReadFile(name);
    ASSERT_EQ(bytes.size(), 44u + samples.size() * 2);
    for (const auto& p : patches) {
        for (int i = 0; i < 4; ++i) {
            bytes[static_cast<size_t>(p.first + i)] =
                static_cast<char>((p.second >> (8 * i)) & 0xFF);
        }
    }
    WriteBytes(name, bytes);
}

// A 10 s Ogg/Vorbis file with 5000 bytes cut out of its middle: its last
// page is there, so the stream is damaged, not cut short.
void MakeHoledOgg(const char* name) {
    ASSERT_TRUE(Sox({"-n", "-r", "44100", "-c", "2", "whole.ogg", "synth", "10", "sine", "1000"}));
    std::string bytes = ReadFile("whole.ogg");
    ASSERT_GT(bytes.size(), 20000u);
    bytes.erase(bytes.size() / 2, 5000);
    WriteBytes(name, bytes);
    std::remove("whole.ogg");
}

void MakeTone(const char* name) {
    ASSERT_TRUE(
        Sox({"-n", "-r", "44100", "-c", "2", "-b", "16", name, "synth", "1", "sine", "1000"}));
}

struct BadCase {
    const char* name;
    std::function<void()> prepare;
    std::vector<std::string> args;  // after --csv out.csv --png out.png, so they may replace them
    const char* names;              // what the message must name
    const char* cause;              // and a piece of its cause
    // A wrong command line: exit status 2 and the hint to --help after the
    // line; else exit status 1 and the line alone.
    bool usage = false;
};
void PrintTo(const BadCase& c, std::ostream* os) {
    *os << c.name;
}

const std::vector<BadCase>& Cases() {
    static const std::vector<BadCase> cases = {
        {"MissingFile", [] {}, {"--analyse", "absent.wav"}, "absent.wav", "No such file"},
        {"Directory",
         [] { ASSERT_EQ(mkdir("sub", 0700), 0); },
         {"--analyse", "sub"},
         "sub",
         "directory"},
        {"EmptyFile",
         [] { WriteBytes("empty.wav", ""); },
         {"--analyse", "empty.wav"},
         "empty.wav",
         "empty"},
        {"NotAudio",
         [] { WriteBytes("notes.wav", "these are not samples\n"); },
         {"--analyse", "notes.wav"},
         "notes.wav",
         "not a sound file"},
        {"HeaderOnly",
         [] { MakeCut("whole.wav", "head.wav", 44); },
         {"--analyse", "head.wav"},
         "head.wav",
         "truncated"},
        {"TruncatedWav",
         [] { MakeCut("whole.wav", "cut.wav", 100000); },
         {"--analyse", "cut.wav"},
         "cut.wav",
         "truncated"},
        // The formats whose headers state the audio's length (an IRCAM
        // header states none: cut inside a frame).
        {"TruncatedAu",
         [] { MakeCut("whole.au", "cut.au", 100000); },
         {"--analyse", "cut.au"},
         "cut.au",
         "truncated: 99956 of 176400 bytes"},
        {"TruncatedW64",
         [] { MakeCut("whole.w64", "cut.w64", 100000); },
         {"--analyse", "cut.w64"},
         "cut.w64",
         "truncated: 99896 of 176400 bytes"},
        {"TruncatedNist",
         [] { MakeCut("whole.sph", "cut.sph", 100000); },
         {"--analyse", "cut.sph"},
         "cut.sph",
         "truncated: 98976 of 176400 bytes"},
        {"TruncatedIrcam",
         [] { MakeCut("whole.sf", "cut.sf", 100001); },
         {"--analyse", "cut.sf"},
         "cut.sf",
         "truncated: its last frame is cut short"},
        {"TruncatedVoc",
         [] { MakeCut("whole.voc", "cut.voc", 100000); },
         {"--analyse", "cut.voc"},
         "cut.voc",
         "truncated"},
        {"Truncated8svx",
         [] { MakeCut("whole.8svx", "cut.8svx", 50000); },
         {"--analyse", "cut.8svx"},
         "cut.8svx",
         "truncated"},
        // Stated sizes of 2 to 4 GiB that are not placeholders.
        {"TruncatedWavStating3GiB",
         [] {
             MakePatchedWav("big.wav", {{40, 3u << 30}});
         },
         {"--analyse", "big.wav"},
         "big.wav",
         "truncated: 176400 of 3221225472 bytes"},
        {"TruncatedWavStatingJustOver2GiB",
         [] {
             MakePatchedWav("big.wav", {{40, 0x80100000u}});
         },
         {"--analyse", "big.wav"},
         "big.wav",
         "truncated: 176400 of 2148532224 bytes"},
        {"TruncatedWavStatingJustUnder4GiB",
         [] {
             MakePatchedWav("big.wav", {{40, 0xFFFFE000u}});
         },
         {"--analyse", "big.wav"},
         "big.wav",
         "truncated: 176400 of 4294959104 bytes"},
        {"DamagedOgg",
         [] { MakeHoledOgg("holed.ogg"); },
         {"--analyse", "holed.ogg"},
         "holed.ogg",
         "damaged"},
        {"SampleRateZero",
         [] {
             MakePatchedWav("rate.wav", {{24, 0}});
         },
         {"--analyse", "rate.wav"},
         "rate.wav",
         "unsupported sample rate 0 Hz"},
        {"SampleRateAllOnes",
         [] {
             MakePatchedWav("rate.wav", {{24, 0xFFFFFFFFu}});
         },
         {"--analyse", "rate.wav"},
         "rate.wav",
         "unsupported sample rate 4294967295 Hz"},
        {"TruncatedFlac",
         [] {
             ASSERT_TRUE(Sox({"-n", "-r", "44100", "-c", "2", "-b", "16", "whole.flac", "synth",
                              "3", "sine", "1000"}));
             const std::string whole = ReadFile("whole.flac");
             WriteBytes("cut.flac", whole.substr(0, whole.size() / 2));
             std::remove("whole.flac");
         },
         {"--analyse", "cut.flac"},
         "cut.flac",
         ""},
        {"NoFrames",
         [] {
             ASSERT_TRUE(
                 Sox({"-n", "-r", "44100", "-c", "2", "-b", "16", "none.wav", "trim", "0", "0"}));
         },
         {"--analyse", "none.wav"},
         "none.wav",
         "no audio"},
        {"UnknownScale",
         [] {},
         {"--analyse", "any.wav", "--scale", "wide"},
         "--scale",
         "wide",
         true},
        {"UnknownWeighting",
         [] {},
         {"--analyse", "any.wav", "--weighting", "b"},
         "--weighting",
         "'b'",
         true},
        {"AveragingOutsideTheMenu",
         [] {},
         {"--analyse", "any.wav", "--averaging", "3"},
         "--averaging",
         "'3'",
         true},
        {"UnknownDecay",
         [] {},
         {"--analyse", "any.wav", "--decay", "quick"},
         "--decay",
         "quick",
         true},
        {"UnknownMonitor",
         [] {},
         {"--analyse", "any.wav", "--monitor", "both"},
         "--monitor",
         "both",
         true},
        {"GainNotANumber",
         [] {},
         {"--analyse", "any.wav", "--gain", "loud"},
         "--gain",
         "loud",
         true},
        // Just outside each number's range.
        {"GainAboveTheRange",
         [] {},
         {"--analyse", "any.wav", "--gain", "100.01"},
         "--gain",
         "-100 to 100 dB",
         true},
        {"GainBelowTheRange",
         [] {},
         {"--analyse", "any.wav", "--gain", "-100.01"},
         "--gain",
         "-100 to 100 dB",
         true},
        {"CalibrationAboveTheRange",
         [] {},
         {"--analyse", "any.wav", "--calibration", "200.01"},
         "--calibration",
         "-100 to 200 dB",
         true},
        {"CalibrationBelowTheRange",
         [] {},
         {"--analyse", "any.wav", "--calibration", "-100.01"},
         "--calibration",
         "-100 to 200 dB",
         true},
        {"TimeAboveTheRange",
         [] {},
         {"--analyse", "any.wav", "--to", "1.000001e9"},
         "--to",
         "not a time",
         true},
        {"AveragingAboveTheMenu",
         [] {},
         {"--analyse", "any.wav", "--averaging", "128"},
         "--averaging",
         "'128'",
         true},
        {"NegativeTime", [] {}, {"--analyse", "any.wav", "--from", "-1"}, "--from", "-1", true},
        {"EndBeforeStart",
         [] {},
         {"--analyse", "any.wav", "--from", "2", "--to", "1"},
         "--to",
         "before",
         true},
        {"UnknownOption",
         [] {},
         {"--analyse", "any.wav", "--colour", "red"},
         "--colour",
         "unknown option",
         true},
        {"NoFrameInRange",
         [] {
             ASSERT_TRUE(Sox({"-n", "-r", "44100", "-c", "2", "-b", "16", "short.wav", "synth", "1",
                              "sine", "1000"}));
         },
         {"--analyse", "short.wav", "--from", "5"},
         "short.wav",
         "no frame"},
        {"NoFrameInRangeToStandardOutput",
         [] { MakeTone("short.wav"); },
         {"--analyse", "short.wav", "--from", "5", "--csv", "-"},
         "short.wav",
         "no frame"},
        // Inputs that are not files: a pipe with no writer would block the
        // opening for ever, a device has no length.
        {"InputIsAPipe",
         [] { ASSERT_EQ(mkfifo("pipe.wav", 0600), 0); },
         {"--analyse", "pipe.wav"},
         "pipe.wav",
         "not a regular file"},
        {"InputIsADevice", [] {}, {"--analyse", "/dev/zero"}, "/dev/zero", "not a regular file"},
        // A name with a line break still gives one line, the break escaped.
        {"LineBreakInTheName",
         [] {},
         {"--analyse", "two\nlines.wav"},
         "two\\nlines.wav",
         "No such file"},
        // Outputs that would destroy the recording or each other.
        {"CsvIsTheInput",
         [] { MakeTone("in.wav"); },
         {"--analyse", "in.wav", "--csv", "in.wav"},
         "in.wav",
         "being analysed"},
        {"PngLinksToTheInput",
         [] {
             MakeTone("in.wav");
             ASSERT_EQ(symlink("in.wav", "pic.png"), 0);
         },
         {"--analyse", "in.wav", "--png", "pic.png"},
         "pic.png",
         "being analysed"},
        {"OutputsOnOneFile",
         [] { MakeTone("in.wav"); },
         {"--analyse", "in.wav", "--png", "./out.csv"},
         "./out.csv",
         "also the --csv output"},
        {"OutputsOnOneFileThroughALink",
         [] {
             MakeTone("in.wav");
             ASSERT_EQ(symlink("out.csv", "pic.png"), 0);
         },
         {"--analyse", "in.wav", "--png", "pic.png"},
         "pic.png",
         "also the --csv output"},
        {"OutputPipeNobodyReads",
         [] {
             MakeTone("in.wav");
             ASSERT_EQ(mkfifo("out.pipe", 0600), 0);
         },
         {"--analyse", "in.wav", "--csv", "out.pipe"},
         "out.pipe",
         "nobody reads"},
        {"EmptyOutputName",
         [] {},
         {"--analyse", "any.wav", "--csv", ""},
         "--csv",
         "no file name",
         true},
        // --at must pick a frame that is drawn.
        {"AtPastTheEnd",
         [] { MakeTone("in.wav"); },
         {"--analyse", "in.wav", "--at", "5"},
         "--at",
         "after the last frame"},
        {"AtBeforeFrom",
         [] {},
         {"--analyse", "any.wav", "--from", "0.5", "--at", "0.2"},
         "--at",
         "outside --from and --to",
         true},
        {"AtWithTheSpectrograph",
         [] { MakeTone("in.wav"); },
         {"--analyse", "in.wav", "--scale", "spectrograph", "--at", "0.5"},
         "--at",
         "every frame"},
        // The meter's table, --levels: the same rules as the other outputs.
        {"LevelsIsTheInput",
         [] { MakeTone("in.wav"); },
         {"--analyse", "in.wav", "--levels", "in.wav"},
         "in.wav",
         "is the file being analysed"},
        {"LevelsOnTheCsv",
         [] { MakeTone("in.wav"); },
         {"--analyse", "in.wav", "--levels", "out.csv"},
         "--levels",
         "also the --csv output"},
        {"LevelsOnThePngByAnotherName",
         [] { MakeTone("in.wav"); },
         {"--analyse", "in.wav", "--levels", "./out.png"},
         "./out.png",
         "also the --png output"},
        {"EmptyLevelsName",
         [] {},
         {"--analyse", "any.wav", "--levels", ""},
         "--levels",
         "no file name",
         true},
        {"LevelsInAMissingFolder",
         [] { MakeTone("in.wav"); },
         {"--analyse", "in.wav", "--levels", "no/such/levels.csv"},
         "no/such/levels.csv",
         "No such file"},
        {"IntervalZero",
         [] {},
         {"--analyse", "any.wav", "--levels", "lv.csv", "--interval", "0"},
         "--interval",
         "not a time from 0.1",
         true},
        {"IntervalNotANumber",
         [] {},
         {"--analyse", "any.wav", "--levels", "lv.csv", "--interval", "1s"},
         "--interval",
         "'1s'",
         true},
        {"MetersWeightingInTheAnalysis",
         [] {},
         {"--analyse", "any.wav", "--levels", "lv.csv", "--weighting", "z"},
         "--weighting",
         "unknown value 'z'",
         true},
        {"LevelsOfATruncatedWav",
         [] { MakeCut("whole.wav", "cut.wav", 100000); },
         {"--analyse", "cut.wav", "--levels", "lv.csv"},
         "cut.wav",
         "truncated"},
        {"LevelsOfARateTheMeterDoesNotTake",
         [] {
             ASSERT_TRUE(Sox({"-n", "-r", "4000", "-c", "1", "-b", "16", "low.wav", "synth", "1",
                              "sine", "500"}));
         },
         {"--analyse", "low.wav", "--levels", "lv.csv"},
         "low.wav",
         "sample rate"},
        {"LevelsWithNoFrameInRange",
         [] {
             ASSERT_TRUE(Sox({"-n", "-r", "48000", "-c", "1", "-b", "16", "short.wav", "synth", "1",
                              "sine", "1000"}));
         },
         {"--analyse", "short.wav", "--from", "5", "--levels", "-"},
         "short.wav",
         "no frame lies"},
    };
    return cases;
}

class BadInput : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadInput, FailsWithOneLineAndLeavesNoOutput) {
    const BadCase& c = GetParam();
    if (!HaveSox()) {
        GTEST_SKIP() << "sox is not installed";
    }
    TempWorkDir dir;
    ASSERT_TRUE(dir.ok());
    WriteBytes("any.wav", "");  // the options fail before the file is looked at
    c.prepare();
    const std::map<std::string, std::string> before = DirectoryState();
    std::vector<std::string> args = {"--csv", "out.csv", "--png", "out.png"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult r = RunProgram(args);
    EXPECT_EQ(r.status, c.usage ? 2 : 1);
    ASSERT_FALSE(r.err.empty());
    const std::string hint = "Try 'kestrelan --help' for more information.\n";
    const bool hinted = r.err.size() > hint.size() &&
                        r.err.compare(r.err.size() - hint.size(), hint.size(), hint) == 0;
    EXPECT_EQ(hinted, c.usage) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), c.usage ? 2 : 1) << r.err;
    EXPECT_NE(r.err.find(c.names), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.cause), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty());
    const std::map<std::string, std::string> after = DirectoryState();
    EXPECT_EQ(after.size(), before.size());
    for (const auto& entry : before) {
        const auto found = after.find(entry.first);
        EXPECT_TRUE(found != after.end() && found->second == entry.second)
            << entry.first << " is gone or changed";
    }
}

INSTANTIATE_TEST_SUITE_P(Table, BadInput, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<BadCase>& info) {
                             return std::string(info.param.name);
                         });

// The sizes that writers who did not know the length put in the header (in
// the RIFF size and the data size alike) mean "to the end of the file": such
// a file gives the table of the same file with its true sizes.
TEST(PlaceholderSizes, AreReadToTheEndOfTheFile) {
    TempWorkDir dir;
    ASSERT_TRUE(dir.ok());
    MakePatchedWav("true.wav", {});
    const RunResult intact =
        RunProgram({"--analyse", "true.wav", "--scale", "octave", "--csv", "-"});
    ASSERT_EQ(intact.status, 0) << intact.err;
    ASSERT_GT(std::count(intact.out.begin(), intact.out.end(), '\n'), 10);
    for (const uint32_t size : {0u, 0x7FFFF000u, 0x7FFFFFFFu, 0xFFFFF000u, 0xFFFFFFFFu}) {
        MakePatchedWav("open.wav", {{4, size}, {40, size}});
        const RunResult r =
            RunProgram({"--analyse", "open.wav", "--scale", "octave", "--csv", "-"});
        EXPECT_EQ(r.status, 0) << std::hex << size << ": " << r.err;
        EXPECT_EQ(r.err, "") << std::hex << size;
        EXPECT_TRUE(r.out == intact.out) << std::hex << size;
    }
}

// Each number at both ends of its range is taken, and does what it says:
// on digital silence spl_db is the floor plus the calibration, and the gain
// takes a tone's bin below the floor or above the ceiling; the averaging
// menu's ends and a range from 0 s to 10^9 s run.
TEST(OptionRanges, BothEndsAreTaken) {
    if (!HaveSox()) {
        GTEST_SKIP() << "sox is not installed";
    }
    TempWorkDir dir;
    ASSERT_TRUE(dir.ok());
    ASSERT_TRUE(Sox({"-n", "-r", "44100", "-c", "2", "-b", "16", "s.wav", "trim", "0", "1"}));
    ASSERT_TRUE(Sox({"-n", "-r", "44100", "-c", "2", "-b", "16", "t.wav", "synth", "1", "sine",
                     "1000", "vol", "0.5"}));
    auto table = [](std::vector<std::string> args, Csv* csv) {
        args.insert(args.end(), {"--csv", "-"});
        const RunResult r = RunProgram(args);
        EXPECT_EQ(r.status, 0) << r.err;
        return r.status == 0 && ParseCsv(r.out, csv) && csv->rows.size() > 4;
    };
    for (const char* calibration : {"-100", "200"}) {
        Csv csv;
        ASSERT_TRUE(
            table({"--analyse", "s.wav", "--scale", "octave", "--calibration", calibration}, &csv));
        EXPECT_EQ(csv.rows[2][Column(csv, "spl_db")], -100.0 + std::atof(calibration));
    }
    // The tone's strongest bin (1001.29 Hz) reads 20 log10(0.5) - 2.24 dB at
    // gain 0: at -100 dB it is below the floor, at +100 above the ceiling.
    for (const char* gain : {"-100", "100"}) {
        Csv csv;
        ASSERT_TRUE(table(
            {"--analyse", "t.wav", "--scale", "linear", "--weighting", "none", "--gain", gain},
            &csv));
        EXPECT_EQ(csv.rows[2][Column(csv, "1001.29")], gain[0] == '-' ? -100.0 : 20.0) << gain;
    }
    for (const char* averaging : {"0", "64"}) {
        Csv csv;
        EXPECT_TRUE(table({"--analyse", "t.wav", "--scale", "octave", "--averaging", averaging,
                           "--from", "0", "--to", "1e9"},
                          &csv))
            << averaging;
    }
}

// Outputs that cannot be written: a missing folder, or a folder in the place
// of the file. The other output is not left behind either.
TEST(BadOutput, UnwritableTargetsLeaveNothing) {
    if (!HaveSox()) {
        GTEST_SKIP() << "sox is not installed";
    }
    TempWorkDir dir;
    ASSERT_TRUE(dir.ok());
    ASSERT_TRUE(
        Sox({"-n", "-r", "44100", "-c", "2", "-b", "16", "in.wav", "synth", "1", "sine", "1000"}));
    ASSERT_EQ(mkdir("taken.png", 0700), 0);
    const std::vector<std::vector<std::string>> runs = {
        {"--csv", "no/such/folder/out.csv", "--png", "out.png"},
        {"--csv", "out.csv", "--png", "taken.png"},
    };
    for (const std::vector<std::string>& outputs : runs) {
        std::vector<std::string> args = {"--analyse", "in.wav"};
        args.insert(args.end(), outputs.begin(), outputs.end());
        const RunResult r = RunProgram(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        std::vector<std::string> names = ListDirectory(".");
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"in.wav", "taken.png"})) << r.err;
    }
}

}  // namespace

// Outputs that are not plain new files: a link is written through (the link
// stays and the file it leads to gets the table), and a pipe with a reader is
// written into, not replaced by a file of the same name.
TEST(OutputPlaces, LinksAreFollowedAndPipesWrittenInto) {
    if (!HaveSox()) {
        GTEST_SKIP() << "sox is not installed";
    }
    TempWorkDir dir;
    ASSERT_TRUE(dir.ok());
    MakeTone("in.wav");
    ASSERT_EQ(symlink("run1.csv", "latest.csv"), 0);
    ASSERT_EQ(mkfifo("table.pipe", 0600), 0);
    // Opened before the program runs; a one-second octave table fits in the
    // pipe's buffer, so the program need not wait for it to be read.
    const int reader = open("table.pipe", O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    for (const char* target : {"latest.csv", "table.pipe"}) {
        const RunResult r =
            RunProgram({"--analyse", "in.wav", "--scale", "octave", "--csv", target});
        EXPECT_EQ(r.status, 0) << target << ": " << r.err;
    }
    std::string piped;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = read(reader, buffer, sizeof buffer)) > 0) {
        piped.append(buffer, static_cast<size_t>(n));
    }
    close(reader);
    const std::map<std::string, std::string> state = DirectoryState();
    EXPECT_EQ(state.at("latest.csv"), "link:run1.csv");
    EXPECT_EQ(state.at("table.pipe"), "fifo");
    ASSERT_EQ(state.count("run1.csv"), 1u);
    Csv linked;
    Csv fromPipe;
    EXPECT_TRUE(ParseCsv(ReadFile("run1.csv"), &linked));
    EXPECT_TRUE(ParseCsv(piped, &fromPipe));
    EXPECT_EQ(linked.header, fromPipe.header);
    EXPECT_EQ(linked.rows, fromPipe.rows);
    EXPECT_GT(linked.rows.size(), 10u);
    // The table on the link has its sidecar beside the link's name; the one
    // in the pipe has none.
    EXPECT_EQ(state.count("latest.csv-metadata.json"), 1u);
    EXPECT_EQ(state.size(), 5u);  // in.wav, the link, its file, its sidecar and the pipe
}

// A signal in the middle of an analysis removes the temporary outputs and
// ends the program by that signal: the ones that ask it to stop (Ctrl+C,
// kill, a closed terminal) with a line saying so, every other one the
// program can catch (Ctrl+\, timers, the file size limit, a fault) at once.
struct SignalCase {
    int signal;
    bool saysStopped;  // the analysis stops on its own and says so
};

std::vector<SignalCase> SignalCases() {
    std::vector<SignalCase> cases = {
        {SIGINT, true},   {SIGTERM, true},    {SIGHUP, true},    {SIGQUIT, false},
        {SIGALRM, false}, {SIGUSR1, false},   {SIGUSR2, false},  {SIGXFSZ, false},
        {SIGXCPU, false}, {SIGVTALRM, false}, {SIGPROF, false},  {SIGIO, false},
        {SIGPWR, false},  {SIGSTKFLT, false}, {SIGSYS, false},   {SIGABRT, false},
        {SIGTRAP, false}, {SIGILL, false},    {SIGRTMIN, false}, {SIGRTMAX, false},
    };
#if !defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer keeps these for its own reports.
    for (const int signal : {SIGSEGV, SIGBUS, SIGFPE}) {
        cases.push_back({signal, false});
    }
#endif
    return cases;
}

TEST(Stopped, BySignalLeavesNothingAndEndsByTheSignal) {
    if (!HaveSox()) {
        GTEST_SKIP() << "sox is not installed";
    }
    // A signal that dumps core would leave a core file in the directory.
    const struct rlimit noCore = {0, 0};
    ASSERT_EQ(setrlimit(RLIMIT_CORE, &noCore), 0);
    TempWorkDir dir;
    ASSERT_TRUE(dir.ok());
    // Five minutes at 22050 Hz: resampled, so many seconds of work.
    ASSERT_TRUE(Sox({"-n", "-r", "22050", "-c", "1", "-b", "16", "long.wav", "trim", "0", "300"}));
    const std::map<std::string, std::string> before = DirectoryState();
    for (const SignalCase& c : SignalCases()) {
        bool sawTemporary = false;
        const RunResult r = RunProgramWith(
            {"--analyse", "long.wav", "--csv", "out.csv", "--png", "out.png"}, [&](int pid) {
                // The temporary files appear once the signals are caught:
                // the table's, the picture's and the table's sidecar's.
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
                while (!sawTemporary && std::chrono::steady_clock::now() < deadline) {
                    sawTemporary = ListDirectory(".").size() == before.size() + 3;
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
                kill(pid, c.signal);
            });
        const char* name = strsignal(c.signal);
        EXPECT_TRUE(sawTemporary) << name;
        EXPECT_EQ(r.signal, c.signal) << name << ": " << r.err;
        if (c.saysStopped) {
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
            EXPECT_NE(r.err.find("long.wav: stopped by"), std::string::npos) << r.err;
        }
        const std::map<std::string, std::string> after = DirectoryState();
        std::string names;
        for (const auto& entry : after) {
            names += " " + entry.first;
        }
        EXPECT_TRUE(after == before) << name << " left:" << names;
        for (const auto& entry : after) {
            if (before.count(entry.first) == 0) {
                std::remove(entry.first.c_str());  // so the next row starts clean
            }
        }
    }
}
