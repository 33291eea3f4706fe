// A microphone's correction in the analysis: added to every bin before the
// weighting, so that the bins, the bands and everything drawn from them move
// by the correction; no correction leaves every level as it was, bit for
// bit.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "analysis_fixture.h"
#include "files/mic_file.h"
#include "tests/support/mic_curve.h"

namespace {

class CorrectionTest : public AnalysisTest {
protected:
    // Noise in both channels, different every frame: every bin well above
    // the floor and below the ceiling.
    void FillNoise(uint32_t seed) {
        uint32_t x = seed * 2654435761u + 1u;
        FillWindow([&x](int) {
            x = x * 1664525u + 1013904223u;
            const int l = static_cast<int>((x >> 16) & 0x3FFF) - 0x2000;
            x = x * 1664525u + 1013904223u;
            const int r = static_cast<int>((x >> 16) & 0x3FFF) - 0x2000;
            return std::make_pair(l, r);
        });
    }
    // Four analyses of noise (averaging and decay on after the first) with
    // the given correction; the levels of both slots after the last.
    std::vector<float> Run(const float* correction) {
        Analysis.analysisCount = 0;
        settings_.monitor = kMonitorStereo;
        settings_.averaging = 4;
        settings_.decay = 20;
        settings_.gain = 10.0f;
        settings_.correction = correction;
        RunFramesAt21PerSecond();
        for (uint32_t k = 0; k < 4; ++k) {
            FillNoise(k);
            Analyze();
        }
        std::vector<float> out(Analysis.level[0], Analysis.level[0] + kBinCount);
        out.insert(out.end(), Analysis.level[1], Analysis.level[1] + kBinCount);
        return out;
    }
    std::vector<float> Table(const MicCurve& curve) {
        std::vector<float> table(kBinCount);
        MicCorrectionTable(curve, Analysis.binWidth, table.data(), kBinCount);
        return table;
    }
};

TEST_F(CorrectionTest, NoCorrectionAndAZeroOneGiveTheSameBitsOnBothVectorPaths) {
    const std::vector<float> zero(kBinCount, 0.0f);
    for (const bool wide : {true, false}) {
        UseWideVectors(wide);
        const std::vector<float> none = Run(nullptr);
        const std::vector<float> flat = Run(zero.data());
        ASSERT_EQ(std::memcmp(none.data(), flat.data(), none.size() * sizeof(float)), 0);
    }
}

TEST_F(CorrectionTest, AFlatOffsetFileShiftsEveryBinAndBandByItsOffset) {
    // The microphone reads 2.5 dB low everywhere: the correction is +2.5 dB.
    const auto curve = MicCurveOf("# flat\n20 -2.5\n20000 -2.5\n");
    const std::vector<float> table = Table(*curve);
    for (const float c : table) {
        ASSERT_EQ(c, 2.5f);
    }
    Band plain[kMaxBands];
    Band corrected[kMaxBands];
    const std::vector<float> before = Run(nullptr);
    const int count = ComputeBandLevels(ThirdOctaveBands, 44100, plain);
    const std::vector<float> after = Run(table.data());
    ASSERT_EQ(ComputeBandLevels(ThirdOctaveBands, 44100, corrected), count);
    for (size_t j = 0; j < before.size(); ++j) {
        ASSERT_NEAR(after[j] - before[j], 2.5, 1e-4) << "bin " << j % kBinCount;
    }
    for (int b = 0; b < count; ++b) {
        for (int s = 0; s < 2; ++s) {
            EXPECT_NEAR(corrected[b].level[s] - plain[b].level[s], 2.5, 1e-3) << "band " << b;
        }
    }
}

TEST_F(CorrectionTest, ASixDecibelShelfAtFourKilohertzMovesOnlyTheBandsAboveIt) {
    // The response rises by 6 dB between 3.9 and 4.1 kHz: the correction
    // takes 6 dB off above it and nothing below.
    const auto curve = MicCurveOf("20 0\n3900 0\n4100 6\n20000 6\n");
    const std::vector<float> table = Table(*curve);
    Band plain[kMaxBands];
    Band corrected[kMaxBands];
    Run(nullptr);
    const int count = ComputeBandLevels(ThirdOctaveBands, 44100, plain);
    Run(table.data());
    ComputeBandLevels(ThirdOctaveBands, 44100, corrected);
    int below = 0;
    int above = 0;
    int straddling = 0;
    for (int b = 0; b < count; ++b) {
        for (int s = 0; s < 2; ++s) {
            if (plain[b].upper <= 3900.0f) {
                ++below;
                EXPECT_EQ(corrected[b].level[s], plain[b].level[s]) << "band " << b;
            } else if (plain[b].lower >= 4100.0f) {
                ++above;
                EXPECT_NEAR(corrected[b].level[s] - plain[b].level[s], -6.0, 1e-3) << "band " << b;
            } else {
                // The 4 kHz band straddles the shelf.
                ++straddling;
                EXPECT_LT(corrected[b].level[s], plain[b].level[s]);
                EXPECT_GT(corrected[b].level[s], plain[b].level[s] - 6.0);
            }
        }
    }
    EXPECT_EQ(below, 2 * 24);  // 16 Hz to 3150 Hz, both slots
    EXPECT_EQ(straddling, 2);  // 4 kHz
    EXPECT_EQ(above, 2 * 7);   // 5 kHz to 20 kHz
}

}  // namespace
