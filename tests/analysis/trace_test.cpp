// The smoothing rules, the frame-rate estimate and the peak trace.
#include <algorithm>
#include <cmath>

#include "analysis_fixture.h"

namespace {

using SmoothingTest = AnalysisTest;

// The result is previous + (new - previous) / factor: with 8, -40 + 20 / 8 = -37.5. Only the
// powers of two from 2 to 64 average in this table; the other factors, 0 and negative ones
// included, pass the new level through.
TEST_F(SmoothingTest, AveragingIsAOnePoleInDecibels) {
    settings_.decay = 0;
    struct {
        int factor;
        float expected;  // previous -40, new -20
    } cases[] = {{2, -30.0f},    {4, -35.0f},     {8, -37.5f}, {16, -38.75f},
                 {32, -39.375f}, {64, -39.6875f}, {0, -20.0f}, {1, -20.0f},
                 {3, -20.0f},    {128, -20.0f},   {-2, -20.0f}};
    for (const auto& c : cases) {
        settings_.averaging = c.factor;
        // Exact comparison works because dividing by these powers of two leaves no rounding error
        // in a float.
        EXPECT_EQ(SmoothLevel(-20.0f, -40.0f, Current()), c.expected) << c.factor;
    }
    // A constant input converges geometrically.
    settings_.averaging = 2;
    float level = -100.0f;
    // Factor 2 halves the distance to the input each time, so ten rounds leave 100 / 1024, about
    // 0.098 dB.
    for (int k = 0; k < 10; ++k)
        level = SmoothLevel(0.0f, level, Current());
    EXPECT_NEAR(level, -100.0f / 1024, 1e-4);
}

// Averaging towards digital silence falls geometrically and ends on the
// floor itself: float rounding would leave it a few steps of 2^-17 dB above
// the floor for ever, where it would count as signal. The settling is
// computed from the factor: the distance to the floor shrinks by (A - 1) / A
// a step until it is below A / 2 float steps.
TEST_F(SmoothingTest, AveragingTowardsSilenceEndsOnTheFloor) {
    settings_.decay = 0;
    const double step = std::ldexp(1.0, -17);  // of a float between 64 and 128
    for (int a : {2, 4, 8, 16, 32, 64}) {
        settings_.averaging = a;
        const double keep = (a - 1.0) / a;
        const int settle =
            static_cast<int>(std::ceil(std::log(80.0 / (a / 2.0 * step)) / -std::log(keep)));
        float level = -20.0f;
        int k = 0;
        for (; k < settle + 1 && level != -100.0f; ++k) {
            const double exact = -100.0 + 80.0 * std::pow(keep, k);
            if (exact > -99.99) {
                ASSERT_NEAR(level, exact, 1e-3) << a << "X after " << k;
            }
            level = SmoothLevel(-100.0f, level, Current());
        }
        EXPECT_EQ(level, -100.0f) << a << "X after " << k;
        EXPECT_EQ(SmoothLevel(-100.0f, level, Current()), -100.0f) << a << "X";
        // A level that the averaging leaves clearly above the floor stays.
        EXPECT_GT(SmoothLevel(-99.0f, -99.0f, Current()), -99.0001f) << a << "X";
    }
}

TEST_F(SmoothingTest, DecayLimitsTheFallToRateOverFrameRate) {
    settings_.decay = 50;
    // The decay limit is a rate per second divided by the frame rate, so the history has to be
    // filled before Current() is taken. At 50 dB a second and 21 frames, one analysis may fall by
    // 2.38 dB.
    RunFramesAt21PerSecond();
    EXPECT_NEAR(SmoothLevel(-100.0f, -20.0f, Current()), -20.0f - 50.0f / 21, 1e-5);
    EXPECT_EQ(SmoothLevel(-21.0f, -20.0f, Current()), -21.0f);  // within the limit
    EXPECT_EQ(SmoothLevel(-5.0f, -20.0f, Current()), -5.0f);    // rising is never limited
    // From -20 dB to the floor takes about 1.6 s at 21 analyses a second.
    float level = -20.0f;
    int analyses = 0;
    // The fall is 80 dB in steps of 2.38: 33 steps reach -98.57 and the 34th arrives at the floor.
    while (level > -100.0f) {
        level = std::max(SmoothLevel(-100.0f, level, Current()), -100.0f);
        ++analyses;
    }
    EXPECT_EQ(analyses, 34);
    // Zero turns the limit off, so the level drops the whole way in one analysis; it does not
    // freeze the level.
    settings_.decay = 0;
    EXPECT_EQ(SmoothLevel(-100.0f, -20.0f, Current()), -100.0f);
}

// The order shows in the number: limiting first would give -20.48, and averaging that with -20
// would end at -20.24.
TEST_F(SmoothingTest, AveragingComesBeforeDecay) {
    settings_.averaging = 2;
    settings_.decay = 10;
    RunFramesAt21PerSecond();
    // Averaged: -60; the limit -20 - 10/21 is higher, so the limit wins.
    EXPECT_NEAR(SmoothLevel(-100.0f, -20.0f, Current()), -20.0f - 10.0f / 21, 1e-5);
}

TEST(FrameRateTest, ZeroForTheFirstFifteenFramesThenSixteenSecondsOverTheSpan) {
    FrameRateHistory history;
    ResetFrameRate(history);
    // A freshly reset history reads 1, not 0; the 0 appears only once updates have begun and fewer
    // than sixteen times are stored.
    EXPECT_EQ(FrameRate(history), 1u);
    for (uint32_t k = 0; k < 15; ++k) {
        UpdateFrameRate(history, 1000 + 50 * k);
        EXPECT_EQ(FrameRate(history), 0u) << k;
    }
    UpdateFrameRate(history, 1750);
    // Sixteen times span fifteen intervals while the numerator stands for sixteen frames, so a
    // steady 50 ms frame reads 21 rather than 20. The quotient is truncated, from 21.33 here.
    EXPECT_EQ(FrameRate(history), 21u);  // 16000 / 750
    UpdateFrameRate(history, 1780);      // the oldest now 1050: 16000 / 730
    EXPECT_EQ(FrameRate(history), 21u);
    UpdateFrameRate(history, 1790);  // 16000 / 690
    EXPECT_EQ(FrameRate(history), 23u);
}

TEST(FrameRateTest, FramesInTheSameTickGive999) {
    FrameRateHistory history;
    ResetFrameRate(history);
    // All sixteen times are equal, so the span is 0 and cannot be a divisor; 999 is the answer for
    // that case.
    for (int k = 0; k < 16; ++k)
        UpdateFrameRate(history, 4242);
    EXPECT_EQ(FrameRate(history), 999u);
}

TEST(FrameRateTest, TickWrapStillGivesTheSpan) {
    FrameRateHistory history;
    ResetFrameRate(history);
    // The counter passes zero at the fourth update, since 300 exceeds the 256 ticks left. Unsigned
    // subtraction of oldest from newest still yields 1500.
    for (uint32_t k = 0; k < 16; ++k)
        UpdateFrameRate(history, 0xFFFFFF00u + 100 * k);
    EXPECT_EQ(FrameRate(history), 16000u / 1500u);
}

TEST(PeakTraceTest, ResetPutsEveryEntryAtTheFloor) {
    // The trace is shared by all tests, so an entry is dirtied first to show that the reset itself
    // restores it.
    PeakTrace[7].value = 3.0f;
    PeakTrace[7].time = 99;
    ResetTrace();
    for (const TraceEntry& e : PeakTrace) {
        ASSERT_EQ(e.value, -100.0f);
        ASSERT_EQ(e.time, 0u);
    }
    // The first update of every entry takes the current level.
    UpdateTraceEntry(0, -100.0f, 10, kTraceStrictlyAbove);
    // The level equals the floor, which counts as reaching the peak under this rule: the time
    // moves to 10 while the value stays.
    UpdateTraceEntry(1, -100.0f, 10, kTraceAtOrAbove);
    UpdateTraceEntry(2, -60.0f, 10, kTraceStrictlyAbove);
    EXPECT_EQ(PeakTrace[1].time, 10u);
    EXPECT_EQ(PeakTrace[2].value, -60.0f);
}

TEST(PeakTraceTest, HeldPeakStaysTwoSecondsThenDropsToTheCurrentLevel) {
    for (TraceRule rule : {kTraceAtOrAbove, kTraceStrictlyAbove}) {
        ResetTrace();
        UpdateTraceEntry(5, -30.0f, 10000, rule);
        UpdateTraceEntry(5, -50.0f, 11000, rule);
        EXPECT_EQ(PeakTrace[5].value, -30.0f);
        UpdateTraceEntry(5, -50.0f, 12000, rule);  // 2000 elapsed: not more
        EXPECT_EQ(PeakTrace[5].value, -30.0f);
        // At 2001 ms the hold is over. The entry takes the current level along with the current
        // time, so the lower peak begins a hold of its own.
        UpdateTraceEntry(5, -50.0f, 12001, rule);
        EXPECT_EQ(PeakTrace[5].value, -50.0f);
        EXPECT_EQ(PeakTrace[5].time, 12001u);
    }
}

TEST(PeakTraceTest, ReachingThePeakAgainRefreshesOnlyWithAtOrAbove) {
    ResetTrace();
    UpdateTraceEntry(3, -30.0f, 10000, kTraceAtOrAbove);
    // The newer time extends the hold: this peak now lasts through 13500, while under the strict
    // rule the same level leaves it ending at 12000.
    UpdateTraceEntry(3, -30.0f, 11500, kTraceAtOrAbove);
    EXPECT_EQ(PeakTrace[3].time, 11500u);
    UpdateTraceEntry(4, -30.0f, 10000, kTraceStrictlyAbove);
    UpdateTraceEntry(4, -30.0f, 11500, kTraceStrictlyAbove);
    EXPECT_EQ(PeakTrace[4].time, 10000u);
}

TEST(PeakTraceTest, IndicesOutsideTheTraceAreIgnoredAndLevelsStayFinite) {
    ResetTrace();
    UpdateTraceEntry(-1, 0.0f, 5000, kTraceAtOrAbove);
    UpdateTraceEntry(kTraceEntries, 0.0f, 5000, kTraceAtOrAbove);
    UpdateTraceEntry(200, -10.0f, 5000, kTraceAtOrAbove);
    EXPECT_EQ(PeakTrace[200].value, -10.0f);
    UpdateTraceEntry(9, std::nanf(""), 5000, kTraceAtOrAbove);
    EXPECT_EQ(PeakTrace[9].value, -100.0f);
    // Entry 9 was just left at the floor, so the infinite level counts as a rise and is stored as
    // the 20 dB ceiling.
    UpdateTraceEntry(9, INFINITY, 5000, kTraceAtOrAbove);
    EXPECT_EQ(PeakTrace[9].value, 20.0f);
}

}  // namespace
