// What the program hands the analysis: the record's analysis fields at their
// start values, and each frame's settings taken from the record and the
// frame-rate history.
#include <gtest/gtest.h>

#include "analysis/analysis.h"
#include "app/settings.h"
#include "state/state.h"

namespace {

TEST(AnalysisSettingsTest, ResetPutsTheAnalysisFieldsAtTheirStartValues) {
    Settings.decay = 50;
    Settings.gain = 6.0f;
    Settings.averaging = 8;
    Settings.weighting = kWeightC;
    Settings.monitor = kMonitorStereo;
    Settings.scale = kScaleLog;
    ResetAnalysisSettings();
    EXPECT_EQ(Settings.decay, 20);
    EXPECT_EQ(Settings.gain, 0.0f);
    EXPECT_EQ(Settings.averaging, 0);
    EXPECT_EQ(Settings.weighting, kWeightNone);
    EXPECT_EQ(Settings.monitor, kMonitorMono);
    EXPECT_EQ(Settings.scale, kScaleLog);  // not an analysis field
}

TEST(AnalysisSettingsTest, EachFrameTakesTheRecordAndTheFrameRate) {
    Settings.monitor = kMonitorRight;
    Settings.gain = -3.0f;
    Settings.averaging = 16;
    Settings.decay = 10;
    ResetFrameRate(FrameHistory);
    for (uint32_t k = 0; k < 16; ++k)
        UpdateFrameRate(FrameHistory, 1000 + 50 * k);
    const AnalysisSettings s = FrameAnalysisSettings();
    EXPECT_EQ(s.monitor, kMonitorRight);
    EXPECT_EQ(s.gain, -3.0f);
    EXPECT_EQ(s.averaging, 16);
    EXPECT_EQ(s.decay, 10);
    EXPECT_EQ(s.frameRate, 21u);  // 16000 / 750
}

}  // namespace
