// The measurement against known digital systems: a peaking filter of +6 dB
// at 1 kHz (Q 2) after a second-order high-pass at 80 Hz and a delay of
// 123.4 samples, at three rates; with periodic pink noise and uncorrelated
// noise 40 dB down, and with a sweep. The expected response is the
// sections' analytic one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "measure/measure.h"
#include "systems.h"

namespace {

using namespace measure_test;

constexpr double kDelay = 123.4;

struct Case {
    int rate;
    bool sweep;  // else periodic pink noise with noise 40 dB down
};

// The system of the table: the high-pass, then the peaking filter; the
// signal is run through it twice over, and the first pass thrown away, so
// that no start-up transient stays (a periodic signal is then in its steady
// state from the first sample).
struct TheSystem {
    Biquad hp;
    Biquad peak;
    explicit TheSystem(int rate)
        : hp(HighPass(80.0, std::sqrt(0.5), rate)), peak(Peaking(1000.0, 2.0, 6.0, rate)) {}
    std::complex<double> Response(double hz, int rate) const {
        return hp.Response(hz, rate) * peak.Response(hz, rate);
    }
};

class Accuracy : public ::testing::TestWithParam<Case> {};

TEST_P(Accuracy, MagnitudeWithinATenthOfADecibelPhaseWithinADegreeDelayWithinAFiftieth) {
    const Case c = GetParam();
    const int rate = c.rate;
    const TheSystem system(rate);
    measure::Settings settings;
    std::vector<double> x;
    std::vector<double> y;
    if (c.sweep) {
        const double seconds = 8.0;
        const double top = std::min(22000.0, 0.475 * rate);
        const size_t total = static_cast<size_t>((seconds + 0.5) * rate);
        x = SweepAt(rate, 10.0, top, seconds, 0.5, 0.0, total);
        y = system.peak.Run(system.hp.Run(SweepAt(rate, 10.0, top, seconds, 0.5, kDelay, total)));
        settings.fft = rate > 48000 ? 65536 : 32768;
    } else {
        settings.fft = rate > 48000 ? 32768 : 16384;
        const size_t total = static_cast<size_t>(16 * rate);
        const double rms = 0.2;
        x = PinkAt(rate, settings.fft, 10.0, 0.49 * rate, rms, 0.0, total);
        // One period ahead of the measured part, for the filters to settle.
        const size_t lead = static_cast<size_t>(settings.fft);
        std::vector<double> run = system.peak.Run(system.hp.Run(
            PinkAt(rate, settings.fft, 10.0, 0.49 * rate, rms, kDelay, total + lead)));
        y.assign(run.begin() + static_cast<std::ptrdiff_t>(lead), run.end());
        const std::vector<double> noise = Noise(total, rms / 100.0, 7);
        for (size_t i = 0; i < total; ++i) {
            y[i] += noise[i];
        }
    }
    const measure::Measurement m = measure::Measure(x, y, rate, settings);
    ASSERT_EQ(m.problem, measure::Problem::None);
    EXPECT_NEAR(m.delaySamples, kDelay, 0.05);
    int checked = 0;
    double worstDb = 0.0, worstDeg = 0.0, worstMs = 0.0;
    const double binHz = static_cast<double>(rate) / settings.fft;
    for (const measure::TransferBin& b : m.transfer) {
        if (b.hz < 20.0 || b.hz > 20000.0 || b.coherence < 0.99) {
            continue;
        }
        const std::complex<double> h = system.Response(b.hz, rate);
        // The phase with the delay the measurement took out: what is left
        // of the true delay tilts it.
        const double tilt = -360.0 * b.hz * (kDelay - m.delaySamples) / rate;
        worstDb = std::max(worstDb, std::fabs(b.magnitudeDb - Db(std::norm(h))));
        worstDeg =
            std::max(worstDeg, std::fabs(AngleApart(b.phaseDeg, std::arg(h) * 180.0 / kPi + tilt)));
        // The group delay: -dphi/domega of the analytic response across the
        // bins on either side, and what is left of the true delay.
        const std::complex<double> turn =
            system.Response(b.hz + binHz, rate) * std::conj(system.Response(b.hz - binHz, rate));
        const double ms = -std::arg(turn) / (2.0 * kPi * 2.0 * binHz) * 1000.0 +
                          1000.0 * (kDelay - m.delaySamples) / rate;
        if (c.sweep && b.hz >= 50.0 && b.hz <= 15000.0) {
            // Within 10 us, or 2 % where the high-pass's delay peaks (3 ms
            // near 60 Hz).
            worstMs = std::max(
                worstMs, std::fabs(b.groupDelayMs - ms) / std::max(0.01, 0.02 * std::fabs(ms)));
        }
        ++checked;
    }
    EXPECT_LT(worstDb, 0.1);
    EXPECT_LT(worstDeg, 1.0);
    EXPECT_LT(worstMs, 1.0);  // in units of what is allowed
    // Nearly every bin from 20 Hz to 20 kHz is that coherent.
    EXPECT_GT(checked, static_cast<int>(0.95 * 19980.0 / binHz));
}

INSTANTIATE_TEST_SUITE_P(RatesAndStimuli, Accuracy,
                         ::testing::Values(Case{44100, false}, Case{48000, false},
                                           Case{96000, false}, Case{44100, true}, Case{48000, true},
                                           Case{96000, true}),
                         [](const auto& info) {
                             return std::string(info.param.sweep ? "Sweep" : "Pink") +
                                    std::to_string(info.param.rate);
                         });

// Where the test's noise dominates, the coherence falls as s / (1 + s), s
// the signal-to-noise ratio of the bin: pink noise falls 3 dB per octave
// against white noise 20 dB down in all, so s falls with frequency.
TEST(Coherence, FallsAsTheSignalToNoiseRatioOfEachBin) {
    const int rate = 48000;
    const int period = 8192;
    const size_t total = static_cast<size_t>(20 * rate);
    const double rms = 0.2;
    const double sigma = rms / 10.0;
    std::vector<double> binPower;
    const std::vector<double> x = PinkAt(rate, period, 10.0, 23000.0, rms, 0.0, total, &binPower);
    std::vector<double> y = x;
    const std::vector<double> noise = Noise(total, sigma, 3);
    for (size_t i = 0; i < total; ++i) {
        y[i] += noise[i];
    }
    measure::Settings settings;
    settings.fft = period;
    const measure::Measurement m = measure::Measure(x, y, rate, settings);
    ASSERT_EQ(m.problem, measure::Problem::None);
    // Octave bands from 125 Hz: the mean measured coherence against the
    // mean of s / (1 + s), s = |X_k|^2 / (period sigma^2).
    for (double centre = 125.0; centre <= 16000.0; centre *= 2.0) {
        double measured = 0.0, expected = 0.0;
        int n = 0;
        for (const measure::TransferBin& b : m.transfer) {
            if (b.hz < centre / std::sqrt(2.0) || b.hz >= centre * std::sqrt(2.0)) {
                continue;
            }
            const size_t k = static_cast<size_t>(std::lround(b.hz * period / rate));
            const double s = binPower[k] / (period * sigma * sigma);
            measured += b.coherence;
            expected += s / (1.0 + s);
            ++n;
        }
        ASSERT_GT(n, 0);
        SCOPED_TRACE(centre);
        EXPECT_NEAR(measured / n, expected / n, 0.01);
    }
    // At 16 kHz the noise has brought it well below 1.
    EXPECT_LT(m.transfer.back().coherence, 0.97);
}

}  // namespace
