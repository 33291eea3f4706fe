// The measuring build's cuts (cmake -DKESTRELAN_COST_PROBE=ON; built and run
// by tools/cost_floor.sh), to tell what the live cost is made of. In that
// build KESTRELAN_PROBE in the environment names what every frame leaves out
// once the file named by KESTRELAN_PROBE_AFTER exists (it is looked for once
// a frame until then): "present" (the picture is drawn, not presented),
// "draw" (the block is analysed, nothing drawn or presented) or "frame"
// (nothing but taking the block and the tone: the audio path); "none", or
// anything else, leaves out nothing. A normal build has none of this: the
// cut is always kNone and the compiler drops every test of it.
#pragma once

enum class ProbeCut { kNone, kPresent, kDraw, kFrame };

#ifdef KESTRELAN_COST_PROBE
ProbeCut ProbeCutNow();
#else
inline ProbeCut ProbeCutNow() {
    return ProbeCut::kNone;
}
#endif
