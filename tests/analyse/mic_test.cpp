// A microphone correction in the file analysis, seen from outside: a flat
// file moves every band, the sound level and the meter's levels by its
// offset; the picture names the file and its CRC-32 (computed here by
// table, not by the program's code); a refused file is one line and no
// output, in the file analysis and the terminal meter.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>

#include "analyse_support.h"
#include "files/mic_file.h"
#include "tests/app/temp_dir.h"
#include "tests/support/image.h"

namespace {

using namespace analyse_test;

void WriteText(const char* path, const std::string& text) {
    FILE* f = std::fopen(path, "wb");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

class MicAnalysis : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.ok());
        if (!HaveSox()) {
            GTEST_SKIP() << "sox is not installed";
        }
        ASSERT_TRUE(Sox({"-n", "-r", "44100", "-c", "2", "-b", "16", "noise.wav", "synth", "3",
                         "pinknoise", "vol", "0.3"}));
    }
    TempWorkDir dir;
};

TEST_F(MicAnalysis, AFlatFileMovesEveryBandTheSoundLevelAndTheMeterByItsOffset) {
    WriteText("flat.txt", "# reads 4.5 dB low\n20 -4.5\n20000 -4.5\n");
    const std::vector<std::string> common = {"--analyse",   "noise.wav",   "--scale", "third",
                                             "--weighting", "none",        "--csv",   "plain.csv",
                                             "--levels",    "plain.levels"};
    RunResult run = RunProgram(common);
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::string> withMic = {"--analyse",   "noise.wav",  "--scale", "third",
                                        "--weighting", "none",       "--csv",   "mic.csv",
                                        "--levels",    "mic.levels", "--mic",   "flat.txt"};
    run = RunProgram(withMic);
    ASSERT_EQ(run.status, 0) << run.err;
    for (const char* table : {"csv", "levels"}) {
        // The meter's rows start with their kind ("interval" or "total");
        // a level without a value (LXSmin in the first 4 s) reads as NaN.
        auto read = [table](const std::string& stem) {
            std::string text = ReadFile(stem + "." + table);
            if (std::string(table) != "levels") {
                return text;
            }
            std::string numbers;
            for (size_t at = 0; at < text.size();) {
                size_t end = text.find('\n', at);
                end = end == std::string::npos ? text.size() : end + 1;
                const std::string line = text.substr(at, end - at);
                for (size_t i = line.find(',') + 1; i < line.size(); ++i) {
                    numbers += line[i];
                    if (line[i] == ',' && (line[i + 1] == ',' || line[i + 1] == '\n')) {
                        numbers += "nan";
                    }
                }
                at = end;
            }
            return numbers;
        };
        Csv plain, mic;
        ASSERT_TRUE(ParseCsv(read("plain"), &plain)) << table;
        ASSERT_TRUE(ParseCsv(read("mic"), &mic)) << table;
        ASSERT_EQ(plain.header, mic.header);
        ASSERT_EQ(plain.rows.size(), mic.rows.size());
        int compared = 0;
        for (size_t r = 0; r < plain.rows.size(); ++r) {
            for (size_t c = 0; c < plain.header.size(); ++c) {
                const std::string& name = plain.header[c];
                // LXF and LXS are levels at one moment, which the filter's
                // delay moves to other samples of the noise.
                const bool moment =
                    name.size() == 3 && name[0] == 'L' && (name[2] == 'F' || name[2] == 'S');
                const bool mark = name == "overload" || name == "under_range";
                const bool level = name != "time_s" && name != "peak_hz" && name != "seconds" &&
                                   !moment && !mark && plain.rows[r][c] > -99.0;
                // The meter's first half second (the F weighting settling) and
                // the correction filter's 1024-sample delay move its edges.
                if (!level || (std::string(table) == "levels" && r == 0)) {
                    continue;
                }
                EXPECT_NEAR(mic.rows[r][c] - plain.rows[r][c], 4.5, 0.06)
                    << table << " row " << r << " " << name;
                ++compared;
            }
        }
        EXPECT_GT(compared, 20) << table;
    }
}

TEST_F(MicAnalysis, ThePictureNamesTheFileItsChecksumAndTheCalibration) {
    const std::string text = "\"Sens Factor =-0.6dB\"\n20 1\n1000 0\n20000 -2\n";
    WriteText("umik.txt", text);
    const RunResult run = RunProgram({"--analyse", "noise.wav", "--png", "out.png", "--mic",
                                      "umik.txt", "--calibration", "101.25", "--scale", "octave"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> texts = PngTexts(ReadFile("out.png"));
    char crc[16];
    std::snprintf(crc, sizeof crc, "%08x",
                  testimg::Crc32(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    const std::vector<std::string> expected = {
        "Software=kestrelan 1.0", "Kestrelan calibration=101.25 dB",
        "Kestrelan microphone=umik.txt", std::string("Kestrelan microphone CRC-32=") + crc};
    for (const std::string& e : expected) {
        EXPECT_NE(std::find(texts.begin(), texts.end(), e), texts.end()) << e;
    }
    bool settings = false;
    for (const std::string& t : texts) {
        settings = settings || t.rfind("Kestrelan settings=scale=Oct weighting=", 0) == 0;
    }
    EXPECT_TRUE(settings);
}

TEST_F(MicAnalysis, ARefusedFileIsOneLineAndNoOutput) {
    WriteText("bad.txt", "20;0\n1000;0,5\n");
    const RunResult run =
        RunProgram({"--analyse", "noise.wav", "--csv", "out.csv", "--mic", "bad.txt"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err,
              "kestrelan: bad.txt: line 2: a decimal comma in '0,5': numbers take a decimal "
              "point\n");
    EXPECT_FALSE(FileExists("out.csv"));
    // The terminal meter refuses it before it records anything.
    const RunResult meter = RunProgram({"--meter", "--mic", "bad.txt"});
    EXPECT_EQ(meter.status, 1);
    EXPECT_EQ(meter.out, "");
    EXPECT_EQ(meter.err, run.err);
}

// No output may be, or replace, a file the run reads: the settings file,
// the kept correction or the --mic file; nor may the settings file be the
// kept correction. One line, exit status 1, every file as it was.
TEST_F(MicAnalysis, NoOutputReplacesAFileTheRunReads) {
    WriteText("RTA.DAT", std::string(36, '\0'));
    WriteText("flat.txt", "20 -4.5\n20000 -4.5\n");
    auto curve = std::make_unique<MicCurve>();
    char error[kMicErrorSize];
    ASSERT_TRUE(ReadMicFile("flat.txt", curve.get(), error, sizeof error)) << error;
    ASSERT_EQ(WriteKeptMicFile("RTA.MIC", *curve), 0);
    WriteText("mine.MIC", "20 0\n20000 0\n");
    struct Case {
        std::vector<std::string> args;
        const char* said;
    };
    const Case cases[] = {
        {{"--analyse", "noise.wav", "--levels", "RTA.DAT"},
         "kestrelan: RTA.DAT: is the settings file\n"},
        {{"--analyse", "noise.wav", "--csv", "RTA.MIC"},
         "kestrelan: RTA.MIC: is the kept microphone correction\n"},
        {{"--analyse", "noise.wav", "--png", "flat.txt", "--mic", "flat.txt"},
         "kestrelan: flat.txt: is the microphone correction file\n"},
        {{"--analyse", "noise.wav", "--csv", "out.csv", "--settings", "mine.MIC"},
         "kestrelan: mine.MIC: the settings file cannot also be the kept microphone correction "
         "(give it a name that does not end in .MIC)\n"},
        {{"--meter", "--levels-log", "RTA.DAT"},
         "kestrelan: RTA.DAT: is the settings file; the level log must be another file\n"},
        {{"--meter", "--levels-log", "flat.txt", "--mic", "flat.txt"},
         "kestrelan: flat.txt: is the microphone correction file; the level log must be another "
         "file\n"},
    };
    const std::string before[] = {ReadFile("RTA.DAT"), ReadFile("RTA.MIC"), ReadFile("flat.txt"),
                                  ReadFile("mine.MIC")};
    for (const Case& c : cases) {
        const RunResult run = RunProgram(c.args);
        EXPECT_EQ(run.status, 1) << c.said;
        EXPECT_EQ(run.err, c.said);
        EXPECT_EQ(run.out, "");
        EXPECT_FALSE(FileExists("out.csv"));
        const std::string after[] = {ReadFile("RTA.DAT"), ReadFile("RTA.MIC"), ReadFile("flat.txt"),
                                     ReadFile("mine.MIC")};
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(after[i], before[i]) << c.said;
        }
    }
}

// A kept copy that cannot be used is refused in every room run without
// --mic, as an unreadable settings file is: one line, exit status 1, no
// output, nothing recorded. --mic in its stead runs.
TEST_F(MicAnalysis, AKeptCopyThatCannotBeUsedIsRefused) {
    WriteText("flat.txt", "20 -4.5\n20000 -4.5\n");
    auto curve = std::make_unique<MicCurve>();
    char error[kMicErrorSize];
    ASSERT_TRUE(ReadMicFile("flat.txt", curve.get(), error, sizeof error)) << error;
    struct Case {
        const char* name;
        std::function<bool()> damage;  // false: cannot be made here
        const char* cause;
    };
    const Case cases[] = {
        {"ChangedDigit",
         [] {
             std::string text = ReadFile("RTA.MIC");
             const size_t at = text.find("20000 -4.5");
             if (at == std::string::npos) {
                 return false;
             }
             text[at + 7] = '7';
             WriteText("RTA.MIC", text);
             return true;
         },
         "has been changed since it was kept"},
        {"NoPermission", [] { return geteuid() != 0 && chmod("RTA.MIC", 0) == 0; },
         "cannot be opened (Permission denied)"},
        {"DirectoryInItsPlace",
         [] { return std::remove("RTA.MIC") == 0 && mkdir("RTA.MIC", 0700) == 0; },
         "is not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rmdir("RTA.MIC");
        std::remove("RTA.MIC");
        ASSERT_EQ(WriteKeptMicFile("RTA.MIC", *curve), 0);
        if (!c.damage()) {
            continue;  // root reads a file of mode 000
        }
        const std::string said =
            std::string("kestrelan: RTA.MIC: the kept microphone correction cannot be used: ") +
            c.cause;
        for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
                 {"--analyse", "noise.wav", "--csv", "out.csv"}, {"--meter"}, {"--calibrate"}}) {
            const RunResult run = RunProgram(args);
            EXPECT_EQ(run.status, 1) << args[0];
            EXPECT_EQ(run.out, "") << args[0];
            EXPECT_EQ(run.err.rfind(said, 0), 0u) << args[0] << ": " << run.err;
            EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
            EXPECT_FALSE(FileExists("out.csv"));
        }
        const RunResult instead =
            RunProgram({"--analyse", "noise.wav", "--csv", "out.csv", "--mic", "none"});
        EXPECT_EQ(instead.status, 0) << instead.err;
        std::remove("out.csv");
        chmod("RTA.MIC", 0644);
    }
}

}  // namespace
