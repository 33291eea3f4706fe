// A whole frame of every view for one fixed input, drawn over the "METER"
// background with the input level meter, compared exactly with its golden
// picture in tests/fixtures/views/ and written to <build>/screenshots/.
//
// The input: a falling noise floor with tones at 440 Hz, 1 kHz, 3.2 kHz and
// 10 kHz (the right channel has its own set), one louder frame half a second
// earlier so that the peak trace shows held peaks, and a 1 kHz + 3.2 kHz
// waveform in the sample window. Regenerate with KESTRELAN_UPDATE_GOLDEN=1.
#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>

#include "platform/headless.h"
#include "platform/platform.h"
#include "tests/support/image.h"
#include "tests/views/views_fixture.h"

using namespace viewtest;

namespace {

struct Tone {
    double frequency;
    double level;  // dB at the peak bin
};
const Tone kLeftTones[] = {{440.0, -24.0}, {1000.0, -12.0}, {3200.0, -30.0}, {10000.0, -45.0}};
const Tone kRightTones[] = {{250.0, -30.0}, {1000.0, -20.0}, {6300.0, -36.0}, {15000.0, -50.0}};

// A small deterministic generator for the noise floor.
class Lcg {
public:
    explicit Lcg(uint32_t seed) : state_(seed) {}
    double Next() {  // 0 <= x < 1
        state_ = state_ * 1664525u + 1013904223u;
        return (state_ >> 8) / 16777216.0;
    }

private:
    uint32_t state_;
};

// Level spectrum of one slot: floor, tones with a Hamming-like main lobe,
// plus `boost` dB on the tones; powers to match.
template <size_t N>
void FillSpectrum(int slot, const Tone (&tones)[N], double boost, uint32_t seed) {
    Lcg noise(seed);
    const int bins = Analysis.binCount;
    for (int j = 0; j < bins; ++j) {
        const double f = j * Analysis.binWidth;
        double level = -78.0 - 12.0 * std::log10(1.0 + f / 200.0) + 6.0 * noise.Next();
        for (const Tone& t : tones) {
            const double d = j - t.frequency / Analysis.binWidth;
            const double lobe = t.level + boost - 6.0 * d * d;
            if (lobe > level) {
                level = lobe;
            }
        }
        if (level < -100.0) {
            level = -100.0;
        }
        Analysis.level[slot][j] = static_cast<float>(level);
        Analysis.power[slot][j] = static_cast<float>(std::pow(10.0, (level + 30.0) / 10.0));
    }
}

void FillWaveform() {
    for (int i = 0; i < kWindowFrames; ++i) {
        const double t = i / 44100.0;
        const double left =
            9000.0 * std::sin(2 * M_PI * 1000.0 * t) + 2500.0 * std::sin(2 * M_PI * 3200.0 * t);
        const double right = 4000.0 * std::sin(2 * M_PI * 1000.0 * t + 1.0) +
                             1500.0 * std::sin(2 * M_PI * 250.0 * t);
        Samples.frames[2 * i] = static_cast<int16_t>(left);
        Samples.frames[2 * i + 1] = static_cast<int16_t>(right);
    }
}

struct GoldenCase {
    const char* name;
    int32_t scale;
    bool stereo;
    double magnification;
    int viewOffset;
};

void PrintTo(const GoldenCase& c, std::ostream* os) {
    *os << c.name;
}

class ViewGolden : public ViewTest, public ::testing::WithParamInterface<GoldenCase> {};

TEST_P(ViewGolden, WholeFrameMatchesItsPicture) {
    const GoldenCase& c = GetParam();
    CDib background;
    ASSERT_TRUE(background.LoadFromResource(platform::GetModuleHandle(), "METER"));
    ASSERT_EQ(background.m_Width, kWidth);
    ASSERT_EQ(background.m_Height, kHeight);

    view_.trace = 1;
    view_.scale = c.scale;
    if (c.scale == kScaleSpl) {
        view_.splPanel = 1;
        view_.weighting = kWeightA;
    }
    SetChannels(c.stereo ? 2 : 1);
    Navigation.magnification = c.magnification;
    Navigation.viewOffset = c.viewOffset;
    FillWaveform();

    CDib scratch;
    ASSERT_TRUE(scratch.Create(kWidth, kHeight));
    if (c.scale == kScaleSpectrograph) {
        // A history: the tones glide upwards over 100 analyses.
        ResetSpectrograph();
        for (int frame = 0; frame < 100; ++frame) {
            const double glide = std::pow(2.0, frame / 25.0);
            const Tone tones[] = {{440.0 * glide, -24.0 + frame * 0.1},
                                  {1000.0, -12.0},
                                  {3200.0 / glide, -30.0},
                                  {10000.0, -60.0 + frame * 0.3}};
            FillSpectrum(0, tones, 0.0, 100 + frame);
            platform::headless::SetTime(20000 + 46 * frame);
            DrawSpectrograph(scratch, view_);
        }
    }
    // A louder frame half a second before: the trace and the hold show it.
    platform::headless::SetTime(30000);
    FillSpectrum(0, kLeftTones, 6.0, 1);
    FillSpectrum(1, kRightTones, 6.0, 2);
    if (c.scale != kScaleSpectrograph) {
        DrawViewForScale(scratch, view_);
        DrawInputLevelMeter(scratch);
    }
    platform::headless::SetTime(30500);
    FillSpectrum(0, kLeftTones, 0.0, 3);
    FillSpectrum(1, kRightTones, 0.0, 4);

    ASSERT_TRUE(dib_.CopyFrom(background));
    DrawViewForScale(dib_, view_);
    DrawInputLevelMeter(dib_);

    const testimg::Image image = testimg::ImageOf(dib_);
    const std::string dir = std::string(KESTRELAN_BINARY_DIR) + "/screenshots";
    mkdir(dir.c_str(), 0755);
    std::string error;
    EXPECT_TRUE(testimg::WritePng(dir + "/views_" + c.name + ".png", image, &error)) << error;
    EXPECT_TRUE(testimg::MatchesGolden(std::string("views/") + c.name + ".png", image));
}

const GoldenCase kGoldenCases[] = {
    {"linear", kScaleLinear, false, 1.0, 0},
    {"log", kScaleLog, false, 1.0, 0},
    {"octave", kScaleOctave, false, 1.0, 0},
    {"third_octave", kScaleThird, false, 1.0, 0},
    {"sixth_octave", kScaleSixth, false, 1.0, 0},
    {"sample", kScaleSample, false, 1.0, 0},
    {"waterfall", kScaleSpectrograph, false, 1.0, 0},
    {"spl", kScaleSpl, false, 1.0, 0},
    {"linear_stereo", kScaleLinear, true, 1.0, 0},
    {"octave_stereo", kScaleOctave, true, 1.0, 0},
    {"third_octave_stereo", kScaleThird, true, 1.0, 0},
    {"sixth_octave_stereo", kScaleSixth, true, 1.0, 0},
    {"linear_zoom", kScaleLinear, false, 8.0, 120},
    {"log_zoom", kScaleLog, false, 3.0, 60},
};

INSTANTIATE_TEST_SUITE_P(Views, ViewGolden, ::testing::ValuesIn(kGoldenCases),
                         [](const ::testing::TestParamInfo<GoldenCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
