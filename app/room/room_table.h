// app/room/room_table.h: the table of a room's parameters, one row a band,
// written by --room and by a measurement that asks for it.
//
// CSV, one header line, then a row per band in the analysis's order
// (octaves 63 Hz to 8 kHz, thirds 50 Hz to 10 kHz, then A and Z):
//   kind          "octave", "third", "A" or "Z"
//   band          the band's nominal name ("63", "1k"), "A" or "Z"
//   mid_hz        the exact mid-band frequency; empty for A and Z
//   edt_s t20_s t30_s   EDT, T20, T30, s, three decimals
//   c50_db c80_db       two decimals
//   d50                 three decimals, 0 to 1
//   ts_ms               centre time, one decimal
//   edt_range_db t20_range_db t30_range_db
//                       the decay range each line took, dB (10, 20 and 30
//                       when the band's range sufficed)
//   edt_flag t20_flag t30_flag
//                       "ok", or "short" where the range fell short of the
//                       standard's (its figure, if any, is from the shorter range)
//   peak_to_noise_db    the band's peak over its noise floor, dB
//   truncation_s        where the decay meets the noise, s from the onset
// A figure a band has no value for is an empty field. Allocation: the
// column list; main thread.
#pragma once

#include <cstdio>

#include "files/table_columns.h"
#include "room/room.h"

// The table's columns, in order: the header and the sidecar are made from it.
files::TableColumns RoomTableColumns();

// The header and every band's row onto out; false when a write failed
// (errno says why).
bool WriteRoomTable(std::FILE* out, const room::RoomAnalysis& analysis);
