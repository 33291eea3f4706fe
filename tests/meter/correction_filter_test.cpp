// The meter's microphone correction: the filter's magnitude against the
// curve the analyser adds to its bins, and what the meter reads through it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <utility>

#include "files/mic_file.h"
#include "meter/correction_filter.h"
#include "meter_fixture.h"
#include "tests/support/mic_curve.h"

namespace {

using meter::CorrectionFilter;

double CurveDb(const void* context, double hz) {
    return MicCorrectionDb(*static_cast<const MicCurve*>(context), hz);
}

// A measurement microphone's shape: falling below 30 Hz, a presence rise
// near 8 kHz and the fall above it; and a 6 dB shelf at 4 kHz.
const char* const kMicrophone =
    "\"Sens Factor =-2.1dB\"\n10 -6.5\n15 -3.2\n20 -1.8\n31.5 -0.6\n50 -0.2\n100 0\n1000 0\n"
    "2000 0.3\n4000 1.2\n6300 2.8\n8000 3.6\n10000 3.1\n12500 1.4\n16000 -2.2\n20000 -7.5\n";
const char* const kShelf = "20 0\n3900 0\n4100 6\n20000 6\n";

TEST(CorrectionFilter, MatchesTheCurveWithinAFifthOfADecibelFrom20HzTo20kHz) {
    for (const char* text : {kMicrophone, kShelf}) {
        const auto curve = MicCurveOf(text);
        for (const int rate : {44100, 48000, 96000}) {
            SCOPED_TRACE(rate);
            CorrectionFilter filter;
            ASSERT_TRUE(filter.Design(rate, CurveDb, curve.get()));
            // Sixth-octave steps, and the third-octave nominal frequencies.
            for (double f = 20.0; f <= 20000.0; f *= std::pow(2.0, 1.0 / 6.0)) {
                const double error = filter.ResponseDb(f) - MicCorrectionDb(*curve, f);
                EXPECT_NEAR(error, 0.0, 0.2) << f << " Hz";
            }
            for (const double f : {20.0, 25.0, 31.5, 1000.0, 3150.0, 5000.0, 16000.0, 20000.0}) {
                EXPECT_NEAR(filter.ResponseDb(f), MicCorrectionDb(*curve, f), 0.2) << f << " Hz";
            }
        }
    }
}

TEST(CorrectionFilter, TheMeterReadsASineRaisedByTheCorrectionAtItsFrequency) {
    const auto curve = MicCurveOf(kMicrophone);
    for (const int rate : {44100, 48000}) {
        // Tones at points of the curve, with the correction the curve gives
        // there: the negated response.
        for (const auto& [hz, correctionDb] :
             {std::pair{31.5, 0.6}, {1000.0, 0.0}, {8000.0, -3.6}, {16000.0, 2.2}}) {
            SCOPED_TRACE(testing::Message() << rate << " Hz rate, " << hz << " Hz tone");
            CorrectionFilter filter;
            ASSERT_TRUE(filter.Design(rate, CurveDb, curve.get()));
            meter::MeterSetup setup;
            setup.rate = rate;
            meter::SoundLevelMeter m(setup);
            m.SetInputFilter(&filter);
            // One second to settle, then two measured.
            meter_test::Feed(m, meter_test::Sine(hz, rate, rate, 0.1));
            m.TakeInterval();
            meter_test::Feed(m,
                             meter_test::Sine(hz, rate, 2 * rate, 0.1, 2.0 * meter_test::kPi * hz));
            const meter::LevelFigures f = m.TakeInterval();
            const double expected = meter_test::ExpectedDb(0.005) + correctionDb;
            EXPECT_NEAR(f.eq[static_cast<int>(meter::Weighting::Z)], expected, 0.2);
        }
    }
}

TEST(CorrectionFilter, DelaysByOneBlockAndResetsToSilence) {
    // A flat correction of +6.0206 dB doubles every sample, one block late.
    const auto curve = MicCurveOf("20 -6.0206\n20000 -6.0206\n");
    CorrectionFilter filter;
    ASSERT_TRUE(filter.Design(48000, CurveDb, curve.get()));
    constexpr int kLate = CorrectionFilter::Latency();
    double x[kLate];
    double y[kLate];
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < kLate; ++i) {
            x[i] = i == 10 ? 0.5 : 0.0;
        }
        filter.Process(x, kLate);
        for (int i = 0; i < kLate; ++i) {
            EXPECT_EQ(x[i], 0.0);
            y[i] = 0.0;
        }
        filter.Process(y, kLate);
        EXPECT_NEAR(y[10], 1.0, 1e-3);
        EXPECT_NEAR(y[11], 0.0, 1e-3);
        filter.Reset();
    }
}

}  // namespace
