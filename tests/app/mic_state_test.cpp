// The microphone correction the program hands the analysis: none (a null
// table, so the levels are those of the plain pipeline) until a curve is in
// force, then the curve's value at every bin's frequency; and the kept
// copy's name beside the settings file.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "analysis/analysis.h"
#include "app/mic.h"
#include "app/settings.h"

namespace {

TEST(MicState, TheAnalysisGetsNoTableWithoutACurveAndTheCurveAtEveryBinWithOne) {
    DropMic();
    EXPECT_EQ(FrameAnalysisSettings().correction, nullptr);
    auto curve = std::make_unique<MicCurve>();
    curve->count = 2;
    curve->frequency[0] = 100.0;
    curve->response[0] = 1.0;
    curve->frequency[1] = 10000.0;
    curve->response[1] = -3.0;
    UseMic(*curve);
    const float* table = FrameAnalysisSettings().correction;
    ASSERT_NE(table, nullptr);
    for (const int j : {0, 1, 18, 19, 186, 1000, 1858, 1859, 4096}) {
        const double f = j * 44100.0 / 8192.0;
        // -1 dB to 100 Hz, +3 dB from 10 kHz, linear over log f between.
        const double expected = f <= 100.0     ? -1.0
                                : f >= 10000.0 ? 3.0
                                               : -1.0 + 4.0 * std::log10(f / 100.0) / 2.0;
        EXPECT_NEAR(table[j], expected, 1e-5) << "bin " << j;
    }
    DropMic();
    EXPECT_EQ(FrameAnalysisSettings().correction, nullptr);
}

TEST(MicState, TheKeptCopyIsNamedAfterTheSettingsFile) {
    const struct {
        const char* settings;
        const char* kept;
    } cases[] = {
        {"RTA.DAT", "RTA.MIC"},
        {"/home/u/.config/kestrelan/RTA.DAT", "/home/u/.config/kestrelan/RTA.MIC"},
        {"cfg.d/settings", "cfg.d/settings.MIC"},
        {"a.b/c.dat", "a.b/c.MIC"},
        {".hidden", ".hidden.MIC"},
    };
    for (const auto& c : cases) {
        char path[256];
        KeptMicPath(c.settings, path, sizeof path);
        EXPECT_STREQ(path, c.kept) << c.settings;
    }
}

}  // namespace
