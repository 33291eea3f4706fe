// The program-wide objects, constructed before the entry point runs, in this
// order, and destroyed in reverse order after it returns. The application
// object itself is defined beside its operations in app.cpp.
#include "app/app.h"

namespace {
PinkNoise MakePinkNoise(int32_t range) {
    PinkNoise state;
    PinkNoiseInit(state, range);
    return state;
}
}  // namespace

platform::Sound SoundEngine;
platform::SoundFX ToneSample;
Font Font1;
Font Font2;
Font Font3;
CWaveInThread WaveIn;
ButtonSet MainButtons;
CDib Background;
PinkNoise PinkState = MakePinkNoise(128);
Font ButtonFont;

platform::ModuleHandle Instance = nullptr;
