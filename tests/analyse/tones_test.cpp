// Generated sound files through the whole program: each row is a file made
// with sox, analysed by the real binary, and the band or bin that must peak,
// with its level computed from the signal (amplitude and window), not taken
// from the program. Levels after resampling or lossy coding get a wider
// tolerance than exact 16-bit and float files.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "tests/analyse/analyse_support.h"
#include "tests/analyse/sox_fixture.h"
#include "tests/app/temp_dir.h"
#include "tests/support/image.h"

using namespace analyse_test;

namespace {

constexpr int kWindow = 8192;

struct ToneCase {
    const char* name;
    const char* file;  // the extension picks the format
    int rate;
    int channels;
    const char* encoding;  // sox -e (none for Ogg/Vorbis)
    int bits;
    double frequency;
    double amplitude;  // of the sine, 1 = full scale
    bool leftOnly;     // the right channel silent
    const char* monitor;
    const char* scale;
    const char* peakColumn;  // header of the band or bin that must peak
    double channelFactor;    // what the monitor makes of the amplitude; 0: nothing there
    double tolerance;        // dB
};
void PrintTo(const ToneCase& c, std::ostream* os) {
    *os << c.name;
}

const ToneCase kTones[] = {
    {"Mono16BitAt44100", "t.wav", 44100, 1, "signed-integer", 16, 1000, 0.5, false, "mono",
     "octave", "1000", 1.0, 0.1},
    {"Stereo16BitAt48000", "t.wav", 48000, 2, "signed-integer", 16, 1000, 0.5, false, "mono",
     "octave", "1000", 1.0, 0.3},
    {"MonoFloatAt96000", "t.wav", 96000, 1, "floating-point", 32, 1000, 0.5, false, "mono",
     "octave", "1000", 1.0, 0.3},
    {"StereoFloatAt44100Third", "t.wav", 44100, 2, "floating-point", 32, 4000, 0.25, false,
     "stereo", "third", "R:4000", 1.0, 0.1},
    {"Stereo16BitAt96000Sixth", "t.wav", 96000, 2, "signed-integer", 16, 250, 0.5, false, "left",
     "sixth", "253.6", 1.0, 0.3},
    {"Unsigned8BitAt44100", "t.wav", 44100, 1, "unsigned-integer", 8, 2000, 0.5, false, "mono",
     "octave", "2000", 1.0, 0.3},
    {"Int24FlacAt48000", "t.flac", 48000, 2, "signed-integer", 24, 1000, 0.5, false, "mono",
     "octave", "1000", 1.0, 0.3},
    {"Int32AiffAt44100", "t.aiff", 44100, 2, "signed-integer", 32, 8000, 0.5, false, "right",
     "octave", "8000", 1.0, 0.1},
    {"OggVorbisAt44100", "t.ogg", 44100, 2, nullptr, 0, 1000, 0.5, false, "mono", "octave", "1000",
     1.0, 0.5},
    {"LeftOnlyMonitorMono", "t.wav", 44100, 2, "signed-integer", 16, 1000, 0.5, true, "mono",
     "octave", "1000", 0.5, 0.1},
    {"LeftOnlyMonitorLeft", "t.wav", 44100, 2, "signed-integer", 16, 1000, 0.5, true, "left",
     "octave", "1000", 1.0, 0.1},
    {"LeftOnlyMonitorStereo", "t.wav", 44100, 2, "signed-integer", 16, 1000, 0.5, true, "stereo",
     "octave", "L:1000", 1.0, 0.1},
    {"LeftOnlyMonitorRight", "t.wav", 44100, 2, "signed-integer", 16, 1000, 0.5, true, "right",
     "octave", "1000", 0.0, 0.0},
};

std::vector<std::string> SoxTone(const ToneCase& c, double seconds) {
    std::vector<std::string> args = {"-n", "-r", std::to_string(c.rate), "-c",
                                     std::to_string(c.channels)};
    if (c.bits > 0) {
        args.insert(args.end(), {"-b", std::to_string(c.bits)});
    }
    if (c.encoding != nullptr) {
        args.insert(args.end(), {"-e", c.encoding});
    }
    args.insert(args.end(), {c.file, "synth", std::to_string(seconds), "sine",
                             std::to_string(c.frequency), "vol", std::to_string(c.amplitude)});
    if (c.leftOnly) {
        args.insert(args.end(), {"remix", "1", "0"});
    }
    return args;
}

using SoxTest = InWorkDir<::testing::Test>;
using LinearScale = SoxTest;
using ShortFile = SoxTest;
using SilentFile = SoxTest;
using PinkNoiseFile = SoxTest;
using SpectrographPicture = SoxTest;
using ManyChannels = SoxTest;
using SettingsFile = SoxTest;
using TimeRange = SoxTest;
using StereoPeak = SoxTest;

// The program run with `args` and "--csv -": its table, or why there is none.
::testing::AssertionResult AnalyseToCsv(std::vector<std::string> args, Csv* csv,
                                        RunResult* run = nullptr) {
    args.insert(args.end(), {"--csv", "-"});
    RunResult r = RunProgram(args);
    if (r.status != 0) {
        return ::testing::AssertionFailure() << "exit status " << r.status << ": " << r.err;
    }
    if (!ParseCsv(r.out, csv)) {
        return ::testing::AssertionFailure() << "not a table: " << r.out.substr(0, 400);
    }
    if (run != nullptr) {
        *run = r;
    }
    return ::testing::AssertionSuccess();
}

class ToneFile : public InWorkDir<::testing::TestWithParam<ToneCase>> {};

TEST_P(ToneFile, PeaksInItsBandAtTheLevelOfTheSignal) {
    const ToneCase& c = GetParam();
    ASSERT_TRUE(Sox(SoxTone(c, 2.0)));
    Csv csv;
    ASSERT_TRUE(
        AnalyseToCsv({"--analyse", c.file, "--scale", c.scale, "--monitor", c.monitor,
                      "--weighting", "none", "--decay", "none", "--averaging", "0", "--gain", "0"},
                     &csv));
    const int peak = Column(csv, c.peakColumn);
    ASSERT_GT(peak, 0) << "no column " << c.peakColumn;
    const int spl = Column(csv, "spl_db");
    ASSERT_GT(spl, peak);
    // 2 s at 44100 Hz is 43 blocks: 39 frames, each with the tone filling the
    // window but the last (its block ends in silence).
    ASSERT_GE(csv.rows.size(), 38u);
    const std::vector<double>& row = csv.rows[csv.rows.size() / 2];
    if (c.channelFactor == 0.0) {
        EXPECT_EQ(row[peak], -100.0);
        return;
    }
    // Every other band or bin reads lower (in Stereo, of both channels; the
    // other channel's column of the same band may hold the same tone).
    const std::string band =
        std::string(c.peakColumn).substr(std::string(c.peakColumn).find(':') + 1);
    for (int col = 1; col < spl; ++col) {
        const std::string& h = csv.header[col];
        if (h.substr(h.find(':') + 1) != band) {
            EXPECT_LT(row[col], row[peak]) << "column " << h;
        }
    }
    const double a = c.amplitude * c.channelFactor;
    const bool bands = std::string(c.scale) != "linear" && std::string(c.scale) != "log";
    const double expected =
        bands ? SineBandLevel(a, 0, kWindow) : SineBinLevel(a, c.frequency, peak - 1);
    EXPECT_NEAR(row[peak], expected, c.tolerance);
    EXPECT_NEAR(row[Column(csv, "peak_hz")], c.frequency, 0.5);
}

INSTANTIATE_TEST_SUITE_P(Files, ToneFile, ::testing::ValuesIn(kTones),
                         [](const ::testing::TestParamInfo<ToneCase>& info) {
                             return std::string(info.param.name);
                         });

// The linear scale has a column per bin: a 1 kHz tone at 48 kHz peaks in
// bin 186 (1001.29 Hz) at the level its windowed transform has there.
TEST_F(LinearScale, PeaksInTheBinOfTheTone) {
    ToneCase c = kTones[1];
    ASSERT_TRUE(Sox(SoxTone(c, 2.0)));
    Csv csv;
    ASSERT_TRUE(AnalyseToCsv({"--analyse", c.file, "--scale", "linear", "--decay", "none",
                              "--averaging", "0", "--weighting", "none"},
                             &csv));
    ASSERT_EQ(csv.header.size(), 1u + 4097u + 3u);
    EXPECT_EQ(csv.header[1 + 186], "1001.29");
    const std::vector<double>& row = csv.rows[csv.rows.size() / 2];
    int best = 1;
    for (int col = 1; col <= 4097; ++col) {
        if (row[col] > row[best]) {
            best = col;
        }
    }
    EXPECT_EQ(best, 1 + 186);
    EXPECT_NEAR(row[best], SineBinLevel(0.5, 1000.0, 186), 0.3);
}

// A 0.1 s tone, shorter than the window: one frame, the file in the middle
// of the window, its level that of the window's weights over its 4410
// samples.
TEST_F(ShortFile, IsAnalysedOnceCentredInTheWindow) {
    ToneCase c = kTones[0];
    ASSERT_TRUE(Sox(SoxTone(c, 0.1)));
    Csv csv;
    ASSERT_TRUE(AnalyseToCsv({"--analyse", c.file, "--scale", "octave", "--decay", "none",
                              "--weighting", "none", "--gain", "0"},
                             &csv));
    ASSERT_EQ(csv.rows.size(), 1u);
    const int first = (kWindow - 4410) / 2;
    EXPECT_NEAR(csv.rows[0][Column(csv, "1000")], SineBandLevel(0.5, first, 4410), 0.1);
    EXPECT_NEAR(csv.rows[0][Column(csv, "peak_hz")], 1000.0, 2.0);
}

// Digital silence: every band at the floor, the sound level is the floor
// plus the calibration, and the peak readout that of silence.
TEST_F(SilentFile, ReadsTheFloorEverywhere) {
    ASSERT_TRUE(Sox({"-n", "-r", "44100", "-c", "2", "-b", "16", "s.wav", "trim", "0", "1"}));
    Csv csv;
    ASSERT_TRUE(
        AnalyseToCsv({"--analyse", "s.wav", "--scale", "third", "--calibration", "94"}, &csv));
    ASSERT_FALSE(csv.rows.empty());
    const int spl = Column(csv, "spl_db");
    ASSERT_EQ(spl, 1 + 32);
    for (const std::vector<double>& row : csv.rows) {
        for (int col = 1; col < spl; ++col) {
            ASSERT_EQ(row[col], -100.0) << csv.header[col];
        }
        EXPECT_EQ(row[spl], -6.0);  // -100 + 94
        EXPECT_EQ(row[Column(csv, "peak_db")], -100.0);
        EXPECT_EQ(row[Column(csv, "peak_hz")], 0.0);
    }
}

// Pink noise has the same power in every octave: averaged over the file,
// the octave bands from 63 Hz up lie within 1.5 dB of their mean, and the
// sound level is the power sum of the bands plus the calibration.
TEST_F(PinkNoiseFile, OctaveBandsAreLevel) {
    ASSERT_TRUE(Sox({"-n", "-r", "44100", "-c", "2", "-b", "16", "p.wav", "synth", "5", "pinknoise",
                     "vol", "0.5"}));
    Csv csv;
    ASSERT_TRUE(AnalyseToCsv({"--analyse", "p.wav", "--scale", "octave", "--decay", "none",
                              "--averaging", "0", "--weighting", "none", "--calibration", "100"},
                             &csv));
    ASSERT_GE(csv.rows.size(), 100u);
    const int first = Column(csv, "63");
    const int last = Column(csv, "16000");
    ASSERT_GT(first, 0);
    std::vector<double> mean(csv.header.size(), 0.0);
    for (const std::vector<double>& row : csv.rows) {
        for (int col = first; col <= last; ++col) {
            mean[col] += row[col] / csv.rows.size();
        }
    }
    double all = 0.0;
    for (int col = first; col <= last; ++col) {
        all += mean[col] / (last - first + 1);
    }
    for (int col = first; col <= last; ++col) {
        EXPECT_NEAR(mean[col], all, 1.5) << "band " << csv.header[col];
    }
    // The first frame's reading is its own (nothing held before it).
    const std::vector<double>& row = csv.rows[0];
    double power = 0.0;
    for (int col = 1; col < Column(csv, "spl_db"); ++col) {
        power += std::pow(10.0, row[col] / 10.0);
    }
    EXPECT_NEAR(row[Column(csv, "spl_db")], 10.0 * std::log10(power) + 100.0, 0.05);
}

// The spectrograph picture: the whole file, one 200-pixel row per frame at
// x 20..219 with the oldest at the top, and the view's frequency axis in a
// strip below. A 1 kHz tone lights the column of bin 186 in every row and
// leaves 18 kHz dark.
TEST_F(SpectrographPicture, HoldsOneRowPerFrameAboveTheAxis) {
    ToneCase c = kTones[0];
    ASSERT_TRUE(Sox(SoxTone(c, 2.0)));
    Csv csv;
    ASSERT_TRUE(
        AnalyseToCsv({"--analyse", c.file, "--scale", "spectrograph", "--png", "s.png"}, &csv));
    testimg::Image picture;
    std::string error;
    ASSERT_TRUE(testimg::ReadPng("s.png", &picture, &error)) << error;
    const int rows = static_cast<int>(csv.rows.size());
    ASSERT_EQ(picture.width, 240);
    ASSERT_EQ(picture.height, rows + 18);
    const int toneX = 20 + 186 * 200 / 4097;
    const int highX = 20 + static_cast<int>(18000.0 / 22050.0 * 200);
    for (int y = 0; y < rows - 1; ++y) {  // the last frame ends in silence
        EXPECT_NE(picture.At(toneX, y), 0) << "row " << y;
        EXPECT_EQ(picture.At(highX, y), 0) << "row " << y;
        EXPECT_EQ(picture.At(10, y), 0) << "row " << y;
    }
    int white = 0;
    for (int y = rows; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            white += picture.At(x, y) == 0x7FFF ? 1 : 0;
        }
    }
    EXPECT_GT(white, 200) << "no axis below the rows";
}

// Of a file with more channels the first two are analysed, and stderr says
// so once.
TEST_F(ManyChannels, TheFirstTwoAreAnalysedAndItIsSaidOnce) {
    // Four channels: a 1 kHz tone on the first, 4 kHz tones on the last two.
    ASSERT_TRUE(
        Sox({"-n",   "-r",   "44100", "-c",   "4",    "-b",   "16",   "q.wav", "synth", "2",
             "sine", "1000", "sine",  "1000", "sine", "4000", "sine", "4000",  "vol",   "0.5"}));
    Csv csv;
    RunResult r;
    ASSERT_TRUE(AnalyseToCsv({"--analyse", "q.wav", "--scale", "octave", "--monitor", "mono",
                              "--decay", "none", "--weighting", "none"},
                             &csv, &r));
    EXPECT_EQ(r.err, "kestrelan: q.wav: 4 channels, the first two are analysed\n");
    const std::vector<double>& row = csv.rows[csv.rows.size() / 2];
    EXPECT_NEAR(row[Column(csv, "1000")], SineBandLevel(0.5, 0, kWindow), 0.1);
    EXPECT_LT(row[Column(csv, "4000")], -60.0);
}

// Options left out take the settings file's values: RTA.DAT in the working
// directory says 1/3 Octave, decay none and +10 dB gain; an option given
// overrides its field only, and the file is not rewritten.
TEST_F(SettingsFile, GivesTheValuesOfOptionsLeftOut) {
    ToneCase c = kTones[0];
    ASSERT_TRUE(Sox(SoxTone(c, 2.0)));
    // calibration, rate, FFT size, weighting, scale, decay, gain, averaging, trace
    const float calibration = 100.0f;
    const float gain = 10.0f;
    const int32_t ints[] = {44100, 8192, 0, 3, 0};
    std::string image;
    image.append(reinterpret_cast<const char*>(&calibration), 4);
    image.append(reinterpret_cast<const char*>(ints), sizeof ints);
    image.append(reinterpret_cast<const char*>(&gain), 4);
    const int32_t tail[] = {0, 1};
    image.append(reinterpret_cast<const char*>(tail), sizeof tail);
    ASSERT_EQ(image.size(), 36u);
    FILE* f = std::fopen("RTA.DAT", "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(image.data(), 1, image.size(), f);
    std::fclose(f);

    Csv a;
    ASSERT_TRUE(AnalyseToCsv({"--analyse", c.file}, &a));
    EXPECT_EQ(a.header.size(), 1u + 32u + 3u);  // third-octave bands
    const int band = Column(a, "1000");
    ASSERT_GT(band, 0);
    Csv b;
    ASSERT_TRUE(AnalyseToCsv({"--analyse", c.file, "--gain", "0"}, &b));
    ASSERT_EQ(b.header, a.header);
    const size_t mid = a.rows.size() / 2;
    EXPECT_NEAR(a.rows[mid][band] - b.rows[mid][band], 10.0, 0.01);
    EXPECT_EQ(ReadFile("RTA.DAT"), image);

    // The same file elsewhere, named by --settings or found as the desktop's
    // (XDG_CONFIG_HOME/kestrelan/RTA.DAT), gives the same table; with the
    // working directory's file gone, the defaults (Linear, one column per
    // bin) stand.
    ASSERT_EQ(mkdir("cfg", 0700), 0);
    ASSERT_EQ(mkdir("cfg/kestrelan", 0700), 0);
    ASSERT_EQ(std::rename("RTA.DAT", "cfg/kestrelan/RTA.DAT"), 0);
    const std::string cfg = dir.path() + "/cfg";
    struct Place {
        std::vector<std::string> options;
        bool stored;  // the stored settings apply
    };
    const Place places[] = {
        {{"--settings", "cfg/kestrelan/RTA.DAT"}, true}, {{"--desktop"}, true}, {{}, false}};
    setenv("XDG_CONFIG_HOME", cfg.c_str(), 1);
    for (const Place& p : places) {
        std::vector<std::string> args = {"--analyse", c.file};
        args.insert(args.end(), p.options.begin(), p.options.end());
        Csv t;
        ASSERT_TRUE(AnalyseToCsv(args, &t));
        const char* name = p.options.empty() ? "no settings file" : p.options[0].c_str();
        EXPECT_EQ(t.header == a.header, p.stored) << name;
        if (p.stored && t.header == a.header) {
            EXPECT_NEAR(t.rows[mid][band], a.rows[mid][band], 0.01) << name;
        }
    }
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(ReadFile("cfg/kestrelan/RTA.DAT"), image);
    EXPECT_FALSE(FileExists("RTA.DAT"));
    std::remove("cfg/kestrelan/RTA.DAT");
    rmdir("cfg/kestrelan");
    rmdir("cfg");
}

// --from and --to keep the rows whose time lies between them, and those rows
// are the same as in the whole file's table: the frames before are still
// analysed, so decay and holds carry over.
TEST_F(TimeRange, KeepsTheRowsOfTheWholeRunBetweenItsBounds) {
    ASSERT_TRUE(Sox({"-n", "-r", "44100", "-c", "2", "-b", "16", "sweep.wav", "synth", "2", "sine",
                     "100-8000", "vol", "0.5"}));
    Csv all;
    Csv some;
    ASSERT_TRUE(AnalyseToCsv({"--analyse", "sweep.wav", "--scale", "octave"}, &all));
    ASSERT_TRUE(AnalyseToCsv(
        {"--analyse", "sweep.wav", "--scale", "octave", "--from", "0.5", "--to", "1"}, &some));
    std::vector<std::vector<double>> expected;
    for (const std::vector<double>& row : all.rows) {
        if (row[0] >= 0.5 && row[0] <= 1.0) {
            expected.push_back(row);
        }
    }
    EXPECT_EQ(expected.size(), 11u);  // 0.5 s of 46.4 ms frames
    EXPECT_EQ(some.rows, expected);
}

// In Stereo the peak readout reads the channel where the peak was found: a
// tone 21 dB below full scale on one channel alone, the other silent, gives
// peak_hz and peak_db of that tone whichever channel holds it. The tone sits
// on bin 186 (1001.29 Hz), so its level is that of its windowed transform
// there.
TEST_F(StereoPeak, IsReadOnTheChannelThatHoldsIt) {
    const double amplitude = std::pow(10.0, -21.0 / 20.0);
    const double frequency = 186.0 * 44100.0 / kWindow;
    const double expected = SineBinLevel(amplitude, frequency, 186);
    for (const int channel : {0, 1}) {
        std::vector<int16_t> samples(2 * 44100, 0);
        for (size_t n = 0; n < samples.size() / 2; ++n) {
            samples[2 * n + static_cast<size_t>(channel)] = static_cast<int16_t>(
                std::lround(32767.0 * amplitude * std::sin(2.0 * M_PI * frequency * n / 44100.0)));
        }
        ASSERT_TRUE(WriteWav("t.wav", 44100, 2, samples));
        Csv csv;
        ASSERT_TRUE(AnalyseToCsv(
            {"--analyse", "t.wav", "--scale", "linear", "--monitor", "stereo", "--weighting",
             "none", "--decay", "none", "--averaging", "0", "--gain", "0"},
            &csv));
        ASSERT_GE(csv.rows.size(), 10u);
        const std::vector<double>& row = csv.rows[csv.rows.size() / 2];
        EXPECT_NEAR(row[Column(csv, "peak_db")], expected, 0.1)
            << (channel == 0 ? "left" : "right") << " only";
        EXPECT_NEAR(row[Column(csv, "peak_hz")], frequency, 0.5)
            << (channel == 0 ? "left" : "right") << " only";
    }
}

}  // namespace
