// Numbers a user can check: files made with sox (and lame and opusenc),
// analysed by the real binary, each level compared with the one computed
// from the signal: a sine of amplitude a filling the window puts
// a^2 / 4 x (sum of the squared Hamming weights) into its band, so its band
// reads 10 log10 of that minus 30 dB at any file rate, after any read path,
// in whichever channel carries it.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "tests/analyse/analyse_support.h"
#include "tests/analyse/sox_fixture.h"

using namespace analyse_test;

namespace {

constexpr int kWindow = 8192;
constexpr double kFrameSeconds = 2048.0 / 44100;
constexpr double kWindowSeconds = 8192.0 / 44100;

using SoxDir = InWorkDir<::testing::Test>;

::testing::AssertionResult Analyse(std::vector<std::string> args, Csv* csv) {
    args.insert(args.end(),
                {"--weighting", "none", "--decay", "none", "--gain", "0", "--csv", "-"});
    const RunResult r = RunProgram(args);
    if (r.status != 0) {
        return ::testing::AssertionFailure() << "exit status " << r.status << ": " << r.err;
    }
    if (!ParseCsv(r.out, csv) || csv->rows.empty()) {
        return ::testing::AssertionFailure() << "not a table: " << r.out.substr(0, 400);
    }
    return ::testing::AssertionSuccess();
}

// The middle row, whose window the tone fills.
const std::vector<double>& Middle(const Csv& csv) {
    return csv.rows[csv.rows.size() / 2];
}

double At(const Csv& csv, const std::vector<double>& row, const std::string& column) {
    const int c = Column(csv, column);
    EXPECT_GT(c, 0) << "no column " << column;
    return c > 0 ? row[c] : 0.0;
}

// --- flat to 20 kHz at every rate --------------------------------------------------

// Third-octave bands of the test tones: each lies well inside its band.
struct Tone {
    double frequency;
    const char* band;
};
const Tone kTestTones[] = {
    {1000, "1000"}, {10000, "10000"}, {16000, "16000"}, {19500, "20000"}, {20000, "20000"}};

class FileRate : public InWorkDir<::testing::TestWithParam<int>> {};

// A tone of amplitude 0.5 at 1, 10, 16, 19.5 and 20 kHz (a float WAV
// computed here) reads what it reads at 44100 Hz, the computed level, within
// 0.1 dB, whatever the file's rate; a file whose Nyquist frequency is lower
// is checked up to 95 % of it.
TEST_P(FileRate, ReadsEveryToneAtItsLevelUpTo20KHz) {
    const int rate = GetParam();
    std::vector<Tone> tones;
    for (const Tone& t : kTestTones) {
        if (t.frequency <= 0.95 * rate / 2) {
            tones.push_back(t);
        }
    }
    if (0.95 * rate / 2 < 20000) {
        tones.push_back({0.95 * rate / 2, "10000"});  // 10474 Hz for 22050 Hz
    }
    const double expected = SineBandLevel(0.5, 0, kWindow);
    for (const Tone& t : tones) {
        std::vector<float> sine(static_cast<size_t>(rate));  // one second
        for (size_t i = 0; i < sine.size(); ++i) {
            sine[i] = static_cast<float>(0.5 * std::sin(2.0 * M_PI * t.frequency * i / rate));
        }
        ASSERT_TRUE(WriteWav("t.wav", rate, 1, sine));
        Csv csv;
        ASSERT_TRUE(Analyse({"--analyse", "t.wav", "--scale", "third", "--monitor", "left"}, &csv));
        EXPECT_NEAR(At(csv, Middle(csv), t.band), expected, 0.1)
            << t.frequency << " Hz in a file at " << rate << " Hz";
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, FileRate, ::testing::Values(44100, 48000, 88200, 96000, 22050),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return "At" + std::to_string(info.param);
                         });

// --- silence after sound -------------------------------------------------------------

using SilenceAfterSound = SoxDir;

// A 1 kHz tone for 2 s, then digital silence. Under each averaging factor A
// every octave band reads the floor, and the sound level 0.0 at calibration
// 100, from the time the averaging has settled: the window is silent
// 8192 samples after the tone, the bins (at most 120 dB above the floor)
// then come down by (A - 1) / A of their distance each frame until it is
// within float rounding (A / 2 steps of 2^-17 dB), and the held sound level
// follows one second later.
TEST_F(SilenceAfterSound, ReadsTheFloorOnceTheAveragingHasSettled) {
    ASSERT_TRUE(Sox({"-n", "-r", "44100", "-c", "2", "-b", "16", "ts.wav", "synth", "2", "sine",
                     "1000", "vol", "0.5", "pad", "0", "42"}));
    for (int a : {0, 2, 4, 8, 16, 32, 64}) {
        Csv csv;
        ASSERT_TRUE(Analyse({"--analyse", "ts.wav", "--scale", "octave", "--averaging",
                             std::to_string(a), "--calibration", "100"},
                            &csv));
        const int frames =
            a == 0 ? 1
                   : static_cast<int>(std::ceil(std::log(120.0 / (a / 2.0 * std::ldexp(1.0, -17))) /
                                                -std::log((a - 1.0) / a)));
        const double settled = 2.0 + kWindowSeconds + frames * kFrameSeconds + 1.0 + kFrameSeconds;
        const int spl = Column(csv, "spl_db");
        ASSERT_EQ(spl, 12);
        int checked = 0;
        for (const std::vector<double>& row : csv.rows) {
            if (row[0] < settled) {
                continue;
            }
            ++checked;
            for (int c = 1; c < spl; ++c) {
                ASSERT_EQ(row[c], -100.0) << a << "X at " << row[0] << " s, band " << csv.header[c];
            }
            ASSERT_EQ(row[spl], 0.0) << a << "X at " << row[0] << " s";
        }
        EXPECT_GT(checked, 20) << a << "X: the file ends before the averaging settles";
        // While the tone plays, its band reads its level.
        EXPECT_NEAR(csv.rows[30][Column(csv, "1000")], SineBandLevel(0.5, 0, kWindow), 0.1);
    }
}

// --- both channels in the table --------------------------------------------------------

using StereoTable = SoxDir;

// In Stereo each band has an L: and an R: column. A tone on one side reads
// its level in that side's column and the floor in every column of the
// other; spl_db is the left channel's sound level (the floor plus the
// calibration when the left is silent).
TEST_F(StereoTable, HasAColumnPerChannelForEachBand) {
    struct Side {
        const char* left;  // sox remix: the tone on the left or the right
        const char* right;
        const char* loud;
        const char* quiet;
    } sides[] = {{"1", "0", "L:", "R:"}, {"0", "1", "R:", "L:"}};
    const double expected = SineBandLevel(0.5, 0, kWindow);
    for (const Side& side : sides) {
        ASSERT_TRUE(Sox({"-n", "-r", "44100", "-c", "2", "-b", "16", "s.wav", "synth", "1", "sine",
                         "1000", "vol", "0.5", "remix", side.left, side.right}));
        Csv csv;
        ASSERT_TRUE(Analyse({"--analyse", "s.wav", "--scale", "octave", "--monitor", "stereo",
                             "--calibration", "100"},
                            &csv));
        ASSERT_EQ(csv.header.size(), 1u + 2u * 11u + 3u);
        EXPECT_EQ(csv.header[1], "L:16");
        EXPECT_EQ(csv.header[2], "R:16");
        EXPECT_EQ(csv.header[22], "R:16000");
        const std::vector<double>& row = Middle(csv);
        EXPECT_NEAR(At(csv, row, std::string(side.loud) + "1000"), expected, 0.1) << side.loud;
        double leftPower = 0.0;
        for (size_t c = 1; c + 3 < csv.header.size(); ++c) {
            if (csv.header[c].compare(0, 2, side.quiet) == 0) {
                EXPECT_EQ(row[c], -100.0) << csv.header[c];
            }
            if (csv.header[c].compare(0, 2, "L:") == 0 && row[c] > -100.0) {
                leftPower += std::pow(10.0, row[c] / 10.0);
            }
        }
        const double spl = leftPower > 0.0 ? 10.0 * std::log10(leftPower) + 100.0 : 0.0;
        EXPECT_NEAR(At(csv, row, "spl_db"), spl, 0.05) << side.loud;
    }
    // The bin columns too: 4097 of each channel.
    Csv csv;
    ASSERT_TRUE(Analyse({"--analyse", "s.wav", "--scale", "linear", "--monitor", "stereo"}, &csv));
    ASSERT_EQ(csv.header.size(), 1u + 2u * 4097u + 3u);
    EXPECT_EQ(csv.header[1 + 2 * 186], "L:1001.29");
    EXPECT_EQ(csv.header[2 + 2 * 186], "R:1001.29");
    EXPECT_EQ(At(csv, Middle(csv), "L:1001.29"), -100.0);
    EXPECT_GT(At(csv, Middle(csv), "R:1001.29"), -10.0);
}

// --- every read path keeps the channels apart ---------------------------------------------

struct ReadPath {
    const char* name;
    std::vector<std::string> format;  // sox output options before the file name
    const char* file;
    int channels;
};
void PrintTo(const ReadPath& p, std::ostream* os) {
    *os << p.name;
}

const ReadPath kPaths[] = {
    {"Direct16BitAt44100", {"-r", "44100", "-b", "16"}, "p.wav", 2},
    {"FloatAt44100", {"-r", "44100", "-b", "32", "-e", "floating-point"}, "p.wav", 2},
    {"Int24At44100", {"-r", "44100", "-b", "24"}, "p.wav", 2},
    {"Int24FlacAt44100", {"-r", "44100", "-b", "24"}, "p.flac", 2},
    {"Resampled16BitAt48000", {"-r", "48000", "-b", "16"}, "p.wav", 2},
    {"FourChannels", {"-r", "44100", "-b", "16"}, "p.wav", 4},
};

class ReadPaths : public InWorkDir<::testing::TestWithParam<ReadPath>> {};

// Left a 1 kHz tone at 0.5, right a 4 kHz tone at 0.25 (and, in a file
// with four channels, 250 Hz and 8 kHz on the other two): Left reads only
// the left tone, Right only the right one, Stereo each in its own columns,
// and nothing of the channels beyond the second shows anywhere.
TEST_P(ReadPaths, KeepLeftAndRightApart) {
    const ReadPath& p = GetParam();
    std::vector<std::string> args = {"-n", "-c", std::to_string(p.channels)};
    args.insert(args.end(), p.format.begin(), p.format.end());
    args.insert(args.end(), {p.file, "synth", "2", "sine", "1000", "sine", "4000"});
    if (p.channels == 4) {
        args.insert(args.end(), {"sine", "250", "sine", "8000"});
    }
    args.insert(args.end(), {"vol", "0.5", "remix", "1", "2v0.5"});
    if (p.channels == 4) {
        args.insert(args.end(), {"3", "4"});
    }
    ASSERT_TRUE(Sox(args));
    const double left = SineBandLevel(0.5, 0, kWindow);
    const double right = SineBandLevel(0.25, 0, kWindow);
    struct Reading {
        const char* monitor;
        const char* column;
        double level;  // or, below -100, quieter than -50 dB
    } readings[] = {
        {"left", "1000", left},     {"left", "4000", -999},     {"right", "4000", right},
        {"right", "1000", -999},    {"stereo", "L:1000", left}, {"stereo", "R:4000", right},
        {"stereo", "L:4000", -999}, {"stereo", "R:1000", -999}, {"left", "250", -999},
        {"right", "8000", -999},    {"stereo", "L:250", -999},  {"stereo", "R:8000", -999},
    };
    for (const char* monitor : {"left", "right", "stereo"}) {
        Csv csv;
        ASSERT_TRUE(
            Analyse({"--analyse", p.file, "--scale", "octave", "--monitor", monitor}, &csv));
        for (const Reading& r : readings) {
            if (std::string(r.monitor) != monitor) {
                continue;
            }
            const double got = At(csv, Middle(csv), r.column);
            if (r.level < -100.0) {
                EXPECT_LT(got, -50.0) << monitor << ", band " << r.column;
            } else {
                EXPECT_NEAR(got, r.level, 0.1) << monitor << ", band " << r.column;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Files, ReadPaths, ::testing::ValuesIn(kPaths),
                         [](const ::testing::TestParamInfo<ReadPath>& info) {
                             return std::string(info.param.name);
                         });

// --- MP3 and Opus ---------------------------------------------------------------------------

struct Encoder {
    const char* name;
    const char* program;
    const char* probe;
    std::vector<std::string> options;
    const char* file;
};
void PrintTo(const Encoder& e, std::ostream* os) {
    *os << e.name;
}

const Encoder kEncoders[] = {
    {"Mp3", "lame", "--version", {"--quiet", "-b", "320"}, "t.mp3"},
    {"Opus", "opusenc", "--version", {"--quiet", "--bitrate", "256"}, "t.opus"},
};

class LossyFile : public InWorkDir<::testing::TestWithParam<Encoder>> {};

// A 2 kHz tone at 0.5 encoded by the format's own encoder peaks in the
// 2000 Hz octave band at the tone's level (within 0.3 dB: the coding is
// lossy, and Opus is decoded at 48 kHz and resampled), above every other
// band, and the peak readout names 2 kHz.
TEST_P(LossyFile, PeaksInTheBandOfItsTone) {
    const Encoder& e = GetParam();
    if (!HaveTool(e.program, e.probe)) {
        GTEST_SKIP() << e.program << " is not installed";
    }
    ASSERT_TRUE(Sox({"-n", "-r", "44100", "-c", "2", "-b", "16", "t.wav", "synth", "3", "sine",
                     "2000", "vol", "0.5"}));
    std::vector<std::string> args = e.options;
    args.insert(args.end(), {"t.wav", e.file});
    ASSERT_TRUE(RunTool(e.program, args));
    Csv csv;
    ASSERT_TRUE(Analyse({"--analyse", e.file, "--scale", "octave", "--monitor", "mono"}, &csv));
    const std::vector<double>& row = Middle(csv);
    const int peak = Column(csv, "2000");
    ASSERT_GT(peak, 0);
    EXPECT_NEAR(row[peak], SineBandLevel(0.5, 0, kWindow), 0.3);
    for (int c = 1; c < Column(csv, "spl_db"); ++c) {
        if (c != peak) {
            EXPECT_LT(row[c], row[peak] - 30.0) << csv.header[c];
        }
    }
    EXPECT_NEAR(At(csv, row, "peak_hz"), 2000.0, 2.0);
}

INSTANTIATE_TEST_SUITE_P(Formats, LossyFile, ::testing::ValuesIn(kEncoders),
                         [](const ::testing::TestParamInfo<Encoder>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
