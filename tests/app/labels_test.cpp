// The nine status labels written by UpdateLabels from the settings record.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/window/app.h"
#include "app/settings.h"
#include "audio/audio.h"

namespace {

void ResetLabels() {
    std::strcpy(ScaleLabel, "Scale");
    std::strcpy(WeightLabel, "Weight");
    std::strcpy(AverageLabel, "Average");
    std::strcpy(DecayLabel, "Decay");
    std::strcpy(MonitorLabel, "Monitor");
    std::strcpy(GainLabel, "Gain");
    std::strcpy(TraceLabel, "Trace");
    std::strcpy(PauseLabel, "Pause");
    std::strcpy(ToneLabel, "Tone");
}

class Labels : public ::testing::Test {
protected:
    void SetUp() override {
        Settings = AnalyzerSettings{};
        ToneAmplitude = 64;
        ResetLabels();
    }
};

TEST_F(Labels, DefaultsReadAsAFreshStartShowsThem) {
    UpdateLabels();
    EXPECT_STREQ(ScaleLabel, "Scale: Linear");
    EXPECT_STREQ(WeightLabel, "Weight: Off");
    EXPECT_STREQ(AverageLabel, "Average: Off");
    EXPECT_STREQ(DecayLabel, "Decay: Medium");
    EXPECT_STREQ(MonitorLabel, "Mon: Mono");
    EXPECT_STREQ(GainLabel, "Gain: 0.00db");
    EXPECT_STREQ(TraceLabel, "Trace: ON");
    EXPECT_STREQ(PauseLabel, "Pause: OFF");
    EXPECT_STREQ(ToneLabel, "Tone: None");
}

struct LabelCase {
    const char* what;
    void (*set)();
    char* label;
    const char* expected;
};
void PrintTo(const LabelCase& c, std::ostream* os) {
    *os << c.what;
}

class LabelTexts : public Labels, public ::testing::WithParamInterface<LabelCase> {};

TEST_P(LabelTexts, ValueGivesItsText) {
    GetParam().set();
    UpdateLabels();
    EXPECT_STREQ(GetParam().label, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Tables, LabelTexts,
    ::testing::Values(
        LabelCase{"ScaleSpl", [] { Settings.scale = kScaleSpl; }, ScaleLabel, "Scale: SPL"},
        LabelCase{"ScaleThird", [] { Settings.scale = kScaleThird; }, ScaleLabel, "Scale: 1/3"},
        LabelCase{"ScaleSpectro", [] { Settings.scale = kScaleSpectrograph; }, ScaleLabel,
                  "Scale: Spectro"},
        LabelCase{"WeightNoise", [] { Settings.weighting = kWeightNoise; }, WeightLabel,
                  "Weight: Noise"},
        LabelCase{"Average64", [] { Settings.averaging = 64; }, AverageLabel, "Average: x64"},
        LabelCase{"DecayFast", [] { Settings.decay = 50; }, DecayLabel, "Decay: Fast"},
        LabelCase{"DecaySlow", [] { Settings.decay = 10; }, DecayLabel, "Decay: Slow"},
        LabelCase{"MonitorRight", [] { Settings.monitor = kMonitorRight; }, MonitorLabel,
                  "Mon: Right"},
        LabelCase{"MonitorStereo", [] { Settings.monitor = kMonitorStereo; }, MonitorLabel,
                  "Mon: Stereo"},
        LabelCase{"GainMinus3", [] { Settings.gain = -3.0f; }, GainLabel, "Gain: -3.00db"},
        LabelCase{"Gain20", [] { Settings.gain = 20.0f; }, GainLabel, "Gain: 20.00db"},
        LabelCase{"PauseOn", [] { Settings.pause = 1; }, PauseLabel, "Pause: ON"},
        LabelCase{"TraceOff", [] { Settings.trace = 0; }, TraceLabel, "Trace: OFF"},
        LabelCase{"TonePink64", [] { Settings.tone = 10; }, ToneLabel, "Tone: Pink -13db"},
        LabelCase{"ToneWhite127",
                  [] {
                      Settings.tone = 1;
                      ToneAmplitude = 127;
                  },
                  ToneLabel, "Tone: White 0db"},
        LabelCase{"Tone16k1",
                  [] {
                      Settings.tone = 9;
                      ToneAmplitude = 1;
                  },
                  ToneLabel, "Tone: 16KHz Sine -96db"},
        LabelCase{"ToneNoneIgnoresLevel",
                  [] {
                      Settings.tone = 0;
                      ToneAmplitude = 1;
                  },
                  ToneLabel, "Tone: None"}),
    [](const ::testing::TestParamInfo<LabelCase>& info) { return std::string(info.param.what); });

TEST_F(Labels, ValuesOutsideTheirTablesLeaveTheirLabelsAsTheyWere) {
    Settings.scale = 8;
    Settings.weighting = -1;
    Settings.averaging = 1;
    Settings.decay = 30;
    Settings.monitor = 4;
    Settings.tone = 11;
    UpdateLabels();
    EXPECT_STREQ(ScaleLabel, "Scale");
    EXPECT_STREQ(WeightLabel, "Weight");
    EXPECT_STREQ(AverageLabel, "Average");
    EXPECT_STREQ(DecayLabel, "Decay");
    EXPECT_STREQ(MonitorLabel, "Monitor");
    EXPECT_STREQ(ToneLabel, "Tone");
    // ...and an earlier text stays too.
    Settings.scale = kScaleLog;
    UpdateLabels();
    Settings.scale = -7;
    UpdateLabels();
    EXPECT_STREQ(ScaleLabel, "Scale: Log");
}

TEST_F(Labels, HugeGainIsCutToTheLabelBuffer) {
    // The labels sit side by side; a cut-off text must not touch a neighbour.
    Settings.gain = 1e30f;
    UpdateLabels();
    EXPECT_EQ(std::strlen(GainLabel), static_cast<size_t>(kLabelSize - 1));
    EXPECT_EQ(std::strncmp(GainLabel, "Gain: 1000000", 13), 0);
    Settings.gain = -3.4e38f;
    UpdateLabels();
    EXPECT_EQ(std::strlen(GainLabel), static_cast<size_t>(kLabelSize - 1));
    EXPECT_STREQ(TraceLabel, "Trace: ON");
    EXPECT_STREQ(PauseLabel, "Pause: OFF");
}

TEST_F(Labels, ToneLevelStepsChangeOnlyTheNumber) {
    Settings.tone = 5;
    const int amplitudes[] = {127, 64, 4, 1};
    const char* texts[] = {"Tone: 1KHz Sine 0db", "Tone: 1KHz Sine -13db", "Tone: 1KHz Sine -69db",
                           "Tone: 1KHz Sine -96db"};
    for (int i = 0; i < 4; ++i) {
        ToneAmplitude = amplitudes[i];
        UpdateLabels();
        EXPECT_STREQ(ToneLabel, texts[i]) << "amplitude " << amplitudes[i];
    }
}

TEST(LabelWords, NullOutsideEachTable) {
    EXPECT_STREQ(ScaleWord(kScaleSample), "Sample");
    EXPECT_EQ(ScaleWord(8), nullptr);
    EXPECT_STREQ(WeightWord(kWeightU), "U");
    EXPECT_EQ(WeightWord(5), nullptr);
    EXPECT_STREQ(AverageWord(32), "x32");
    EXPECT_EQ(AverageWord(3), nullptr);
    EXPECT_STREQ(DecayWord(0), "Off");
    EXPECT_EQ(DecayWord(-20), nullptr);
    EXPECT_STREQ(MonitorWord(kMonitorLeft), "Left");
    EXPECT_EQ(MonitorWord(-1), nullptr);
}

}  // namespace

// Every text the labels can hold, from any settings the program takes
// (the file's values are kept within the menus' and keys' ranges), fits its
// button: no label draws over its neighbour.
TEST(LabelWidths, EveryLabelTheSettingsCanGiveFitsItsButton) {
    ASSERT_TRUE(ButtonFont.Load(platform::GetModuleHandle(), "BUTTONFONT"));
    MainButtons.RemoveAllButtons();
    CreateMainButtons();
    ASSERT_EQ(MainButtons.m_Count, 11);
    int checked = 0;
    auto checkAll = [&checked](const std::string& what) {
        UpdateLabels();
        for (int i = 0; i < MainButtons.m_Count; ++i) {
            const Button& b = MainButtons.m_Buttons[i];
            EXPECT_LE(ButtonFont.StringWidth(b.text), b.right - b.left)
                << what << ": \"" << b.text << "\"";
            ++checked;
        }
    };
    Settings = AnalyzerSettings{};
    for (float gain : kGainValues) {
        Settings.gain = gain;
        checkAll("gain " + std::to_string(gain));
    }
    for (int32_t tone = 0; tone <= 10; ++tone) {
        for (int32_t amplitude : {1, 9, 64, 127}) {
            Settings.tone = tone;
            ToneAmplitude = amplitude;
            checkAll("tone " + std::to_string(tone) + " at " + std::to_string(amplitude));
        }
    }
    for (int32_t code = -1; code <= 64; ++code) {
        Settings.scale = Settings.weighting = Settings.averaging = Settings.decay = code;
        Settings.monitor = Settings.trace = Settings.pause = code;
        checkAll("code " + std::to_string(code));
    }
    EXPECT_GT(checked, 1000);
}
