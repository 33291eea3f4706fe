// The period's figures beyond the levels themselves, against values computed
// from the signal and the standard's formulas: LASmax of the S tone bursts,
// percentile levels over the whole period from its first sample, digital
// silence, samples that are not numbers or far beyond full scale, the
// overload and under-range marks at their formats' limits, and a
// correction filter's delay taken out and flushed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "meter/correction_filter.h"
#include "tests/meter/meter_fixture.h"

using meter::Weighting;
using namespace meter_test;

namespace {

constexpr int kRate = 48000;

std::unique_ptr<meter::SoundLevelMeter> MakeMeter(
    meter::InputRange range = meter::RangeOfFormat(16, false)) {
    meter::MeterSetup setup;
    setup.rate = kRate;
    setup.range = range;
    return std::make_unique<meter::SoundLevelMeter>(setup);
}

// IEC 61672-1 Table 4, the S rows: a 4 kHz burst of Tb in silence gives an
// LASmax 10 log10(1 - e^(-Tb / 1 s)) below the steady level (-2.0 dB at
// 1000 ms, -4.1 at 500, -7.4 at 200). Class 1: +-0.5 dB (+-0.8 at 200 ms).
TEST(SlowMaximum, ToneBurstsReadTheStandardsSRows) {
    const double hz = 4000.0;
    const double amplitude = 0.5;
    const double steady = ExpectedDb(amplitude * amplitude / 2.0) + FormulaDb(Weighting::A, hz);
    for (double ms : {2000.0, 1000.0, 500.0, 200.0}) {
        auto m = MakeMeter();
        Feed(*m, Silence(kRate));
        Feed(*m, Sine(hz, kRate, std::llround(ms / 1000.0 * kRate), amplitude));
        Feed(*m, Silence(3 * kRate));
        const meter::LevelFigures f = m->Total();
        const double expected = steady + 10.0 * std::log10(1.0 - std::exp(-ms / 1000.0));
        EXPECT_NEAR(f.slowMax[0], expected, 0.1) << ms << " ms";
        // LASmin from 4 s on: the burst has long decayed by 4.34 dB/s.
        ASSERT_TRUE(f.hasSlowMin);
        EXPECT_LT(f.slowMin[0], expected - 10.0);
    }
}

// A 1 kHz sine rising 1 dB/s for 10 s from silence: the F level is the
// exponential average of a mean square m0 e^(a t), a = ln 10 / 10, that is
// m0 e^(a t) (1 - e^(-(a + 1/tau) t)) / (1 + a tau). It only rises, so the
// level exceeded N % of the run is the one at (1 - N/100) of it, counted
// from the first sample (leaving out the first half second would put LA90
// 0.45 dB higher).
TEST(Percentiles, OfARampAreTakenOverTheWholeRunFromItsFirstSample) {
    const double a = std::log(10.0) / 10.0;
    const double tau = 0.125;
    const double seconds = 10.0;
    const double start = 1e-3;  // amplitude at t = 0
    std::vector<float> x(static_cast<size_t>(seconds * kRate));
    for (size_t i = 0; i < x.size(); ++i) {
        const double t = static_cast<double>(i) / kRate;
        x[i] = static_cast<float>(start * std::exp(0.5 * a * t) * std::sin(2.0 * kPi * 1000.0 * t));
    }
    auto m = MakeMeter();
    Feed(*m, x);
    const meter::LevelFigures f = m->Total();
    auto fastAt = [&](double t) {
        const double m0 = start * start / 2.0;
        return ExpectedDb(m0 * std::exp(a * t) * (1.0 - std::exp(-(a + 1.0 / tau) * t)) /
                          (1.0 + a * tau));
    };
    EXPECT_NEAR(f.a90, fastAt(0.1 * seconds), 0.1);
    EXPECT_NEAR(f.a50, fastAt(0.5 * seconds), 0.1);
    EXPECT_NEAR(f.a10, fastAt(0.9 * seconds), 0.1);
}

// Digital silence: every figure at the floor, and no percentile above the
// maximum or below the minimum it summarises.
TEST(Percentiles, OfDigitalSilenceLieAtItsLevel) {
    auto m = MakeMeter();
    Feed(*m, Silence(2 * kRate));
    const meter::LevelFigures f = m->Total();
    ASSERT_TRUE(f.hasMin);
    for (double p : {f.a10, f.a50, f.a90}) {
        EXPECT_LE(p, f.fastMax[0]);
        EXPECT_GE(p, f.fastMin[0]);
        EXPECT_NEAR(p, meter::kMeterFloorDb, 0.01);
    }
}

// One NaN and one infinity in a steady tone: measured as silence and marked
// as overloads in their interval; the next interval reads the tone as if
// nothing had happened, and no figure is infinite or not a number.
TEST(BadSamples, ANonNumberIsAnOverloadOfItsIntervalAndPoisonsNothing) {
    const double amplitude = 0.25;
    for (float bad :
         {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
          -std::numeric_limits<float>::infinity()}) {
        auto m = MakeMeter(meter::RangeOfFormat(24, true));
        std::vector<float> x = Sine(1000.0, kRate, 3 * kRate, amplitude);
        x[static_cast<size_t>(kRate + kRate / 2)] = bad;
        m->Add(x.data(), kRate);
        const meter::LevelFigures first = m->TakeInterval();
        m->Add(x.data() + kRate, kRate);
        const meter::LevelFigures second = m->TakeInterval();
        m->Add(x.data() + 2 * kRate, kRate);
        const meter::LevelFigures third = m->TakeInterval();
        EXPECT_FALSE(first.overload);
        EXPECT_TRUE(second.overload);
        EXPECT_FALSE(third.overload);
        const double steady = ExpectedDb(amplitude * amplitude / 2.0);
        EXPECT_NEAR(third.eq[2], steady, 0.01);
        EXPECT_NEAR(third.fastMin[2], steady, 0.05);
        EXPECT_NEAR(third.a50, steady, 0.05);
        const meter::LevelFigures total = m->Total();
        EXPECT_TRUE(total.overload);
        for (int q = 0; q < meter::kQuantities; ++q) {
            double value = 0.0;
            if (meter::QuantityValue(total, q, &value)) {
                EXPECT_TRUE(std::isfinite(value)) << meter::QuantityName(q);
            }
        }
    }
}

// A tone of amplitude 1e30 (a float file's nonsense, 600 dB): measured as it
// is, an overload, and its percentiles reach the levels the meter reports.
TEST(BadSamples, AHugeSampleSaturatesNothing) {
    const double amplitude = 1e30;
    auto m = MakeMeter(meter::RangeOfFormat(24, true));
    Feed(*m, Sine(1000.0, kRate, 2 * kRate, amplitude));
    const meter::LevelFigures f = m->Total();
    const double steady = ExpectedDb(amplitude * amplitude / 2.0);
    EXPECT_TRUE(f.overload);
    EXPECT_NEAR(f.eq[0], steady, 0.01);
    EXPECT_NEAR(f.a10, steady, 0.05);
    EXPECT_NEAR(f.a50, steady, 0.05);
    EXPECT_LE(f.a10, f.fastMax[0]);
}

// Overload at the format's full scale and not below it: 16-bit samples of
// 32767 or -32768, floats of magnitude 1.0 and more (+0.1 dBFS), 24-bit
// samples of 8388607 / 8388608; 32766 and a float of 0.999 are no overload.
TEST(Overload, IsTheFormatsFullScale) {
    struct Case {
        int bits;
        bool floatingPoint;
        double peak;  // full scale 1.0
        bool overload;
    };
    const Case cases[] = {
        {16, false, 32767.0 / 32768.0, true},
        {16, false, -1.0, true},
        {16, false, 32766.0 / 32768.0, false},
        {24, false, 8388607.0 / 8388608.0, true},
        {24, false, 8388606.0 / 8388608.0, false},
        {24, true, std::pow(10.0, 0.1 / 20.0), true},
        {24, true, 0.999, false},
        {8, false, 127.0 / 128.0, true},
    };
    for (const Case& c : cases) {
        auto m = MakeMeter(meter::RangeOfFormat(c.bits, c.floatingPoint));
        std::vector<float> x = Sine(1000.0, kRate, kRate / 2, 0.5);
        x[1000] = static_cast<float>(c.peak);
        Feed(*m, x);
        EXPECT_EQ(m->Total().overload, c.overload)
            << c.bits << (c.floatingPoint ? " float" : " bit") << " peak " << c.peak;
    }
    // 16-bit samples as the capture delivers them.
    for (int16_t peak : {int16_t{32767}, int16_t{-32768}, int16_t{32766}}) {
        auto m = MakeMeter();
        std::vector<int16_t> x(4800, 100);
        x[10] = peak;
        m->Add(x.data(), static_cast<int64_t>(x.size()));
        EXPECT_EQ(m->Total().overload, peak != 32766) << peak;
    }
}

// Under range: LAeq below the format's quantisation floor (q^2 / 12 with
// q = 2^(1 - bits)) plus 10 dB, calibration included; the whole run says
// whether any interval was.
TEST(UnderRange, IsTenDecibelsAboveTheQuantisationFloor) {
    const double calibration = 94.0;
    for (int bits : {16, 24}) {
        const double q = std::ldexp(1.0, 1 - bits);
        const double limit = ExpectedDb(q * q / 12.0, calibration) + 10.0;
        meter::MeterSetup setup;
        setup.rate = kRate;
        setup.calibration = calibration;
        setup.range = meter::RangeOfFormat(bits, false);
        auto m = std::make_unique<meter::SoundLevelMeter>(setup);
        // 1 kHz (A = 0 dB) 1 dB above the limit, then 1 dB below it.
        for (double db : {1.0, -1.0}) {
            const double meanSquare = std::pow(10.0, (limit + db - 2.11 - calibration) / 10.0);
            Feed(*m, Sine(1000.0, kRate, kRate, std::sqrt(2.0 * meanSquare)));
            const meter::LevelFigures f = m->TakeInterval();
            EXPECT_NEAR(f.eq[0], limit + db, 0.05) << bits;
            EXPECT_EQ(f.underRange, db < 0.0) << bits << " bits, " << db << " dB";
        }
        EXPECT_TRUE(m->Total().underRange);
    }
}

// A flat 0 dB correction filter changes nothing: its 1024-sample delay is
// taken out and the samples inside it are measured by Drain, so a tone in
// the last 5 ms and a tone stopping on an interval boundary read as
// without it.
double FlatDb(const void*, double) {
    return 0.0;
}

TEST(CorrectionDelay, AFlatFilterMeasuresEverySampleInItsPlace) {
    static meter::CorrectionFilter flat;
    ASSERT_TRUE(flat.Design(kRate, FlatDb, nullptr));
    // 1.5 s of silence then a 5 ms tone at the very end; a tone for 1 s then
    // 0.5 s of silence (stopping on the boundary of 1 s intervals).
    std::vector<float> tail = Silence(kRate + kRate / 2);
    const std::vector<float> burst = Sine(1000.0, kRate, kRate / 200, 0.5);
    tail.insert(tail.end(), burst.begin(), burst.end());
    std::vector<float> stop = Sine(1000.0, kRate, kRate, 0.5);
    const std::vector<float> after = Silence(kRate / 2);
    stop.insert(stop.end(), after.begin(), after.end());
    for (const std::vector<float>* x : {&tail, &stop}) {
        const int64_t frames = static_cast<int64_t>(x->size());
        auto plain = MakeMeter();
        plain->Add(x->data(), kRate);
        const meter::LevelFigures plainFirst = plain->TakeInterval();
        plain->Add(x->data() + kRate, frames - kRate);
        const meter::LevelFigures plainSecond = plain->TakeInterval();
        // Fed what it still drops and 1 s, the corrected meter has measured 1 s.
        auto corrected = MakeMeter();
        corrected->SetInputFilter(&flat);
        const int64_t first = kRate + corrected->Dropping();
        corrected->Add(x->data(), first);
        EXPECT_EQ(corrected->Measured(), kRate);
        const meter::LevelFigures correctedFirst = corrected->TakeInterval();
        corrected->Add(x->data() + first, frames - first);
        const int64_t held = corrected->Held();
        EXPECT_EQ(held, meter::CorrectionFilter::Latency());
        EXPECT_EQ(corrected->Drain(held), held);
        EXPECT_EQ(corrected->Measured(), frames);
        const meter::LevelFigures correctedSecond = corrected->TakeInterval();
        const meter::LevelFigures pairs[3][2] = {{plainFirst, correctedFirst},
                                                 {plainSecond, correctedSecond},
                                                 {plain->Total(), corrected->Total()}};
        for (const auto& pair : pairs) {
            EXPECT_NEAR(pair[1].seconds, pair[0].seconds, 1e-12);
            for (int w = 0; w < meter::kWeightings; ++w) {
                EXPECT_NEAR(pair[1].eq[w], pair[0].eq[w], 0.01);
                EXPECT_NEAR(pair[1].fastMax[w], pair[0].fastMax[w], 0.01);
                EXPECT_NEAR(pair[1].slowMax[w], pair[0].slowMax[w], 0.01);
                EXPECT_NEAR(pair[1].peak[w], pair[0].peak[w], 0.01);
                EXPECT_NEAR(pair[1].fast[w], pair[0].fast[w], 0.01);
            }
        }
        // The tail tone: LZFmax of a 5 ms burst, 14.1 dB under its steady level.
        if (x == &tail) {
            EXPECT_NEAR(correctedSecond.fastMax[2] - ExpectedDb(0.125),
                        10.0 * std::log10(1.0 - std::exp(-0.005 / 0.125)), 0.3);
        }
    }
}

}  // namespace
