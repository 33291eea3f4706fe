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
// without --mic starts with the kept curve. Nothing is kept beside a
// settings "file" that is a device, FIFO or socket (--settings /dev/null); a missing copy is no
// curve, one that cannot be read or is damaged is refused (LoadKeptMic). The settings file itself
// is never touched here.
//
// Main thread only. Nothing here allocates except WriteKeptMicFile's one
// text buffer when a copy is written.
#pragma once

#include <cstddef>
#include <cstring>

#include "files/mic_file.h"
#include "platform/platform.h"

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
// Puts the kept curve beside the settings file in force (or none, when no
// copy is kept, or for a null settings file: --settings none). False, with no curve in force and "kestrelan: FILE: the
// kept microphone correction cannot be used: cause" in `error`, when a copy
// is there but cannot be read, is damaged or has been changed since it was
// kept: a room run without --mic then refuses to measure (the window says
// so in a box and ends with exit status 1), as for an unreadable settings
// file, rather than measure uncorrected without a word.
bool LoadKeptMic(const char* settingsFile, char* error, int size);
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
// Whether the kept copy beside `settingsFile` has a place of its own: not
// the settings file itself (a settings file named "X.MIC"), and, for a room
// that keeps the curve (`keep`), not the correction file --mic names, which
// keeping would rewrite and --mic none remove. False, with "kestrelan:
// NAME: cause" in `error`: the command is refused, nothing touched.
bool KeptMicHasItsPlace(const char* settingsFile, const char* micOption, bool keep, char* error,
                        int size);
// What of the files a run reads and must never write `lands(file)` says an
// output would land on: "the settings file", "the kept microphone
// correction" or "the microphone correction file" (--mic); null for none of
// them. A device, FIFO or socket among them (--settings /dev/null) is no
// file of the user's and is not asked about.
template <typename Lands>
const char* OwnFileRoleOf(Lands lands, const char* settingsFile, const char* micOption);
// The same for an output named `path` (the same name or the same file).
const char* OwnFileRole(const char* path, const char* settingsFile, const char* micOption);

template <typename Lands>
const char* OwnFileRoleOf(Lands lands, const char* settingsFile, const char* micOption) {
    char kept[4096 + 8];
    KeptMicPath(settingsFile, kept, sizeof kept);
    const bool mic = micOption != nullptr && std::strcmp(micOption, kMicNone) != 0;
    const struct {
        const char* path;
        const char* role;
    } own[] = {{settingsFile, "the settings file"},
               {kept, "the kept microphone correction"},
               {mic ? micOption : nullptr, "the microphone correction file"}};
    for (const auto& file : own) {
        if (file.path != nullptr && !platform::IsSpecialFile(file.path) && lands(file.path)) {
            return file.role;
        }
    }
    return nullptr;
}
// Reads a correction file and puts it in force. False, with no curve in
// force and "kestrelan: FILE: cause" in `error`, when it is refused.
bool ReadMicOption(const char* path, char* error, int size);
