// app/meter/meter_room.h: the terminal meter, `kestrelan --meter [options]`.
//
// Records from the capture device with no window or display and prints one
// line per interval on standard output (the time, then LAeq, LAFmax and
// LCpeak, or the X of those with --weighting x), flushed as each line is
// complete, until SIGINT, SIGTERM or SIGHUP; then the totals of the whole run, and
// exit 0 (1 when the level log lost rows). With --levels-log FILE the meter's full row for each
// interval is appended to FILE as well. No capture device, or one that goes away for good, is one
// line on stderr and exit 1; a sound server that goes away and comes back is waited for, as the
// window does. Main thread; the capture runs on its own thread (CWaveInThread).
#pragma once

#include "app/command_line.h"

int RunMeterCommand(const CommandLine& options);
