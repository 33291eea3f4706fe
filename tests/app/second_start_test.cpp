// A second start of the window's program in the same process (Init, then
// the screen's parts) begins where the first began: nothing an earlier
// session changed carries over.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>

#include "app/settings.h"
#include "app/window/app.h"
#include "gfx/shapes.h"
#include "gfx/surface.h"
#include "platform/platform.h"
#include "state/objects.h"
#include "tests/app/temp_dir.h"
#include "tests/support/image.h"

namespace {

constexpr int kWidth = 240;  // the window's client area
constexpr int kHeight = 320;

testimg::Image DrawnButtons() {
    CDib target;
    if (!target.Create(kWidth, kHeight)) {
        return {};
    }
    MainButtons.DrawButtons(target);
    return testimg::ImageOf(target);
}

// Both the window's Start and the file analysis load the parts; a second
// load makes the same eleven white-labelled buttons, not a second set whose
// labels (still black, as a new button's are) are drawn over the first's.
TEST(SecondStart, LoadsTheScreenPartsAsTheFirstDid) {
    Instance = platform::GetModuleHandle();
    BuildDistanceTable();
    OpenDisplay();
    Settings = AnalyzerSettings{};
    LoadScreenParts();
    const testimg::Image first = DrawnButtons();
    ASSERT_EQ(first.width, kWidth);
    int white = 0;
    for (uint16_t p : first.pixels) {
        white += p == 0x7FFF ? 1 : 0;
    }
    EXPECT_GT(white, 0) << "the labels are drawn in white";

    LoadScreenParts();
    EXPECT_EQ(MainButtons.m_Count, 11);
    EXPECT_TRUE(testimg::SameImage(first, DrawnButtons()));
}

// With no settings file every field starts at its default, whatever the
// session before changed (the calibration and scale by keys and menus, the
// pause and tone that are never stored).
TEST(SecondStart, WithNoSettingsFileStartsAtTheDefaults) {
    TempWorkDir dir;
    ASSERT_TRUE(dir.ok());
    Instance = platform::GetModuleHandle();
    Settings.calibration = 0.0f;
    Settings.displaySampleRate = 48000;
    Settings.scale = kScaleSpl;
    Settings.weighting = kWeightA;
    Settings.decay = 50;
    Settings.gain = 12.0f;
    Settings.averaging = 8;
    Settings.trace = 0;
    Settings.pause = 1;
    Settings.monitor = kMonitorStereo;
    Settings.tone = 3;
    Settings.splPanel = 1;
    Settings.spectroRestart = 0;
    App.settingsFile = "RTA.DAT";
    App.Init();
    const AnalyzerSettings defaults;
    EXPECT_EQ(App.settingsLoad, ENOENT);
    EXPECT_EQ(Settings.calibration, defaults.calibration);
    EXPECT_EQ(Settings.displaySampleRate, defaults.displaySampleRate);
    EXPECT_EQ(Settings.scale, defaults.scale);
    EXPECT_EQ(Settings.weighting, defaults.weighting);
    EXPECT_EQ(Settings.decay, defaults.decay);
    EXPECT_EQ(Settings.gain, defaults.gain);
    EXPECT_EQ(Settings.averaging, defaults.averaging);
    EXPECT_EQ(Settings.trace, defaults.trace);
    EXPECT_EQ(Settings.pause, defaults.pause);
    EXPECT_EQ(Settings.monitor, defaults.monitor);
    EXPECT_EQ(Settings.tone, defaults.tone);
    EXPECT_EQ(Settings.splPanel, defaults.splPanel);
    EXPECT_EQ(Settings.spectroRestart, defaults.spectroRestart);
}

}  // namespace
