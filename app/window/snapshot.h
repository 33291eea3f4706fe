// app/window/snapshot.h: Ctrl+S in the live program.
//
// TakeSnapshot writes the back buffer as it stands (240 x 320 PNG) and the
// current spectrum as CSV (the header and one row, the columns of
// spectrum_table.h) as kestrelan-YYYYMMDD-HHMMSS.png and .csv in the
// directory of the settings file, both under temporary names and then
// renamed together. A snapshot never replaces a file: when that second's
// names are taken (or either of them), the pair gets the first free
// "-2", "-3"... after the time. The analysis is not paused and no setting
// changes. For two seconds the readout line says "Saved " and the name's
// time and suffix ("Saved 20270101-120000-2"; or "Snapshot failed", with the
// cause on stderr). Nothing is written beside a settings "file" that is a
// device, FIFO or socket (--settings /dev/null): the snapshot fails.
// Main thread only.
#pragma once

#include <cstddef>

class CDib;

void TakeSnapshot(const CDib& screen, const char* settingsFile);
// Draws the notice over the readout line while it is shown; a frame calls it
// after its view.
void DrawSnapshotNotice(CDib& screen);
// The name a snapshot taken at that time gets, without ".png" / ".csv":
// "<the settings file's folder>/kestrelan-YYYYMMDD-HHMMSS" in local time.
void SnapshotStem(char* stem, size_t size, const char* settingsFile, long long unixSeconds);
