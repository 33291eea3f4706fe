// app/room/acoustics_room.h: the room acoustics of an impulse response,
// `kestrelan --room IR [--channel left|right] [--csv OUT] [--plot OUT]`.
//
// Reads any sound file the program reads (files/sound_file.h) at its own
// rate, one channel (the first, or the one --channel names), and writes the
// table of app/room/room_table.h (one row a band) to --csv OUT, or to
// standard output when there is no --csv ('-' is standard output too).
// The analysis is room/room.h's. A file the analysis refuses (silence, a
// steady tone or noise without a decay, too short for the lowest band,
// clipped), longer than kLongestRoomSeconds, or that cannot be read is one
// line on stderr naming the file and the cause, exit status 1, and no
// output; outputs appear complete or not at all (OutputFile).
#pragma once

#include <cstdint>

// The longest impulse response taken: 60 s, and at rates above 96 kHz as
// many samples as 60 s hold at 96 kHz (30 s at 192 kHz), which keeps the
// analysis's buffers under 250 MB.
constexpr double kLongestRoomSeconds = 60.0;
constexpr int64_t kMostRoomSamples = 60 * 96000;

struct RoomOptions {
    const char* input = nullptr;  // --room IR
    const char* csv = nullptr;    // --csv OUT
    const char* plot = nullptr;   // --plot OUT
    int channel = -1;             // --channel: 0 left, 1 right; -1 the first
};

int RunRoomCommand(const RoomOptions& options);
