// The per-frame pipeline: window, transform, levels, averaging, decay, clamp.
#include <algorithm>
#include <limits>
#include <ostream>
#include <random>
#include <string>

#include "analysis_fixture.h"

namespace {

using SpectrumTest = AnalysisTest;

TEST_F(SpectrumTest, InitSetsTheFixedParameters) {
    ASSERT_TRUE(InitAnalysis());
    EXPECT_EQ(Analysis.sampleRate, 44100);
    EXPECT_EQ(Analysis.fftSize, 8192);
    EXPECT_EQ(Analysis.binCount, 4097);
    EXPECT_DOUBLE_EQ(Analysis.binWidth, 5.38330078125);
    EXPECT_EQ(Analysis.lowestPeakBin, 3);
    EXPECT_EQ(Analysis.channelCount, 1);
    EXPECT_EQ(Analysis.analysisCount, 0u);
    EXPECT_EQ(Samples.fill, 0);
    EXPECT_FALSE(Samples.shifted);
    for (int j = 0; j < kBinCount; ++j) {
        ASSERT_EQ(Analysis.weighting[j], 0.0f);
        ASSERT_EQ(Analysis.level[0][j], -100.0f);
        ASSERT_EQ(Analysis.level[1][j], -100.0f);
    }
}

TEST_F(SpectrumTest, HammingTableHasPeriodNAndAMirroredHalf) {
    const float* w = Analysis.hamming;
    EXPECT_FLOAT_EQ(w[0], 0.08f);
    EXPECT_EQ(w[kFftSize - 1], w[0]);
    EXPECT_EQ(w[kFftSize / 2 - 1], w[kFftSize / 2]);
    for (int i : {1, 100, 2048, 4095}) {
        EXPECT_EQ(w[i], static_cast<float>(0.54 - 0.46 * std::cos(2.0 * M_PI * i / kFftSize)));
        EXPECT_EQ(w[kFftSize - 1 - i], w[i]);
    }
    // Period N: entry N/4 is exactly 0.54 (cos of a quarter turn), not the
    // value a period of N - 1 would give.
    EXPECT_NEAR(w[kFftSize / 4], 0.54f, 1e-7);
}

TEST_F(SpectrumTest, WindowedSamplesAreScaledPerMonitorMode) {
    // Extreme and mixed-sign samples, so that the sign of each channel counts.
    const int left[] = {-32768, 32767, -1, 1000, 0, -20000};
    const int right[] = {32767, -32768, 1, 3000, -7, 20000};
    FillWindow([&](int i) { return std::make_pair(left[i % 6], right[i % 6]); });
    const float* h = Analysis.hamming;
    for (int monitor :
         {int{kMonitorMono}, int{kMonitorLeft}, int{kMonitorRight}, int{kMonitorStereo}}) {
        settings_.monitor = monitor;
        PrepareChannels(settings_.monitor);
        for (int i : {0, 1, 2, 3, 4, 5, 4096, 8191}) {
            const double l = left[i % 6], r = right[i % 6];
            double want0 = 0, want1 = 0;
            switch (monitor) {
                case kMonitorMono:
                    want0 = (l + r) * h[i] / 65534.0;
                    break;
                case kMonitorLeft:
                    want0 = l * h[i] / 32767.0;
                    break;
                case kMonitorRight:
                    want0 = r * h[i] / 32767.0;
                    break;
                default:
                    want0 = l * h[i] / 32767.0;
                    want1 = r * h[i] / 32767.0;
                    break;
            }
            EXPECT_NEAR(Analysis.transform[0][i], want0, 1e-6) << monitor << " " << i;
            if (monitor == kMonitorStereo) {
                EXPECT_NEAR(Analysis.transform[1][i], want1, 1e-6) << i;
            }
        }
    }
}

TEST_F(SpectrumTest, BinAndFrequencyConvertWithoutRounding) {
    EXPECT_NEAR(BinToFrequency(186), 1001.29, 0.005);
    EXPECT_DOUBLE_EQ(BinToFrequency(0.5), 5.38330078125 / 2);
    EXPECT_DOUBLE_EQ(FrequencyToBin(22050.0), 4096.0);
    EXPECT_NEAR(FrequencyToBin(1000.0), 185.76, 0.005);
}

TEST_F(SpectrumTest, DigitalSilenceReadsTheFloorEverywhere) {
    FillSilence();
    Analyze();
    for (int j = 0; j < kBinCount; ++j) {
        ASSERT_EQ(Analysis.level[0][j], -100.0f) << j;
        ASSERT_EQ(Analysis.power[0][j], 0.0f) << j;
    }
    EXPECT_EQ(Analysis.analysisCount, 1u);
}

TEST_F(SpectrumTest, FullScaleSineOnBin186InLeftModeReadsMinus2Point24) {
    settings_.monitor = kMonitorLeft;
    FillLeftSine(186);
    Analyze();
    const float* level = Analysis.level[0];
    EXPECT_NEAR(level[186], -2.24, 0.005);
    EXPECT_EQ(std::max_element(level, level + kBinCount) - level, 186);
    // The power behind it: (sqrt(N) / 2 x 0.54)^2 for a unit sine.
    EXPECT_NEAR(Analysis.power[0][186], 597.2, 0.5);
}

TEST_F(SpectrumTest, ConstantFullScaleGivesBin0Plus3Point78AndGainIsClamped) {
    settings_.monitor = kMonitorLeft;
    FillWindow([](int) { return std::make_pair(32767, 0); });
    Analyze();
    EXPECT_NEAR(Analysis.level[0][0], 3.78, 0.005);

    settings_.gain = 20.0f;
    Analyze();
    EXPECT_EQ(Analysis.level[0][0], 20.0f);
}

TEST_F(SpectrumTest, MonoCancellationReadsTheFloorEverywhere) {
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> dist(-32767, 32767);
    FillWindow([&](int) {
        int l = dist(rng);
        return std::make_pair(l, -l);
    });
    Analyze();
    for (int j = 0; j < kBinCount; ++j)
        ASSERT_EQ(Analysis.level[0][j], -100.0f) << j;
}

// Which channel each monitor mode reads, where, and in which colours.
struct MonitorCase {
    int monitor;
    bool sineLeft, sineRight;
    int channels;
    uint8_t colour0[3], colour1[3];
};

const char* MonitorName(int monitor) {
    switch (monitor) {
        case kMonitorMono:
            return "Mono";
        case kMonitorLeft:
            return "Left";
        case kMonitorRight:
            return "Right";
        case kMonitorStereo:
            return "Stereo";
        default:
            return "Other";
    }
}
void PrintTo(const MonitorCase& c, std::ostream* os) {
    *os << MonitorName(c.monitor);
}

class MonitorModes : public AnalysisTest, public ::testing::WithParamInterface<MonitorCase> {};

TEST_P(MonitorModes, SelectChannelsAndColours) {
    const MonitorCase c = GetParam();
    settings_.monitor = c.monitor;
    // The sine sits on bin 186 in the channel(s) marked, a quieter one on bin
    // 500 in the other, so each slot shows which channel it read.
    FillWindow([&](int i) {
        int s = Sine(i, 186), q = Sine(i, 500, 3000);
        return std::make_pair(c.sineLeft ? s : q, c.sineRight ? s : q);
    });
    Analyze();
    EXPECT_EQ(Analysis.channelCount, c.channels);
    EXPECT_EQ(Analysis.monitor, c.monitor);
    EXPECT_NEAR(Analysis.level[0][186], -2.24, 0.01);
    if (c.channels == 2) {
        EXPECT_LT(Analysis.level[1][186], -60.0f);
    }
    EXPECT_EQ(Analysis.channelColor[0], PackColor(c.colour0[0], c.colour0[1], c.colour0[2]));
    EXPECT_EQ(Analysis.channelColor[1], PackColor(c.colour1[0], c.colour1[1], c.colour1[2]));
}

INSTANTIATE_TEST_SUITE_P(
    AllModes, MonitorModes,
    ::testing::Values(
        // Mono averages both channels: a full-scale sine in both reads as one.
        MonitorCase{kMonitorMono, true, true, 1, {0, 255, 0}, {0, 255, 0}},
        MonitorCase{kMonitorLeft, true, false, 1, {0, 255, 0}, {0, 255, 0}},
        MonitorCase{kMonitorRight, false, true, 1, {255, 255, 0}, {255, 255, 0}},
        MonitorCase{kMonitorStereo, true, false, 2, {0, 255, 0}, {0, 255, 255}}),
    [](const ::testing::TestParamInfo<MonitorCase>& info) {
        return std::string(MonitorName(info.param.monitor));
    });

TEST_F(SpectrumTest, StereoFillsTheSecondSlotFromTheRightChannel) {
    settings_.monitor = kMonitorStereo;
    FillWindow([](int i) { return std::make_pair(0, Sine(i, 300)); });
    Analyze();
    EXPECT_EQ(Analysis.level[0][300], -100.0f);
    EXPECT_NEAR(Analysis.level[1][300], -2.24, 0.01);
}

TEST_F(SpectrumTest, ChannelCountFollowsTheMonitorCodeWhateverItWas) {
    FillWindow([](int i) { return std::make_pair(Sine(i, 186), Sine(i, 186)); });
    // Stereo chosen, channel count left at 1: both slots are analysed.
    settings_.monitor = kMonitorStereo;
    Analysis.channelCount = 1;
    Analyze();
    EXPECT_EQ(Analysis.channelCount, 2);
    EXPECT_NEAR(Analysis.level[1][186], -2.24, 0.01);
    // Mono chosen, channel count left at 2: slot 1 keeps its last contents.
    FillSilence();
    settings_.monitor = kMonitorMono;
    Analysis.channelCount = 2;
    Analyze();
    EXPECT_EQ(Analysis.channelCount, 1);
    EXPECT_NEAR(Analysis.level[1][186], -2.24, 0.01);
    // A code outside the table analyses as Mono.
    settings_.monitor = 9;
    Analyze();
    EXPECT_EQ(Analysis.channelCount, 1);
    EXPECT_EQ(Analysis.monitor, kMonitorMono);
}

TEST_F(SpectrumTest, FirstAnalysisAppliesNoAveragingOrDecay) {
    settings_.monitor = kMonitorLeft;
    settings_.averaging = 64;
    settings_.decay = 50;
    RunFramesAt21PerSecond();
    FillLeftSine(186);
    Analyze();
    EXPECT_NEAR(Analysis.level[0][186], -2.24, 0.005);
    EXPECT_EQ(Analysis.level[0][1000], -100.0f);
}

TEST_F(SpectrumTest, AveragingActsOnDecibelsFromTheSecondAnalysis) {
    settings_.monitor = kMonitorLeft;
    settings_.decay = 0;
    FillLeftSine(186);
    Analyze();
    const float first = Analysis.level[0][186];
    const float rawPower = Analysis.power[0][186];

    settings_.averaging = 4;
    FillWindow([](int i) { return std::make_pair(Sine(i, 186, 3276.7), 0); });  // 20 dB lower
    Analyze();
    const float fresh = first - 20.0f;
    EXPECT_NEAR(Analysis.level[0][186], first * 0.75f + fresh * 0.25f, 0.01);
    // The power spectrum holds the unsmoothed power of the latest transform.
    EXPECT_NEAR(Analysis.power[0][186], rawPower / 100.0f, rawPower * 1e-3);
    EXPECT_EQ(Analysis.analysisCount, 2u);
}

// A tone, then digital silence, in Stereo: under every averaging factor all
// bins of both slots read exactly the floor once the averaging has settled
// (the distance of at most 120 dB shrunk by (A - 1) / A per analysis to
// within float rounding), as they do at once without averaging.
TEST_F(SpectrumTest, SilenceAfterAToneReadsTheFloorUnderEveryAveraging) {
    settings_.monitor = kMonitorStereo;
    settings_.decay = 0;
    for (int a : {0, 2, 4, 8, 16, 32, 64}) {
        ASSERT_TRUE(InitAnalysis());
        settings_.averaging = a;
        FillWindow([](int i) { return std::make_pair(Sine(i, 186), Sine(i, 1000.5, 3000)); });
        for (int k = 0; k < 100; ++k) {
            Analyze();
        }
        ASSERT_GT(Analysis.level[0][186], -3.0f);
        FillSilence();
        const int settle =
            a == 0 ? 1
                   : static_cast<int>(std::ceil(std::log(120.0 / (a / 2.0 * std::ldexp(1.0, -17))) /
                                                -std::log((a - 1.0) / a)));
        for (int k = 0; k < settle; ++k) {
            Analyze();
        }
        for (int s = 0; s < 2; ++s) {
            for (int j = 0; j < kBinCount; ++j) {
                ASSERT_EQ(Analysis.level[s][j], -100.0f) << a << "X, slot " << s << ", bin " << j;
            }
        }
    }
}

TEST_F(SpectrumTest, DecayLimitsTheFallPerAnalysis) {
    settings_.monitor = kMonitorLeft;
    settings_.decay = 50;
    RunFramesAt21PerSecond();
    ASSERT_EQ(FrameRate(history_), 21u);
    FillLeftSine(186);
    Analyze();
    const float start = Analysis.level[0][186];
    FillSilence();
    Analyze();
    EXPECT_NEAR(Analysis.level[0][186], start - 50.0f / 21.0f, 1e-4);
    Analyze();
    EXPECT_NEAR(Analysis.level[0][186], start - 2 * 50.0f / 21.0f, 1e-4);
    // Bins that were at the floor stay there.
    EXPECT_EQ(Analysis.level[0][3000], -100.0f);
}

TEST_F(SpectrumTest, DecayDoesNothingWhileTheFrameRateIsZero) {
    settings_.monitor = kMonitorLeft;
    settings_.decay = 50;
    UpdateFrameRate(history_, 100);  // one completed frame: the estimate is 0
    ASSERT_EQ(FrameRate(history_), 0u);
    FillLeftSine(186);
    Analyze();
    FillSilence();
    Analyze();
    EXPECT_EQ(Analysis.level[0][186], -100.0f);
}

TEST_F(SpectrumTest, LevelsStayFiniteWhateverTheGainOrWeighting) {
    settings_.monitor = kMonitorLeft;
    FillLeftSine(186);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float gain;
        float expected186;  // level of the sine bin
    };
    for (Case c : {Case{nan, -100.0f}, Case{inf, 20.0f}, Case{-inf, -100.0f}, Case{1e30f, 20.0f},
                   Case{-1e30f, -100.0f}}) {
        settings_.gain = c.gain;
        for (int decay : {0, 20}) {
            settings_.decay = decay;
            Analyze();
            for (int j = 0; j < kBinCount; ++j) {
                const float l = Analysis.level[0][j];
                ASSERT_TRUE(l >= -100.0f && l <= 20.0f) << "gain " << c.gain << " bin " << j;
            }
            if (decay == 0) {
                EXPECT_EQ(Analysis.level[0][186], c.expected186) << c.gain;
            }
        }
    }
    settings_.gain = 0.0f;
    settings_.decay = 0;
    Analysis.weighting[186] = nan;
    Analysis.weighting[187] = inf;
    Analyze();
    EXPECT_EQ(Analysis.level[0][186], -100.0f);
    EXPECT_EQ(Analysis.level[0][187], 20.0f);
}

TEST_F(SpectrumTest, WeightingCurveIsAddedPerBin) {
    settings_.monitor = kMonitorLeft;
    FillLeftSine(186);
    Analysis.weighting[186] = -10.0f;
    Analyze();
    EXPECT_NEAR(Analysis.level[0][186], -12.24, 0.005);
}

TEST_F(SpectrumTest, NothingHappensWithoutBuffers) {
    FreeAnalysis();
    Analyze();
    PrepareChannels(settings_.monitor);
    ComputeWeighting(kWeightA);
    CaptureNoiseWeighting();
    Band bands[kMaxBands];
    EXPECT_EQ(ComputeBandLevels(OctaveBands, 44100, bands), 11);
    EXPECT_EQ(bands[5].level[0], -100.0);
    EXPECT_EQ(Analysis.analysisCount, 0u);
}

}  // namespace

namespace {

// Where the processor has wide vectors, the portable path must give the very
// same spectra, so that every machine shows the same picture.
TEST_F(SpectrumTest, WideAndPortablePathsGiveTheSameSpectra) {
    if (!WideVectorsInUse())
        GTEST_SKIP() << "no wide vectors on this processor";
    std::mt19937 rng(9);
    std::uniform_int_distribution<int> dist(-20000, 20000);
    FillWindow([&](int i) { return std::make_pair(dist(rng) / 4 + Sine(i, 77, 9000), dist(rng)); });
    settings_.monitor = kMonitorStereo;
    settings_.averaging = 4;
    ComputeWeighting(kWeightA);
    RunFramesAt21PerSecond();
    struct Result {
        std::vector<float> level[2], power[2];
        std::vector<double> bands;
    };
    auto run = [&](bool wide) {
        UseWideVectors(wide);
        Analysis.analysisCount = 0;
        for (int s = 0; s < 2; ++s) {
            std::fill(Analysis.level[s], Analysis.level[s] + kBinCount, -60.0f);
        }
        Analyze();
        Analyze();
        Result r;
        for (int s = 0; s < 2; ++s) {
            r.level[s].assign(Analysis.level[s], Analysis.level[s] + kBinCount);
            r.power[s].assign(Analysis.power[s], Analysis.power[s] + kBinCount);
        }
        Band bands[kMaxBands];
        const int used = ComputeBandLevels(SixthOctaveBands, 44100, bands);
        for (int b = 0; b < used; ++b) {
            r.bands.push_back(bands[b].level[0]);
            r.bands.push_back(bands[b].level[1]);
        }
        return r;
    };
    const Result wide = run(true);
    const Result portable = run(false);
    UseWideVectors(true);
    for (int s = 0; s < 2; ++s) {
        EXPECT_EQ(wide.level[s], portable.level[s]) << "slot " << s;
        EXPECT_EQ(wide.power[s], portable.power[s]) << "slot " << s;
    }
    EXPECT_EQ(wide.bands, portable.bands);
}

}  // namespace
