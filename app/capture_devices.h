// app/capture_devices.h: the command line's capture devices: --list-devices
// prints those that record the analyser's format (44100 Hz stereo 16-bit),
// one a line, the default first; --device NAME makes the named one the only
// device the capture object tries. Names are printed with their control
// characters escaped.
#pragma once

#include <cstddef>
#include <cstdio>

// Prints the devices to `out` (the caller flushes it and checks the write).
// Returns the exit status: 0, or 1 when there is none (one line on `err`
// naming what was tried: the sound server's address, the other audio
// driver) or the sound server took the connection and did not answer.
int ListCaptureDevices(std::FILE* out, std::FILE* err);

// The one line that says no capture device was found, with what was tried
// (as --list-devices says it), on `err`.
void SayNoCaptureDevice(std::FILE* err);

// Chooses the device of this name. When there is none, prints one line on
// `err` naming it and then the devices there are, and returns false; a
// sound server that did not answer is said instead.
bool ChooseCaptureDevice(const char* name, std::FILE* err);

// The window's message when capture cannot start, in words a user can act
// on: the box's old first words ("Unable to start WAVEIN thread"), then why
// (what was tried) and what to do. One line, at most size bytes.
void DescribeNoCapture(char* out, size_t size);
