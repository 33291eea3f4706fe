// The weighting curves: the analytic gains, the per-bin curve, and the
// captured noise curve.
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "analysis_fixture.h"

namespace {

struct WeightingRow {
    float f;
    double a, c, u;
};

void PrintTo(const WeightingRow& r, std::ostream* os) {
    *os << r.f << " Hz";
}

class WeightingTable : public ::testing::TestWithParam<WeightingRow> {};

TEST_P(WeightingTable, GainMatchesTheTabulatedValue) {
    const WeightingRow r = GetParam();
    EXPECT_NEAR(WeightingGain(r.f, kWeightA), r.a, 0.01) << r.f << " Hz, A";
    EXPECT_NEAR(WeightingGain(r.f, kWeightC), r.c, 0.01) << r.f << " Hz, C";
    EXPECT_NEAR(WeightingGain(r.f, kWeightU), r.u, 0.01) << r.f << " Hz, U";
}

INSTANTIATE_TEST_SUITE_P(
    TenFrequencies, WeightingTable,
    ::testing::Values(WeightingRow{1, -148.58, -52.51, 0}, WeightingRow{31.5f, -39.53, -3.03, 0},
                      WeightingRow{100, -19.15, -0.30, 0}, WeightingRow{1000, 0, 0, 0},
                      WeightingRow{2000, 1.20, -0.17, 0}, WeightingRow{4000, 0.96, -0.83, 0},
                      WeightingRow{10000, -2.49, -4.40, 0},
                      WeightingRow{16000, -6.70, -8.63, -13.51},
                      WeightingRow{20000, -9.34, -11.27, -25.46},
                      WeightingRow{22050, -10.61, -12.54, -30.66}),
    [](const ::testing::TestParamInfo<WeightingRow>& info) {
        // 31.5 Hz is named 31_5Hz: test names take letters, digits and _.
        std::string name = std::to_string(static_cast<int>(info.param.f));
        const int tenths = static_cast<int>(info.param.f * 10.0f) % 10;
        if (tenths != 0) {
            name += "_" + std::to_string(tenths);
        }
        return name + "Hz";
    });

TEST(WeightingGainTest, SmallGainsBelowTheThresholdAreExactlyZero) {
    // A and C: below 0.0001 dB near 1 kHz; U: its +0.0015 dB low-frequency
    // gain is under the 0.1 dB threshold.
    EXPECT_EQ(WeightingGain(1000.0f, kWeightA), 0.0);
    EXPECT_EQ(WeightingGain(1000.0f, kWeightC), 0.0);
    EXPECT_EQ(WeightingGain(100.0f, kWeightU), 0.0);
    EXPECT_EQ(WeightingGain(5000.0f, kWeightU), 0.0);
    // Just above the thresholds the value comes through.
    EXPECT_NE(WeightingGain(1010.0f, kWeightA), 0.0);
    EXPECT_LT(WeightingGain(12000.0f, kWeightU), -0.1);
}

TEST(WeightingGainTest, ZeroFrequencyAndOtherTypesAreFlat) {
    for (int type : {int{kWeightA}, int{kWeightC}, int{kWeightU}})
        EXPECT_EQ(WeightingGain(0.0f, type), 0.0);
    for (int type : {int{kWeightNone}, int{kWeightNoise}, 5, -1, 1000}) {
        EXPECT_EQ(WeightingGain(31.5f, type), 0.0) << type;
        EXPECT_EQ(WeightingGain(16000.0f, type), 0.0) << type;
    }
}

TEST(WeightingGainTest, NonFiniteFrequencyGivesAFiniteZero) {
    EXPECT_EQ(WeightingGain(std::nanf(""), kWeightA), 0.0);
    EXPECT_EQ(WeightingGain(INFINITY, kWeightC), 0.0);
    EXPECT_TRUE(std::isfinite(WeightingGain(3e38f, kWeightA)));
}

using WeightingCurveTest = AnalysisTest;

TEST_F(WeightingCurveTest, EntryZeroUsesOneHertzAndTheRestTheBinFrequency) {
    ComputeWeighting(kWeightA);
    EXPECT_NEAR(Analysis.weighting[0], -148.58, 0.01);
    for (int i : {1, 6, 186, 2000, 4096}) {
        EXPECT_EQ(Analysis.weighting[i], static_cast<float>(WeightingGain(
                                             static_cast<float>(i * 5.38330078125), kWeightA)))
            << i;
    }
    ComputeWeighting(kWeightC);
    EXPECT_NEAR(Analysis.weighting[0], -52.51, 0.01);
    EXPECT_NEAR(Analysis.weighting[4096], -12.54, 0.01);
}

TEST_F(WeightingCurveTest, NoneAndNoiseMakeTheCurveFlat) {
    for (int type : {int{kWeightNone}, int{kWeightNoise}}) {
        ComputeWeighting(kWeightU);
        ComputeWeighting(type);
        for (int i = 0; i < kBinCount; ++i)
            ASSERT_EQ(Analysis.weighting[i], 0.0f) << type;
    }
}

TEST_F(WeightingCurveTest, AWeightingPushesTheDcBinBelowTheFloor) {
    settings_.monitor = kMonitorLeft;
    FillWindow([](int) { return std::make_pair(32767, 0); });
    ComputeWeighting(kWeightA);
    Analyze();
    EXPECT_EQ(Analysis.level[0][0], -100.0f);
    ComputeWeighting(kWeightC);
    Analyze();
    EXPECT_NEAR(Analysis.level[0][0], 3.78 - 52.51, 0.01);
}

TEST_F(WeightingCurveTest, NoiseCaptureFlattensTheSpectrumOnScreen) {
    settings_.monitor = kMonitorLeft;
    settings_.decay = 0;
    // A tone over a noise floor, so that most bins lie between floor and ceiling.
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> noise(-2000, 2000);
    FillWindow([&](int i) { return std::make_pair(Sine(i, 186, 20000) + noise(rng), 0); });
    Analyze();
    std::vector<float> captured(Analysis.level[0], Analysis.level[0] + kBinCount);
    CaptureNoiseWeighting();
    for (int i = 0; i < kBinCount; ++i) {
        ASSERT_EQ(Analysis.weighting[i], -(98.0f + captured[i]) - 10.0f) << i;
    }
    // The same signal now reads -108 (shown as the floor), and -88 with
    // 20 dB more gain, in every bin that was between floor and ceiling.
    Analyze();
    for (int i = 0; i < kBinCount; ++i)
        ASSERT_EQ(Analysis.level[0][i], -100.0f) << i;
    settings_.gain = 20.0f;
    Analyze();
    int between = 0;
    for (int i = 0; i < kBinCount; ++i) {
        if (captured[i] > -100.0f && captured[i] < 20.0f) {
            ++between;
            ASSERT_NEAR(Analysis.level[0][i], -88.0f, 1e-3) << i;
        }
    }
    EXPECT_GT(between, 4000);
    // A bin that was at the floor gets the entry -8.
    Analysis.level[0][50] = -100.0f;
    CaptureNoiseWeighting();
    EXPECT_EQ(Analysis.weighting[50], -8.0f);
    // Leaving Noise recomputes the curve from the formula.
    ComputeWeighting(kWeightA);
    EXPECT_NEAR(Analysis.weighting[186], WeightingGain(1001.2939f, kWeightA), 1e-4);
}

}  // namespace
