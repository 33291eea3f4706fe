// app/analyse/analyse.h: the file analysis, `kestrelan --analyse FILE [options]`.
//
// Runs the program's own frames (RunFrame) over a sound file instead of the
// capture device: each frame takes one block of 2048 frames at 44100 Hz into
// the same 8192-frame window, so a recording of the live input gives the
// numbers the screen showed. The clocks are driven by the recording's time
// (one block is 2048 / 44.1 ms), so decay, holds and the frame rate behave as
// they did live. No window, display or audio device is opened: the screen is
// a surface in memory, drawn only when a picture is asked for.
//
// A file whose end cuts a block has its last block completed with silence;
// a file shorter than the five blocks the first analysis needs is analysed
// once, centred in silence in the window (its leading silence is not
// counted in time_s).
//
// Options default to the settings file "RTA.DAT" in the working directory
// (or the defaults without one, or with --settings none); the settings file
// is never written here. Every table written to a file gets its metadata
// sidecar, OUT-metadata.json (files/metadata.h), which says the settings
// and where each came from; the pictures carry the same record in a text
// chunk.
// Every failure is one line on stderr naming the file (or option) and the
// cause, control characters escaped, exit status 1, and no output file
// (outputs are written beside their target under a temporary name and
// renamed when complete; see OutputFile for links, devices and pipes). An
// output that would land on the input or on the other output is refused
// before the analysis starts, and the CSV header waits for the first row.
#pragma once

#include <cstdint>

struct AnalyseOptions {
    const char* input = nullptr;
    // Each -1 (or null) when not given: the settings file's value stands.
    int32_t scale = -1;
    int32_t weighting = -1;
    int32_t averaging = -1;
    int32_t decay = -1;
    int32_t monitor = -1;
    bool hasGain = false;
    float gain = 0.0f;
    bool hasCalibration = false;
    float calibration = 0.0f;
    double from = 0.0;
    double to = -1.0;  // -1: to the end
    double at = -1.0;  // -1: the last frame
    const char* csv = nullptr;
    const char* png = nullptr;
    const char* levels = nullptr;  // --levels OUT: the meter's table
    const char* plot = nullptr;    // --plot OUT: the report plot (.png, .svg, .pdf)
    int plotWidth = 0;             // --size WxH; 0: the default size
    int plotHeight = 0;
    bool linearFrequency = false;  // --freq-axis linear
    const char* npy = nullptr;     // --npy OUT: the frames x bins (or bands) matrix
    // --metadata FILE: the sidecar of the table written to standard output.
    const char* metadata = nullptr;
    double fmin = -1.0;  // --fmin HZ, --fmax HZ: the per-bin (or band) columns kept; -1: all
    double fmax = -1.0;
    const char* mic = nullptr;  // --mic FILE, or "none"; null: the kept curve
    // --calibrate [LEVEL]: instead of any output, the calibration value
    // that makes a calibrator's recording read LEVEL dB is printed.
    bool calibrate = false;
    double calibratorDb = 94.0;
    double interval = 1.0;  // --interval S: its rows, seconds
    int bands = 0;          // --bands octave|third: 1 or 3, the meter's band levels; 0 none
    // Where the values of the options left out are read from, as for the
    // analyser: --settings FILE, else the desktop's file (--desktop), else
    // ./RTA.DAT. The file is only read. --settings none reads none: the
    // program's defaults stand (and no kept microphone correction).
    const char* settings = nullptr;
    bool desktop = false;
};

// The whole command (its options parsed by ParseCommandLine): analyse,
// write; returns the exit status, or ends the process by the signal that
// stopped it, once its temporary outputs are removed.
int RunAnalyseCommand(const AnalyseOptions& options);
int RunAnalyse(const AnalyseOptions& options);
