// app/measure/measure_room.h: measuring a system, in three rooms.
//
//   kestrelan --stimulus sweep|pink [--duration S] [--rate R]
//             [--from-hz F --to-hz F] [--fft N] OUT.wav
//       writes the stimulus (mono, 32-bit float) to play through any chain;
//   kestrelan --transfer RESPONSE --reference REFERENCE|left|right
//             [--csv OUT] [--ir OUT.wav] [--distortion OUT] [--smoothing 1/N]
//             [--fft N] [--plot OUT]
//       measures the system from two files of one rate (or the two
//       channels of one file), and prints one summary line;
//   kestrelan --measure [--device NAME] [--stimulus sweep|pink]
//             [--duration S] [--rate R] --out PREFIX
//             [--reference-channel left|right] [--room OUT]
//       plays the stimulus, records the input at the same time and measures
//       that: PREFIX-transfer.csv, PREFIX-ir.wav, PREFIX-distortion.csv
//       (with the sweep), PREFIX-response.wav and PREFIX-plot.png (and with
//       --room OUT the room acoustics' table of the impulse response,
//       app/room/room_table.h, with its sidecar), a
//       progress line on a terminal's stderr while it runs, then the
//       summary line.
// Each table and the stimulus get a metadata sidecar (files/metadata.h,
// OUT-metadata.json) whose run record holds the stimulus, the delay found
// and the settings; --plot draws the magnitude, phase and coherence, the
// impulse response and (with a sweep) the harmonics as one figure.
// The measurement itself is measure/'s; the signals are read at their own
// rate (SoundFileReader::ReadToTap). Every failure is one line on stderr
// naming the file or option and the cause, escaped, exit status 1, and no
// output: the outputs of a run appear together or not at all (OutputFile,
// PublishTogether). The summary goes to stdout, or to stderr when an output
// is standard output.
#pragma once

#include <cstdint>

// The stimuli.
constexpr int kStimulusSweep = 0;
constexpr int kStimulusPink = 1;

struct MeasureOptions {
    int32_t stimulus = -1;         // --stimulus sweep|pink; -1: not given (the sweep)
    double duration = -1.0;        // --duration S; -1: the default
    int rate = 0;                  // --rate R; 0: the default
    double fromHz = -1.0;          // --from-hz F
    double toHz = -1.0;            // --to-hz F
    int32_t fft = 0;               // --fft N; 0: the default
    const char* output = nullptr;  // the stimulus's OUT.wav

    const char* response = nullptr;    // --transfer RESPONSE
    const char* reference = nullptr;   // --reference REFERENCE, or left|right
    const char* csv = nullptr;         // --csv OUT
    const char* ir = nullptr;          // --ir OUT.wav
    const char* distortion = nullptr;  // --distortion OUT
    int32_t smoothing = 0;             // --smoothing 1/N: N; 0 none
    const char* plot = nullptr;        // --plot OUT (.png, .svg, .pdf)

    const char* device = nullptr;   // --measure --device NAME
    const char* prefix = nullptr;   // --out PREFIX
    const char* room = nullptr;     // --room OUT: the room acoustics of the impulse response
    int32_t referenceChannel = -1;  // --reference-channel: 0 left, 1 right; -1 the played signal
};

int RunStimulusCommand(const MeasureOptions& options);
int RunTransferCommand(const MeasureOptions& options);
int RunMeasureCommand(const MeasureOptions& options);
