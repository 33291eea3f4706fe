// The sample view: the first 5 ms of the sample window, scaled so that its
// peak-to-peak range fills the plot (at most twenty-fold) and centred on the
// middle of that range.
#include <cstdlib>

#include "state/state.h"
#include "views/view_common.h"
#include "views/views.h"

using namespace views_detail;

namespace {

constexpr int kPlotWidth = kPlotRight - kPlotLeft;   // 200
constexpr int kPlotHeight = kPlotBottom - kPlotTop;  // 100
constexpr int kCentreY = 115;
constexpr double kHalfHeight = 50.0;
constexpr int kPercentIntervals = 4;
constexpr float kSpanSeconds = 0.005f;
constexpr float kMaxGain = 20.0f;

// Four intervals have five boundaries, so there is one label for each, from top to bottom, then a
// null.
const char* const kPercentLabels[] = {"+100", "+50", "0", "-50", "-100", nullptr};

}  // namespace

// Gain and centre are measured once, on slot 0, and applied to every slot drawn, so two channels
// share one scale. The frame goes first and the traces are drawn over it.
void DrawSampleView(CDib& dib, const ViewSettings& settings) {
    DrawPeakReadout(dib, kReadoutY, false);
    DrawVerticalAxis(dib, kPlotTop, kPlotBottom, kPlotLeft, kPlotRight, kPercentIntervals, 1,
                     kAxisGrid, kPercentLabels);
    const PackedColor white = White();
    DrawVLine(dib, kPlotLeft, kPlotTop, kPlotHeight, white);
    DrawVLine(dib, kPlotRight, kPlotTop, kPlotHeight, white);
    DrawHLine(dib, kPlotLeft, kPlotTop, kPlotWidth, white);
    DrawHLine(dib, kPlotLeft, kPlotBottom, kPlotWidth, white);

    const int16_t* frames = Samples.frames;
    if (frames == nullptr) {
        return;
    }
    // Frames shown: 5 ms at the display rate, within the window and the FFT.
    float span = static_cast<float>(settings.displaySampleRate) * kSpanSeconds;
    int limit = Analysis.fftSize < kWindowFrames ? Analysis.fftSize : kWindowFrames;
    // At 44100 Hz the span is 220.5, so the scan reads frames 0 to 220. The limit keeps the scan
    // and the drawing within the window.
    if (span > limit) {
        span = static_cast<float>(limit);
    }
    // A zero or negative rate gives an empty span: the scan is skipped, gain and centre are 0, and
    // the trace is flat.
    if (!(span > 0.0f)) {
        span = 0.0f;
    }

    int lo = 32767;
    int hi = -32767;
    float largest = 0.0f;
    for (int r = 0; r < span; ++r) {
        // Frames are interleaved by channel; even indices are slot 0.
        const int s = frames[2 * r];
        if (s < lo) {
            lo = s;
        }
        if (s > hi) {
            hi = s;
        }
        const float magnitude = static_cast<float>(std::abs(s));
        if (magnitude > largest) {
            largest = magnitude;
        }
    }
    float gain = 0.0f;
    if (largest != 0.0f) {
        const int range = std::abs(hi - lo);
        // A range of 4000 gives about 8.19; ranges of 1638 or less reach the cap. A constant
        // nonzero signal has range 0, which must not be divided by.
        gain = range == 0 ? kMaxGain : 32767.0f / static_cast<float>(range);
        if (gain > kMaxGain) {
            gain = kMaxGain;
        }
    }
    const int centre = static_cast<int>((hi + lo) * 0.5);

    const PackedColor colours[2] = {PackColor(0, 255, 0), PackColor(0, 255, 255)};
    const int slots = SlotCount();
    for (int slot = 0; slot < slots; ++slot) {
        // The first segment is vertical, from the centre row to the first sample.
        float previousX = kPlotLeft;
        float previousY = kCentreY;
        for (int a = 0; a < kPlotWidth; ++a) {
            // The factor is 1 / kPlotWidth. With a span of 220.5 the last column, 199, reads frame
            // 219, still inside the scanned range.
            const int k = static_cast<int>(a * span * 0.005);
            const int s = frames[2 * k + slot];
            double v = (s - centre) * (1.0 / 32768) * kHalfHeight * gain;
            // Slot 1 was not measured and may exceed slot 0's range, so the offset is held to the
            // plot.
            if (v > kHalfHeight) {
                v = kHalfHeight;
            }
            if (v < -kHalfHeight) {
                v = -kHalfHeight;
            }
            const float x = static_cast<float>(kPlotLeft + a);
            const float y = static_cast<float>(Trunc(kCentreY + v));
            DrawLine(dib, previousX, previousY, x, y, colours[slot]);
            previousX = x;
            previousY = y;
        }
    }
}
