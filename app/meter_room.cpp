// The terminal meter: capture, the meter, a line per interval.
#include "app/meter_room.h"

#include <cstdio>

int RunMeterCommand(const CommandLine&) {
    std::fprintf(stderr, "%s: the terminal meter is not built yet\n", kProgramName);
    return kExitFailure;
}
