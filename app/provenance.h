// app/provenance.h: what a picture was made with, for the PNG text chunks.
//
// Every PNG the program writes (Ctrl+S snapshots, --analyse --png) carries:
//   "Software"                     "kestrelan 1.0"
//   "Kestrelan settings"           scale, weighting, averaging, decay, gain,
//                                  monitor, trace and display rate in force
//   "Kestrelan calibration"        the calibration value, "101.23 dB"
//   "Kestrelan microphone"         the correction file's name, or "none"
//   "Kestrelan microphone CRC-32"  its checksum (8 hex digits), with a file
//   "Kestrelan microphone sensitivity"  its Sens Factor line's value, as
//                                  written, when it has one
// The texts live in static buffers until the next call. Main thread only.
#pragma once

#include "files/png_file.h"

// Fills texts (kMaxPngTexts entries) and returns how many.
int ProvenanceTexts(PngText* texts);
