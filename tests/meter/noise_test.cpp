// Broadband signals: white noise against its own RMS (Z) and against the
// A and C formulas integrated over its flat spectrum, pink noise (a sum of
// sines, equal power per octave) against the sum of each sine's weighted
// power, at the three rates. And the feeding forms: int16 samples, the
// channel picks, and the input filter placed before the weightings.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "tests/meter/meter_fixture.h"

using meter::Weighting;
using namespace meter_test;

namespace {

std::unique_ptr<meter::SoundLevelMeter> MakeMeter(
    int rate, int channels = 1, meter::ChannelPick pick = meter::ChannelPick::Mono) {
    meter::MeterSetup setup;
    setup.rate = rate;
    setup.channels = channels;
    setup.pick = pick;
    return std::make_unique<meter::SoundLevelMeter>(setup);
}

// The mean of |W(f)|^2 over 0 .. rate / 2: the power a weighting passes of
// white noise, relative to its whole power.
double WhitePowerGain(Weighting w, int rate) {
    const int steps = 200000;
    double sum = 0.0;
    for (int k = 1; k <= steps; ++k) {
        const double f = (k - 0.5) * 0.5 * rate / steps;
        sum += std::pow(10.0, FormulaDb(w, f) / 10.0);
    }
    return sum / steps;
}

class Noise : public ::testing::TestWithParam<int> {};

TEST_P(Noise, WhiteNoiseReadsItsWeightedPower) {
    const int rate = GetParam();
    std::mt19937 random(7);
    std::normal_distribution<double> gauss(0.0, 0.1);
    std::vector<float> x(static_cast<size_t>(rate) * 10);
    double sum = 0.0;
    for (float& v : x) {
        v = static_cast<float>(gauss(random));
        sum += static_cast<double>(v) * v;
    }
    const double meanSquare = sum / x.size();
    auto m = MakeMeter(rate);
    Feed(*m, x);
    const meter::LevelFigures f = m->Total();
    EXPECT_NEAR(f.eq[2], ExpectedDb(meanSquare), 0.001);
    // White noise puts much of its A- and C-weighted power above 10 kHz,
    // where at 44.1 and 48 kHz the filters may lie above the formula within
    // class 1 (+0.4 dB at 16 kHz, +1.6 dB at 20 kHz): 0.25 dB there, 0.1 dB
    // at 96 kHz.
    const double tolerance = rate < 90000 ? 0.25 : 0.1;
    EXPECT_NEAR(f.eq[0], ExpectedDb(meanSquare * WhitePowerGain(Weighting::A, rate)), tolerance);
    EXPECT_NEAR(f.eq[1], ExpectedDb(meanSquare * WhitePowerGain(Weighting::C, rate)), tolerance);
}

TEST_P(Noise, PinkNoiseReadsTheSumOfItsWeightedSines) {
    const int rate = GetParam();
    // Sines a twelfth of an octave apart from 20 Hz to 16 kHz, each of the
    // same power per octave (amplitude ~ 1 / sqrt(f)), random phases.
    std::mt19937 random(3);
    std::uniform_real_distribution<double> phase(0.0, 2.0 * kPi);
    const int frames = rate * 4;
    std::vector<double> sum(static_cast<size_t>(frames), 0.0);
    double expected[3] = {};
    for (double hz = 20.0; hz < 16000.0; hz *= std::pow(2.0, 1.0 / 12.0)) {
        const double a = 0.02 * std::sqrt(1000.0 / hz);
        const double p = phase(random);
        for (int i = 0; i < frames; ++i) {
            sum[static_cast<size_t>(i)] += a * std::sin(2.0 * kPi * hz * i / rate + p);
        }
        for (Weighting w : {Weighting::A, Weighting::C, Weighting::Z}) {
            expected[static_cast<int>(w)] += a * a / 2.0 * std::pow(10.0, FormulaDb(w, hz) / 10.0);
        }
    }
    std::vector<float> x(sum.begin(), sum.end());
    // The first second lets the filters settle; the sines' cross terms
    // average out over the next three.
    auto settled = MakeMeter(rate);
    settled->Add(x.data(), rate);
    settled->TakeInterval();
    settled->Add(x.data() + rate, frames - rate);
    const meter::LevelFigures f = settled->TakeInterval();
    for (int w = 0; w < 3; ++w) {
        EXPECT_NEAR(f.eq[w], ExpectedDb(expected[w]), 0.1) << "weighting " << w;
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, Noise, ::testing::Values(44100, 48000, 96000));

// 16-bit samples are full scale at 32768; Mono is the mean of the first two
// channels, Left and Right one of them.
TEST(Feeding, Int16SamplesAndChannelPicks) {
    const int rate = 44100;
    const int frames = rate;
    std::vector<int16_t> stereo(static_cast<size_t>(frames) * 3);  // three channels
    for (int i = 0; i < frames; ++i) {
        const double s = std::sin(2.0 * kPi * 1000.0 * i / rate);
        stereo[3 * i] = static_cast<int16_t>(std::lrint(16384.0 * s));     // left: 0.5
        stereo[3 * i + 1] = static_cast<int16_t>(std::lrint(4096.0 * s));  // right: 0.125
        stereo[3 * i + 2] = 30000;  // a third channel, never measured
    }
    struct Case {
        meter::ChannelPick pick;
        double amplitude;
    };
    for (const Case& c :
         {Case{meter::ChannelPick::Left, 0.5}, Case{meter::ChannelPick::Right, 0.125},
          Case{meter::ChannelPick::Mono, 0.3125}}) {
        auto m = MakeMeter(rate, 3, c.pick);
        m->Add(stereo.data(), frames);
        EXPECT_NEAR(m->Total().eq[2], ExpectedDb(c.amplitude * c.amplitude / 2.0), 0.01)
            << static_cast<int>(c.pick);
    }
}

// The input filter sees every sample before the weightings: one that halves
// them lowers every level by 6.02 dB.
TEST(Feeding, InputFilterComesBeforeTheWeightings) {
    struct Half : meter::InputFilter {
        void Process(double* samples, int count) override {
            for (int i = 0; i < count; ++i) {
                samples[i] *= 0.5;
            }
            seen += count;
        }
        void Reset() override { resets++; }
        int64_t seen = 0;
        int resets = 0;
    } half;
    auto m = MakeMeter(48000);
    m->SetInputFilter(&half);
    Feed(*m, Sine(1000.0, 48000, 48000, 0.5));
    const meter::LevelFigures f = m->Total();
    EXPECT_EQ(half.seen, 48000);
    EXPECT_NEAR(f.eq[2], ExpectedDb(0.25 * 0.25 / 2.0), 0.01);
    EXPECT_NEAR(f.eq[0], ExpectedDb(0.25 * 0.25 / 2.0), 0.02);
    m->Reset();
    EXPECT_EQ(half.resets, 1);
}

TEST(Setup, RefusesRatesAndChannelsOutOfRange) {
    meter::SoundLevelMeter m;
    meter::MeterSetup setup;
    setup.rate = 4000;
    EXPECT_FALSE(m.Setup(setup));
    setup.rate = 48000;
    setup.channels = 0;
    EXPECT_FALSE(m.Setup(setup));
    setup.channels = 9;
    EXPECT_FALSE(m.Setup(setup));
    EXPECT_EQ(m.Settings().rate, 48000);  // the default stands
    // Silence reads the floor, not minus infinity.
    std::vector<float> zeros(4800, 0.0f);
    m.Add(zeros.data(), 4800);
    EXPECT_DOUBLE_EQ(m.Total().eq[0], meter::kMeterFloorDb);
}

}  // namespace
