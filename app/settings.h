// app/settings.h: the status labels' update and the settings file
// "RTA.DAT" (36 bytes, nine little-endian 32-bit fields). The record itself,
// its code tables and the label buffers are in state/settings.h.
//
// Main thread only. Nothing here allocates.
//
// The file is read once at start (LoadSettings, right after InitAnalysis)
// and written once at shut-down (SaveSettings, or SaveChangedSettings where
// other runs may have written it meanwhile). A damaged file never stops
// the program, and nothing it holds is taken outside its range:
//   - a file shorter than 36 bytes sets only the fields that lie wholly
//     inside it; the others (a partly present one too) keep their defaults;
//   - a longer file is read for its first 36 bytes; the next save writes 36;
//   - a stored FFT size other than 8192 is not used (the analysis keeps 8192,
//     and 8192 is written back);
//   - a calibration level outside kCalibrationMin..kCalibrationMax, a gain
//     that is not one of the Gain menu's values, and a display sample rate
//     outside kMinDisplayRate..kMaxDisplayRate keep their defaults;
//   - scale, weighting, decay, averaging and trace are used as read, even
//     outside their tables: an unknown scale draws no view and an unknown
//     value leaves its label as it was.
// A file that is there but cannot be read (no permission, an I/O error, a
// directory or device in its place) is never written over: the session
// starts at the defaults, says so once, and ends without saving.
#pragma once

#include <cerrno>
#include <cstdint>

#include "analysis/analysis.h"
#include "state/settings.h"
#include "views/views.h"

// Rewrites the nine label buffers from Settings (and the tone amplitude).
void UpdateLabels();

// The record's analysis fields at their start values: monitor Mono, decay
// 20, gain 0, averaging 0, weighting None. Init sets them together with the
// analysis defaults, before the file is read.
void ResetAnalysisSettings();
// What this frame's analysis runs with: monitor, gain, averaging and decay
// from Settings, the frame rate from FrameHistory.
AnalysisSettings FrameAnalysisSettings();
// What this frame's view is drawn with, from Settings.
ViewSettings FrameViewSettings();

constexpr const char* kSettingsFileName = "RTA.DAT";
constexpr int kSettingsFileSize = 36;
// Display sample rates accepted from the file (Hz); the frequency axes and
// the band tables divide by it, so anything else falls back to 44100.
constexpr int32_t kMinDisplayRate = 8000;
constexpr int32_t kMaxDisplayRate = 192000;
// The nine fields in file order, little-endian; the inverse of ApplySettingsImage.
void MakeSettingsImage(uint8_t image[kSettingsFileSize]);
// Applies the first `length` bytes of a file image (length may be short).
void ApplySettingsImage(const uint8_t* image, int length);
// The file is "RTA.DAT" in the working directory unless the caller names
// another. Replaces the file with the nine fields (platform::ReplaceFile: a new file
// renamed over the old one, never written in place). False when it could
// not: the old file is left as it was and one line on stderr names the file
// and the cause. A device, FIFO or socket in the file's place is left alone,
// and the save fails.
bool SaveSettings(const char* path = kSettingsFileName);
// Takes the fields from the start of the file (a link is read through).
// Returns 0 when the file was read, ENOENT when there is none (the first
// start: the defaults), or the errno value of why a file that is there
// could not be read (EACCES, EIO, EISDIR, EEXIST for a device, FIFO or
// socket, ...): the defaults then too, and SettingsFileUnreadable says the
// file must be left as it is.
// A null path is no file: the defaults, ENOENT.
int LoadSettings(const char* path = kSettingsFileName);
// What a session read from its file: kept from the load to the save, so
// that the save writes only what the session itself changed.
struct SettingsRead {
    int result = ENOENT;                      // LoadSettings's result
    int length = 0;                           // bytes read (up to 36)
    uint8_t file[kSettingsFileSize] = {};     // the file's bytes as read
    uint8_t applied[kSettingsFileSize] = {};  // the fields as the session took them
};
// LoadSettings, remembering what was read in `read`.
int LoadSettings(const char* path, SettingsRead* read);
// The save of a session that has run beside others (the window, the
// calibration): the file is read again, and when another run has changed it
// since `read`, each field this session did not change keeps the file's
// current value, so a calibration stored by another run meanwhile, or a
// setting changed in a second window, is not undone. An unchanged file is
// written as SaveSettings writes it. The same failures as SaveSettings.
bool SaveChangedSettings(const char* path, const SettingsRead& read);
// True for a LoadSettings result that says the file is there but could not
// be read: saving the defaults over it would destroy settings it may hold.
bool SettingsFileUnreadable(int loadResult);
// The cause in a message about the settings file, for an errno value that
// LoadSettings or SaveSettings gave.
const char* SettingsFileCause(int error);
