// The spectrograph: the history of the level spectrum as a 200 x 100 image
// that gains one row per analysed frame at the bottom, level shown as hue,
// levels below -75 dB transparent over the darkened display panel.
#include <cstdlib>
#include <cstring>

#include "state/state.h"
#include "views/view_common.h"
#include "views/views.h"

using namespace views_detail;

namespace {

constexpr int kImageWidth = kSpectrographWidth;
constexpr int kImageHeight = 100;
constexpr int kImageLeft = kSpectrographLeft;  // x 20..219 of the back buffer
constexpr int kImageTop = 65;                  // y 65..164
constexpr int kImageRight = kImageLeft + kImageWidth;
constexpr int kImageBottom = kImageTop + kImageHeight;
constexpr int kAxisIntervals = 20;
constexpr int kAxisMajorEvery = 5;
constexpr int kQuietest = 75;  // dB below which nothing is drawn
constexpr int kBlueHue = 240;

bool ImageReady() {
    const CDib& image = SpectrographImageInUse();
    return image.m_Bits != nullptr && image.m_Width == kImageWidth &&
           image.m_Height == kImageHeight;
}

// Whole-dB value of each column for the current navigation, from slot 0.
void ComputeColumns(int* columns) {
    for (int c = 0; c < kImageWidth; ++c) {
        columns[c] = Trunc(kFloorDb);
    }
    if (!HasLevels(0)) {
        return;
    }
    const int bins = Analysis.binCount;
    const int offset = SafeViewOffset();
    const float* level = Analysis.level[0] + offset;
    const int available = bins - offset;
    const double q = static_cast<double>(kImageWidth) / bins * SafeMagnification();
    // Column of bin offset + j: trunc(j q), non-decreasing in j. When a run of
    // bins ends, its peak goes to its column and every column up to the next
    // run's; the run still open when the bins end sets nothing.
    auto columnOf = [q](int j) { return static_cast<int>(j * q); };
    int current = 0;
    int start = 0;
    while (true) {
        const int next = NextColumnStart(start, available, q, columnOf);
        if (next >= available) {
            break;
        }
        const int c = columnOf(next);
        const int last = c < kImageWidth - 1 ? c : kImageWidth - 1;
        const int value =
            Trunc(SafeLevel(RangeMaximum(level, start, next, static_cast<float>(kFloorDb))));
        for (int k = current; k <= last; ++k) {
            columns[k] = value;
        }
        if (c >= kImageWidth) {
            break;
        }
        current = c;
        start = next;
    }
}

// LevelToColour of each magnitude 0..75, for the pixel format it was built
// for (the colour depends on the level's magnitude and the format only).
struct ColourScale {
    int32_t format = -1;
    PackedColor colour[kQuietest + 1] = {};
};

PackedColor ScaleColour(int level) {
    static ColourScale scale;
    if (scale.format != DisplayProperties.formatFlags) {
        for (int a = 0; a <= kQuietest; ++a) {
            scale.colour[a] = LevelToColour(a);
        }
        scale.format = DisplayProperties.formatFlags;
    }
    if (level < -kQuietest || level > kQuietest) {
        return 0;
    }
    return scale.colour[level < 0 ? -level : level];
}

void ScrollImage(const int* columns) {
    uint16_t* bits = SpectrographImageInUse().m_Bits;
    std::memmove(bits, bits + kImageWidth, sizeof(uint16_t) * kImageWidth * (kImageHeight - 1));
    uint16_t* row = bits + kImageWidth * (kImageHeight - 1);
    for (int j = 0; j < kImageWidth; ++j) {
        row[j] = ScaleColour(columns[j]);
    }
}

}  // namespace

void ResetSpectrograph() {
    CDib& image = SpectrographImageInUse();
    image.Create(kImageWidth, kImageHeight);
    image.SetColorKey(0);
    if (ImageReady()) {
        image.Clear(0);
    }
}

void DrawSpectrograph(CDib& dib, const ViewSettings& settings) {
    if (settings.spectrographRestart) {
        ResetSpectrograph();
        return;
    }
    DrawPeakReadout(dib, kReadoutY, false);
    // The unclipped shade needs the whole panel inside the surface.
    if (dib.m_Bits != nullptr && dib.m_Width >= kImageRight && dib.m_Height >= kImageBottom) {
        ShadeBox(dib, kImageLeft, kImageTop, kImageRight, kImageBottom, 0);
        ShadeBox(dib, kImageLeft, kImageTop, kImageRight, kImageBottom, 0);
    }
    DrawVerticalAxis(dib, kImageTop, kImageBottom, kImageLeft, kImageRight, kAxisIntervals,
                     kAxisMajorEvery, kAxisGrid | kAxisNoLabels, nullptr);
    DrawVerticalAxis(dib, kImageTop, kImageBottom, kImageLeft, kImageRight, kAxisIntervals,
                     kAxisMajorEvery, kAxisGrid | kAxisNoLabels | kAxisRightTicks, nullptr);
    DrawSpectrographFrequencyAxis(dib, kImageBottom, settings.displaySampleRate);

    if (!ImageReady()) {
        return;
    }
    if (!settings.pause) {
        int columns[kImageWidth];
        ComputeColumns(columns);
        ScrollImage(columns);
    }
    Blit(dib, kImageLeft, kImageTop, kImageWidth, kImageHeight, SpectrographImageInUse(), 0, 0, 1);
}

void DrawSpectrographFrequencyAxis(CDib& dib, int y, int displaySampleRate) {
    DrawHLine(dib, kImageLeft, y, kImageWidth, White());
    DrawLinearFrequencyAxis(dib, kImageLeft, y, kImageWidth,
                            Trunc(BinToFrequency(SafeViewOffset())),
                            static_cast<float>(SafeMagnification()), displaySampleRate);
}

PackedColor LevelToColour(int level) {
    // |level| without the overflow of abs(INT_MIN).
    const int a = level < 0 ? (level < -kQuietest ? kQuietest + 1 : -level)
                            : (level > kQuietest ? kQuietest + 1 : level);
    if (a > kQuietest) {
        return 0;
    }
    int hue = kBlueHue + static_cast<int>(a * 360 * 0.013333333333333334);
    if (hue >= 360) {
        hue -= 360;
    }
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
    HsvToRgb(hue, 255, 255, &red, &green, &blue);
    return PackColor(red, green, blue);
}

namespace {

uint8_t Channel(double v) {
    const int c = v > 255.0 ? 255 : (v > 0.0 ? static_cast<int>(v) : 0);
    return static_cast<uint8_t>(c);
}

}  // namespace

void HsvToRgb(int hue, int saturation, int value, uint8_t* red, uint8_t* green, uint8_t* blue) {
    const double h = hue * 0.016666666666666666;
    const double k = saturation * static_cast<double>(value) * (1.0 / 255);
    const double v = value;
    const double m = v - k;
    double r = 0;
    double g = 0;
    double b = 0;
    if (hue <= 60) {
        r = v;
        g = m + k * h;
        b = m;
    } else if (hue > 300) {
        r = v;
        g = m;
        b = m + k * (360 - hue) / 60;
    } else if (hue < 120) {
        r = m - k * (h - 2);
        g = v;
        b = m;
    } else if (hue < 180) {
        r = m;
        g = v;
        b = m + k * (h - 2);
    } else if (hue < 240) {
        r = m;
        g = m - k * (h - 4);
        b = v;
    } else {
        r = m + k * (h - 4);
        g = m;
        b = v;
    }
    // Channels are truncated toward zero and held to 0..255.
    *red = Channel(r);
    *green = Channel(g);
    *blue = Channel(b);
}
