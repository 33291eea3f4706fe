// files: sound files in, pictures and tables out.
//
//   sound_file.h   SoundFileReader: WAV, FLAC, Ogg/Vorbis, Opus, MP3, AIFF
//                  (whatever libsndfile reads), streamed as 44100 Hz stereo
//                  16-bit frames, resampled with soxr when the file has
//                  another rate
//   output_file.h  OutputFile: a file written under a temporary name beside
//                  its target and renamed onto it only when complete
//   png_file.h     PngWriter: 8-bit RGB pictures written row by row with
//                  libpng, with text chunks; WriteSurfacePng for a whole
//                  16-bit surface
//   wav_file.h     WriteFloatWav: a whole float WAV file onto a stream
//                  (the measurement's stimulus and impulse response)
//   mic_file.h     microphone correction files: read, kept, and the
//                  correction curve drawn from their points
//   metadata.h     a table's metadata sidecar after CSV on the Web
//                  (OUT-metadata.json), its columns and the run's record,
//                  with nlohmann-json (included by itself, not here)
//   npy_file.h     NpyWriter: a NumPy .npy matrix of float32, row by row
//
// May include platform/ and gfx/ (for the surface and its colour format);
// nothing above them. Main thread only. Every failure comes back as false
// with one line of text naming the cause; nothing is thrown, and libpng's
// own error jumps end inside png_file.cpp. Buffers are fixed in size and
// allocated once per open file, so memory does not grow with a file's length.
#pragma once

#include "files/mic_file.h"
#include "files/npy_file.h"
#include "files/output_file.h"
#include "files/png_file.h"
#include "files/sound_file.h"
#include "files/wav_file.h"
