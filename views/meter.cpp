// The input level meter in the dark strip at the top: two rows of 13
// segments (left above, right below) lit up to the newest block's peak, the
// left channel's peak in dBFS with a one-second hold, and the rule that
// separates the strip from the display panel.
#include <cmath>
#include <cstring>

#include "platform/platform.h"
#include "state/state.h"
#include "views/view_common.h"
#include "views/views.h"

using namespace views_detail;

namespace {

constexpr int kNewestBlockStart = kWindowFrames - kBlockFrames;  // frame 6144
constexpr float kSilenceDb = -96.0f;
constexpr uint32_t kHoldMs = 1000;
constexpr int kRuleY = 27;  // rows 27, 28, 29
constexpr int kScreenWidth = 240;
constexpr int kNumberCentreX = 190;
constexpr int kNumberY = -3;
constexpr int kSegmentLeft = 10;
constexpr int kSegmentPitch = 10;
constexpr int kSegmentWidth = 9;
constexpr int kSegmentHeight = 8;
constexpr int kFirstRowY = 6;
constexpr int kRowPitch = 10;
constexpr int kNumberSize = 64;

struct Segment {
    uint8_t red, green, blue;
    float threshold;  // dB; the segment lights above it
};
constexpr Segment kSegments[kMeterSegments] = {
    {0, 255, 0, -96},   {64, 255, 0, -78},  {128, 255, 0, -60}, {192, 255, 0, -48},
    {255, 255, 0, -36}, {255, 255, 0, -30}, {255, 255, 0, -24}, {255, 255, 0, -18},
    {255, 255, 0, -15}, {255, 192, 0, -12}, {255, 128, 0, -9},  {255, 64, 0, -6},
    {255, 0, 0, -3},
};

// Held number of the left channel, for the whole run.
float HeldNumber = -100.0f;
uint32_t HeldTime = 0;

void DrawSegmentRow(CDib& dib, int y0, float level) {
    for (int i = 0; i < kMeterSegments; ++i) {
        const Segment& s = kSegments[i];
        const bool lit = level > s.threshold;
        const PackedColor colour = lit ? PackColor(s.red, s.green, s.blue)
                                       : PackColor(s.red >> 1, s.green >> 1, s.blue >> 1);
        const int x0 = kSegmentLeft + kSegmentPitch * i;
        FillBox(dib, x0, y0, x0 + kSegmentWidth, y0 + kSegmentHeight, colour);
    }
}

}  // namespace

float PeakToLevel(int peak) {
    const float x = static_cast<float>(peak) / 32767.0f;
    const float power = x * x;
    return power > 0.0f ? 10.0f * std::log10(power) : kSilenceDb;
}

void NewestBlockPeaks(int* left, int* right) {
    int l = 0;
    int r = 0;
    const int16_t* frames = Samples.frames;
    if (frames != nullptr) {
        // Magnitudes as unsigned 16-bit lanes (-32768 becomes 32768), eight
        // samples at a time: even lanes hold the left channel, odd the right.
        using Lanes = uint16_t __attribute__((vector_size(16)));
        using SignedLanes = int16_t __attribute__((vector_size(16)));
        constexpr int kSamples = 2 * kBlockFrames;
        constexpr int kPerGroup = 8;
        const int16_t* block = frames + 2 * kNewestBlockStart;
        Lanes peak = {};
        int i = 0;
        for (; i + kPerGroup <= kSamples; i += kPerGroup) {
            SignedLanes v;
            std::memcpy(&v, block + i, sizeof v);
            const Lanes sign = (Lanes)(v >> 15);  // all ones where negative
            const Lanes magnitude = (((Lanes)v) ^ sign) - sign;
            peak = magnitude > peak ? magnitude : peak;
        }
        for (int k = 0; k < kPerGroup; k += 2) {
            l = peak[k] > l ? peak[k] : l;
            r = peak[k + 1] > r ? peak[k + 1] : r;
        }
        for (; i + 1 < kSamples; i += 2) {
            const int a = block[i] < 0 ? -block[i] : block[i];
            const int b = block[i + 1] < 0 ? -block[i + 1] : block[i + 1];
            l = a > l ? a : l;
            r = b > r ? b : r;
        }
    }
    *left = l;
    *right = r;
}

void DrawInputLevelMeter(CDib& dib) {
    int leftPeak = 0;
    int rightPeak = 0;
    NewestBlockPeaks(&leftPeak, &rightPeak);
    const float left = PeakToLevel(leftPeak);
    const float right = PeakToLevel(rightPeak);

    const uint32_t now = platform::GetTickCount();
    float shown = left;
    if (left > HeldNumber) {
        HeldNumber = left;
        HeldTime = now;
    } else if (now - HeldTime >= kHoldMs) {
        HeldNumber = -100.0f;
    } else {
        shown = HeldNumber > left ? HeldNumber : left;
    }

    DrawHLine(dib, 0, kRuleY, kScreenWidth, PackColor(192, 192, 192));
    DrawHLine(dib, 0, kRuleY + 1, kScreenWidth, PackColor(255, 255, 255));
    DrawHLine(dib, 0, kRuleY + 2, kScreenWidth, PackColor(192, 192, 192));

    char text[kNumberSize];
    TextLine().Fixed(shown, 0).Text("dB").CopyTo(text, sizeof text);
    LevelFont().DrawString(dib, kNumberCentreX - LevelFont().StringWidth(text) / 2, kNumberY, text,
                           White(), 1);

    DrawSegmentRow(dib, kFirstRowY, left);
    DrawSegmentRow(dib, kFirstRowY + kRowPitch, right);
}
