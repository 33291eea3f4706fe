// app/room/room_outputs.h: what the room acoustics write beside their table:
// the picture (--plot) and the table's sidecar.
//
// RoomFigure: three panels over the time from the onset and the frequency:
//   - the decay curves of the octave bands and of Z (dB from the onset), each
//     with its T30 line (T20 where T30 has no value) over the range it took;
//   - EDT, T20 and T30 against frequency: the octaves joined by lines, the
//     thirds as marks, and a cross on every figure from a short range;
//   - C50 and C80 against frequency, the octaves.
// RoomRecord: the sidecar's run record (files/metadata.h, "kestrelan:run"):
// the program and time, the impulse response read (name, size, CRC-32), its
// rate and channel, and the method with its parameters: the onset rule,
// the band filters and their time reversal, Lundeby's intervals and
// ranges, the noise taken off, the compensation, the fits' ranges and the
// margins that flag them. Main thread only; allocates, once per run.
#pragma once

#include <string>

#include "files/metadata.h"
#include "plot/plot.h"
#include "room/room.h"

// Its size, pixels (points for SVG and PDF): three panels, each with room
// for its legend.
constexpr int kRoomFigureWidth = 1200;
constexpr int kRoomFigureHeight = 1200;

plot::Figure RoomFigure(const room::RoomAnalysis& analysis, const char* input);

// The method and its parameters, as the record holds them ("method").
files::Json RoomMethod();

// False with the cause when the impulse response cannot be read again for
// its size and checksum.
bool RoomRecord(const room::RoomAnalysis& analysis, const char* input, const char* channel,
                files::Json* record, std::string* error);
