// files/wav_file.h: a WAV file of 32-bit float samples, written whole.
//
// WriteFloatWav writes the plain 44-byte header (format 3, IEEE float) and
// the interleaved samples (full scale 1.0) onto an open stream, such as an
// OutputFile's; the length is known before the header is written, so the
// stream may be a pipe. False when a write fails (errno says why) or the
// audio would not fit the format's 4 GB.
#pragma once

#include <cstdint>
#include <cstdio>

bool WriteFloatWav(FILE* out, int rate, int channels, const float* samples, int64_t frames);
