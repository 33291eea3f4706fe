// Bad input never leaves half a result: each row prepares a damaged input or
// a bad option, runs the analysis with a CSV and a PNG output, and expects
// exit status 1, one line on stderr naming the file (or option) and the
// cause, and nothing new in the directory (no output, no temporary file).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <ostream>
#include <string>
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

struct BadCase {
    const char* name;
    std::function<void()> prepare;
    std::vector<std::string> args;  // besides --csv out.csv --png out.png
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
    std::vector<std::string> before = ListDirectory(".");
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--csv", "out.csv", "--png", "out.png"});
    const RunResult r = RunProgram(args);
    EXPECT_EQ(r.status, 1);
    ASSERT_FALSE(r.err.empty());
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find(c.names), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.cause), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty());
    std::vector<std::string> after = ListDirectory(".");
    std::sort(before.begin(), before.end());
    std::sort(after.begin(), after.end());
    EXPECT_EQ(after, before);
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
