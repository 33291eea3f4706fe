// app/mic.h: the microphone correction in force, and its kept copy.
//
// One curve (files/mic_file.h) is in force for the whole program, or none.
// The analysis gets its per-bin table through AnalysisSettings.correction
// (MicBinCorrection, null with no curve); the meter gets a filter drawn
// from the same curve.
//
// The kept copy lives beside the settings file, under the settings file's
// name with its extension replaced by ".MIC" ("RTA.MIC" beside "RTA.DAT",
// "~/.config/kestrelan/RTA.MIC" with --desktop). `--mic FILE` in the window
// keeps the file's curve there at once; `--mic none` removes it. Every run
// without --mic starts with the kept curve; a missing copy is no curve, a
// damaged one is said once on stderr and ignored. The settings file itself
// is never touched here.
//
// Main thread only. Nothing here allocates except WriteKeptMicFile's one
// text buffer when a copy is written.
#pragma once

#include <cstddef>

#include "files/mic_file.h"

// The curve in force (count 0 for none).
const MicCurve& MicInForce();
// The per-bin correction (dB, kBinCount entries) for the analysis; null
// when no curve is in force.
const float* MicBinCorrection();
// Puts a copy of the curve in force (an empty curve is none).
void UseMic(const MicCurve& curve);
void DropMic();

// The meter's filter for the curve in force at a sample rate (designed
// again when the curve or the rate changed); null when no curve is in force.
// Channel 1 is a second filter of the same design, for a meter of the other
// channel of a stereo input.
namespace meter {
class InputFilter;
}
meter::InputFilter* MicMeterFilter(int rate, int channel = 0);

// The word --mic takes to forget the kept curve.
constexpr const char* kMicNone = "none";

// "<folder of the settings file>/<its name without extension>.MIC".
void KeptMicPath(const char* settingsFile, char* out, size_t size);
// Puts the kept curve beside the settings file in force (or none).
void LoadKeptMic(const char* settingsFile);
// Writes the curve in force as the kept copy. False, with one line on
// stderr, when it cannot be written (the old copy is then left as it was).
bool KeepMic(const char* settingsFile);
// Removes the kept copy; false, with one line on stderr, when it exists and
// cannot be removed.
bool ForgetKeptMic(const char* settingsFile);
// What --mic asks for, after the kept curve is loaded: nothing (null), no
// correction ("none"; with `keep` the kept copy is removed too), or the
// file's curve (with `keep` kept at once). False, with no curve in force and
// "kestrelan: FILE: cause" in `error`, for a file that is refused.
bool ApplyMicOption(const char* value, const char* settingsFile, bool keep, char* error, int size);
// Reads a correction file and puts it in force. False, with no curve in
// force and "kestrelan: FILE: cause" in `error`, when it is refused.
bool ReadMicOption(const char* path, char* error, int size);
