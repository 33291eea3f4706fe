// The sweep and the pink noise of stimulus.h.
#include "measure/stimulus.h"

#include <cmath>

#include "measure/transform.h"

namespace measure {

namespace {

constexpr double kPi = 3.14159265358979323846;

// A small generator of its own, so a seed gives the same noise everywhere.
uint32_t NextRandom(uint32_t& state) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

}  // namespace

double Sweep::Rate() const {
    return seconds / std::log(toHz / fromHz);
}

std::vector<float> MakeSweep(const Sweep& s) {
    const int64_t n = static_cast<int64_t>(std::llround(s.seconds * s.rate));
    std::vector<float> out(static_cast<size_t>(n > 0 ? n : 0));
    const double l = s.Rate();
    const double fadeIn = std::fmin(kSweepFadeInS, 0.1 * s.seconds) * s.rate;
    const double fadeOut = std::fmin(kSweepFadeOutS, 0.1 * s.seconds) * s.rate;
    for (int64_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / s.rate;
        // The phase reduced to a turn before the sine, so its argument stays
        // small however long the sweep.
        double turns = s.fromHz * l * std::expm1(t / l);
        turns -= std::floor(turns);
        double v = s.amplitude * std::sin(2.0 * kPi * turns);
        if (i < fadeIn) {
            v *= 0.5 - 0.5 * std::cos(kPi * i / fadeIn);
        }
        const double fromEnd = static_cast<double>(n - i);
        if (fromEnd < fadeOut) {
            v *= 0.5 - 0.5 * std::cos(kPi * fromEnd / fadeOut);
        }
        out[static_cast<size_t>(i)] = static_cast<float>(v);
    }
    return out;
}

std::vector<float> MakePinkNoise(const PinkNoise& p) {
    const int period = p.period;
    RealFft fft(period);
    std::vector<Complex> bins(static_cast<size_t>(fft.Bins()));
    uint32_t state = p.seed != 0 ? p.seed : 1;
    const double binHz = static_cast<double>(p.rate) / period;
    for (int k = 1; k < fft.Bins(); ++k) {
        const double hz = k * binHz;
        const double phase = 2.0 * kPi * (NextRandom(state) / 4294967296.0);
        if (hz >= p.fromHz && hz <= p.toHz && k < period / 2) {
            bins[static_cast<size_t>(k)] = std::polar(1.0 / std::sqrt(hz), phase);
        }
    }
    std::vector<double> one(static_cast<size_t>(period));
    fft.Inverse(bins.data(), one.data());
    double power = 0.0;
    for (double v : one) {
        power += v * v;
    }
    const double scale = power > 0.0 ? p.rms / std::sqrt(power / period) : 0.0;
    const int64_t n = static_cast<int64_t>(std::llround(p.seconds * p.rate));
    std::vector<float> out(static_cast<size_t>(n > 0 ? n : 0));
    for (int64_t i = 0; i < n; ++i) {
        out[static_cast<size_t>(i)] =
            static_cast<float>(scale * one[static_cast<size_t>(i % period)]);
    }
    return out;
}

}  // namespace measure
