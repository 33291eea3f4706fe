// The graph frame shared by the views: navigation (zoom and pan), the cursor
// test, level and frequency axes, the peak search and the readout line.
#include <charconv>
#include <cmath>
#include <cstring>

#include "platform/platform.h"
#include "state/state.h"
#include "views/view_common.h"
#include "views/views.h"

using namespace views_detail;

namespace {

// Axis layout.
constexpr int kMinorTickLength = 1;  // vertical axis, pixels outside the plot
constexpr int kMajorTickLength = 3;
constexpr int kLabelGap = 5;    // between a level label and the axis
constexpr int kLabelRaise = 5;  // a level label sits this far above its tick
constexpr int kHorizontalMinorTick = 2;
constexpr int kHorizontalMajorTick = 4;
constexpr int kHorizontalLabelDrop = 5;  // label below the axis line
constexpr int kMinLabelPixels = 18;      // a major step is at least this wide
constexpr int kMinMinorPixels = 4;
constexpr int kLogLabelSpacing = 3;
constexpr int kMaxAxisTicks = 65536;  // guards a display rate edited far out of range

// Readout layout.
constexpr int kMagnificationX = 228;  // right end of the "Mag:" label
constexpr int kMagnificationY = 65;
constexpr uint32_t kPeakHoldMs = 1000;
constexpr int kReadoutSize = 128;
constexpr int kLabelBufferSize = 32;

constexpr int kMajorSteps[] = {10, 20, 50, 100, 250, 500, 1000, 2000, 5000, 10000};
constexpr int kMinorDivisors[] = {10, 5, 2, 1};
constexpr double kLogAxisFrequencies[] = {0,   4,    8,    16,   31.5, 63,    125,  250,
                                          500, 1000, 2000, 4000, 8000, 16000, 32000};

const char* const kNoteNames[13] = {"A ", "A#", "B ", "C ", "C#", "D ", "D#",
                                    "E ", "F ", "F#", "G ", "G#", "A "};
const char* const kNoNote = "  ";

// Peak hold of the readout, shared by every view for the whole run.
float HeldLevel = -100.0f;
float HeldFrequency = 0.0f;
uint32_t HoldTime = 0;

char FrequencyLabel[kLabelBufferSize];

void DrawText(Font& font, CDib& dib, int x, int y, const char* text) {
    font.DrawString(dib, x, y, text, White(), 1);
}

}  // namespace

namespace views_detail {

namespace {
Font gNoFont;
CDib gNoImage;
}  // namespace

ViewResources gResources{&gNoFont, &gNoFont, &gNoFont, &gNoImage};

PackedColor White() {
    return PackColor(255, 255, 255);
}
PackedColor TraceColour() {
    return PackColor(128, 255, 255);
}
PackedColor GridColour() {
    return PackColor(0, 128, 0);
}

void HorizontalLine(CDib& dib, int x0, int x1, float y, PackedColor colour) {
    if (x0 == x1 || !(y > -1.0f && y < static_cast<float>(dib.m_Height))) {
        return;
    }
    const int row = static_cast<int>(y);
    if (x0 < x1) {
        DrawHLine(dib, x0, row, x1 - x0, colour);
    } else {
        DrawHLine(dib, x1 + 1, row, x0 - x1, colour);
    }
}

double SafeMagnification() {
    double m = Navigation.magnification;
    if (!(m >= kMinMagnification)) {
        return kMinMagnification;
    }
    return m > kMaxMagnification ? kMaxMagnification : m;
}

int SafeViewOffset() {
    int offset = Navigation.viewOffset;
    if (offset < 0) {
        return 0;
    }
    int last = Analysis.binCount - 1;
    return offset > last ? (last > 0 ? last : 0) : offset;
}

}  // namespace views_detail

void UseViewResources(const ViewResources& resources) {
    gResources.labels = resources.labels != nullptr ? resources.labels : &gNoFont;
    gResources.readout = resources.readout != nullptr ? resources.readout : &gNoFont;
    gResources.level = resources.level != nullptr ? resources.level : &gNoFont;
    gResources.spectrograph =
        resources.spectrograph != nullptr ? resources.spectrograph : &gNoImage;
}

const char* const kLevelLabels[] = {"0db", "-20", "-40", "-60", "-80", "-100", nullptr};

ViewNavigation Navigation;

// --- navigation ------------------------------------------------------------

void ZoomView(uint32_t key, int32_t scale, int32_t pause) {
    if (scale == kScaleSpectrograph && pause) {
        return;
    }
    if (key == platform::VK_UP) {
        Navigation.magnification += 1.0;
        if (Navigation.magnification > kMaxMagnification) {
            Navigation.magnification = kMaxMagnification;
        }
    } else if (key == platform::VK_DOWN) {
        Navigation.magnification -= 1.0;
        if (Navigation.magnification < kMinMagnification) {
            Navigation.magnification = kMinMagnification;
        }
    } else {
        return;
    }
    if (Navigation.magnification == 1.0) {
        Navigation.viewOffset = 0;
    }
    ResetTrace();
}

void PanView(uint32_t key, int32_t scale, int32_t pause) {
    if (scale == kScaleSpectrograph && pause) {
        return;
    }
    if (key != platform::VK_LEFT && key != platform::VK_RIGHT) {
        return;
    }
    const bool right = key == platform::VK_RIGHT;
    const int bins = Analysis.binCount;
    const double magnification = SafeMagnification();
    if (scale == kScaleLog) {
        double offset = Navigation.viewOffset;
        double step = right ? offset / magnification : offset / (2.0 * magnification);
        if (step < 1.0) {
            step = 1.0;
        }
        int moved = TruncClamped(right ? offset + step : offset - step);
        if (moved > bins - 1) {
            moved = bins - 1;
        }
        if (moved < 0) {
            moved = 0;
        }
        Navigation.viewOffset = moved;
    } else if (scale == kScaleLinear || scale == kScaleSpectrograph) {
        int visible = TruncClamped(bins / magnification);
        if (visible < 16) {
            visible = 16;
        }
        int offset = SafeViewOffset();
        if (right) {
            offset += visible >> 4;
            if (offset + visible >= bins) {
                offset = bins - visible;
            }
        } else {
            offset -= visible >> 4;
        }
        Navigation.viewOffset = offset < 0 ? 0 : offset;
    }
    ResetTrace();
}

void ResetZoom() {
    Navigation.magnification = 1.0;
    Navigation.viewOffset = 0;
}

bool CursorInside(int left, int top, int right, int bottom, int* px, int* py) {
    int x = -1;
    int y = -1;
    bool known = platform::GetCursorClientPos(&x, &y);
    if (px) {
        *px = x;
    }
    if (py) {
        *py = y;
    }
    if (!known || !platform::IsLeftButtonDown()) {
        return false;
    }
    return left < x && x < right && top < y && y < bottom;
}

// --- axes ---------------------------------------------------------------------

void DrawVerticalAxis(CDib& dib, int yTop, int yBottom, int xLeft, int xRight, int intervals,
                      int majorEvery, int flags, const char* const* labels) {
    if (intervals <= 0) {
        return;
    }
    if (majorEvery <= 0) {
        majorEvery = 1;
    }
    const PackedColor white = White();
    const bool right = (flags & kAxisRightTicks) != 0;
    const double step = static_cast<double>(yBottom - yTop) / intervals;
    double y = yTop;
    int label = 0;
    for (int j = 0; j <= intervals; ++j, y += step) {
        const float fy = static_cast<float>(y);
        const bool major = j % majorEvery == 0;
        const int length = major ? kMajorTickLength : kMinorTickLength;
        if (right) {
            DrawLine(dib, static_cast<float>(xRight), fy, static_cast<float>(xRight + length), fy,
                     white);
        } else {
            DrawLine(dib, static_cast<float>(xLeft - length), fy, static_cast<float>(xLeft), fy,
                     white);
        }
        if (!major) {
            continue;
        }
        if (flags & kAxisGrid) {
            HorizontalLine(dib, xLeft, xRight, fy, GridColour());
        }
        if (!(flags & kAxisNoLabels) && labels && labels[label]) {
            const char* text = labels[label++];
            DrawText(LabelFont(), dib, xLeft - kLabelGap - LabelFont().StringWidth(text),
                     TruncClamped(y - kLabelRaise), text);
        }
    }
}

void DrawHorizontalAxis(CDib& dib, int xLeft, int xRight, int y, int intervals, int majorEvery,
                        int flags, const char* const* labels) {
    if (intervals <= 0) {
        return;
    }
    if (majorEvery <= 0) {
        majorEvery = 1;
    }
    const PackedColor white = White();
    const double step = static_cast<double>(xRight - xLeft) / intervals;
    const bool centred = (flags & kAxisCentred) != 0;
    double x = centred ? xLeft + step / 2 : xLeft;
    const int ticks = centred ? intervals : intervals + 1;
    const float fy = static_cast<float>(y);
    int label = 0;
    for (int k = 0; k < ticks; ++k, x += step) {
        const float fx = static_cast<float>(x);
        if (k % majorEvery != 0) {
            DrawLine(dib, fx, fy, fx, fy + kHorizontalMinorTick, white);
            continue;
        }
        DrawLine(dib, fx, fy, fx, fy + kHorizontalMajorTick, white);
        if (labels && labels[label]) {
            const char* text = labels[label++];
            DrawText(LabelFont(), dib, TruncClamped(x - (LabelFont().StringWidth(text) >> 1)),
                     y + kHorizontalLabelDrop, text);
        }
    }
}

const char* FormatFrequencyLabel(int frequency) {
    if (frequency / 1000 == 0) {
        TextLine().Int(frequency).CopyTo(FrequencyLabel, sizeof FrequencyLabel);
        return FrequencyLabel;
    }
    int n = TextLine().Fixed(frequency * 0.001, 2).CopyTo(FrequencyLabel, sizeof FrequencyLabel);
    if (n < 0) {
        n = 0;
    }
    if (n > kLabelBufferSize - 2) {
        n = kLabelBufferSize - 2;  // leaves room for the "K"
    }
    // Trailing zeros go, and at most one point, which ends the trimming.
    while (n > 0) {
        char c = FrequencyLabel[n - 1];
        if (c == '0') {
            --n;
        } else if (c == '.') {
            --n;
            break;
        } else {
            break;
        }
    }
    FrequencyLabel[n] = 'K';
    FrequencyLabel[n + 1] = '\0';
    return FrequencyLabel;
}

bool LinearAxisSteps(int width, float magnification, int displaySampleRate, int* majorStep,
                     int* minorStep) {
    const int half = displaySampleRate / 2;
    if (half <= 0) {
        return false;
    }
    const double perHz = static_cast<double>(width) * magnification / half;
    int major = kMajorSteps[sizeof kMajorSteps / sizeof kMajorSteps[0] - 1];
    for (int s : kMajorSteps) {
        if (TruncClamped(s * perHz) >= kMinLabelPixels) {
            major = s;
            break;
        }
    }
    int minor = major;
    for (int d : kMinorDivisors) {
        if (major % d != 0) {
            continue;
        }
        minor = major / d;
        if (TruncClamped(minor * perHz) >= kMinMinorPixels) {
            break;
        }
    }
    *majorStep = major;
    *minorStep = minor;
    return true;
}

void DrawLinearFrequencyAxis(CDib& dib, int x0, int y, int width, int startFrequency,
                             float magnification, int displaySampleRate) {
    int major = 0;
    int minor = 0;
    if (!LinearAxisSteps(width, magnification, displaySampleRate, &major, &minor)) {
        return;
    }
    const int half = displaySampleRate / 2;
    const double perHz = static_cast<double>(width) * magnification / half;
    const PackedColor white = White();
    const float fy = static_cast<float>(y);
    int64_t start = startFrequency;
    int64_t g = start / minor * minor;
    if (g != start) {
        g += minor;
    }
    int labelEnd = 0;
    for (int ticks = 0; ticks < kMaxAxisTicks; ++ticks, g += minor) {
        const double offset = static_cast<double>(g - start) * perHz;
        if (!(offset < width)) {
            break;
        }
        const int px = TruncClamped(offset);
        const float fx = static_cast<float>(x0 + px);
        if (g % major != 0) {
            DrawLine(dib, fx, fy, fx, fy + kHorizontalMinorTick, white);
            continue;
        }
        DrawLine(dib, fx, fy, fx, fy + kHorizontalMajorTick, white);
        const int labelHz = g > INT32_MAX ? INT32_MAX : static_cast<int>(g);
        const char* text = FormatFrequencyLabel(labelHz);
        const int h = LabelFont().StringWidth(text) >> 1;
        const int lx = x0 + px - h;
        if (lx > labelEnd) {
            DrawText(LabelFont(), dib, lx, y + kHorizontalLabelDrop, text);
            labelEnd = x0 + px + h + 1;
        }
    }
}

void DrawLogFrequencyAxis(CDib& dib, int x0, int y, int width, double startFrequency,
                          float magnification) {
    const double start = LogPosition(startFrequency);
    const double k = static_cast<double>(width) * magnification;
    const PackedColor white = White();
    const float fy = static_cast<float>(y);
    int labelEnd = 0;
    for (double frequency : kLogAxisFrequencies) {
        const int f = static_cast<int>(frequency);
        const double offset = (LogPosition(f) - start) * k;
        // trunc lands on 0 for -1 < offset < 0.
        if (!(offset > -1.0 && offset < width)) {
            continue;
        }
        const int px = TruncClamped(offset);
        const char* text = FormatFrequencyLabel(f);
        const int h = LabelFont().StringWidth(text) >> 1;
        const float fx = static_cast<float>(x0 + px);
        DrawLine(dib, fx, fy, fx, fy + kHorizontalMajorTick, white);
        if (labelEnd + kLogLabelSpacing < x0 + px - h) {
            DrawText(LabelFont(), dib, x0 + px - h, y + kHorizontalLabelDrop, text);
            labelEnd = x0 + px + h;
        }
    }
}

// --- peak search -----------------------------------------------------------------

namespace {

// The start of the first group of eight values from `first` on that holds
// `value` (==, so either zero matches a zero), or where the whole groups end:
// the one-by-one search then starts there.
int FirstGroupHolding(const float* values, int first, int end, float value) {
    using Group = float __attribute__((vector_size(16)));
    using Mask = int32_t __attribute__((vector_size(16)));
    constexpr int kGroup = 8;
    const Group v = Group{} + value;
    int j = first;
    for (; j + kGroup <= end; j += kGroup) {
        Group a;
        Group b;
        std::memcpy(&a, values + j, sizeof a);
        std::memcpy(&b, values + j + 4, sizeof b);
        const Mask hit = (a == v) | (b == v);
        if ((hit[0] | hit[1] | hit[2] | hit[3]) != 0) {
            break;
        }
    }
    return j;
}

}  // namespace

// The strongest bin above the lowest peak bin. The scan from the top bin
// down with ">=" ends on the lowest bin holding the slot's maximum, and a
// later slot wins ties: so each slot takes its maximum first, then the first
// bin that holds it. The slot it was found in goes to *slot when asked.
int FindPeakBin(int* slot) {
    int best = 0;
    int bestSlot = 0;
    float bestLevel = static_cast<float>(kFloorDb);
    const int slots = SlotCount();
    const int first = (Analysis.lowestPeakBin < 0 ? 0 : Analysis.lowestPeakBin) + 1;
    const int bins = Analysis.binCount;
    for (int s = 0; s < slots; ++s) {
        if (!HasLevels(s) || first >= bins) {
            continue;
        }
        const float* level = Analysis.level[s];
        const float peak = RangeMaximum(level, first + 1, bins, level[first]);
        if (!(peak >= bestLevel)) {
            continue;
        }
        int j = FirstGroupHolding(level, first, bins, peak);
        while (level[j] != peak) {
            ++j;
        }
        best = j;
        bestSlot = s;
        bestLevel = peak;
    }
    if (slot != nullptr) {
        *slot = bestSlot;
    }
    return best;
}

double PeakCentroid(int c, int slot) {
    const int bins = Analysis.binCount;
    if (slot < 0 || slot > 1 || Analysis.power[slot] == nullptr || c < 0 || c >= bins) {
        return 0.0;
    }
    const float* power = Analysis.power[slot];
    const double a = c > 0 ? power[c - 1] : 0.0;
    const double b = power[c];
    const double d = c + 1 < bins ? power[c + 1] : 0.0;
    const double sum = a + b + d;
    if (sum == 0.0) {
        return 0.0;
    }
    return (a * (c - 1) + b * c + d * (c + 1)) / sum;
}

double InterpolateLevel(double x, int slot) {
    if (!HasLevels(slot)) {
        return kFloorDb;
    }
    const int last = Analysis.binCount - 1;
    if (!(x >= 0.0)) {
        x = 0.0;
    }
    if (x > last) {
        x = last;
    }
    const float* level = Analysis.level[slot];
    const int i = static_cast<int>(x);
    const double t = x - i;
    if (i >= last) {
        return level[last];
    }
    return (1.0 - t) * level[i] + t * level[i + 1];
}

NoteResult NoteName(double f) {
    if (!(f >= 16.0)) {
        return {kNoNote, 0};
    }
    double b = 440.0;
    int octave = 5;
    if (b > f) {
        while (b > f) {
            b *= 0.5;
            --octave;
        }
    } else {
        // Past about 1e308 Hz the doubling reaches infinity and stops.
        while (f * 0.5 > b) {
            b *= 2.0;
            ++octave;
        }
    }
    double index = 12.0 * std::log(f / b) / std::log(2.0) + 0.5;
    if (!(index >= 0.0)) {
        index = 0.0;
    }
    if (index > 12.0) {
        index = 12.0;
    }
    // A frequency that rounds up to the next A is that A, of the next octave
    // (870 Hz is A 6, as 880 Hz is), not an A of the octave it started in.
    if (static_cast<int>(index) == 12) {
        return {kNoteNames[0], octave + 1};
    }
    return {kNoteNames[static_cast<int>(index)], octave};
}

// --- readouts ---------------------------------------------------------------------

TextLine& TextLine::Text(const char* text) {
    const int room = static_cast<int>(sizeof text_);
    while (*text != '\0' && length_ < room) {
        text_[length_++] = *text++;
    }
    return *this;
}

TextLine& TextLine::Fixed(double value, int digits) {
    const std::to_chars_result r = std::to_chars(text_ + length_, text_ + sizeof text_, value,
                                                 std::chars_format::fixed, digits);
    if (r.ec == std::errc()) {
        length_ = static_cast<int>(r.ptr - text_);
    }
    return *this;
}

TextLine& TextLine::Int(int value) {
    const std::to_chars_result r = std::to_chars(text_ + length_, text_ + sizeof text_, value);
    if (r.ec == std::errc()) {
        length_ = static_cast<int>(r.ptr - text_);
    }
    return *this;
}

int TextLine::CopyTo(char* out, int size) const {
    if (out != nullptr && size > 0) {
        const int kept = length_ < size ? length_ : size - 1;
        std::memcpy(out, text_, static_cast<size_t>(kept));
        out[kept] = '\0';
    }
    return length_;
}

// The readout's text: "%0.3fKHz (%s%d) %.0fdB" from 1 kHz, else
// "%0.1fHz (%s%d) %.0fdB".
void FormatReadout(char* out, int size, float frequency, float level) {
    if (out == nullptr || size <= 0) {
        return;
    }
    const NoteResult note = NoteName(frequency);
    TextLine line;
    if (frequency >= 1000.0f) {
        line.Fixed(frequency * 0.001, 3).Text("KHz (");
    } else {
        line.Fixed(frequency, 1).Text("Hz (");
    }
    line.Text(note.name).Int(note.octave).Text(") ").Fixed(level, 0).Text("dB").CopyTo(out, size);
}

void DrawCursorReadout(CDib& dib, int y, float frequency, float level) {
    char text[kReadoutSize];
    FormatReadout(text, sizeof text, frequency, level);
    DrawText(ReadoutFont(), dib, -1, y, text);
}

void HeldPeakReadout(float* frequency, float* level) {
    // Frequency and level of the channel the peak was found in (in Stereo,
    // a tone on the right alone is read on the right).
    int slot = 0;
    const int bin = FindPeakBin(&slot);
    const double centre = PeakCentroid(bin, slot);
    float f = static_cast<float>(BinToFrequency(centre));
    float l = static_cast<float>(InterpolateLevel(centre, slot));
    const uint32_t now = platform::GetTickCount();
    if (l >= HeldLevel || now - HoldTime > kPeakHoldMs) {
        HeldLevel = l;
        HeldFrequency = f;
        HoldTime = now;
    } else {
        l = HeldLevel;
        f = HeldFrequency;
    }
    *frequency = f;
    *level = l;
}

void DrawReadoutNotice(CDib& dib, const CDib& background, const char* text) {
    if (dib.m_Bits == nullptr || text == nullptr) {
        return;
    }
    // The readout line back to the background picture, then the notice.
    int bottom = kReadoutY + (ReadoutFont().m_Height > 0 ? ReadoutFont().m_Height : 1);
    if (bottom > dib.m_Height) {
        bottom = dib.m_Height;
    }
    const bool sameSize = background.m_Bits != nullptr && background.m_Width == dib.m_Width &&
                          background.m_Height == dib.m_Height;
    for (int y = kReadoutY; y < bottom; ++y) {
        uint16_t* row = dib.m_Bits + static_cast<size_t>(y) * dib.m_Width;
        if (sameSize) {
            std::memcpy(row, background.m_Bits + static_cast<size_t>(y) * dib.m_Width,
                        sizeof(uint16_t) * static_cast<size_t>(dib.m_Width));
        } else {
            std::memset(row, 0, sizeof(uint16_t) * static_cast<size_t>(dib.m_Width));
        }
    }
    DrawText(ReadoutFont(), dib, -1, kReadoutY, text);
}

void DrawPeakReadout(CDib& dib, int y, bool withMagnification) {
    float frequency = 0.0f;
    float level = 0.0f;
    HeldPeakReadout(&frequency, &level);
    DrawCursorReadout(dib, y, frequency, level);
    if (withMagnification) {
        char text[kLabelBufferSize];
        TextLine().Text("Mag: x").Fixed(Navigation.magnification, 0).CopyTo(text, sizeof text);
        DrawText(LabelFont(), dib, kMagnificationX - LabelFont().StringWidth(text), kMagnificationY,
                 text);
    }
}
