// The band views (octave, third- and sixth-octave bars) and the SPL panel
// that the SPL scale, or the S key, adds above them.
#include <cstdio>

#include "platform/platform.h"
#include "state/state.h"
#include "views/view_common.h"
#include "views/views.h"

using namespace views_detail;

namespace {

constexpr int kBandPlotTop = kPlotTop;  // 65
constexpr int kBandPlotHeight = 100;
constexpr int kSplPlotTop = 85;  // with the SPL panel
constexpr int kSplPlotHeight = 80;
constexpr int kLevelIntervals = 20;
constexpr int kLevelMajorEvery = 4;
constexpr int kMarkerHeight = 2;  // peak-trace marker rows
constexpr int kSoundLevelY = 49;
constexpr int kCalibrationY = 75;
constexpr int kPanelTextSize = 96;

const char* const kBandLabels[] = {"16", "31.5", "63", "125", "250", "500",  "1K",
                                   "2K", "4K",   "8K", "16K", "32K", nullptr};

// Labels every how many bands: one label per octave.
int LabelEvery(int bands) {
    // Steps in bands, not pixels: 31 bands give a step of 3, so bands 0, 3, ... 30 are labelled
    // and 11 entries of kBandLabels are used.
    if (bands <= 11) {
        return 1;
    }
    return bands <= 32 ? 3 : 6;
}

// One unit of level is one hundredth of the height, with 0 at the top row and -100 at the bottom.
// Level -50 gives row 115 without the panel (65 + 50) and row 125 with it (85 + 40).
int BandRow(int top, int height, double level) {
    return Trunc(top - height * SafeLevel(level) * 0.01);
}

}  // namespace

void DrawBandView(CDib& dib, const BandTable& table, const ViewSettings& settings) {
    const bool panel = settings.splPanel != 0;
    const int top = panel ? kSplPlotTop : kBandPlotTop;
    const int height = panel ? kSplPlotHeight : kBandPlotHeight;
    const int bottom = top + height;
    int pointerX = 0;
    const bool cursor = CursorInside(kPlotLeft, top, kPlotRight, bottom, &pointerX, nullptr);
    // The peak readout and the bar loop's cursor readout use the same text row, so the peak is
    // left out while the cursor is in the plot.
    if (!cursor) {
        DrawPeakReadout(dib, kReadoutY, false);
    }

    int bandCount = table.count;
    // The cap keeps bar indices within bands[kMaxBands]; the zero test below must come before the
    // division by bandCount.
    if (bandCount > kMaxBands) {
        bandCount = kMaxBands;
    }
    if (bandCount <= 0) {
        return;
    }
    // Rounded to whole pixels so that bars are equally wide. With 31 bands, 6.45 becomes 6 and the
    // plot is 186 wide, which is why the right edge is derived from the bars.
    const int barWidth = Trunc(200.0 / bandCount + 0.5);
    const int plotWidth = barWidth * bandCount;
    const int plotRight = kPlotLeft + plotWidth;

    DrawVerticalAxis(dib, top, bottom, kPlotLeft, plotRight, kLevelIntervals, kLevelMajorEvery,
                     kAxisGrid, kLevelLabels);
    // Because plotRight is a multiple of barWidth, each centred tick falls in the middle of its
    // bar.
    DrawHorizontalAxis(dib, kPlotLeft, plotRight, bottom, bandCount, LabelEvery(bandCount),
                       kAxisCentred, kBandLabels);
    DrawHLine(dib, kPlotLeft, bottom, plotWidth, White());
    DrawVLine(dib, kPlotLeft, top, height, White());

    Band bands[kMaxBands];
    int used = ComputeBandLevels(table, settings.displaySampleRate, bands);
    // The returned count is held to the number of bars the axis was laid out for.
    if (used > bandCount) {
        used = bandCount;
    }
    if (used < 0) {
        used = 0;
    }

    const uint32_t now = platform::GetTickCount();
    const int slots = SlotCount();
    for (int s = 0; s < slots; ++s) {
        const PackedColor colour = Analysis.channelColor[s];
        for (int k = 0; k < used; ++k) {
            float level = static_cast<float>(bands[k].level[s]);
            // Written as a negation so that NaN also drops to the floor.
            if (!(level >= kFloorDb)) {
                level = static_cast<float>(kFloorDb);
            }
            const int x = kPlotLeft + k * barWidth;
            const int y = BandRow(top, height, level);
            if (settings.trace) {
                // Trace entries are indexed by band alone, so the slots share them. The update
                // comes first because the marker is drawn from the entry.
                UpdateTraceEntry(k, level, now, kTraceStrictlyAbove);
                const int ty = BandRow(top, height, PeakTrace[k].value);
                FillBox(dib, x + 1, ty - kMarkerHeight, x + barWidth - 1, ty, TraceColour());
            }
            PackedColor barColour = colour;
            // Half-open range: a pointer column on the border of two bars selects just the
            // right-hand one.
            if (cursor && x <= pointerX && pointerX < x + barWidth) {
                DrawCursorReadout(dib, kReadoutY, bands[k].centre, level);
                barColour = White();
            }
            FillBox(dib, x + 1, y, x + barWidth - 1, bottom, barColour);
        }
    }

    if (panel) {
        DrawSplPanel(dib, bands, used, settings);
    }
}

void DrawSplPanel(CDib& dib, const Band* bands, int count, const ViewSettings& settings) {
    // Without bands the computation is skipped, but both text lines are still drawn.
    if (bands != nullptr) {
        ComputeSoundLevel(bands, count < 0 ? 0 : (count > kMaxBands ? kMaxBands : count),
                          settings.calibration);
    }
    char text[kPanelTextSize];
    FormatSoundLevel(text, sizeof text, settings.weighting);
    // Guarantees an end for DrawString however the formatter filled the buffer.
    text[sizeof text - 1] = '\0';
    LevelFont().DrawString(dib, -1, kSoundLevelY, text, White(), 1);
    std::snprintf(text, sizeof text, "Calibration Level: %0.0fdB", settings.calibration);
    LabelFont().DrawString(dib, -1, kCalibrationY, text, White(), 1);
}
