// Known systems for the measurement's tests: the signals they are fed
// (sampled from their formulas, so a delay of a fraction of a sample is
// exact), second-order sections with their analytic responses, and noise.
#pragma once

#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

#include "measure/transform.h"

namespace measure_test {

constexpr double kPi = 3.14159265358979323846;

// The exponential sweep x(t) = A sin(2 pi f1 L (e^(t/L) - 1)) from f1 to f2
// over `seconds`, with raised-cosine fades over its first 20 ms and last
// 5 ms, sampled at n / rate - delay (0 outside it), in a signal of `total`
// samples.
inline std::vector<double> SweepAt(int rate, double f1, double f2, double seconds, double amplitude,
                                   double delay, size_t total) {
    const double l = seconds / std::log(f2 / f1);
    std::vector<double> out(total, 0.0);
    for (size_t i = 0; i < total; ++i) {
        const double t = (static_cast<double>(i) - delay) / rate;
        if (t < 0.0 || t >= seconds) {
            continue;
        }
        double turns = f1 * l * std::expm1(t / l);
        turns -= std::floor(turns);
        double fade = 1.0;
        if (t < 0.02) {
            fade = 0.5 - 0.5 * std::cos(kPi * t / 0.02);
        } else if (seconds - t < 0.005) {
            fade = 0.5 - 0.5 * std::cos(kPi * (seconds - t) / 0.005);
        }
        out[i] = fade * amplitude * std::sin(2.0 * kPi * turns);
    }
    return out;
}

// Periodic pink noise: one period of `period` samples whose bins from f1 to
// f2 have a power falling as 1/f and phases from a fixed seed, delayed by
// `delay` samples (each bin's phase turned by its share of the delay, which
// is the band-limited periodic signal delayed exactly), repeated to `total`
// samples. rms: of the undelayed period. binPower, when given, receives each
// bin's |X_k|^2 in the DFT of one period (unscaled sums).
inline std::vector<double> PinkAt(int rate, int period, double f1, double f2, double rms,
                                  double delay, size_t total,
                                  std::vector<double>* binPower = nullptr) {
    measure::RealFft fft(period);
    std::vector<measure::Complex> bins(static_cast<size_t>(fft.Bins()));
    uint64_t s = 12345;
    for (int k = 1; k < fft.Bins() - 1; ++k) {
        s = s * 6364136223846793005ULL + 1442695040888963407ULL;
        const double phase = 2.0 * kPi * static_cast<double>(s >> 11) / 9007199254740992.0;
        const double hz = static_cast<double>(k) * rate / period;
        if (hz >= f1 && hz <= f2) {
            bins[static_cast<size_t>(k)] =
                std::polar(1.0 / std::sqrt(hz), phase - 2.0 * kPi * k * delay / period);
        }
    }
    std::vector<double> one(static_cast<size_t>(period));
    fft.Inverse(bins.data(), one.data());
    // The scale from the undelayed period's power, the same for any delay.
    double power = 0.0;
    for (const auto& b : bins) {
        power += 2.0 * std::norm(b);
    }
    power *= period;  // the sum of squares of one period (Parseval)
    const double scale = rms / std::sqrt(power / period);
    if (binPower != nullptr) {
        binPower->assign(bins.size(), 0.0);
        for (size_t k = 0; k < bins.size(); ++k) {
            (*binPower)[k] = std::norm(bins[k]) * scale * scale * period * period;
        }
    }
    std::vector<double> out(total);
    for (size_t i = 0; i < total; ++i) {
        out[i] = scale * one[i % static_cast<size_t>(period)];
    }
    return out;
}

// White noise of this RMS (a fixed seed: the same every run).
inline std::vector<double> Noise(size_t n, double rms, uint32_t seed) {
    std::vector<double> out(n);
    uint64_t s = seed * 2654435761u + 1;
    for (size_t i = 0; i < n; ++i) {
        // Sum of four uniforms, near enough to Gaussian, unit variance.
        double sum = 0.0;
        for (int j = 0; j < 4; ++j) {
            s = s * 6364136223846793005ULL + 1442695040888963407ULL;
            sum += static_cast<double>(s >> 11) / 9007199254740992.0 - 0.5;
        }
        out[i] = rms * sum * std::sqrt(3.0);
    }
    return out;
}

// One second-order section, b0 + b1 z^-1 + b2 z^-2 over 1 + a1 z^-1 + a2 z^-2,
// from the bilinear-transform designs of the Audio EQ Cookbook.
struct Biquad {
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;

    std::complex<double> Response(double hz, int rate) const {
        const std::complex<double> z1 = std::polar(1.0, -2.0 * kPi * hz / rate);
        return (b0 + b1 * z1 + b2 * z1 * z1) / (1.0 + a1 * z1 + a2 * z1 * z1);
    }
    std::vector<double> Run(const std::vector<double>& x) const {
        std::vector<double> y(x.size());
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        for (size_t i = 0; i < x.size(); ++i) {
            const double v = b0 * x[i] + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
            x2 = x1;
            x1 = x[i];
            y2 = y1;
            y1 = v;
            y[i] = v;
        }
        return y;
    }
};

inline Biquad Peaking(double hz, double q, double gainDb, int rate) {
    const double a = std::pow(10.0, gainDb / 40.0);
    const double w = 2.0 * kPi * hz / rate;
    const double alpha = std::sin(w) / (2.0 * q);
    const double a0 = 1.0 + alpha / a;
    Biquad f;
    f.b0 = (1.0 + alpha * a) / a0;
    f.b1 = -2.0 * std::cos(w) / a0;
    f.b2 = (1.0 - alpha * a) / a0;
    f.a1 = -2.0 * std::cos(w) / a0;
    f.a2 = (1.0 - alpha / a) / a0;
    return f;
}

inline Biquad HighPass(double hz, double q, int rate) {
    const double w = 2.0 * kPi * hz / rate;
    const double alpha = std::sin(w) / (2.0 * q);
    const double c = std::cos(w);
    const double a0 = 1.0 + alpha;
    Biquad f;
    f.b0 = (1.0 + c) / 2.0 / a0;
    f.b1 = -(1.0 + c) / a0;
    f.b2 = (1.0 + c) / 2.0 / a0;
    f.a1 = -2.0 * c / a0;
    f.a2 = (1.0 - alpha) / a0;
    return f;
}

inline double Db(double power) {
    return 10.0 * std::log10(power);
}

// An angle difference folded into -180..180 degrees.
inline double AngleApart(double a, double b) {
    double d = std::fmod(a - b, 360.0);
    if (d > 180.0) {
        d -= 360.0;
    }
    if (d < -180.0) {
        d += 360.0;
    }
    return d;
}

}  // namespace measure_test
