// The test-tone generator: one looping buffer of 8-bit unsigned samples at
// 44 100 Hz, rewritten under the sound engine's lock and played by reference.
#include <cmath>

#include "audio/audio.h"

namespace {

constexpr double kToneRate = 44100.0;
constexpr double kTwoPi = 6.283185307179586476925286766559;
constexpr int32_t kMinAmplitude = 1;
constexpr int32_t kMaxAmplitude = 127;
constexpr int32_t kLevelStep = 5;
constexpr int32_t kMinPinkRange = 5;
constexpr int kPinkRows = 5;

constexpr double kSineFrequencies[8] = {125, 250, 500, 1000, 2000, 4000, 8000, 16000};

// Constant-initialised, so the pink-noise state built during static
// construction already draws from it.
uint32_t g_RandomState = 1;

int32_t Amplitude() {
    // The level steps keep it in range; a value set from outside is held to it.
    return ToneAmplitude < kMinAmplitude
               ? kMinAmplitude
               : (ToneAmplitude > kMaxAmplitude ? kMaxAmplitude : ToneAmplitude);
}

int32_t PinkDivisor(const PinkNoise& state) {
    const int32_t d = state.range / kPinkRows;
    return d < 1 ? 1 : d;
}

void GenerateByCode(int code, PinkNoise& pink) {
    if (code == 1) {
        GenerateWhiteNoise();
    } else if (code >= 2 && code <= 9) {
        GenerateSine(kSineFrequencies[code - 2]);
    } else if (code == 10) {
        GeneratePinkNoise(pink);
    }
}

}  // namespace

uint8_t ToneBuffer[kToneBufferSize];
int32_t ToneLength = 0;
int32_t ToneAmplitude = 64;
uint16_t ToneChannel = 0;

uint32_t RandomDraw() {
    g_RandomState = g_RandomState * 22695477u + 1u;
    return (g_RandomState >> 16) & 0x7FFFu;
}

uint32_t RandomState() {
    return g_RandomState;
}

void SetRandomState(uint32_t state) {
    g_RandomState = state;
}

void GenerateSine(double frequency) {
    // Below about 2.7 Hz not one period fits the buffer; above half the rate
    // the tone cannot be represented. Both give silence.
    const double perPeriod = kToneRate / frequency;
    const double periods = std::trunc(kToneBufferSize / perPeriod);
    if (!(frequency > 0.0 && frequency <= kToneRate / 2) || !(periods >= 1.0)) {
        for (int i = 0; i < kToneBufferSize; ++i) {
            ToneBuffer[i] = 128;
        }
        ToneLength = kToneBufferSize;
        return;
    }
    const int32_t n = static_cast<int32_t>(periods);
    ToneLength = static_cast<int32_t>(n * perPeriod);
    const double period = static_cast<double>(ToneLength) / n;
    const double amplitude = Amplitude();
    for (int i = 0; i < kToneBufferSize; ++i) {
        ToneBuffer[i] = static_cast<uint8_t>(
            static_cast<int>(std::sin(kTwoPi * (i / period)) * amplitude + 128));
    }
}

void GenerateWhiteNoise() {
    const int32_t amplitude = Amplitude();
    const int32_t half = amplitude / 2;
    ToneLength = kToneBufferSize;
    for (int i = 0; i < kToneBufferSize; ++i) {
        ToneBuffer[i] =
            static_cast<uint8_t>(128 + static_cast<int32_t>(RandomDraw() % amplitude) - half);
    }
}

void GeneratePinkNoise(PinkNoise& state) {
    const int32_t amplitude = Amplitude();
    ToneLength = kToneBufferSize;
    state.range = amplitude < kMinPinkRange ? kMinPinkRange : amplitude;
    for (int i = 0; i < kToneBufferSize; ++i) {
        ToneBuffer[i] = static_cast<uint8_t>(PinkNoiseNext(state));
    }
}

void PinkNoiseInit(PinkNoise& state, int32_t range) {
    state.maxKey = 31;
    state.range = range;
    state.key = 0;
    const int32_t divisor = PinkDivisor(state);
    for (int i = 0; i < kPinkRows; ++i) {
        state.rows[i] = static_cast<int32_t>(RandomDraw() % divisor);
    }
}

int32_t PinkNoiseNext(PinkNoise& state) {
    const int32_t oldKey = state.key;
    state.key += 1;
    if (state.key > state.maxKey) {
        state.key = 0;
    }
    const int32_t changed = oldKey ^ state.key;
    const int32_t divisor = PinkDivisor(state);
    int32_t sum = 0;
    for (int i = 0; i < kPinkRows; ++i) {
        if (changed & (1 << i)) {
            state.rows[i] = static_cast<int32_t>(RandomDraw() % divisor);
        }
        sum += state.rows[i];
    }
    return sum;
}

void SelectTone(const ToneOutput& output, int code, int mode) {
    platform::Sound& engine = *output.engine;
    if (mode == kToneSelect) {
        engine.StopSFX(ToneChannel);
        engine.LockMixer();
        GenerateByCode(code, *output.pink);
        engine.UnlockMixer();
        if (code != 0) {
            output.sample->SetFromMemory(ToneBuffer, static_cast<uint32_t>(ToneLength), 44100, 64,
                                         true);
            ToneChannel = engine.PlaySFX(*output.sample);
        }
        engine.Requeue();  // heard now, not after what the device holds
    } else if (mode == kToneLevel) {
        engine.LockMixer();
        GenerateByCode(code, *output.pink);
        engine.UnlockMixer();
        engine.Requeue();
    } else if (mode == kToneRefresh) {
        if (ToneRefreshes(code)) {
            engine.LockMixer();
            GenerateByCode(code, *output.pink);
            engine.UnlockMixer();
        }
    }
}

bool ToneRefreshes(int code) {
    return code == 1 || code == 10;
}

bool ToneLevelDown() {
    if (ToneAmplitude <= kMinAmplitude) {
        return false;
    }
    ToneAmplitude -= kLevelStep;
    if (ToneAmplitude < kMinAmplitude) {
        ToneAmplitude = kMinAmplitude;
    }
    return true;
}

bool ToneLevelUp() {
    if (ToneAmplitude >= kMaxAmplitude) {
        return false;
    }
    ToneAmplitude += kLevelStep;
    if (ToneAmplitude > kMaxAmplitude) {
        ToneAmplitude = kMaxAmplitude;
    }
    return true;
}

int ToneLevelDb(int amplitude) {
    return static_cast<int>(46.0 * std::log10(static_cast<double>(amplitude) / kMaxAmplitude));
}
