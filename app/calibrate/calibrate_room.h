// app/calibrate/calibrate_room.h: calibration from an acoustic calibrator.
//
//   kestrelan --calibrate [LEVEL] [--device NAME] [--mic FILE]
//       listens to the capture device for about four seconds (no window, no
//       display), and when it hears one steady tone stores the calibration
//       value that makes it read LEVEL dB (default 94) in the settings file,
//       printing the old and the new value on standard output;
//   kestrelan --analyse FILE --calibrate [LEVEL]
//       the same from a recording of the calibrator; prints the value only.
//
// One steady tone: near 1 kHz or near 250 Hz (a pistonphone), within 5 %;
// at least 95 % of the sound's power in it (nine bins around its peak) in
// at least 80 % of the measured frames (a frame with a click or a dropout
// is left out); its frequency steady within 1 % and its level within
// 0.5 dB over those frames (the first second, while the window fills and
// the calibrator settles on the microphone, is not measured), and no sample
// at full scale after that second (a clipped tone). Anything else is
// one line on stderr saying what was heard, exit status 1, nothing stored.
//
// The value is measured as the analyser's SPL reading is made (Mono, no
// weighting, gain 0, no averaging or decay, octave bands, the microphone
// correction in force) and is LEVEL minus that reading without
// calibration. The meter's LZeq, which reads a steady tone as the analyser
// does, gets the same value through its correction filter. The stored
// float keeps its fraction; Page Up and Page Down step it by 1 from there.
// The gain setting shifts the analyser's reading on top of the calibration.
#pragma once

#include "app/command_line.h"

class SoundFileReader;

int RunCalibrateCommand(const CommandLine& options);
// The file analysis's --calibrate, after its settings and microphone
// correction are in force: measures the open recording, prints the value.
int CalibrateFromRecording(SoundFileReader& reader, const AnalyseOptions& options);

// What a calibrator's sound gave.
struct CalibratorReading {
    bool ok = false;
    double analyserDb = 0.0;  // the analyser's SPL reading without calibration
    double frequency = 0.0;   // Hz, the tone's mean
    char heard[224] = {};     // when !ok: what was heard, one line
};
// Measures blocks of 2048 stereo 16-bit frames at 44100 Hz from `read`
// (false at the end) with the analysis.
using CalibratorSource = bool (*)(void* context, int16_t* frames);
CalibratorReading MeasureCalibrator(CalibratorSource read, void* context);
