// views: everything drawn inside the green display panel, and the input
// level meter in the strip above it. May include analysis/, audio/, gfx/,
// state/ and platform/, never ui/ or app/: the fonts and the spectrograph
// image are given once (UseViewResources).
//
// Plots span x 28..228 and y 65..165; a level of L dB is drawn at
// y = trunc(65 - L). The linear, log and spectrograph views follow the shared
// magnification (1..250) and view offset (first bin shown). Every view draws
// only inside the surface, whatever the levels, zoom and offset: levels are
// limited to +-1000 dB and the navigation to its range before any pixel
// position is computed, so no coordinate leaves the int range.
// Text goes through snprintf into fixed buffers with their bound.
// Main thread only; nothing allocates per frame (the spectrograph image is
// created when it is reset).
//
// frame.cpp        navigation, cursor test, axes, peak search and readouts
// spectrum.cpp     the linear and log spectrum views
// bands.cpp        the octave, third- and sixth-octave views, the SPL panel
// sample.cpp       the waveform view
// spectrograph.cpp the scrolling spectrograph and its colour scale
// meter.cpp        the input level meter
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

// What the views draw with, given once by the program before the first
// draw (its Font1, Font2, Font3 and SpectrographImage): the font of the axis
// labels and small readouts ("FONT1"), of the peak readout ("FONT2"), of the
// sound level and the meter's number ("FONT3"), and the spectrograph's
// 200 x 100 image. Until then, and for a null entry, views draw no text and
// keep the spectrograph in an image of their own.
struct ViewResources {
    Font* labels = nullptr;
    Font* readout = nullptr;
    Font* level = nullptr;
    CDib* spectrograph = nullptr;
};
void UseViewResources(const ViewResources& resources);

// What a frame's view is drawn with besides the analysis and the navigation;
// the caller takes it from the settings each frame.
struct ViewSettings {
    int32_t scale = 0;                  // Scale code: which view DrawViewForScale draws
    int32_t displaySampleRate = 44100;  // Hz: frequency axes, band tables, the sample span
    int32_t trace = 1;                  // the peak trace is kept and drawn
    int32_t pause = 0;                  // a paused spectrograph keeps its image
    int32_t splPanel = 0;               // the band views leave room for the SPL panel
    int32_t spectrographRestart = 0;    // the spectrograph resets its image instead of drawing
    float calibration = 100.0f;         // dB added to the SPL panel's sound level
    int32_t weighting = 0;              // weighting code: the SPL panel's unit
};

// --- navigation ------------------------------------------------------------
constexpr double kMinMagnification = 1.0;
constexpr double kMaxMagnification = 250.0;
struct ViewNavigation {
    double magnification = 1.0;  // whole steps, 1..250
    int viewOffset = 0;          // FFT bin at the left edge of the plot
};
extern ViewNavigation Navigation;
// Up zooms in, Down zooms out (virtual-key codes); ignored in a paused
// spectrograph (scale code and pause flag of the settings).
void ZoomView(uint32_t key, int32_t scale, int32_t pause);
// Left / Right pan by the rule of the scale; ignored in a paused spectrograph.
void PanView(uint32_t key, int32_t scale, int32_t pause);
void ResetZoom();
// True when the left button is held and the pointer is strictly inside;
// *px, *py get the pointer (client pixels) either way when it is known.
bool CursorInside(int left, int top, int right, int bottom, int* px, int* py);

// --- axes and readouts -----------------------------------------------------------
// Label lists end with a null pointer; an axis stops labelling at the end.
extern const char* const kLevelLabels[];  // "0db" .. "-100"
// Flags of DrawVerticalAxis / DrawHorizontalAxis.
constexpr int kAxisCentred = 1;
constexpr int kAxisGrid = 2;
constexpr int kAxisNoLabels = 4;
constexpr int kAxisRightTicks = 8;
void DrawVerticalAxis(CDib& dib, int yTop, int yBottom, int xLeft, int xRight, int intervals,
                      int majorEvery, int flags, const char* const* labels);
void DrawHorizontalAxis(CDib& dib, int xLeft, int xRight, int y, int intervals, int majorEvery,
                        int flags, const char* const* labels);
// "500", "2K", "2.5K", "1.25K", "16K": a buffer shared by all callers, valid
// until the next call.
const char* FormatFrequencyLabel(int frequency);
// The tick steps (Hz) of the linear axis for a plot width and magnification;
// false when the display sample rate leaves no axis (half rate below 1 Hz).
bool LinearAxisSteps(int width, float magnification, int displaySampleRate, int* majorStep,
                     int* minorStep);
void DrawLinearFrequencyAxis(CDib& dib, int x0, int y, int width, int startFrequency,
                             float magnification, int displaySampleRate);
void DrawLogFrequencyAxis(CDib& dib, int x0, int y, int width, double startFrequency,
                          float magnification);
// The strongest bin of every channel's levels; *slot (when given) is the
// channel it was found in.
int FindPeakBin(int* slot = nullptr);
double PeakCentroid(int bin, int slot);
double InterpolateLevel(double bin, int slot);
struct NoteResult {
    const char* name;  // two characters
    int octave;
};
NoteResult NoteName(double frequency);
// The peak readout's frequency (Hz) and level (dB) for the current spectra,
// held for a second after each rise; asking twice at one tick gives the same
// answer and moves the hold once, so a snapshot may ask after the view drew.
void HeldPeakReadout(float* frequency, float* level);
void DrawPeakReadout(CDib& dib, int y, bool withMagnification);
void DrawCursorReadout(CDib& dib, int y, float frequency, float level);
// A short notice in place of the readout line (y 32, FONT2, centred): the
// line is first given back its background picture.
void DrawReadoutNotice(CDib& dib, const CDib& background, const char* text);
// The readout text for a frequency (Hz) and level (dB), bounded by size.
void FormatReadout(char* out, int size, float frequency, float level);

// --- views ---------------------------------------------------------------------
void DrawLinearView(CDib& dib, const ViewSettings& settings);
void DrawLogView(CDib& dib, const ViewSettings& settings);
void DrawBandView(CDib& dib, const BandTable& table, const ViewSettings& settings);
void DrawSampleView(CDib& dib, const ViewSettings& settings);
void ResetSpectrograph();
// With the restart request set, only resets the image (ResetSpectrograph).
void DrawSpectrograph(CDib& dib, const ViewSettings& settings);
// The spectrograph's frequency axis (white base line, ticks and labels below
// it) under an image whose bottom edge is at y, at x 20..219.
void DrawSpectrographFrequencyAxis(CDib& dib, int y, int displaySampleRate);
constexpr int kSpectrographWidth = 200;
constexpr int kSpectrographLeft = 20;
PackedColor LevelToColour(int level);  // whole dB
void HsvToRgb(int hue, int saturation, int value, uint8_t* red, uint8_t* green, uint8_t* blue);
void DrawSplPanel(CDib& dib, const Band* bands, int count, const ViewSettings& settings);
void DrawInputLevelMeter(CDib& dib);
// The view of the settings' Scale code (none for a code outside the table).
void DrawViewForScale(CDib& dib, const ViewSettings& settings);

// --- level meter parts -------------------------------------------------------------
constexpr int kMeterSegments = 13;
// dBFS of a block peak (0..32768); -96 for silence.
float PeakToLevel(int peak);
// The peaks of the newest block of the sample window, left and right.
void NewestBlockPeaks(int* left, int* right);
