// The room's parameters of responses built with a known decay, against the
// decay built in and the closed forms of an exponential decay.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "room/room.h"
#include "tests/room/room_fixture.h"

namespace {

using room_test::Built;

const room::BandResult& Band(const room::RoomAnalysis& r, room::BandKind kind,
                             const std::string& name = "") {
    for (const room::BandResult& b : r.bands) {
        if (b.kind == kind && (name.empty() || b.name == name)) {
            return b;
        }
    }
    static room::BandResult none;
    ADD_FAILURE() << "no band " << room::KindName(kind) << " " << name;
    return none;
}

// The response long enough to reach its floor and hold a second of it.
Built Response(double decayS, double floorDb, uint32_t seed) {
    Built b;
    b.decayS = decayS;
    b.floorDb = floorDb;
    b.seed = seed;
    b.seconds = std::max(1.0, decayS * -floorDb / 60.0 * 1.3 + 0.5);
    return b;
}

struct DecayCase {
    double decayS;
    double floorDb;
};

class BuiltDecay : public ::testing::TestWithParam<DecayCase> {};

// T20 and T30 within 2 % of the decay built in, EDT within 5 %; a floor
// 40 dB down gives T20 and flags T30. One realisation of noise holds the
// decay only to its own randomness (about 1 % for 0.2 s broadband), so the
// figures are the mean of four; the flags hold for each.
TEST_P(BuiltDecay, ReverberationTimesMatchTheDecayBuiltIn) {
    const DecayCase c = GetParam();
    constexpr int kRealisations = 4;
    double edt = 0.0, t20 = 0.0, t30 = 0.0;
    const bool t30Full = -c.floorDb >= room::kT30NeedDb + 3.0;
    for (uint32_t seed = 1; seed <= kRealisations; ++seed) {
        const Built b = Response(c.decayS, c.floorDb, seed);
        const std::vector<double> x = room_test::DecayingNoise(b);
        const room::RoomAnalysis r =
            room::AnalyseRoom(x.data(), static_cast<int64_t>(x.size()), b.rate);
        ASSERT_TRUE(r.ok) << r.error;
        const room::Decay& d = Band(r, room::BandKind::Z).decay;
        ASSERT_TRUE(d.decays);
        EXPECT_NEAR(d.peakToNoiseDb, -c.floorDb, 3.0);
        EXPECT_FALSE(d.edt.shortRange);
        EXPECT_FALSE(d.t20.shortRange);
        EXPECT_DOUBLE_EQ(d.t20.rangeDb, 20.0);
        EXPECT_EQ(d.t30.shortRange, !t30Full) << "seed " << seed;
        EXPECT_EQ(d.t30.rangeDb < 30.0, !t30Full) << "seed " << seed;
        edt += d.edt.seconds / kRealisations;
        t20 += d.t20.seconds / kRealisations;
        t30 += d.t30.seconds / kRealisations;
    }
    EXPECT_NEAR(edt, c.decayS, 0.05 * c.decayS);
    EXPECT_NEAR(t20, c.decayS, 0.02 * c.decayS);
    if (t30Full) {
        EXPECT_NEAR(t30, c.decayS, 0.02 * c.decayS);
    }
}

INSTANTIATE_TEST_SUITE_P(Room, BuiltDecay,
                         ::testing::Values(DecayCase{0.2, -40.0}, DecayCase{0.2, -70.0},
                                           DecayCase{0.5, -55.0}, DecayCase{1.0, -40.0},
                                           DecayCase{1.0, -60.0}, DecayCase{2.0, -50.0},
                                           DecayCase{4.0, -40.0}, DecayCase{4.0, -70.0}));

// A decaying tone's energy follows the exponential closely: C50, C80, D50
// and Ts against their closed forms.
TEST(RoomEnergyRatios, MatchTheClosedFormsOfAnExponentialDecay) {
    for (double t : {0.3, 0.8, 2.0, 4.0}) {
        Built b = Response(t, -70.0, 3);
        const std::vector<double> x = room_test::DecayingTone(b, 1000.0);
        const room::RoomAnalysis r =
            room::AnalyseRoom(x.data(), static_cast<int64_t>(x.size()), b.rate);
        ASSERT_TRUE(r.ok) << r.error;
        const room::Decay& d = Band(r, room::BandKind::Z).decay;
        EXPECT_NEAR(d.c50Db, room_test::C50(t), 0.3) << "T " << t;
        EXPECT_NEAR(d.c80Db, room_test::C80(t), 0.3) << "T " << t;
        EXPECT_NEAR(d.d50, room_test::D50(t), 0.02) << "T " << t;
        EXPECT_NEAR(d.tsS, room_test::Ts(t), 0.02 * room_test::Ts(t)) << "T " << t;
        EXPECT_NEAR(d.t30.seconds, t, 0.02 * t) << "T " << t;
    }
}

// At the range limits: the peak 20, 35 and 45 dB over the noise are what
// EDT, T20 and T30 need; a band short of it is flagged, with the range it
// took and its value only when that range is 5 dB or more.
TEST(RoomFlags, FollowThePeakToNoiseRatio) {
    struct Case {
        double floorDb;
        bool edt, t20, t30;  // full range
    };
    for (const Case c : {Case{-50.0, true, true, true}, Case{-41.0, true, true, false},
                         Case{-39.0, true, true, false}, Case{-31.0, true, false, false},
                         Case{-25.0, true, false, false}}) {
        const Built b = Response(1.0, c.floorDb, 4);
        const std::vector<double> x = room_test::DecayingNoise(b);
        const room::RoomAnalysis r =
            room::AnalyseRoom(x.data(), static_cast<int64_t>(x.size()), b.rate);
        ASSERT_TRUE(r.ok) << r.error;
        const room::Decay& d = Band(r, room::BandKind::Z).decay;
        const double usable = d.peakToNoiseDb - room::kNoiseMarginDb;
        const struct {
            const room::DecayFit& fit;
            bool full;
            double top, bottom;
        } fits[] = {
            {d.edt, c.edt, 0.0, -10.0}, {d.t20, c.t20, -5.0, -25.0}, {d.t30, c.t30, -5.0, -35.0}};
        for (const auto& f : fits) {
            SCOPED_TRACE("floor " + std::to_string(c.floorDb) + " range to " +
                         std::to_string(f.bottom));
            EXPECT_EQ(f.fit.shortRange, !f.full);
            EXPECT_DOUBLE_EQ(f.fit.topDb, f.top);
            EXPECT_NEAR(f.fit.rangeDb, std::min(f.top - f.bottom, std::max(0.0, f.top + usable)),
                        1e-9);
            if (f.fit.rangeDb >= room::kLeastRangeDb) {
                EXPECT_NEAR(f.fit.seconds, 1.0, 0.05);
            } else {
                EXPECT_TRUE(std::isnan(f.fit.seconds));
            }
        }
    }
}

}  // namespace
