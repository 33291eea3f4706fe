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
// Main thread only; rows are built in a fixed buffer, nothing allocated.
#pragma once

#include <cstdint>
#include <cstdio>

// Writes the header line for a scale code; false on a write error.
bool WriteSpectrumHeader(FILE* out, int32_t scale);
// Writes one row of the current spectra; false on a write error. With no
// stream it only moves the held readings on (a frame whose row is not kept).
bool WriteSpectrumRow(FILE* out, int32_t scale, double timeSeconds);
// The time of the sample window's newest sample, less `leadFrames` of
// silence put before the file (seconds at 44100 Hz).
double NewestSampleTime(int64_t leadFrames);
