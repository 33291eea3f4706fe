// measure/stimulus.h: the signals a system is measured with.
//
// The exponential sweep from f1 to f2 over T seconds,
//   x(t) = A sin(2 pi f1 L (e^(t/L) - 1)),   L = T / ln(f2 / f1),
// spends equal time on each octave (its spectrum falls 3 dB per octave, as
// pink noise does), so its harmonics come out of the deconvolution as
// impulse responses of their own, the k-th L ln(k) before the linear one. It
// starts with a fade-in over its first kSweepFadeInS (a raised cosine; at
// most a tenth of the sweep) and ends with a fade-out over its last
// kSweepFadeOutS, so neither end clicks.
//
// Pink noise is made in the frequency domain over one period of `period`
// samples: every bin from f1 to f2 gets a power falling as 1/f and a random
// phase, the rest none; the period is repeated for the whole length. When
// the period is the analysis length (--fft), each Welch segment holds whole
// periods, so no bin leaks into its neighbours.
//
// Both are made at the peak (sweep) or RMS (noise) level asked for, full
// scale 1.0. Allocates the returned signal only.
#pragma once

#include <cstdint>
#include <vector>

namespace measure {

constexpr double kSweepFadeInS = 0.02;
constexpr double kSweepFadeOutS = 0.005;
// The levels of the program's stimuli: the sweep's peak at -6 dBFS, the
// noise's RMS at -15 dBFS (its peaks stay below full scale).
constexpr double kSweepAmplitude = 0.5;
constexpr double kNoiseRms = 0.1778;

struct Sweep {
    int rate = 48000;       // Hz
    double fromHz = 20.0;   // f1
    double toHz = 20000.0;  // f2
    double seconds = 10.0;  // T
    double amplitude = kSweepAmplitude;
    // L = T / ln(f2 / f1), seconds.
    double Rate() const;
};

std::vector<float> MakeSweep(const Sweep& sweep);

struct PinkNoise {
    int rate = 48000;
    double fromHz = 20.0;
    double toHz = 20000.0;
    double seconds = 10.0;
    int period = 16384;  // samples
    double rms = kNoiseRms;
    uint32_t seed = 1;
};

std::vector<float> MakePinkNoise(const PinkNoise& noise);

}  // namespace measure
