// Bad input never leaves half a result: each row prepares a damaged input or
// a bad option, runs the analysis with a CSV and a PNG output (or the ones
// the row names), and expects exit status 1, one line on stderr naming the
// file (or option) and the cause, nothing on standard output, and the
// directory as it was (no output, no temporary file, no file changed).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <thread>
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
        {"UnknownScale", [] {}, {"--analyse", "any.wav", "--scale", "wide"}, "--scale", "wide"},
        {"UnknownWeighting",
         [] {},
         {"--analyse", "any.wav", "--weighting", "b"},
         "--weighting",
         "'b'"},
        {"AveragingOutsideTheMenu",
         [] {},
         {"--analyse", "any.wav", "--averaging", "3"},
         "--averaging",
         "'3'"},
        {"UnknownDecay", [] {}, {"--analyse", "any.wav", "--decay", "quick"}, "--decay", "quick"},
        {"UnknownMonitor",
         [] {},
         {"--analyse", "any.wav", "--monitor", "both"},
         "--monitor",
         "both"},
        {"GainNotANumber", [] {}, {"--analyse", "any.wav", "--gain", "loud"}, "--gain", "loud"},
        {"NegativeTime", [] {}, {"--analyse", "any.wav", "--from", "-1"}, "--from", "-1"},
        {"EndBeforeStart",
         [] {},
         {"--analyse", "any.wav", "--from", "2", "--to", "1"},
         "--to",
         "before"},
        {"UnknownOption",
         [] {},
         {"--analyse", "any.wav", "--colour", "red"},
         "--colour",
         "unknown option"},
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
        {"EmptyOutputName", [] {}, {"--analyse", "any.wav", "--csv", ""}, "--csv", "no file name"},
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
         "outside --from and --to"},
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
         "no file name"},
        {"LevelsInAMissingFolder",
         [] { MakeTone("in.wav"); },
         {"--analyse", "in.wav", "--levels", "no/such/levels.csv"},
         "no/such/levels.csv",
         "No such file"},
        {"IntervalZero",
         [] {},
         {"--analyse", "any.wav", "--levels", "lv.csv", "--interval", "0"},
         "--interval",
         "not a time from 0.1"},
        {"IntervalNotANumber",
         [] {},
         {"--analyse", "any.wav", "--levels", "lv.csv", "--interval", "1s"},
         "--interval",
         "'1s'"},
        {"MetersWeightingInTheAnalysis",
         [] {},
         {"--analyse", "any.wav", "--levels", "lv.csv", "--weighting", "z"},
         "--weighting",
         "unknown value 'z'"},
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
    EXPECT_EQ(r.status, 1);
    ASSERT_FALSE(r.err.empty());
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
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
    EXPECT_EQ(state.size(), 4u);  // in.wav, the link, its file and the pipe
}

// A signal in the middle of an analysis (Ctrl+C, kill, a closed terminal)
// removes the temporary outputs and ends the program by that signal.
TEST(Stopped, BySignalLeavesNothingAndEndsByTheSignal) {
    if (!HaveSox()) {
        GTEST_SKIP() << "sox is not installed";
    }
    TempWorkDir dir;
    ASSERT_TRUE(dir.ok());
    // Five minutes at 22050 Hz: resampled, so many seconds of work.
    ASSERT_TRUE(Sox({"-n", "-r", "22050", "-c", "1", "-b", "16", "long.wav", "trim", "0", "300"}));
    const std::map<std::string, std::string> before = DirectoryState();
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        bool sawTemporary = false;
        const RunResult r = RunProgramWith(
            {"--analyse", "long.wav", "--csv", "out.csv", "--png", "out.png"}, [&](int pid) {
                // The temporary files appear once the signals are caught.
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
                while (!sawTemporary && std::chrono::steady_clock::now() < deadline) {
                    sawTemporary = DirectoryState().size() == before.size() + 2;
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
                kill(pid, signal);
            });
        EXPECT_TRUE(sawTemporary);
        EXPECT_EQ(r.signal, signal) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_NE(r.err.find("long.wav: stopped by"), std::string::npos) << r.err;
        const std::map<std::string, std::string> after = DirectoryState();
        std::string names;
        for (const auto& entry : after) {
            names += " " + entry.first;
        }
        EXPECT_TRUE(after == before) << strsignal(signal) << " left:" << names;
    }
}
