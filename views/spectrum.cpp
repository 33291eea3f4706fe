// The linear and logarithmic spectrum views: the level spectrum as a
// polyline over a frequency axis, the peak trace, and the readout or the
// crosshair of the cursor mode.
#include <cmath>
#include <cstddef>

#include "platform/platform.h"
#include "state/state.h"
#include "views/view_common.h"
#include "views/views.h"

using namespace views_detail;

namespace {

constexpr int kPlotWidth = kPlotRight - kPlotLeft;   // 200
constexpr int kPlotHeight = kPlotBottom - kPlotTop;  // 100
constexpr int kLevelIntervals = 20;
constexpr int kLevelMajorEvery = 4;
constexpr int kLastTraceEntry = kTraceEntries - 1;  // 200
constexpr int kLogLastX = kPlotRight - 1;           // 227
constexpr double kLogStep = 15 * 0.005;             // octaves per pixel at magnification 1
constexpr int kMaxLogPixels = 1 << 22;              // guards an edited display rate

// y of a level on the plot.
float LevelY(double level) {
    return static_cast<float>(kPlotTop - SafeLevel(level));
}
int LevelRow(double level) {
    return Trunc(kPlotTop - SafeLevel(level));
}

// Readout or nothing, then the level axis and the two white edges.
void DrawLevelFrame(CDib& dib) {
    DrawVerticalAxis(dib, kPlotTop, kPlotBottom, kPlotLeft, kPlotRight, kLevelIntervals,
                     kLevelMajorEvery, kAxisGrid, kLevelLabels);
    DrawHLine(dib, kPlotLeft, kPlotBottom, kPlotWidth, White());
    DrawVLine(dib, kPlotLeft, kPlotTop, kPlotHeight, White());
}

void DrawTraceStep(CDib& dib, float x0, int from, float x1, int to) {
    DrawLine(dib, x0, LevelY(PeakTrace[from].value), x1, LevelY(PeakTrace[to].value),
             TraceColour());
}

// DrawLine between whole points. A step of at most one pixel each way lights
// only its start point (the upper end, or the first when level), and none
// when the ends meet: that, the most common segment of a plotted spectrum,
// is drawn here without the stepping.
void DrawWholeLine(CDib& dib, int x0, int y0, int x1, int y1, PackedColor colour) {
    const int ax = x1 > x0 ? x1 - x0 : x0 - x1;
    const int ay = y1 > y0 ? y1 - y0 : y0 - y1;
    if (ax > 1 || ay > 1) {
        DrawLine(dib, static_cast<float>(x0), static_cast<float>(y0), static_cast<float>(x1),
                 static_cast<float>(y1), colour);
        return;
    }
    if (ax == 0 && ay == 0) {
        return;
    }
    const int x = y0 > y1 ? x1 : x0;
    const int y = y0 > y1 ? y1 : y0;
    if (dib.m_Bits != nullptr && x >= 0 && x < dib.m_Width && y >= 0 && y < dib.m_Height) {
        dib.m_Bits[static_cast<ptrdiff_t>(y) * dib.m_Width + x] = colour;
    }
}

// The columns of the linear view: run k covers bins start[k] .. start[k+1] - 1
// (from the view offset) and is drawn at column[k]. Column of bin offset + j:
// trunc(j q + 28), non-decreasing in j. Each run of bins with one column is
// complete when the next run starts; the run still open when the bins end,
// or that starts right of the plot, is not drawn. The columns only grow, so
// there are at most kPlotWidth + 1 runs.
struct LinearRuns {
    float q = -1.0f;
    int available = -1;
    int count = 0;
    int start[kPlotWidth + 2] = {};
    int column[kPlotWidth + 2] = {};
};

// The runs depend only on q and the number of bins from the offset: both
// channels and every frame with the same navigation share them.
const LinearRuns& LinearColumnRuns(float q, int available) {
    static LinearRuns runs;
    if (runs.q == q && runs.available == available) {
        return runs;
    }
    runs.q = q;
    runs.available = available;
    runs.count = 0;
    auto columnOf = [q](int j) { return static_cast<int>(static_cast<float>(j) * q + kPlotLeft); };
    int columnX = kPlotLeft;
    int columnStart = 0;
    while (columnX <= kPlotRight && runs.count <= kPlotWidth) {
        const int next = NextColumnStart(columnStart, available, q, columnOf);
        if (next >= available) {
            break;
        }
        runs.start[runs.count] = columnStart;
        runs.column[runs.count] = columnX;
        runs.start[runs.count + 1] = next;
        ++runs.count;
        columnX = columnOf(next);
        columnStart = next;
    }
    return runs;
}

// What the linear and the log view start from: the time, where the pointer
// is over the plot (while it is not, the peak readout shows, drawn here), the
// magnification and the offset.
struct SpectrumViewStart {
    uint32_t now = 0;
    bool cursor = false;
    int pointerX = 0;
    double magnification = 1.0;
    int offset = 0;
    bool trace = false;  // keep and draw the peak trace
};

SpectrumViewStart StartSpectrumView(CDib& dib, const ViewSettings& settings) {
    SpectrumViewStart v;
    v.trace = settings.trace != 0;
    v.now = platform::GetTickCount();
    v.cursor = CursorInside(kPlotLeft, kPlotTop, kPlotRight, kPlotBottom, &v.pointerX, nullptr);
    if (!v.cursor) {
        DrawPeakReadout(dib, kReadoutY, true);
    }
    v.magnification = SafeMagnification();
    v.offset = SafeViewOffset();
    return v;
}

}  // namespace

void DrawLinearView(CDib& dib, const ViewSettings& settings) {
    const SpectrumViewStart v = StartSpectrumView(dib, settings);
    const int bins = Analysis.binCount;
    const float q = static_cast<float>(v.magnification * kPlotWidth / bins);

    DrawLevelFrame(dib);
    const float start = std::trunc(static_cast<float>(BinToFrequency(v.offset)));
    DrawLinearFrequencyAxis(dib, kPlotLeft, kPlotBottom, kPlotWidth, static_cast<int>(start),
                            static_cast<float>(v.magnification), settings.displaySampleRate);

    const int available = bins - v.offset;
    const LinearRuns& runs = LinearColumnRuns(q, available);
    const int slots = SlotCount();
    for (int s = 0; s < slots; ++s) {
        if (!HasLevels(s)) {
            continue;
        }
        const float* level = Analysis.level[s] + v.offset;
        const PackedColor colour = Analysis.channelColor[s];
        int previousX = 0;
        int previousY = 0;
        int t = 0;
        for (int k = 0; k < runs.count; ++k) {
            const int columnX = runs.column[k];
            const int columnStart = runs.start[k];
            const int next = runs.start[k + 1];
            const float peak = RangeMaximum(level, columnStart, next, static_cast<float>(kFloorDb));
            const int y = LevelRow(peak);
            if (v.trace && t <= kLastTraceEntry) {
                UpdateTraceEntry(t, peak, v.now, kTraceAtOrAbove);
                if (t > 0) {
                    DrawTraceStep(dib, static_cast<float>(previousX), t - 1,
                                  static_cast<float>(columnX), t);
                }
                ++t;
            }
            if (v.cursor && previousX < v.pointerX && v.pointerX <= columnX) {
                DrawCursorReadout(dib, kReadoutY,
                                  static_cast<float>(BinToFrequency(v.offset + columnStart)), peak);
                DrawVLine(dib, columnX, kPlotTop, kPlotHeight, White());
                DrawHLine(dib, kPlotLeft, y, kPlotWidth, White());
            }
            if (previousX != 0 && previousY != 0) {
                DrawWholeLine(dib, previousX, previousY, columnX, y, colour);
            }
            previousX = columnX;
            previousY = y;
        }
    }
}

namespace {

// One slot of the log view. Pixel i stands for 2^(e0 + 0.075 i / magnification)
// Hz; a segment is drawn each time that frequency enters a new bin.
class LogTrace {
public:
    LogTrace(CDib& dib, double e0, double magnification, int offset, int upper, uint32_t now,
             bool cursor, int pointerX, bool trace)
        : dib_(dib),
          e0_(e0),
          magnification_(magnification),
          offset_(offset),
          upper_(upper),
          now_(now),
          cursor_(cursor),
          pointerX_(pointerX),
          trace_(trace) {}

    // Where the segments of a slot end, from the first pixel on: bin `end`
    // reached at column `x`. They follow from the navigation alone, not from
    // the levels; at most one per pixel of the plot.
    struct Segments {
        double e0 = 0.0;
        double magnification = 0.0;
        int offset = -1;
        int upper = 0;
        double binWidth = 0.0;
        int count = 0;
        int end[kPlotWidth + 2] = {};
        int x[kPlotWidth + 2] = {};
    };

    // The segments for this navigation, kept while it stays: the same walk as
    // Draw's without a cursor, drawing nothing.
    const Segments& SegmentsFor() const {
        static Segments cache;
        if (cache.e0 == e0_ && cache.magnification == magnification_ && cache.offset == offset_ &&
            cache.upper == upper_ && cache.binWidth == Analysis.binWidth) {
            return cache;
        }
        cache.e0 = e0_;
        cache.magnification = magnification_;
        cache.offset = offset_;
        cache.upper = upper_;
        cache.binWidth = Analysis.binWidth;
        cache.count = 0;
        int k0 = offset_;
        for (int i = 0; i < kMaxLogPixels && cache.count <= kPlotWidth;) {
            const float frequency = PixelFrequency(i);
            if (frequency > upper_) {
                break;
            }
            const int end = BinOf(frequency);
            if (!(end > offset_ && end != k0)) {
                i = NextPixel(i, k0, false);
                continue;
            }
            cache.end[cache.count] = end;
            cache.x[cache.count] = i + kPlotLeft >= kPlotRight ? kLogLastX : i + kPlotLeft;
            ++cache.count;
            k0 = end;
            if (i >= kPlotWidth) {
                break;
            }
            ++i;
        }
        return cache;
    }

    void Draw(int slot, float startFrequency) {
        if (!cursor_) {
            DrawSegments(slot);
            return;
        }
        DrawWalking(slot, startFrequency);
    }

    // Draw for a view without a cursor, from the kept segments.
    void DrawSegments(int slot) {
        const Segments& segments = SegmentsFor();
        const float* level = Analysis.level[slot];
        const PackedColor colour = Analysis.channelColor[slot];
        const int bins = Analysis.binCount;
        int k0 = offset_;
        const float v = level[offset_];
        int x = kPlotLeft;
        int y = LevelRow(v);
        PeakTrace[0].value = v;
        PeakTrace[0].time = now_;
        int t = 1;
        for (int n = 0; n < segments.count; ++n) {
            const int end = segments.end[n];
            const int last = end < bins ? end : bins - 1;
            float r = SegmentPeak(level, k0 + 1, last);
            const int x2 = segments.x[n];
            const int y2 = LevelRow(r);
            if (trace_ && t <= kLastTraceEntry) {
                UpdateTraceEntry(t, r, now_, kTraceStrictlyAbove);
                DrawTraceStep(dib_, static_cast<float>(x), t - 1, static_cast<float>(x2), t);
                ++t;
            }
            DrawWholeLine(dib_, x, y, x2, y2, colour);
            x = x2;
            y = y2;
            k0 = end;
        }
    }

    // The level that a running "greater than" from the floor keeps over
    // level[first..last]. A maximum in groups gives the same value; only the
    // sign of a zero maximum depends on the order, so that case is walked.
    static float SegmentPeak(const float* level, int first, int last) {
        const float floor = static_cast<float>(kFloorDb);
        const float r = RangeMaximum(level, first, last + 1, floor);
        if (r != 0.0f) {
            return r;
        }
        float m = floor;
        for (int k = first; k <= last; ++k) {
            if (level[k] > m) {
                m = level[k];
            }
        }
        return m;
    }

    // Draw walking the pixels, with the cursor's readout and crosshair at the
    // pointer's pixel.
    void DrawWalking(int slot, float startFrequency) {
        const float* level = Analysis.level[slot];
        const PackedColor colour = Analysis.channelColor[slot];
        const int bins = Analysis.binCount;
        int k0 = offset_;
        const float v = level[offset_];
        float r0 = v;
        int x = kPlotLeft;
        int y = LevelRow(v);
        float f1 = startFrequency;
        PeakTrace[0].value = v;
        PeakTrace[0].time = now_;
        int t = 1;
        for (int i = 0; i < kMaxLogPixels;) {
            const float frequency = PixelFrequency(i);
            if (frequency > upper_) {
                break;
            }
            if (cursor_ && i + kPlotLeft == pointerX_) {
                DrawCursorReadout(dib_, kReadoutY, f1, r0);
                DrawHLine(dib_, kPlotLeft, LevelRow(r0), kPlotWidth, White());
                DrawVLine(dib_, x, kPlotTop, kPlotHeight, White());
            }
            const int end = BinOf(frequency);
            if (!(end > offset_ && end != k0)) {
                i = NextPixel(i, k0, cursor_);
                continue;
            }
            float r = static_cast<float>(kFloorDb);
            const int last = end < bins ? end : bins - 1;
            for (int k = k0 + 1; k <= last; ++k) {
                if (level[k] > r) {
                    r = level[k];
                }
            }
            const int x2 = i + kPlotLeft >= kPlotRight ? kLogLastX : i + kPlotLeft;
            const int y2 = LevelRow(r);
            if (trace_ && t <= kLastTraceEntry) {
                UpdateTraceEntry(t, r, now_, kTraceStrictlyAbove);
                DrawTraceStep(dib_, static_cast<float>(x), t - 1, static_cast<float>(x2), t);
                ++t;
            }
            DrawWholeLine(dib_, x, y, x2, y2, colour);
            x = x2;
            y = y2;
            r0 = r;
            f1 = static_cast<float>(BinToFrequency(end));
            k0 = end;
            if (i >= kPlotWidth) {
                break;
            }
            ++i;
        }
    }

private:
    float PixelFrequency(int i) const {
        const double g = i * 15 * 0.005 / magnification_ + e0_;
        return g != 0.0 ? static_cast<float>(std::exp2(g)) : 0.0f;
    }
    static int BinOf(float frequency) { return TruncClamped(FrequencyToBin(frequency)); }
    bool Emits(int i, int k0) const {
        const int end = BinOf(PixelFrequency(i));
        return end > offset_ && end != k0;
    }

    // The next pixel worth looking at after pixel i, which drew nothing: when
    // many pixels share a bin (low frequencies, high zoom) the pixels before
    // the next bin boundary would draw nothing either and are skipped. The
    // pointer's pixel is never skipped; the frequency only grows with i, so
    // stepping back from the estimate to the first emitting pixel is exact.
    int NextPixel(int i, int k0, bool cursor) const {
        const int next = i + 1;
        const double boundary = BinToFrequency(k0 + 1.0);
        if (!(boundary > 0.0)) {
            return next;
        }
        double estimate = (std::log2(boundary) - e0_) * magnification_ / kLogStep - 2.0;
        if (!(estimate > next + 1.0)) {
            return next;
        }
        int target = TruncClamped(estimate);
        if (target > kMaxLogPixels) {
            target = kMaxLogPixels;
        }
        if (cursor) {
            const int pointerPixel = pointerX_ - kPlotLeft;
            if (pointerPixel > i && pointerPixel < target) {
                target = pointerPixel;
            }
        }
        while (target > next && Emits(target - 1, k0)) {
            --target;
        }
        return target > next ? target : next;
    }

    CDib& dib_;
    double e0_;
    double magnification_;
    int offset_;
    int upper_;
    uint32_t now_;
    bool cursor_;
    int pointerX_;
    bool trace_;
};

}  // namespace

void DrawLogView(CDib& dib, const ViewSettings& settings) {
    const SpectrumViewStart v = StartSpectrumView(dib, settings);
    const float f0 = static_cast<float>(BinToFrequency(v.offset));
    const double e0 = LogPosition(f0) * 15;
    const int upper = settings.displaySampleRate / 2;

    DrawLogFrequencyAxis(dib, kPlotLeft, kPlotBottom, kPlotWidth, f0,
                         static_cast<float>(v.magnification));
    DrawLevelFrame(dib);

    LogTrace trace(dib, e0, v.magnification, v.offset, upper, v.now, v.cursor, v.pointerX, v.trace);
    const int slots = SlotCount();
    for (int s = 0; s < slots; ++s) {
        if (HasLevels(s)) {
            trace.Draw(s, f0);
        }
    }
}
