// app/analyse/spectrum_table.h: the numbers of a frame as one CSV row.
//
// Columns: time_s (the time of the frame's newest sample, seconds); then one
// column per band of the view's table for the band scales (Octave, 1/3,
// 1/6 and SPL; header: the band's nominal centre in Hz, "31.5", "1000"),
// or one per FFT bin up to half the display sample rate for the others
// (header: the bin's frequency in Hz, two decimals); then spl_db (the held
// sound level with the calibration, over the view's bands, octave bands for
// the views without bands), peak_hz and peak_db (the held peak readout).
// In Stereo every band or bin has two columns, left then right, headed
// "L:1000" and "R:1000"; spl_db is the left channel's and the peak readout
// is the screen's (the strongest bin of either channel, its frequency and
// level read on the left channel). Levels in dB with two decimals, as drawn: band levels
// below the floor read -100. The header follows the channel count of the
// latest analysis, so it matches the rows written after it. The row
// computes the sound level and the peak at the current tick, so asking
// again in the same tick changes nothing.
// --fmin and --fmax (SetSpectrumRange) keep only the bands or bins whose
// frequency (a band's nominal centre) lies between them. The column list
// (SpectrumColumns) is made once per table, when its header is written; the
// header line is made from it, and so is the table's metadata sidecar.
// Main thread only; rows are built in a fixed buffer, nothing allocated.
#pragma once

#include <cstdint>
#include <cstdio>

#include "files/table_columns.h"

// The frequencies kept (Hz); fmax < 0: up to the last column.
void SetSpectrumRange(double fmin, double fmax);
// The band or bin columns kept for a scale: [first, first + count) of the
// scale's band table or of the FFT bins.
struct SpectrumSpan {
    bool bands = false;
    int first = 0;
    int count = 0;
    int channels = 1;  // of the latest analysis
};
SpectrumSpan SpectrumSpanOf(int32_t scale);
// The frequency (Hz) of column i of the span: a band's nominal centre or a
// bin's frequency.
double SpectrumColumnHz(int32_t scale, int i);
// The table's columns, in order, as the header names them.
files::TableColumns SpectrumColumns(int32_t scale);
// The current levels of the span, as the row writes them (dB, the floor
// for a band below it or a level that is not a number), column by column
// and in Stereo left then right: span.count x span.channels values into
// out. Returns how many.
int SpectrumLevels(int32_t scale, double* out);
// The most SpectrumLevels writes.
constexpr int kMaxSpectrumLevels = 2 * 4097;

// Writes the header line for a scale code; false on a write error.
bool WriteSpectrumHeader(FILE* out, int32_t scale);
// Writes one row of the current spectra; false on a write error. With no
// stream it only moves the held readings on (a frame whose row is not kept).
bool WriteSpectrumRow(FILE* out, int32_t scale, double timeSeconds);
// The time of the sample window's newest sample, less `leadFrames` of
// silence put before the file (seconds at 44100 Hz).
double NewestSampleTime(int64_t leadFrames);
