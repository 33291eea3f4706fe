// The meter's table from files beyond its levels: a flat correction file
// changes no row (its delay taken out, its tail flushed), the overload and
// under-range columns at their formats' limits, samples that are no numbers
// or absurdly large, times that add up, and the total row read as numbers.
// Expected values come from the samples written and the standards' formulas.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "tests/analyse/analyse_support.h"
#include "tests/app/temp_dir.h"

using namespace analyse_test;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kRate = 48000;

// A 1 kHz sine of `amplitude` (full scale 1) in frames [from, to) of `frames`, silence elsewhere.
std::vector<float> ToneIn(int64_t frames, int64_t from, int64_t to, double amplitude) {
    std::vector<float> x(static_cast<size_t>(frames), 0.0f);
    for (int64_t i = from; i < to && i < frames; ++i) {
        x[static_cast<size_t>(i)] =
            static_cast<float>(amplitude * std::sin(2.0 * kPi * 1000.0 * i / kRate));
    }
    return x;
}

std::vector<int16_t> ToInt16(const std::vector<float>& x) {
    std::vector<int16_t> s(x.size());
    for (size_t i = 0; i < x.size(); ++i) {
        s[i] = static_cast<int16_t>(std::lrint(32767.0 * x[i]));
    }
    return s;
}

Levels Measure(const std::vector<std::string>& args) {
    const RunResult r = RunProgram(args);
    EXPECT_EQ(r.status, 0) << r.err;
    Levels levels;
    EXPECT_TRUE(ParseLevels(r.out, &levels)) << r.out;
    return levels;
}

double At(const Levels& l, size_t row, const char* name) {
    const int c = Column(l.numbers, name);
    EXPECT_GE(c, 0) << name;
    const std::vector<double>& r = row < l.numbers.rows.size() ? l.numbers.rows[row] : l.total;
    return c >= 0 ? r[static_cast<size_t>(c)] : std::nan("");
}

// With a flat 0 dB correction every row and the total read as with --mic
// none within 0.01 dB: a 5 ms tone in the file's last 5 ms, a tone stopping
// on an interval boundary, a steady tone. The tail tone's LZFmax lies where
// the F weighting puts a 5 ms burst: 10 log10(1 - e^(-0.005 / 0.125)) under
// its steady level.
TEST(LevelsCorrection, AFlatFileChangesNoRowAndLosesNoSample) {
    TempWorkDir dir;
    ASSERT_TRUE(dir.ok());
    FILE* flat = std::fopen("flat.txt", "w");
    ASSERT_NE(flat, nullptr);
    std::fputs("# flat\n20 0\n20000 0\n", flat);
    std::fclose(flat);
    struct Case {
        const char* name;
        std::vector<float> x;
    };
    const int64_t two = 2 * kRate;
    const Case cases[] = {
        {"tail", ToneIn(two, two - kRate / 200, two, 0.5)},
        {"stop", ToneIn(two + kRate / 2, 0, two, 0.5)},
        {"steady", ToneIn(3 * kRate, 0, 3 * kRate, 0.25)},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(WriteWav("in.wav", kRate, 1, ToInt16(c.x)));
        const Levels plain = Measure(
            {"--analyse", "in.wav", "--levels", "-", "--calibration", "0", "--mic", "none"});
        const Levels corrected = Measure(
            {"--analyse", "in.wav", "--levels", "-", "--calibration", "0", "--mic", "flat.txt"});
        ASSERT_EQ(plain.header, corrected.header);
        ASSERT_EQ(plain.numbers.rows.size(), corrected.numbers.rows.size()) << c.name;
        for (size_t r = 0; r <= plain.numbers.rows.size(); ++r) {
            const std::vector<double>& a =
                r < plain.numbers.rows.size() ? plain.numbers.rows[r] : plain.total;
            const std::vector<double>& b =
                r < corrected.numbers.rows.size() ? corrected.numbers.rows[r] : corrected.total;
            for (size_t k = 0; k < a.size(); ++k) {
                if (std::isnan(a[k])) {
                    EXPECT_TRUE(std::isnan(b[k]))
                        << c.name << " row " << r << " " << plain.header[k];
                } else {
                    EXPECT_NEAR(b[k], a[k], 0.01)
                        << c.name << " row " << r << " " << plain.header[k];
                }
            }
        }
        if (std::string(c.name) == "tail") {
            const double amplitude = 32767.0 * 0.5 / 32768.0;
            const double steady = 10.0 * std::log10(amplitude * amplitude / 2.0) + 2.11;
            const double burst = steady + 10.0 * std::log10(1.0 - std::exp(-0.005 / 0.125));
            EXPECT_NEAR(At(corrected, 1, "LZFmax"), burst, 0.3);
            EXPECT_NEAR(At(corrected, 1, "LZE"), steady + 10.0 * std::log10(0.005), 0.05);
        }
    }
}

// overload: a float file at +0.1 dBFS and a 16-bit file touching -32768 are
// marked in the interval that holds the sample, and in the total; one that
// peaks at 32766 is not. under_range: a tone whose LAeq lies below 10 dB
// above its format's quantisation floor.
TEST(LevelsMarks, OverloadAndUnderRangeRows) {
    TempWorkDir dir;
    ASSERT_TRUE(dir.ok());
    const int64_t frames = 2 * kRate;
    const int64_t at = kRate + 1234;  // in the second interval
    std::vector<float> loud = ToneIn(frames, 0, frames, 0.5);
    loud[static_cast<size_t>(at)] = static_cast<float>(std::pow(10.0, 0.1 / 20.0));
    ASSERT_TRUE(WriteWav("float.wav", kRate, 1, loud));
    std::vector<int16_t> touching = ToInt16(ToneIn(frames, 0, frames, 0.5));
    touching[static_cast<size_t>(at)] = -32768;
    ASSERT_TRUE(WriteWav("touch.wav", kRate, 1, touching));
    std::vector<int16_t> below = touching;
    below[static_cast<size_t>(at)] = 32766;
    ASSERT_TRUE(WriteWav("below.wav", kRate, 1, below));
    for (const char* name : {"float.wav", "touch.wav", "below.wav"}) {
        const Levels l = Measure({"--analyse", name, "--levels", "-", "--calibration", "0"});
        ASSERT_EQ(l.numbers.rows.size(), 2u) << name;
        const bool marked = std::string(name) != "below.wav";
        EXPECT_EQ(At(l, 0, "overload"), 0.0) << name;
        EXPECT_EQ(At(l, 1, "overload"), marked ? 1.0 : 0.0) << name;
        EXPECT_EQ(At(l, 2, "overload"), marked ? 1.0 : 0.0) << name;
        EXPECT_EQ(At(l, 2, "under_range"), 0.0) << name;
    }
    // Quiet floats: 1 kHz at LAeq 3 dB under the float's limit (that of its
    // 24-bit significand, -137.16 dB), then 3 dB over it.
    const double limit = 10.0 * std::log10(std::pow(2.0, -46.0) / 12.0) + 2.11 + 10.0;
    auto amplitudeFor = [](double db) {
        return std::sqrt(2.0 * std::pow(10.0, (db - 2.11) / 10.0));
    };
    std::vector<float> quiet = ToneIn(frames, 0, kRate, amplitudeFor(limit - 3.0));
    const std::vector<float> louder = ToneIn(frames, kRate, frames, amplitudeFor(limit + 3.0));
    for (int64_t i = kRate; i < frames; ++i) {
        quiet[static_cast<size_t>(i)] = louder[static_cast<size_t>(i)];
    }
    ASSERT_TRUE(WriteWav("quiet.wav", kRate, 1, quiet));
    const Levels q = Measure({"--analyse", "quiet.wav", "--levels", "-", "--calibration", "0"});
    ASSERT_EQ(q.numbers.rows.size(), 2u);
    EXPECT_NEAR(At(q, 0, "LAeq"), limit - 3.0, 0.05);
    EXPECT_NEAR(At(q, 1, "LAeq"), limit + 3.0, 0.05);
    EXPECT_EQ(At(q, 0, "under_range"), 1.0);
    EXPECT_EQ(At(q, 1, "under_range"), 0.0);
    EXPECT_EQ(At(q, 2, "under_range"), 1.0);  // the total: an interval was
}

// A NaN, an infinity or a sample of 1e30 in a float file: the interval that
// holds it is an overload, no field is inf or nan, the rows after read the
// tone, and every row's percentiles lie within its own extremes.
TEST(LevelsMarks, NonNumbersAndHugeSamplesPoisonNothing) {
    TempWorkDir dir;
    ASSERT_TRUE(dir.ok());
    const double amplitude = 0.25;
    const double steady = 10.0 * std::log10(amplitude * amplitude / 2.0) + 2.11;
    for (float bad :
         {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 1e30f}) {
        std::vector<float> x = ToneIn(3 * kRate, 0, 3 * kRate, amplitude);
        x[static_cast<size_t>(kRate / 2)] = bad;
        ASSERT_TRUE(WriteWav("bad.wav", kRate, 1, x));
        const RunResult r =
            RunProgram({"--analyse", "bad.wav", "--levels", "-", "--calibration", "0"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out.find("inf"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("nan"), std::string::npos) << r.out;
        Levels l;
        ASSERT_TRUE(ParseLevels(r.out, &l)) << r.out;
        ASSERT_EQ(l.numbers.rows.size(), 3u);
        EXPECT_EQ(At(l, 0, "overload"), 1.0) << bad;
        // After 1e30 the weighting filters ring beyond their range for
        // about half a second (the 20.6 Hz poles: e^(-2 pi 20.6 t) from 1e30
        // to 4), into the next interval.
        EXPECT_EQ(At(l, 1, "overload"), bad == 1e30f ? 1.0 : 0.0) << bad;
        EXPECT_EQ(At(l, 2, "overload"), 0.0) << bad;
        EXPECT_EQ(At(l, 3, "overload"), 1.0) << bad;
        // The tone's Leq in the intervals after; the extremes hold the
        // percentiles (LAFmin leaves out the first half second, they do not).
        EXPECT_NEAR(At(l, 1, "LZeq"), steady, 0.02) << bad;
        EXPECT_NEAR(At(l, 2, "LZeq"), steady, 0.02) << bad;
        for (size_t row = 0; row < 4; ++row) {
            EXPECT_LE(At(l, row, "LA10"), At(l, row, "LAFmax") + 1e-9) << row;
            if (row == 1 || row == 2) {
                EXPECT_GE(At(l, row, "LA90"), At(l, row, "LAFmin") - 1e-9) << row;
            }
        }
        if (bad == 1e30f) {
            // Mean square of the one sample over the interval: 1e60 / 48000;
            // its F level falls 34.7 dB/s from about 560 dB, so the next
            // interval's percentiles lie far above the tone, as its LAFmin.
            EXPECT_NEAR(At(l, 0, "LZeq"), 10.0 * std::log10(1e60 / kRate) + 2.11, 0.01);
            EXPECT_GT(At(l, 1, "LA90"), 400.0);
        }
    }
}

// --interval 0.3333 at 48 kHz: intervals of 15998 or 15999 samples; the
// printed lengths add up to the file's within one sample, each row's
// time_s is its end, and the total row's time columns are numbers.
TEST(LevelsTime, PrintedLengthsAddUpToTheFile) {
    TempWorkDir dir;
    ASSERT_TRUE(dir.ok());
    const int64_t frames = 10 * kRate + 77;
    ASSERT_TRUE(WriteWav("long.wav", kRate, 1, ToInt16(ToneIn(frames, 0, frames, 0.1))));
    const Levels l = Measure({"--analyse", "long.wav", "--levels", "-", "--interval", "0.3333"});
    ASSERT_EQ(l.numbers.rows.size(), 31u);
    double sum = 0.0;
    for (size_t r = 0; r < l.numbers.rows.size(); ++r) {
        sum += At(l, r, "seconds");
        const double end = r + 1 < l.numbers.rows.size()
                               ? std::llround((r + 1) * 0.3333 * kRate) / static_cast<double>(kRate)
                               : static_cast<double>(frames) / kRate;
        EXPECT_NEAR(At(l, r, "time_s"), end, 1e-9) << r;
    }
    EXPECT_NEAR(sum, static_cast<double>(frames) / kRate, 1.0 / kRate);
    EXPECT_NEAR(At(l, 31, "seconds"), static_cast<double>(frames) / kRate, 1e-9);
    EXPECT_NEAR(At(l, 31, "time_s"), static_cast<double>(frames) / kRate, 1e-9);
}

}  // namespace

namespace {

// --bands third: the LZeq of each third-octave band, named by its nominal
// centre, beside the other columns, for each channel in Stereo. A 1 kHz
// tone on the left and a 250 Hz one on the right read their LZeq in their
// own band (0 dB at mid-band) and at least 20 dB less two bands away; at
// 48 kHz the thirds end at 16k (the 20k band's upper edge lies above 0.45 of
// the rate). A word other than octave or third is a wrong command line.
TEST(LevelsBands, EachChannelsTonesInTheirOwnThirds) {
    TempWorkDir dir;
    ASSERT_TRUE(dir.ok());
    const int64_t frames = 3 * kRate;
    std::vector<float> x(static_cast<size_t>(2 * frames));
    for (int64_t i = 0; i < frames; ++i) {
        x[static_cast<size_t>(2 * i)] =
            static_cast<float>(0.5 * std::sin(2.0 * kPi * 1000.0 * i / kRate));
        x[static_cast<size_t>(2 * i + 1)] =
            static_cast<float>(0.25 * std::sin(2.0 * kPi * 250.0 * i / kRate));
    }
    ASSERT_TRUE(WriteWav("two.wav", kRate, 2, x));
    const Levels l = Measure({"--analyse", "two.wav", "--levels", "-", "--bands", "third",
                              "--monitor", "stereo", "--calibration", "0"});
    ASSERT_EQ(l.numbers.rows.size(), 3u);
    EXPECT_GE(Column(l.numbers, "L:12.5"), 0);
    EXPECT_GE(Column(l.numbers, "R:16k"), 0);
    EXPECT_LT(Column(l.numbers, "L:20k"), 0);
    const double left = 10.0 * std::log10(0.125) + 2.11;
    const double right = 10.0 * std::log10(0.03125) + 2.11;
    EXPECT_NEAR(At(l, 2, "L:1k"), left, 0.1);
    EXPECT_NEAR(At(l, 2, "R:250"), right, 0.1);
    EXPECT_NEAR(At(l, 3, "L:1k"), left, 0.1);  // the total
    for (const char* name : {"L:630", "L:1.6k", "R:160", "R:400"}) {
        EXPECT_LT(At(l, 2, name), (name[0] == 'L' ? left : right) - 20.0) << name;
    }
    EXPECT_NEAR(At(l, 2, "L:LZeq"), left, 0.01);
    const RunResult bad = RunProgram({"--analyse", "two.wav", "--levels", "-", "--bands", "fifth"});
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find("--bands: unknown value 'fifth' (one of octave|third)"),
              std::string::npos)
        << bad.err;
}

}  // namespace
