// Impulse responses built from their parameters for the room's tests, and
// the closed forms of an exponential decay (ISO 3382-1 quantities of an
// energy decaying as exp(-13.8 t / T)), computed here beside the tests.
#pragma once

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace room_test {

constexpr double kPi = 3.14159265358979323846;
// The energy of a decay of T seconds falls as exp(-kDecay t / T): 60 dB in T.
constexpr double kDecay = 6.0 * 2.302585092994046;  // 13.8155...

inline double C50(double t) {
    return 10.0 * std::log10(std::exp(kDecay * 0.050 / t) - 1.0);
}
inline double C80(double t) {
    return 10.0 * std::log10(std::exp(kDecay * 0.080 / t) - 1.0);
}
inline double D50(double t) {
    return 1.0 - std::exp(-kDecay * 0.050 / t);
}
inline double Ts(double t) {
    return t / kDecay;
}

struct Built {
    double decayS = 1.0;     // T, the reverberation time built in
    double floorDb = -60.0;  // the steady noise's mean square against the decay's start
    double seconds = 3.0;    // the whole response
    double leadS = 0.01;     // silence (and noise) before the onset
    int rate = 48000;
    uint32_t seed = 1;
    double level = 0.1;  // the decay's starting rms, full scale 1
};

// A response whose energy decays as exp(-13.8 t / T) from the onset (after
// leadS), over a steady white noise floor from the start: the decay is
// `carrier(i, t)` (unit mean square) times the envelope.
template <typename Carrier>
std::vector<double> Decaying(const Built& b, std::mt19937& rng, Carrier&& carrier) {
    std::normal_distribution<double> gauss(0.0, 1.0);
    const int64_t n = static_cast<int64_t>(b.seconds * b.rate);
    const int64_t lead = static_cast<int64_t>(b.leadS * b.rate);
    const double floorRms = b.level * std::pow(10.0, b.floorDb / 20.0);
    std::vector<double> x(static_cast<size_t>(n));
    for (int64_t i = 0; i < n; ++i) {
        double v = floorRms * gauss(rng);
        if (i >= lead) {
            const double t = static_cast<double>(i - lead) / b.rate;
            v += b.level * std::exp(-0.5 * kDecay * t / b.decayS) * carrier(t);
        }
        x[static_cast<size_t>(i)] = v;
    }
    return x;
}

// White noise decaying.
inline std::vector<double> DecayingNoise(const Built& b) {
    std::mt19937 rng(b.seed);
    std::normal_distribution<double> gauss(0.0, 1.0);
    return Decaying(b, rng, [&](double) { return gauss(rng); });
}

// A tone decaying: sqrt(2) cos(2 pi f t), from its crest at the onset.
inline std::vector<double> DecayingTone(const Built& b, double hz) {
    std::mt19937 rng(b.seed);
    return Decaying(b, rng,
                    [hz](double t) { return std::sqrt(2.0) * std::cos(2.0 * kPi * hz * t); });
}

}  // namespace room_test
