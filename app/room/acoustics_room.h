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

// The longest impulse response taken, s.
constexpr double kLongestRoomSeconds = 60.0;

struct RoomOptions {
    const char* input = nullptr;  // --room IR
    const char* csv = nullptr;    // --csv OUT
    const char* plot = nullptr;   // --plot OUT
    int channel = -1;             // --channel: 0 left, 1 right; -1 the first
};

int RunRoomCommand(const RoomOptions& options);
