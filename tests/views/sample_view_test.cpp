// The sample view: automatic gain and centring of the first 5 ms.
#include <algorithm>
#include <cmath>

#include "tests/views/views_fixture.h"

using namespace viewtest;

namespace {

class SampleView : public ViewTest {
protected:
    // Left: offset + amplitude sin(2 pi 1 kHz t); right: its negation.
    void FillSine(int offset, int amplitude) {
        for (int i = 0; i < kWindowFrames; ++i) {
            const double s = amplitude * std::sin(2 * M_PI * 1000.0 * i / 44100.0);
            Samples.frames[2 * i] = static_cast<int16_t>(offset + s);
            Samples.frames[2 * i + 1] = static_cast<int16_t>(offset - s);
        }
    }
    // The rows the trace of one colour reaches.
    void Extent(PackedColor colour, int* top, int* bottom) const {
        *top = kHeight;
        *bottom = -1;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                if (At(x, y) == colour) {
                    *top = std::min(*top, y);
                    *bottom = std::max(*bottom, y);
                }
            }
        }
    }
};

TEST_F(SampleView, SilenceIsFlatOnTheCentreLine) {
    DrawSampleView(dib_, view_);
    EXPECT_EQ(Count(28, 115, 227, 116, Green()), 199);  // x 28..226
    EXPECT_EQ(Count(0, 0, kWidth, kHeight, Green()), 199);
    EXPECT_EQ(At(227, 115), DarkGreen());  // the grid line shows past the end
    EXPECT_EQ(At(228, 115), White());      // the box
}

struct GainCase {
    int offset;
    int amplitude;
    int top, bottom;  // rows the trace reaches
};

TEST_F(SampleView, GainFillsThePlotUpToTwentyfoldAndCentres) {
    const GainCase cases[] = {
        {0, 1000, 90, 140},     // gain 16.4: +-25 pixels
        {0, 100, 112, 118},     // gain limited to 20: +-3 pixels
        {5000, 500, 100, 130},  // DC offset removed, gain 20: +-15 pixels
        {0, 16000, 90, 140},    // the peak-to-peak range always spans 50 pixels
    };
    for (const GainCase& c : cases) {
        FillSine(c.offset, c.amplitude);
        dib_.Clear(0);
        DrawSampleView(dib_, view_);
        int top = 0;
        int bottom = 0;
        Extent(Green(), &top, &bottom);
        EXPECT_NEAR(top, c.top, 1) << c.offset << " + " << c.amplitude;
        EXPECT_NEAR(bottom, c.bottom, 1) << c.offset << " + " << c.amplitude;
    }
}

TEST_F(SampleView, ConstantInputGetsGainTwentyAndStaysFlat) {
    FillSamples(1234, 1234);
    DrawSampleView(dib_, view_);
    EXPECT_EQ(Count(28, 115, 227, 116, Green()), 199);
}

TEST_F(SampleView, StereoDrawsTheRightChannelWithTheLeftChannelsScale) {
    SetChannels(2);
    FillSine(0, 1000);
    DrawSampleView(dib_, view_);
    int top = 0;
    int bottom = 0;
    Extent(Cyan(), &top, &bottom);
    EXPECT_NEAR(top, 90, 1);
    EXPECT_NEAR(bottom, 140, 1);
    // A left sample above the centre is drawn below the centre line; the
    // right channel is its negation, so the first steps go the other way.
    EXPECT_GT(Count(29, 116, 40, 140, Green()), 0);
    EXPECT_GT(Count(29, 90, 40, 114, Cyan()), 0);
}

TEST_F(SampleView, RightChannelBeyondTheLeftRangeIsHeldToTheBox) {
    // The left channel's small range sets gain 20; the right channel's
    // extremes then reach +-1000 pixels and are held to +-50.
    FillSine(0, 100);
    for (int i = 0; i < kWindowFrames; ++i) {
        Samples.frames[2 * i + 1] = (i & 1) ? 32767 : -32768;
    }
    SetChannels(2);
    DrawSampleView(dib_, view_);
    int top = 0;
    int bottom = 0;
    Extent(Cyan(), &top, &bottom);
    EXPECT_EQ(top, 65);
    EXPECT_GE(bottom, 164);
    EXPECT_LE(bottom, 165);
}

}  // namespace
