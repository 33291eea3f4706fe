// The program-wide objects, defined here and nowhere else, in the order they
// are built before the entry point runs; they are destroyed in reverse order
// after it returns. Each one is followed by its mark, which logs the order.
#include "analysis/analysis.h"
#include "app/window/app.h"
#include "audio/audio.h"
#include "gfx/gfx.h"
#include "state/state.h"
#include "ui/ui.h"

namespace {
PinkNoise MakePinkNoise(int32_t range) {
    PinkNoise state;
    PinkNoiseInit(state, range);
    return state;
}
}  // namespace

// One object and the mark right after it; moving a line moves both.
#define PROGRAM_OBJECT(Type, name, ...) \
    Type name __VA_ARGS__;              \
    static ObjectMark name##Mark(#name)

PROGRAM_OBJECT(platform::Sound, SoundEngine);
PROGRAM_OBJECT(platform::SoundFX, ToneSample);
PROGRAM_OBJECT(Font, Font1);
PROGRAM_OBJECT(Font, Font2);
PROGRAM_OBJECT(Font, Font3);
PROGRAM_OBJECT(CWaveInThread, WaveIn);
PROGRAM_OBJECT(ButtonSet, MainButtons);
PROGRAM_OBJECT(FrameRateHistory, FrameHistory);
PROGRAM_OBJECT(CDib, Background);
PROGRAM_OBJECT(PinkNoise, PinkState, = MakePinkNoise(128));
PROGRAM_OBJECT(CDib, SpectrographImage);
PROGRAM_OBJECT(CAnalyzerApp, App);
PROGRAM_OBJECT(Font, ButtonFont);

#undef PROGRAM_OBJECT

// Not part of the order: built before any of them, as constants.
AnalyzerSettings Settings;
platform::ModuleHandle Instance = nullptr;
