// The frequency weightings against the analogue formula: sines at every
// nominal third-octave frequency from 10 Hz to 20 kHz at the common rates.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "tests/meter/meter_fixture.h"

using meter::Weighting;
using namespace meter_test;

namespace {

// The allowed deviation from the formula: 0.1 dB to 10 kHz (this meter's
// goal, well inside class 1), the class 1 limits of IEC 61672-1 above.
struct Limits {
    double upper;
    double lower;
};
Limits LimitsAt(double hz) {
    if (hz < 10500.0) {
        return {0.1, -0.1};
    }
    if (hz < 14000.0) {
        return {2.0, -5.0};  // 12.5 kHz
    }
    if (hz < 18000.0) {
        return {2.5, -16.0};  // 16 kHz
    }
    return {3.0, -1e9};  // 20 kHz: no lower limit
}

// LXeq of a steady sine over whole cycles after the filters have settled.
double SteadyLevel(meter::SoundLevelMeter& m, Weighting w, double hz, int rate) {
    m.Reset();
    const double amplitude = 0.5;
    Feed(m, Sine(hz, rate, rate / 2, amplitude));
    m.TakeInterval();
    const double cycles = std::ceil(2.0 * hz);  // about two seconds
    const int64_t frames = std::llround(cycles * rate / hz);
    Feed(m, Sine(hz, rate, frames, amplitude, 2.0 * kPi * hz * (rate / 2) / rate));
    return m.TakeInterval().eq[static_cast<int>(w)] - ExpectedDb(amplitude * amplitude / 2.0);
}

// What the meter's header promises to 10 kHz at 44.1 kHz and up: 0.01 dB of
// the formula. (A pole off by 45 Hz, 12 149 for 12 194 Hz, is 0.026 dB at
// 10 kHz: within the goal, outside the promise.)
constexpr double kPromisedDb = 0.01;

class WeightingAtRate : public ::testing::TestWithParam<int> {};

TEST_P(WeightingAtRate, ThirdOctaveSinesFollowTheFormula) {
    const int rate = GetParam();
    meter::MeterSetup setup;
    setup.rate = rate;
    auto m = std::make_unique<meter::SoundLevelMeter>(setup);
    double worst[3] = {};
    double highest = -1e9;  // the greatest deviation of A above 10 kHz
    for (int n = -20; n <= 13; ++n) {
        const double hz = 1000.0 * std::pow(10.0, n / 10.0);
        if (hz >= 0.5 * rate) {
            break;  // 20 kHz at 32 kHz lies above half the rate
        }
        for (Weighting w : {Weighting::A, Weighting::C, Weighting::Z}) {
            const double deviation = SteadyLevel(*m, w, hz, rate) - FormulaDb(w, hz);
            const Limits l = LimitsAt(hz);
            EXPECT_LE(deviation, l.upper) << hz << " Hz, weighting " << static_cast<int>(w);
            EXPECT_GE(deviation, l.lower) << hz << " Hz, weighting " << static_cast<int>(w);
            if (hz < 10500.0 && rate >= 44100) {
                EXPECT_LE(std::fabs(deviation), kPromisedDb)
                    << hz << " Hz, weighting " << static_cast<int>(w);
            }
            if (hz < 10500.0) {
                worst[static_cast<int>(w)] =
                    std::fmax(worst[static_cast<int>(w)], std::fabs(deviation));
            } else if (w == Weighting::A) {
                highest = std::fmax(highest, deviation);
            }
        }
    }
    std::printf(
        "%d Hz: worst deviation to 10 kHz A %.3f dB, C %.3f dB, Z %.3f dB; "
        "A above 10 kHz at most %+.3f dB\n",
        rate, worst[0], worst[1], worst[2], highest);
}

INSTANTIATE_TEST_SUITE_P(Rates, WeightingAtRate, ::testing::Values(44100, 48000, 96000, 32000));

TEST(Weighting, FullScaleSineReadsTheAnalysersFigurePlusCalibration) {
    meter::MeterSetup setup;
    setup.rate = 48000;
    setup.calibration = 100.0;
    auto m = std::make_unique<meter::SoundLevelMeter>(setup);
    Feed(*m, Sine(1000.0, 48000, 48000, 1.0));
    const meter::LevelFigures f = m->Total();
    EXPECT_NEAR(f.eq[2], 100.0 - 0.90, 0.01);
    EXPECT_NEAR(f.eq[0], 100.0 - 0.90, 0.02);
    EXPECT_NEAR(f.eq[1], 100.0 - 0.90, 0.02);
}

}  // namespace

namespace {

// The weighting on its own: a sine through WeightingFilter keeps to the
// formula as the meter's weighted levels do, and Z passes it unchanged.
TEST(WeightingFilter, SinesFollowTheFormula) {
    const int rate = 48000;
    for (Weighting w : {Weighting::A, Weighting::C, Weighting::Z}) {
        meter::WeightingFilter filter;
        ASSERT_TRUE(filter.Setup(rate, w));
        for (double hz : {31.5, 100.0, 1000.0, 4000.0, 10000.0}) {
            filter.Reset();
            const int64_t settle = rate;
            const int64_t frames = settle + std::llround(std::ceil(hz) * rate / hz);
            std::vector<float> s = Sine(hz, rate, frames, 0.5);
            std::vector<double> x(s.begin(), s.end());
            filter.Process(x.data(), static_cast<int64_t>(x.size()));
            double sum = 0.0;
            for (int64_t i = settle; i < frames; ++i) {
                sum += x[static_cast<size_t>(i)] * x[static_cast<size_t>(i)];
            }
            const double db = 10.0 * std::log10(sum / static_cast<double>(frames - settle) / 0.125);
            EXPECT_NEAR(db, FormulaDb(w, hz), 0.1) << static_cast<int>(w) << " at " << hz << " Hz";
        }
    }
    meter::WeightingFilter out;
    EXPECT_FALSE(out.Setup(1000, Weighting::A));
}

}  // namespace
