// The time weightings and the integrated quantities against the figures the
// standard derives from the signal: tone bursts for F, S and LAE, the decay
// of a stopped tone, LCpeak of single cycles, Leq of an on/off pattern, and
// percentile levels of a tone that changes level.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "tests/meter/meter_fixture.h"

using meter::Weighting;
using namespace meter_test;

namespace {

constexpr int kRate = 48000;
constexpr double kBurstHz = 4000.0;  // the standard's tone-burst frequency
constexpr double kAmplitude = 0.5;

std::unique_ptr<meter::SoundLevelMeter> MakeMeter(int rate = kRate) {
    meter::MeterSetup setup;
    setup.rate = rate;
    return std::make_unique<meter::SoundLevelMeter>(setup);
}

// The A-weighted steady level of the burst's sine, from the formula.
double SteadyA(double hz, double amplitude) {
    return ExpectedDb(amplitude * amplitude / 2.0) + FormulaDb(Weighting::A, hz);
}

// Silence, a burst of whole cycles `ms` long starting at a zero crossing,
// and silence long enough for the S weighting to fall away.
std::vector<float> Burst(double ms) {
    std::vector<float> x = Silence(kRate);
    const int64_t frames = std::llround(ms / 1000.0 * kRate);  // 12 samples a cycle
    const std::vector<float> tone = Sine(kBurstHz, kRate, frames, kAmplitude);
    x.insert(x.end(), tone.begin(), tone.end());
    const std::vector<float> after = Silence(5 * kRate);
    x.insert(x.end(), after.begin(), after.end());
    return x;
}

struct BurstCase {
    double ms;
};

class ToneBurst : public ::testing::TestWithParam<double> {};

// Table 4: the F and S maxima lie 10 log10(1 - e^(-Tb / tau)) below the
// steady level, and LAE at 10 log10(Tb / 1 s) against it. Goal: 0.3 dB.
TEST_P(ToneBurst, MaximaAndExposureFollowTheExponential) {
    const double ms = GetParam();
    const double tb = ms / 1000.0;
    auto m = MakeMeter();
    Feed(*m, Burst(ms));
    const meter::LevelFigures f = m->Total();
    const double steady = SteadyA(kBurstHz, kAmplitude);
    EXPECT_NEAR(f.fastMax[0] - steady, 10.0 * std::log10(1.0 - std::exp(-tb / 0.125)), 0.3);
    EXPECT_NEAR(f.exposure[0] - steady, 10.0 * std::log10(tb), 0.3);

    // S: the maximum of the slow level, read after each block.
    auto s = MakeMeter();
    const std::vector<float> x = Burst(ms);
    double slowMax = -1e9;
    for (size_t at = 0; at < x.size(); at += 48) {
        s->Add(x.data() + at, 48);
        slowMax = std::fmax(slowMax, s->Slow(Weighting::A));
    }
    if (ms >= 50.0) {
        EXPECT_NEAR(slowMax - steady, 10.0 * std::log10(1.0 - std::exp(-tb / 1.0)), 0.3);
    }
}

INSTANTIATE_TEST_SUITE_P(Table4, ToneBurst,
                         ::testing::Values(1000.0, 500.0, 200.0, 100.0, 50.0, 20.0, 10.0));

// A stopped steady tone decays at 10 log10(e) / tau dB per second: 34.7 for
// F and 4.3 for S (a meter that smoothed |p| would fall half as fast).
TEST(TimeWeighting, DecayRatesAreThoseOfTheSquaredSignal) {
    auto m = MakeMeter();
    Feed(*m, Sine(1000.0, kRate, 3 * kRate, kAmplitude));
    Feed(*m, Silence(kRate / 10));
    const double fast1 = m->Fast(Weighting::Z);
    const double slow1 = m->Slow(Weighting::Z);
    Feed(*m, Silence(kRate / 10));
    EXPECT_NEAR(fast1 - m->Fast(Weighting::Z), 34.74 * 0.1, 0.05);
    EXPECT_NEAR(slow1 - m->Slow(Weighting::Z), 4.343 * 0.1, 0.01);
}

// Table 5: LCpeak of one cycle of 8 kHz lies 3.4 dB above the LC of the
// steady sine (class 1: +-1.5 dB), of a half cycle of 500 Hz (either sign)
// 2.4 dB above (+-1.0 dB).
TEST(Peak, SingleCyclesAndHalfCyclesReadTheTablesFigures) {
    struct Case {
        double hz;
        double cycles;
        double sign;
        double above;
        double tolerance;
    };
    const Case cases[] = {
        {8000.0, 1.0, 1.0, 3.4, 1.5}, {500.0, 0.5, 1.0, 2.4, 1.0}, {500.0, 0.5, -1.0, 2.4, 1.0}};
    for (const Case& c : cases) {
        auto m = MakeMeter();
        Feed(*m, Silence(kRate / 10));
        const int64_t frames = std::llround(c.cycles * kRate / c.hz);
        Feed(*m, Sine(c.hz, kRate, frames, c.sign * kAmplitude));
        Feed(*m, Silence(kRate / 10));
        const double steadyC =
            ExpectedDb(kAmplitude * kAmplitude / 2.0) + FormulaDb(Weighting::C, c.hz);
        EXPECT_NEAR(m->Total().cPeak - steadyC, c.above, c.tolerance) << c.hz << " Hz";
    }
    // A steady sine: the peak lies 3.01 dB above LCeq.
    auto m = MakeMeter();
    Feed(*m, Sine(1000.0, kRate, 2 * kRate, kAmplitude));
    m->TakeInterval();
    Feed(*m, Sine(1000.0, kRate, kRate, kAmplitude));
    const meter::LevelFigures f = m->TakeInterval();
    EXPECT_NEAR(f.cPeak - f.eq[1], 3.01, 0.02);
}

// LCpeak is taken on the C-weighted signal: at 31.5 and 63 Hz, where C
// takes 3.0 and 0.8 dB off, a steady sine's LCpeak still lies 3.01 dB
// (20 log10 of the crest factor, sqrt 2) above its LCeq.
TEST(Peak, SteadyLowSinesPeakACrestFactorAboveTheirCWeightedLevel) {
    for (const double hz : {31.5, 63.0}) {
        auto m = MakeMeter();
        Feed(*m, Sine(hz, kRate, 2 * kRate, kAmplitude));  // the filters settle
        m->TakeInterval();
        Feed(*m, Sine(hz, kRate, kRate, kAmplitude, 2.0 * kPi * hz * 2.0));
        const meter::LevelFigures f = m->TakeInterval();
        EXPECT_NEAR(f.cPeak - f.eq[1], 20.0 * std::log10(std::sqrt(2.0)), 0.05) << hz << " Hz";
    }
}

// The percentiles are read at the middle of their 0.05 dB bins (the meter's
// grid: 10 log10 of the F-weighted mean square, from -180 dB up): a steady
// 1 kHz tone whose A-weighted level lies at a bin's middle reads LA50 within
// a quarter of a bin of its LAeq.
TEST(Percentiles, AreTheMiddleOfTheirBin) {
    constexpr double kBinDb = 0.05;
    for (const int bin : {3200, 3400, 3550}) {  // -20, -10 and -2.5 dB, to the middle
        const double meanSquareDb = -180.0 + (bin + 0.5) * kBinDb;
        const double amplitude = std::sqrt(2.0 * std::pow(10.0, meanSquareDb / 10.0));
        auto m = MakeMeter();
        Feed(*m, Sine(1000.0, kRate, 3 * kRate, amplitude));
        const meter::LevelFigures f = m->Total();
        ASSERT_TRUE(f.hasMin);
        EXPECT_NEAR(f.a50, f.eq[0], kBinDb / 4) << meanSquareDb << " dB";
    }
}

// A 1 kHz tone on for 0.25 s in each second, four times: Leq is the tone's
// level less 10 log10(4), LE over the 4 s the tone's level plus
// 10 log10(4 x 0.25 s), and each second reads the same.
TEST(Integration, OnOffPatternGivesTheEnergyMean) {
    auto m = MakeMeter();
    const double tone = ExpectedDb(kAmplitude * kAmplitude / 2.0);
    for (int second = 0; second < 4; ++second) {
        Feed(*m, Sine(1000.0, kRate, kRate / 4, kAmplitude));
        Feed(*m, Silence(3 * kRate / 4));
        const meter::LevelFigures interval = m->TakeInterval();
        EXPECT_NEAR(interval.seconds, 1.0, 1e-9);
        for (int w = 0; w < 3; ++w) {
            EXPECT_NEAR(interval.eq[w], tone - 10.0 * std::log10(4.0), 0.02) << w;
        }
    }
    const meter::LevelFigures total = m->Total();
    EXPECT_NEAR(total.seconds, 4.0, 1e-9);
    EXPECT_NEAR(total.eq[2], tone - 10.0 * std::log10(4.0), 0.01);
    EXPECT_NEAR(total.exposure[2], tone + 10.0 * std::log10(1.0), 0.01);
    EXPECT_NEAR(total.fastMax[2], tone + 10.0 * std::log10(1.0 - std::exp(-0.25 / 0.125)), 0.05);
}

// Two seconds loud, eight quiet (a 20 dB step): LA10 is the loud level,
// LA50 and LA90 the quiet one; LAFmin the quiet one too.
TEST(Percentiles, FollowTheTimeSpentAtEachLevel) {
    auto m = MakeMeter();
    const double loud = 0.5;
    const double quiet = 0.05;
    Feed(*m, Sine(1000.0, kRate, 2 * kRate, loud));
    Feed(*m, Sine(1000.0, kRate, 8 * kRate, quiet, 2.0 * kPi * 1000.0 * 2.0));
    const meter::LevelFigures f = m->Total();
    ASSERT_TRUE(f.hasMin);
    EXPECT_NEAR(f.a10, ExpectedDb(loud * loud / 2.0), 0.1);
    EXPECT_NEAR(f.a50, ExpectedDb(quiet * quiet / 2.0), 0.1);
    EXPECT_NEAR(f.a90, ExpectedDb(quiet * quiet / 2.0), 0.1);
    EXPECT_NEAR(f.fastMin[0], ExpectedDb(quiet * quiet / 2.0), 0.1);
    // The first half second has no minimum yet.
    auto early = MakeMeter();
    Feed(*early, Sine(1000.0, kRate, kRate / 4, loud));
    EXPECT_FALSE(early->Total().hasMin);
}

}  // namespace
