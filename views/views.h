// views: everything drawn inside the green display panel, and the input
// level meter in the strip above it.
//
// Plots span x 28..228 and y 65..165; a level of L dB is drawn at
// y = trunc(65 - L). The linear, log and spectrograph views follow the shared
// magnification (1..250) and view offset (first bin shown). Every view draws
// only inside the surface, whatever the levels, zoom and offset.
// Main thread only; nothing allocates per frame (the spectrograph image is
// created when it is reset).
#pragma once

#include <cstdint>

#include "analysis/analysis.h"
#include "gfx/gfx.h"

// Plot geometry.
constexpr int kPlotLeft = 28;
constexpr int kPlotRight = 228;
constexpr int kPlotTop = 65;
constexpr int kPlotBottom = 165;
constexpr int kReadoutY = 32;

// --- navigation ------------------------------------------------------------
struct ViewNavigation {
    double magnification = 1.0;
    int viewOffset = 0;
};
extern ViewNavigation Navigation;
void ZoomView(uint32_t key);
void PanView(uint32_t key, int32_t scale);
void ResetZoom();
// True when the left button is held and the pointer is strictly inside.
bool CursorInside(int left, int top, int right, int bottom, int* px, int* py);

// --- axes and readouts -----------------------------------------------------------
extern const char* const kLevelLabels[];
void DrawVerticalAxis(CDib& dib, int yTop, int yBottom, int xLeft, int xRight, int intervals,
                      int majorEvery, int flags, const char* const* labels);
void DrawHorizontalAxis(CDib& dib, int xLeft, int xRight, int y, int intervals, int majorEvery,
                        int flags, const char* const* labels);
const char* FormatFrequencyLabel(int frequency);
void DrawLinearFrequencyAxis(CDib& dib, int x0, int y, int width, int startFrequency,
                             float magnification);
void DrawLogFrequencyAxis(CDib& dib, int x0, int y, int width, double startFrequency,
                          float magnification);
int FindPeakBin();
double PeakCentroid(int bin, int slot);
double InterpolateLevel(double bin, int slot);
struct NoteResult {
    const char* name;  // two characters
    int octave;
};
NoteResult NoteName(double frequency);
void DrawPeakReadout(CDib& dib, int y, bool withMagnification);
void DrawCursorReadout(CDib& dib, int y, float frequency, float level);
// The readout text for a frequency and level, bounded by size.
void FormatReadout(char* out, int size, float frequency, float level);

// --- views ---------------------------------------------------------------------
void DrawLinearView(CDib& dib);
void DrawLogView(CDib& dib);
void DrawBandView(CDib& dib, const BandTable& table);
void DrawSampleView(CDib& dib);
void ResetSpectrograph();
void DrawSpectrograph(CDib& dib, int32_t restart);
PackedColor LevelToColour(int level);
void HsvToRgb(int hue, int saturation, int value, uint8_t* red, uint8_t* green, uint8_t* blue);
void DrawSplPanel(CDib& dib, const Band* bands, int count);
void DrawInputLevelMeter(CDib& dib);

// The spectrograph's 200 x 100 image (a program-wide object).
extern CDib SpectrographImage;
