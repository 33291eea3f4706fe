// Signals and formulas for the meter's tests: the weightings' analogue
// formula and the standard's reference figures, computed here beside the
// tests, never taken from the meter.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "meter/meter.h"

namespace meter_test {

constexpr double kPi = 3.14159265358979323846;

// IEC 61672-1 Annex E, dB, 0 at 1 kHz.
inline double FormulaDb(meter::Weighting w, double f) {
    const double f1 = 20.598997, f2 = 107.65265, f3 = 737.86223, f4 = 12194.217;
    const double ff = f * f;
    if (w == meter::Weighting::A) {
        return 20.0 * std::log10(f4 * f4 * ff * ff /
                                 ((ff + f1 * f1) * std::sqrt((ff + f2 * f2) * (ff + f3 * f3)) *
                                  (ff + f4 * f4))) +
               2.000;
    }
    if (w == meter::Weighting::C) {
        return 20.0 * std::log10(f4 * f4 * ff / ((ff + f1 * f1) * (ff + f4 * f4))) + 0.062;
    }
    return 0.0;
}

// The level the meter is defined to read for a mean square (full scale 1).
inline double ExpectedDb(double meanSquare, double calibration = 0.0) {
    return 10.0 * std::log10(meanSquare) + 2.11 + calibration;
}

// A sine of `amplitude` (full scale 1) at `hz`, `frames` long, mono.
inline std::vector<float> Sine(double hz, int rate, int64_t frames, double amplitude,
                               double phase = 0.0) {
    std::vector<float> out(static_cast<size_t>(frames));
    for (int64_t i = 0; i < frames; ++i) {
        out[static_cast<size_t>(i)] =
            static_cast<float>(amplitude * std::sin(2.0 * kPi * hz * i / rate + phase));
    }
    return out;
}

inline std::vector<float> Silence(int64_t frames) {
    return std::vector<float>(static_cast<size_t>(frames), 0.0f);
}

inline void Feed(meter::SoundLevelMeter& m, const std::vector<float>& x) {
    m.Add(x.data(), static_cast<int64_t>(x.size()));
}

}  // namespace meter_test
