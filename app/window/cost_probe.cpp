// The measuring build's cuts (cost_probe.h). Empty in a normal build.
#include "app/window/cost_probe.h"

#ifdef KESTRELAN_COST_PROBE
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

ProbeCut Named() {
    const char* name = std::getenv("KESTRELAN_PROBE");
    if (name == nullptr) {
        return ProbeCut::kNone;
    }
    if (std::strcmp(name, "present") == 0) {
        return ProbeCut::kPresent;
    }
    if (std::strcmp(name, "draw") == 0) {
        return ProbeCut::kDraw;
    }
    if (std::strcmp(name, "frame") == 0) {
        return ProbeCut::kFrame;
    }
    return ProbeCut::kNone;
}

}  // namespace

ProbeCut ProbeCutNow() {
    static const ProbeCut named = Named();
    static const char* after = std::getenv("KESTRELAN_PROBE_AFTER");
    static bool started = false;
    if (!started && after != nullptr && access(after, F_OK) == 0) {
        started = true;
    }
    return started ? named : ProbeCut::kNone;
}
#endif
