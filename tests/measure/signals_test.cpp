// The measurement's other figures against signals whose answer is known:
// pure delays, the harmonics of a polynomial, the impulse response of a
// delay, smoothing of a comb, and the inputs it must refuse.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "measure/measure.h"
#include "systems.h"

namespace {

using namespace measure_test;

// Pure delays, from none to two seconds, whole and fractional, with the
// noise of a 16-bit recording: the delay is found to a thousandth of a
// sample and the system is flat.
TEST(Delay, PureDelaysAreFoundExactly) {
    const int rate = 48000;
    // A length that leaves the sweep's last 63 ms after the last whole
    // Welch segment of the reference.
    const double seconds = 2.964;
    for (const double delay : {0.0, 0.37, 17.0, 48000.0, 96000.0, 96000.5}) {
        SCOPED_TRACE(delay);
        const size_t total = static_cast<size_t>(seconds * rate + delay + rate / 4);
        const std::vector<double> x =
            SweepAt(rate, 20.0, 22000.0, seconds, 0.5, 0.0, static_cast<size_t>(seconds * rate));
        std::vector<double> y = SweepAt(rate, 20.0, 22000.0, seconds, 0.5, delay, total);
        // With the noise of a 16-bit recording (-101 dBFS).
        const std::vector<double> noise = Noise(total, 8.8e-6, 5);
        for (size_t i = 0; i < total; ++i) {
            y[i] += noise[i];
        }
        const measure::Measurement m = measure::Measure(x, y, rate, measure::Settings{});
        ASSERT_EQ(m.problem, measure::Problem::None);
        EXPECT_NEAR(m.delaySamples, delay, 1e-3);
        EXPECT_NEAR(m.correlation, 1.0, 1e-3);
        EXPECT_NEAR(m.gainDb, 0.0, 0.01);
        // Flat and coherent to the sweep's end, which is the reference's.
        for (const measure::TransferBin& b : m.transfer) {
            if (b.hz >= 20.0 && b.hz <= 20000.0) {
                ASSERT_NEAR(b.magnitudeDb, 0.0, 0.01) << b.hz;
                ASSERT_GT(b.coherence, 0.999) << b.hz;
            }
        }
        // The impulse response: the band-limited impulse of the sweep's band
        // at the delay found, kept kImpulseLeadS into the response; its peak
        // is the share of the band up to the Nyquist frequency it covers.
        ASSERT_GT(m.impulse.size(), static_cast<size_t>(m.impulseLead));
        const auto peak = std::max_element(m.impulse.begin(), m.impulse.end());
        EXPECT_EQ(peak - m.impulse.begin(), m.impulseLead);
        EXPECT_NEAR(*peak, (22000.0 - 20.0) / (rate / 2.0), 0.01);
    }
}

// Through y = x + a x^2 + b x^3 a sine of amplitude A gives a second
// harmonic of a A^2 / 2 and a third of b A^3 / 4, against a fundamental of
// A + 3/4 b A^3; the sweep's harmonics are found within half a decibel.
TEST(Distortion, HarmonicsOfAPolynomialMatchTheirAnalyticLevels) {
    const double a = 0.1;
    const double b = 0.2;
    const double amplitude = 0.5;
    for (const int rate : {44100, 48000, 96000}) {
        SCOPED_TRACE(rate);
        const double seconds = 6.0;
        const size_t total = static_cast<size_t>((seconds + 0.5) * rate);
        const std::vector<double> x = SweepAt(rate, 20.0, 20000.0, seconds, amplitude, 0.0, total);
        // Delayed by a fraction as well, so the harmonics are found behind it.
        std::vector<double> y = SweepAt(rate, 20.0, 20000.0, seconds, amplitude, 250.3, total);
        for (double& v : y) {
            v = v + a * v * v + b * v * v * v;
        }
        const measure::Measurement m = measure::Measure(x, y, rate, measure::Settings{});
        ASSERT_EQ(m.problem, measure::Problem::None);
        ASSERT_TRUE(m.sweep.found);
        EXPECT_NEAR(m.sweep.fromHz, 20.0, 1.0);
        EXPECT_NEAR(m.sweep.toHz, 20000.0, 500.0);
        EXPECT_NEAR(m.sweep.rateL, seconds / std::log(1000.0), 0.01);
        const double fundamental = amplitude + 0.75 * b * amplitude * amplitude * amplitude;
        const double h2 = 20.0 * std::log10(a * amplitude * amplitude / 2.0 / fundamental);
        const double h3 =
            20.0 * std::log10(b * amplitude * amplitude * amplitude / 4.0 / fundamental);
        const double thd = 100.0 *
                           std::hypot(a * amplitude * amplitude / 2.0,
                                      b * amplitude * amplitude * amplitude / 4.0) /
                           fundamental;
        int rows = 0;
        for (const measure::HarmonicRow& row : m.distortion) {
            if (row.hz < 100.0 || row.hz > 5000.0) {
                continue;
            }
            SCOPED_TRACE(row.hz);
            EXPECT_NEAR(row.levelDb[0], h2, 0.5);
            EXPECT_NEAR(row.levelDb[1], h3, 0.5);
            // No 4th or 5th harmonic: far below the others (or above the
            // sweep's end).
            EXPECT_FALSE(row.levelDb[2] >= h3 - 40.0);
            EXPECT_FALSE(row.levelDb[3] >= h3 - 40.0);
            EXPECT_NEAR(row.thdPercent, thd, thd * 0.06);
            ++rows;
        }
        EXPECT_GT(rows, 60);  // 1/12 octave apart over more than five octaves
        EXPECT_NEAR(m.thdAt1kPercent, thd, thd * 0.06);
    }
}

// A comb, y[n] = x[n] + g x[n - D], has |H|^2 = 1 + g^2 + 2 g cos(2 pi f D /
// rate); smoothed over 1/N octave its power is that power's mean over the
// band f 2^(+-1/(2N)), an integral the test takes in closed form.
TEST(Smoothing, ACombSmoothedInPowerMatchesItsBandMeans) {
    const int rate = 48000;
    const int period = 16384;
    const int d = 48;  // 1 ms: notches 1 kHz apart
    const double g = 0.7;
    const size_t total = static_cast<size_t>(6 * rate);
    const std::vector<double> x = PinkAt(rate, period, 10.0, 23000.0, 0.2, 0.0, total);
    std::vector<double> y = x;
    for (size_t i = 0; i < total; ++i) {
        y[i] += g * x[(i + total - d) % total];  // periodic, so no start-up
    }
    const double tau = static_cast<double>(d) / rate;
    auto bandMean = [&](double lo, double hi) {
        const double w = 2.0 * kPi * tau;
        return 1.0 + g * g + 2.0 * g * (std::sin(w * hi) - std::sin(w * lo)) / (w * (hi - lo));
    };
    for (const int fraction : {1, 3, 6, 12, 24, 48}) {
        SCOPED_TRACE(fraction);
        measure::Settings settings;
        settings.fft = period;
        settings.smoothing = fraction;
        const measure::Measurement m = measure::Measure(x, y, rate, settings);
        ASSERT_EQ(m.problem, measure::Problem::None);
        const double half = std::pow(2.0, 1.0 / (2.0 * fraction));
        const double binHz = static_cast<double>(rate) / period;
        int checked = 0;
        for (const measure::TransferBin& b : m.transfer) {
            const double lo = b.hz / half, hi = b.hz * half;
            // Bands of at least 40 bins, inside the noise's band.
            if (hi - lo < 40.0 * binHz || hi > 20000.0) {
                continue;
            }
            EXPECT_NEAR(b.magnitudeDb, Db(bandMean(lo, hi)), 0.15) << b.hz;
            ++checked;
        }
        EXPECT_GT(checked, 100);
    }
}

// From noise the impulse response comes from H1: an echo 20 samples after
// the direct sound at half its level stands in it at its place and level
// (both band-limited, about to the noise's band, 10 Hz to 23 kHz of 24 kHz).
TEST(Impulse, FromNoiseThroughTheTransferFunction) {
    const int rate = 48000;
    const int period = 16384;
    const size_t total = static_cast<size_t>(4 * rate);
    const std::vector<double> x = PinkAt(rate, period, 10.0, 23000.0, 0.2, 0.0, total);
    std::vector<double> y(total);
    for (size_t i = 0; i < total; ++i) {
        y[i] = x[i] + 0.5 * x[(i + total - 20) % total];
    }
    measure::Settings settings;
    settings.fft = period;
    const measure::Measurement m = measure::Measure(x, y, rate, settings);
    ASSERT_EQ(m.problem, measure::Problem::None);
    EXPECT_FALSE(m.sweep.found);
    EXPECT_TRUE(m.distortion.empty());
    ASSERT_EQ(m.impulse.size(), static_cast<size_t>(period / 2));
    const double share = (23000.0 - 10.0) / (rate / 2.0);
    const size_t lead = static_cast<size_t>(m.impulseLead);
    // The direct sound: the band's share of the Nyquist band, or a little
    // more where the window's leakage lends the bins above it some power.
    EXPECT_GT(m.impulse[lead], share - 0.01);
    EXPECT_LT(m.impulse[lead], 1.01);
    EXPECT_NEAR(m.impulse[lead + 20] / m.impulse[lead], 0.5, 0.01);
    // Elsewhere only the band's ringing, well below the echo.
    for (size_t i = lead + 40; i < m.impulse.size(); ++i) {
        ASSERT_LT(std::fabs(m.impulse[i]), 0.05) << i;
    }
}

TEST(BadInput, EachIsNamedAndNothingIsMeasured) {
    const int rate = 48000;
    const size_t n = static_cast<size_t>(2 * rate);
    const std::vector<double> sweep = SweepAt(rate, 20.0, 20000.0, 2.0, 0.5, 0.0, n);
    const std::vector<double> silence(n, 0.0);
    const std::vector<double> other = Noise(n, 0.2, 11);
    const std::vector<double> brief(measure::kDefaultFft - 1, 0.1);
    const std::vector<double> endless(measure::kMaxFrames + 1, 0.1);
    struct Row {
        const std::vector<double>& x;
        const std::vector<double>& y;
        measure::Problem problem;
    } rows[] = {
        {silence, sweep, measure::Problem::SilentReference},
        {sweep, silence, measure::Problem::SilentResponse},
        {sweep, other, measure::Problem::Unrelated},
        {brief, sweep, measure::Problem::TooShort},
        {sweep, brief, measure::Problem::TooShort},
        {endless, sweep, measure::Problem::TooLong},
    };
    for (const Row& row : rows) {
        const measure::Measurement m = measure::Measure(row.x, row.y, rate, measure::Settings{});
        EXPECT_EQ(m.problem, row.problem);
        EXPECT_TRUE(m.transfer.empty());
        EXPECT_TRUE(m.impulse.empty());
    }
}

}  // namespace
