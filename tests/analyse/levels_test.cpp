// The meter's table from files (--analyse FILE --levels OUT): the file's own
// samples at their own rate, the interval rows and the total, --from/--to,
// --monitor and --calibration, the same calibration as the analyser's
// sound level, one pass with --csv and --png, and the very rows the window's
// --levels-log writes for the same blocks from the headless capture device.
// Expected levels are computed here from the samples written.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "analysis/analysis.h"
#include "app/meter/levels_log.h"
#include "app/settings.h"
#include "app/window/app.h"
#include "platform/headless.h"
#include "platform/headless_audio.h"
#include "tests/analyse/analyse_support.h"
#include "tests/app/temp_dir.h"
#include "tests/meter/meter_fixture.h"
#include "tests/support/image.h"

using namespace analyse_test;

namespace {

constexpr double kPi = 3.14159265358979323846;

// Frames of a sine per channel (amplitude 0 leaves the channel silent),
// its amplitude set by amplitudeAt(second) for each frame.
std::vector<int16_t> Tone(int rate, int channels, double seconds, double hz,
                          const std::vector<double>& amplitudes) {
    const int64_t frames = std::llround(seconds * rate);
    std::vector<int16_t> s(static_cast<size_t>(frames * channels));
    for (int64_t i = 0; i < frames; ++i) {
        const double v = std::sin(2.0 * kPi * hz * i / rate);
        for (int c = 0; c < channels; ++c) {
            s[static_cast<size_t>(i * channels + c)] =
                static_cast<int16_t>(std::lrint(32767.0 * amplitudes[static_cast<size_t>(c)] * v));
        }
    }
    return s;
}

// 10 log10 of the mean square (full scale 32768) of the channel's samples
// in frames [first, last), plus the meter's 2.11 dB and the calibration.
double LevelOf(const std::vector<int16_t>& s, int channels, int channel, int64_t first,
               int64_t last, double calibration) {
    double sum = 0.0;
    for (int64_t i = first; i < last; ++i) {
        const double v = s[static_cast<size_t>(i * channels + channel)] / 32768.0;
        sum += v * v;
    }
    return 10.0 * std::log10(sum / static_cast<double>(last - first)) + 2.11 + calibration;
}

// A level log's text without its "utc" column (the second of each line).
std::string WithoutUtc(const std::string& log) {
    std::string out;
    for (size_t at = 0; at < log.size();) {
        size_t end = log.find('\n', at);
        end = end == std::string::npos ? log.size() : end + 1;
        const std::string line = log.substr(at, end - at);
        const size_t first = line.find(',');
        const size_t second = first == std::string::npos ? first : line.find(',', first + 1);
        out += second == std::string::npos ? line : line.substr(0, first) + line.substr(second);
        at = end;
    }
    return out;
}

// The window's --levels-log ("live.csv", 1 s intervals) of `blocks` blocks
// of stereo frames from the headless capture device; empty when the
// program could not run them.
std::string LiveLog(const std::vector<int16_t>& s, int blocks, int32_t monitor, float calibration,
                    int bandsPerOctave) {
    BeginLiveProgram();
    Settings.monitor = monitor;
    Settings.calibration = calibration;
    char error[256];
    if (!OpenLiveScreen() ||
        !StartWindowLevels("live.csv", 1.0, error, sizeof error, bandsPerOctave) ||
        !WaveIn.Start()) {
        ADD_FAILURE() << "the live program did not start";
        return "";
    }
    for (int b = 0; b < blocks; ++b) {
        if (!FeedLiveBlock(s.data(), b)) {
            ADD_FAILURE() << "block " << b << " not fed";
            return "";
        }
        App.Update();
    }
    platform::ReleaseClock();
    WaveIn.Stop();
    FinishWindowLevels();
    return ReadFile("live.csv");
}

TEST(Levels, IntervalsFromToMonitorAndCalibrationOfAFileAtItsOwnRate) {
    TempWorkDir dir;
    ASSERT_TRUE(dir.ok());
    // 48 kHz stereo: 1 kHz at 0.5 on the left, 0.125 on the right, with the
    // left 20 dB lower in [2, 2.5) s.
    const int rate = 48000;
    std::vector<int16_t> s = Tone(rate, 2, 4.0, 1000.0, {0.5, 0.125});
    for (int64_t i = 2 * rate; i < 5 * rate / 2; ++i) {
        s[static_cast<size_t>(2 * i)] = static_cast<int16_t>(s[static_cast<size_t>(2 * i)] / 10);
    }
    ASSERT_TRUE(WriteWav("in.wav", rate, 2, s));
    struct Case {
        const char* monitor;
        int channel;         // -1: the mean of both
        const char* prefix;  // of the channel's columns
    };
    // Stereo measures both channels, each in its own columns.
    for (const Case& c : {Case{"left", 0, ""}, Case{"right", 1, ""}, Case{"stereo", 0, "L:"},
                          Case{"stereo", 1, "R:"}, Case{"mono", -1, ""}}) {
        const RunResult r =
            RunProgram({"--analyse", "in.wav", "--levels", "-", "--interval", "0.5", "--from", "1",
                        "--to", "3.25", "--monitor", c.monitor, "--calibration", "94"});
        ASSERT_EQ(r.status, 0) << r.err;
        Levels levels;
        ASSERT_TRUE(ParseLevels(r.out, &levels)) << r.out;
        const int time = Column(levels.numbers, "time_s");
        const int seconds = Column(levels.numbers, "seconds");
        const std::string prefix = c.prefix;
        const int lzeq = Column(levels.numbers, prefix + "LZeq");
        const int laeq = Column(levels.numbers, prefix + "LAeq");
        ASSERT_GE(lzeq, 0);
        // 1.5, 2.0, 2.5, 3.0 and the last quarter second to 3.25.
        ASSERT_EQ(levels.numbers.rows.size(), 5u) << r.out;
        std::vector<int16_t> mono(s.size() / 2);
        for (size_t i = 0; i < mono.size(); ++i) {
            mono[i] = static_cast<int16_t>((s[2 * i] + s[2 * i + 1]) / 2);
        }
        for (size_t k = 0; k < levels.numbers.rows.size(); ++k) {
            const std::vector<double>& row = levels.numbers.rows[k];
            const double end = k < 4 ? 1.5 + 0.5 * static_cast<double>(k) : 3.25;
            EXPECT_NEAR(row[static_cast<size_t>(time)], end, 1e-9);
            EXPECT_NEAR(row[static_cast<size_t>(seconds)], k < 4 ? 0.5 : 0.25, 1e-9);
            const int64_t first = std::llround((end - row[static_cast<size_t>(seconds)]) * rate);
            const int64_t last = std::llround(end * rate);
            // (Rounding the mean of two channels to 16 bits costs nothing
            // visible at these levels.)
            const double expected = c.channel >= 0 ? LevelOf(s, 2, c.channel, first, last, 94.0)
                                                   : LevelOf(mono, 1, 0, first, last, 94.0);
            EXPECT_NEAR(row[static_cast<size_t>(lzeq)], expected, 0.02)
                << c.monitor << " row " << k;
            // A at 1 kHz is 0 dB; the steps at 2 and 2.5 s ring in the A
            // filter's high passes for a few milliseconds (as in the
            // analogue one), which shows in the two intervals they begin.
            const double ring = k == 2 || k == 3 ? 0.2 : 0.05;
            EXPECT_NEAR(row[static_cast<size_t>(laeq)], expected, ring)
                << c.monitor << " row " << k;
        }
        const double whole = c.channel >= 0 ? LevelOf(s, 2, c.channel, rate, 13 * rate / 4, 94.0)
                                            : LevelOf(mono, 1, 0, rate, 13 * rate / 4, 94.0);
        EXPECT_NEAR(levels.total[static_cast<size_t>(lzeq)], whole, 0.02) << c.monitor;
        EXPECT_NEAR(levels.total[static_cast<size_t>(seconds)], 2.25, 1e-9);
        EXPECT_NEAR(levels.total[static_cast<size_t>(Column(levels.numbers, prefix + "LZE"))],
                    whole + 10.0 * std::log10(2.25), 0.02);
    }
}

// --from and --to between two samples: the rows cover the frames from the
// sample nearest --from to the one nearest --to, and their times are those
// frames' (never past the file's end).
TEST(Levels, FromAndToBetweenSamplesGiveTheTimesOfTheFramesMeasured) {
    TempWorkDir dir;
    ASSERT_TRUE(dir.ok());
    const int rate = 48000;
    ASSERT_TRUE(WriteWav("in.wav", rate, 1, Tone(rate, 1, 3.0, 1000.0, {0.5})));
    struct Case {
        const char* from;
        const char* to;  // null: to the end
        int64_t first, last;
    };
    // 2.9999 s is frame 143995.2, 2.99995 s frame 143997.6, 1.00001 s 48000.48.
    for (const Case& c :
         {Case{"2.9999", nullptr, 143995, 144000}, Case{"2.9999", "2.99995", 143995, 143998},
          Case{"1.00001", "2.00001", 48000, 96000}}) {
        std::vector<std::string> args = {"--analyse", "in.wav", "--levels", "-", "--from", c.from};
        if (c.to != nullptr) {
            args.insert(args.end(), {"--to", c.to});
        }
        const RunResult r = RunProgram(args);
        ASSERT_EQ(r.status, 0) << r.err;
        Levels levels;
        ASSERT_TRUE(ParseLevels(r.out, &levels)) << r.out;
        const size_t time = static_cast<size_t>(Column(levels.numbers, "time_s"));
        const size_t seconds = static_cast<size_t>(Column(levels.numbers, "seconds"));
        EXPECT_NEAR(levels.total[time], static_cast<double>(c.last) / rate, 1e-10) << c.from;
        EXPECT_NEAR(levels.total[seconds], static_cast<double>(c.last - c.first) / rate, 1e-10)
            << c.from;
    }
}

// LXF and LXS are the time-weighted levels at the row's end: a tone switched
// on rises to its Leq as 1 - e^(-t/tau), and after it stops they fall by
// 4.34 dB per time constant (34.7 dB/s for F, 4.34 dB/s for S).
TEST(Levels, FastAndSlowAtEachRowsEndDecayAtTheStandardsRates) {
    TempWorkDir dir;
    ASSERT_TRUE(dir.ok());
    const int rate = 48000;
    std::vector<int16_t> s = Tone(rate, 1, 3.0, 1000.0, {0.5});
    s.resize(static_cast<size_t>(7 * rate / 2), 0);  // then 0.5 s of silence
    ASSERT_TRUE(WriteWav("in.wav", rate, 1, s));
    const RunResult r = RunProgram(
        {"--analyse", "in.wav", "--levels", "-", "--interval", "0.5", "--calibration", "94"});
    ASSERT_EQ(r.status, 0) << r.err;
    Levels levels;
    ASSERT_TRUE(ParseLevels(r.out, &levels)) << r.out;
    ASSERT_EQ(levels.numbers.rows.size(), 7u) << r.out;
    const double steady = LevelOf(s, 1, 0, 0, 3 * rate, 94.0);
    const std::vector<double>& atThree = levels.numbers.rows[5];
    const std::vector<double>& afterSilence = levels.numbers.rows[6];
    for (const char* name : {"LAF", "LCF", "LZF", "LAS", "LCS", "LZS"}) {
        const int c = Column(levels.numbers, name);
        ASSERT_GE(c, 0) << name;
        // The exponential average from silence: 1 - e^(-t/tau) of the mean
        // square after the tone's 3 s, then e^(-0.5 s/tau) of that.
        const double tau = name[2] == 'F' ? 0.125 : 1.0;
        const double risen = steady + 10.0 * std::log10(1.0 - std::exp(-3.0 / tau));
        EXPECT_NEAR(atThree[static_cast<size_t>(c)], risen, 0.05) << name;
        EXPECT_NEAR(afterSilence[static_cast<size_t>(c)],
                    risen - 10.0 * std::log10(M_E) * 0.5 / tau, 0.1)
            << name;
    }
}

// The meter reads the file at its own rate, not the analyser's 44.1 kHz: a
// 30 kHz tone at 96 kHz keeps its level on LZ and reads the A formula there,
// and 10 kHz reads the formula to 0.1 dB.
TEST(Levels, HighRatesAreMeasuredWithoutResampling) {
    TempWorkDir dir;
    ASSERT_TRUE(dir.ok());
    const int rate = 96000;
    for (double hz : {10000.0, 30000.0}) {
        const std::vector<int16_t> s = Tone(rate, 1, 3.0, hz, {0.5});
        ASSERT_TRUE(WriteWav("high.wav", rate, 1, s));
        const RunResult r =
            RunProgram({"--analyse", "high.wav", "--levels", "-", "--calibration", "0"});
        ASSERT_EQ(r.status, 0) << r.err;
        Levels levels;
        ASSERT_TRUE(ParseLevels(r.out, &levels)) << r.out;
        ASSERT_EQ(levels.numbers.rows.size(), 3u);
        // The last second, the filters long settled.
        const std::vector<double>& row = levels.numbers.rows[2];
        const double expected = LevelOf(s, 1, 0, 2 * rate, 3 * rate, 0.0);
        EXPECT_NEAR(row[static_cast<size_t>(Column(levels.numbers, "LZeq"))], expected, 0.01);
        const double tolerance = hz <= 10000.0 ? 0.1 : 1.0;
        EXPECT_NEAR(row[static_cast<size_t>(Column(levels.numbers, "LAeq"))],
                    expected + meter_test::FormulaDb(meter::Weighting::A, hz), tolerance)
            << hz;
    }
}

// One calibration for both: a steady 1 kHz sine reads on LZeq what the
// analyser's sound level shows (Mono, no weighting, no averaging), and
// that is 10 log10(mean square) + 2.11 dB + calibration. The same pass
// writes the spectrum table and the picture.
TEST(Levels, LZeqOfASineIsTheAnalysersSoundLevelInOnePass) {
    TempWorkDir dir;
    ASSERT_TRUE(dir.ok());
    const std::vector<int16_t> s = Tone(44100, 1, 3.0, 1000.0, {0.5});
    ASSERT_TRUE(WriteWav("sine.wav", 44100, 1, s));
    const RunResult r =
        RunProgram({"--analyse",    "sine.wav",  "--scale",       "spl",         "--weighting",
                    "none",         "--monitor", "mono",          "--averaging", "0",
                    "--decay",      "none",      "--calibration", "100",         "--csv",
                    "spectrum.csv", "--png",     "screen.png",    "--levels",    "levels.csv"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(FileExists("screen.png"));
    Csv spectrum;
    ASSERT_TRUE(ParseCsv(ReadFile("spectrum.csv"), &spectrum));
    ASSERT_FALSE(spectrum.rows.empty());
    const double spl = spectrum.rows.back()[static_cast<size_t>(Column(spectrum, "spl_db"))];
    Levels levels;
    ASSERT_TRUE(ParseLevels(ReadFile("levels.csv"), &levels));
    const double lzeq = levels.total[static_cast<size_t>(Column(levels.numbers, "LZeq"))];
    EXPECT_NEAR(lzeq, LevelOf(s, 1, 0, 0, 3 * 44100, 100.0), 0.01);
    EXPECT_NEAR(lzeq, spl, 0.1) << "the analyser shows " << spl;
}

// The window's --levels-log writes, for the blocks of the headless capture
// device, the rows the file analysis writes for the same samples, and the
// screen stays the file analysis's picture of its last frame: the log
// changes nothing on it.
TEST(Levels, TheWindowsLogHasTheFilesRows) {
    TempWorkDir dir;
    ASSERT_TRUE(dir.ok());
    constexpr int kBlocks = 40;  // 1.86 s: an interval and a shorter one
    // A tone stepping down 10 dB every half second on the left, quieter on the right.
    std::vector<int16_t> s(static_cast<size_t>(kBlocks) * kBlockFrames * 2);
    for (int i = 0; i < kBlocks * kBlockFrames; ++i) {
        const double level = 0.8 * std::pow(10.0, -0.5 * std::floor(i / 22050.0));
        const double v = std::sin(2.0 * kPi * 700.0 * i / 44100.0);
        s[2 * static_cast<size_t>(i)] = static_cast<int16_t>(std::lrint(32767.0 * level * v));
        s[2 * static_cast<size_t>(i) + 1] = static_cast<int16_t>(std::lrint(3000.0 * v));
    }
    ASSERT_TRUE(WriteWav("rec.wav", 44100, 2, s));
    const RunResult file = RunProgram({"--analyse", "rec.wav", "--levels", "-", "--monitor",
                                       "stereo", "--calibration", "100", "--png", "last.png"});
    ASSERT_EQ(file.status, 0) << file.err;

    // The log's rows carry their wall-clock start in a "utc" column, the
    // file's have none: the rest is the same.
    const std::string live = LiveLog(s, kBlocks, kMonitorStereo, 100.0f, 0);
    const std::string withoutUtc = WithoutUtc(live);
    EXPECT_EQ(live.substr(0, live.find('\n')).find("row,utc,time_s,"), 0u) << live;
    EXPECT_EQ(withoutUtc, file.out);
    testimg::Image picture;
    std::string why;
    ASSERT_TRUE(testimg::ReadPng("last.png", &picture, &why)) << why;
    EXPECT_TRUE(testimg::SameImage(testimg::ImageOf(App.screen), picture));
}

}  // namespace

namespace {

// With --bands octave the window's log and the file analysis write the same
// band columns for the same blocks (the log with its utc column besides),
// and a 1 kHz tone reads its LZeq in the 1k octave.
TEST(Levels, TheWindowsLogHasTheFilesBandLevels) {
    TempWorkDir dir;
    ASSERT_TRUE(dir.ok());
    constexpr int kBlocks = 30;
    std::vector<int16_t> s(static_cast<size_t>(kBlocks) * kBlockFrames * 2);
    for (int i = 0; i < kBlocks * kBlockFrames; ++i) {
        const auto v =
            static_cast<int16_t>(std::lrint(8000.0 * std::sin(2.0 * kPi * 1000.0 * i / 44100.0)));
        s[2 * static_cast<size_t>(i)] = v;
        s[2 * static_cast<size_t>(i) + 1] = v;
    }
    ASSERT_TRUE(WriteWav("rec.wav", 44100, 2, s));
    const RunResult file = RunProgram({"--analyse", "rec.wav", "--levels", "-", "--monitor", "mono",
                                       "--calibration", "0", "--bands", "octave"});
    ASSERT_EQ(file.status, 0) << file.err;
    Levels levels;
    ASSERT_TRUE(ParseLevels(file.out, &levels)) << file.out;
    const int lzeq = Column(levels.numbers, "LZeq");
    const int band = Column(levels.numbers, "1k");
    ASSERT_GE(band, 0);
    EXPECT_LT(Column(levels.numbers, "16k"), 0);  // its upper edge lies above 0.45 of 44.1 kHz
    EXPECT_NEAR(levels.total[static_cast<size_t>(band)], levels.total[static_cast<size_t>(lzeq)],
                0.1);

    const std::string live = LiveLog(s, kBlocks, kMonitorMono, 0.0f, 1);
    const std::string withoutUtc = WithoutUtc(live);
    EXPECT_EQ(withoutUtc, file.out);
}

}  // namespace
