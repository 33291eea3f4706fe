// The option menus: each choice changes the settings, does its follow-ups
// and rebuilds the labels.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "analysis/analysis.h"
#include "app/window/app.h"
#include "app/window/options.h"
#include "app/settings.h"
#include "audio/audio.h"
#include "platform/headless_audio.h"
#include "tests/ui/ui_fixture.h"
#include "ui/ui.h"
#include "views/views.h"

namespace {

using uitest::Step;
using uitest::UiFixture;

// Drives each menu handler as the program would call it, with posted clicks, then reads the global
// settings, labels and analysis data it leaves behind. That state is shared, so a test first sets
// any value whose change it wants to see.
class OptionMenus : public UiFixture {
protected:
    void SetUp() override {
        UiFixture::SetUp();
        ASSERT_TRUE(InitAnalysis());
        // The views get the addresses of the global objects, so a test that alters
        // SpectrographImage alters the very image they were given.
        UseViewResources(ViewResources{&Font1, &Font2, &Font3, &SpectrographImage});
        UpdateLabels();
    }
    // Undoes SetUp in reverse: the analysis data goes before the base fixture is torn down.
    void TearDown() override {
        FreeAnalysis();
        UiFixture::TearDown();
    }
    // Opens a handler's menu and picks item i (0-based, in list order).
    void Choose(void (*handler)(CScreen&), const char* title, const char* options, int item) {
        // A second menu, built from the same strings the handler uses, is never shown; it only
        // tells where the items will lie. The title and options passed in must therefore be the
        // handler's own, or the click lands elsewhere.
        Menu layout;
        // Build returns how many items it kept, so this rejects an index past the end. A failed
        // ASSERT here leaves only Choose; the calling test carries on.
        ASSERT_GT(layout.Build(title, options), item);
        const int y = layout.m_FirstTop + item * layout.m_ItemPitch + layout.m_ItemHeight / 2;
        Script(Click(120, y));
        handler(screen_);
        // A click is two steps, press and release. Both must have been played by the time the
        // handler returns.
        ASSERT_EQ(next_, 2u) << "the menu did not take the pick";
    }
    void ChooseScale(int item) { Choose(ScaleMenu, kScaleTitle, kScaleOptions, item); }
};

// The starting values all differ from the expected ones, so each check proves that the pick wrote
// the field. The zoom and offset go back to the full view as well.
TEST_F(OptionMenus, SplSwitchesToAWeightingFastDecayAndThePanel) {
    Settings.averaging = 16;
    Settings.decay = 10;
    Navigation.magnification = 4.0;
    Navigation.viewOffset = 100;
    ChooseScale(7);  // "08SPL"
    EXPECT_EQ(Settings.scale, kScaleSpl);
    EXPECT_EQ(Settings.splPanel, 1);
    EXPECT_EQ(Settings.weighting, kWeightA);
    EXPECT_EQ(Settings.averaging, 0);
    EXPECT_EQ(Settings.decay, 50);
    EXPECT_EQ(Navigation.magnification, 1.0);
    EXPECT_EQ(Navigation.viewOffset, 0);
    // The curve is the A curve: well below 0 dB at 50 Hz, about 0 at 1 kHz.
    EXPECT_LT(Analysis.weighting[10], -20.0f);
    // With bin 186 at 1 kHz a bin is about 5.4 Hz wide, which puts bin 10 near 54 Hz.
    EXPECT_NEAR(Analysis.weighting[186], 0.0f, 1.0f);
    EXPECT_STREQ(ScaleLabel, "Scale: SPL");
    EXPECT_STREQ(WeightLabel, "Weight: A");
    EXPECT_STREQ(AverageLabel, "Average: Off");
    EXPECT_STREQ(DecayLabel, "Decay: Fast");
}

// Leaving SPL does not bring back the weighting, averaging or decay from before it; only the panel
// flag follows the scale.
TEST_F(OptionMenus, LinearAfterSplKeepsItsChangesButHidesThePanel) {
    ChooseScale(7);
    ChooseScale(0);  // "01Linear"
    EXPECT_EQ(Settings.scale, kScaleLinear);
    EXPECT_EQ(Settings.splPanel, 0);
    EXPECT_EQ(Settings.weighting, kWeightA);
    EXPECT_EQ(Settings.averaging, 0);
    EXPECT_EQ(Settings.decay, 50);
    EXPECT_STREQ(ScaleLabel, "Scale: Linear");
    EXPECT_STREQ(WeightLabel, "Weight: A");
    EXPECT_STREQ(AverageLabel, "Average: Off");
    EXPECT_STREQ(DecayLabel, "Decay: Fast");
}

TEST_F(OptionMenus, SpectrographResetsItsImageAndAsksForARestart) {
    Settings.weighting = kWeightC;
    Settings.averaging = 8;
    Settings.spectroRestart = 0;
    // Wrong in size and filled with a non-zero colour, so the checks below can pass only if the
    // image was both made anew at 200 x 100 and cleared.
    ASSERT_TRUE(SpectrographImage.Create(10, 10));
    SpectrographImage.Clear(0x1234);
    ChooseScale(6);  // "07Spectrograph"
    EXPECT_EQ(Settings.scale, kScaleSpectrograph);
    EXPECT_EQ(Settings.averaging, 0);
    EXPECT_EQ(Settings.decay, 50);
    // Unlike SPL, this scale leaves the weighting alone.
    EXPECT_EQ(Settings.weighting, kWeightC);
    EXPECT_EQ(Settings.spectroRestart, 1);
    // The size checks must be fatal, because the loop below reads 20000 pixels and would run past
    // a smaller image.
    ASSERT_EQ(SpectrographImage.m_Width, 200);
    ASSERT_EQ(SpectrographImage.m_Height, 100);
    for (int i = 0; i < 200 * 100; ++i) {
        ASSERT_EQ(SpectrographImage.m_Bits[i], 0);
    }
    EXPECT_STREQ(ScaleLabel, "Scale: Spectro");
}

// A menu ended by quit returns 0, which must not be taken for an item. The zoom of 3 shows that
// the view is reset only on a real pick.
TEST_F(OptionMenus, NoPickChangesNothingButTheLabelsAreRebuilt) {
    Settings.scale = kScaleOctave;
    Navigation.magnification = 3.0;
    std::strcpy(ScaleLabel, "stale");
    Script({});  // no input: the quit message ends the menu
    ScaleMenu(screen_);
    EXPECT_EQ(Settings.scale, kScaleOctave);
    EXPECT_EQ(Navigation.magnification, 3.0);
    EXPECT_STREQ(ScaleLabel, "Scale: Oct");
}

TEST_F(OptionMenus, WeightingComputesOrCapturesTheCurve) {
    Choose(WeightingMenu, kWeightingTitle, kWeightingOptions, 2);  // "03C-Weighting"
    EXPECT_EQ(Settings.weighting, kWeightC);
    EXPECT_LT(Analysis.weighting[2], -5.0f);
    EXPECT_STREQ(WeightLabel, "Weight: C");

    // Levels run from -60 to -54 and repeat every 7 bins, so a curve captured from a single bin or
    // a constant would not match.
    for (int i = 0; i < kBinCount; ++i) {
        Analysis.level[0][i] = -60.0f + static_cast<float>(i % 7);
    }
    Choose(WeightingMenu, kWeightingTitle, kWeightingOptions, 4);  // "05Noise Weighting"
    EXPECT_EQ(Settings.weighting, kWeightNoise);
    for (int i : {0, 1, 100, kBinCount - 1}) {
        // Level and curve add up to -108 in every bin checked. For bin 100, 100 % 7 = 2 gives a
        // level of -58, so the curve is -(98 - 58) - 10 = -50.
        EXPECT_FLOAT_EQ(Analysis.weighting[i], -(98.0f + Analysis.level[0][i]) - 10.0f);
    }
    EXPECT_STREQ(WeightLabel, "Weight: Noise");

    Choose(WeightingMenu, kWeightingTitle, kWeightingOptions, 0);  // "01None"
    EXPECT_EQ(Settings.weighting, kWeightNone);
    // This bin held -50 from the noise capture, so zero shows that None overwrites the curve.
    EXPECT_EQ(Analysis.weighting[100], 0.0f);
}

// One pick by list position, with the setting and label it must give.
struct ValueCase {
    int item;
    int32_t value;
    const char* label;
};

// The stored averaging value is the count itself, with 0 for off. For decay a larger number is
// faster, so the values fall from 50 to 10 down the list after Off.
TEST_F(OptionMenus, AveragingAndDecayValuesByItem) {
    const ValueCase averaging[] = {{0, 0, "Average: Off"},
                                   {1, 2, "Average: x2"},
                                   {4, 16, "Average: x16"},
                                   {6, 64, "Average: x64"}};
    for (const ValueCase& c : averaging) {
        Choose(AveragingMenu, kAveragingTitle, kAveragingOptions, c.item);
        EXPECT_EQ(Settings.averaging, c.value);
        EXPECT_STREQ(AverageLabel, c.label);
    }
    const ValueCase decay[] = {{0, 0, "Decay: Off"},
                               {1, 50, "Decay: Fast"},
                               {2, 20, "Decay: Medium"},
                               {3, 10, "Decay: Slow"}};
    for (const ValueCase& c : decay) {
        Choose(DecayMenu, kDecayTitle, kDecayOptions, c.item);
        EXPECT_EQ(Settings.decay, c.value);
        EXPECT_STREQ(DecayLabel, c.label);
    }
}

// The gains are whole numbers that a float holds exactly, so plain equality is enough.
TEST_F(OptionMenus, GainByItem) {
    struct GainCase {
        int item;
        float gain;
        const char* label;
    };
    const GainCase cases[] = {{0, 20.0f, "Gain: 20.00db"},
                              {4, 0.0f, "Gain: 0.00db"},
                              {5, -3.0f, "Gain: -3.00db"},
                              {8, -20.0f, "Gain: -20.00db"}};
    for (const GainCase& c : cases) {
        Choose(GainMenu, kGainTitle, kGainOptions, c.item);
        EXPECT_EQ(Settings.gain, c.gain);
        EXPECT_STREQ(GainLabel, c.label);
    }
}

// Stereo comes first so that the next pick, Left, has to bring the channel count back from 2 to 1.
TEST_F(OptionMenus, MonitorSetsTheCodeAndTheChannelCount) {
    const struct {
        int item;
        int32_t monitor;
        int channels;
        const char* label;
    } cases[] = {{3, kMonitorStereo, 2, "Mon: Stereo"},
                 {1, kMonitorLeft, 1, "Mon: Left"},
                 {2, kMonitorRight, 1, "Mon: Right"},
                 {0, kMonitorMono, 1, "Mon: Mono"}};
    for (const auto& c : cases) {
        Choose(MonitorMenu, kMonitorTitle, kMonitorOptions, c.item);
        EXPECT_EQ(Settings.monitor, c.monitor);
        EXPECT_EQ(Analysis.channelCount, c.channels);
        EXPECT_STREQ(MonitorLabel, c.label);
    }
}

TEST_F(OptionMenus, ToneStartsThePickedToneAndStoresItsCode) {
    ASSERT_TRUE(SoundEngine.StartMixer(44100, false));
    Choose(ToneMenu, kToneTitle, kToneOptions, 2);  // "11Pink Noise"
    // The setting is the item's two-digit code less one, not its position: the third item has code
    // 11 and stores 10, and the seventh has code 06 and stores 5.
    EXPECT_EQ(Settings.tone, 10);
    EXPECT_GE(ToneChannel, 2);
    EXPECT_LE(ToneChannel, 9);
    // Exactly one handle may be playing, and it equals the channel number.
    EXPECT_EQ(platform::headless::SoundPlayingHandles(), std::vector<uint16_t>{ToneChannel});
    const std::vector<uint8_t> mixed = platform::headless::MixSound(2048);
    int loud = 0;
    for (uint8_t v : mixed) {
        // Samples are unsigned bytes with silence at 128, so this counts those that are not
        // silent.
        loud += v != 128;
    }
    EXPECT_GT(loud, 1000) << "the pink noise is heard";
    // The buffer holds noise, not silence.
    int distinct = 0;
    for (int i = 1; i < 1000; ++i) {
        distinct += ToneBuffer[i] != ToneBuffer[i - 1];
    }
    EXPECT_GT(distinct, 100);
    EXPECT_STREQ(ToneLabel, "Tone: Pink -13db");

    // A sine replaces it on a channel of its own; the old one is stopped first,
    // so the lowest free channel is taken again.
    const uint16_t pinkChannel = ToneChannel;
    Choose(ToneMenu, kToneTitle, kToneOptions, 6);  // "061KHz Sine"
    EXPECT_EQ(Settings.tone, 5);
    EXPECT_EQ(ToneChannel, pinkChannel);
    EXPECT_STREQ(ToneLabel, "Tone: 1KHz Sine -13db");

    EXPECT_EQ(platform::headless::SoundPlayingHandles().size(), 1u);

    Choose(ToneMenu, kToneTitle, kToneOptions, 0);  // "01None"
    EXPECT_EQ(Settings.tone, 0);
    EXPECT_TRUE(platform::headless::SoundPlayingHandles().empty());
    EXPECT_STREQ(ToneLabel, "Tone: None");
    SoundEngine.PauseAllSFX();
}

}  // namespace
