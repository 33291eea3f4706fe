// files/mic_file.h: a measurement microphone's correction file.
//
// The common text form: one point a line, the frequency in Hz and the
// microphone's response in dB, optionally a phase column after them,
// separated by spaces, tabs, commas or semicolons. A line that does not
// start with a number is a comment or a header and is skipped: quoted lines,
// '*' and '#' lines, a "Sens Factor" or sensitivity line (its value is kept
// for display only), a sample rate line. Empty lines are skipped too.
// The points must be at most kMicMaxPoints, at least two, with rising
// frequencies above 0 and finite responses within +-kMicMaxResponseDb. A
// number written with a decimal comma in a line whose columns are parted by
// blanks or semicolons ("1000,5 -0,3", "20;1,5") is refused rather than read
// as two numbers; a line of numbers joined by commas alone ("1000,5") can
// only be read as comma-separated columns. A file larger than
// kMicMaxFileBytes is refused before it is read, one holding binary data (a
// zero byte or control characters) at the line where the first such byte
// stands.
//
// A file is read whole or not at all: on any failure the curve comes back
// empty (count 0) with one line of text saying the first bad line and what
// is wrong with it. The curve is fixed-size storage (kMicMaxPoints points,
// about 64 KiB); reading allocates nothing and keeps one line in a buffer.
//
// The correction drawn from a curve is the negative of the response,
// linear over log frequency between points, held flat beyond the first and
// last point, and never a boost of more than kMicMaxBoostDb.
//
// The kept copy (WriteKeptMicFile) is a file of the same form with the
// source file's name and checksum in two '#' lines, so that a program run
// without the source file still knows where its curve came from, and a last
// '#' line with the CRC-32 of every byte before it: a copy changed since it
// was kept is refused (a copy without that line, from an older version, is
// read as before).
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int kMicMaxPoints = 4096;
constexpr long kMicMaxFileBytes = 1L << 20;  // 1 MiB
constexpr int kMicMaxLine = 512;             // bytes, without the line end
constexpr double kMicMaxResponseDb = 40.0;
constexpr double kMicMaxBoostDb = 20.0;
constexpr int kMicErrorSize = 256;
constexpr int kMicSourceSize = 1024;

struct MicCurve {
    int count = 0;                         // points; 0 for no curve
    double frequency[kMicMaxPoints] = {};  // Hz, strictly rising
    double response[kMicMaxPoints] = {};   // dB
    bool hasSensitivity = false;
    double sensitivity = 0.0;          // dB (or as written), for display only
    uint32_t checksum = 0;             // CRC-32 of the source file's bytes
    char source[kMicSourceSize] = {};  // the file it was read from
};

// Reads a correction file. False, with the curve empty and the cause in
// `error` ("line 7: frequencies must rise (900 Hz after 1000 Hz)"), on
// anything the form above does not allow.
bool ReadMicFile(const char* path, MicCurve* curve, char* error, int size);

// Writes the curve, its source name and checksum to `path` in one
// replacement (a new file renamed over the old one). 0, or the errno value.
int WriteKeptMicFile(const char* path, const MicCurve& curve);
// Reads a kept copy: the points as ReadMicFile does, the source and checksum
// from its '#' lines (a copy without them is damaged).
bool ReadKeptMicFile(const char* path, MicCurve* curve, char* error, int size);

// The correction in dB at a frequency (Hz): 0 for an empty curve.
double MicCorrectionDb(const MicCurve& curve, double frequency);
// table[j] = MicCorrectionDb at j x binWidth for j in [0, count); bin 0
// (0 Hz) takes the value below the first point.
void MicCorrectionTable(const MicCurve& curve, double binWidth, float* table, int count);

// CRC-32 (the zlib and PNG polynomial) of bytes, continued from `crc`
// (0 to start).
uint32_t Crc32(uint32_t crc, const void* data, size_t size);
