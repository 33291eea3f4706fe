// The room's figures per band, on responses built per band: decaying tones
// at the bands' mid frequencies (whose energy follows the exponential
// closely, in every band) and decaying noise where a band holds enough of
// it. Mid frequencies are the standard's, fm = 1000 * 10^(0.3 x / b),
// computed here.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "room/room.h"
#include "tests/room/room_fixture.h"

namespace {

using room_test::kDecay;
using room_test::kPi;

struct TableBand {
    room::BandKind kind;
    int x;  // fm = 1000 * 10^(0.3 x / b)
    double Mid() const {
        return 1000.0 * std::pow(10.0, 0.3 * x / (kind == room::BandKind::Octave ? 1.0 : 3.0));
    }
};

// The table's bands: octaves 63 Hz to 8 kHz, thirds 50 Hz to 10 kHz.
std::vector<TableBand> TableBands() {
    std::vector<TableBand> bands;
    for (int x = -4; x <= 3; ++x) {
        bands.push_back({room::BandKind::Octave, x});
    }
    for (int x = -13; x <= 10; ++x) {
        bands.push_back({room::BandKind::Third, x});
    }
    return bands;
}

const room::BandResult* Find(const room::RoomAnalysis& r, const TableBand& b) {
    for (const room::BandResult& band : r.bands) {
        if (band.kind == b.kind && std::fabs(band.midHz / b.Mid() - 1.0) < 1e-9) {
            return &band;
        }
    }
    return nullptr;
}

TEST(RoomBands, AreTheTablesOctavesAndThirdsThenAAndZ) {
    for (int rate : {44100, 48000, 96000}) {
        std::vector<double> x = room_test::DecayingNoise([&] {
            room_test::Built b;
            b.rate = rate;
            b.seconds = 1.0;
            b.decayS = 0.3;
            return b;
        }());
        const room::RoomAnalysis r =
            room::AnalyseRoom(x.data(), static_cast<int64_t>(x.size()), rate);
        ASSERT_TRUE(r.ok) << r.error;
        const std::vector<TableBand> bands = TableBands();
        ASSERT_EQ(r.bands.size(), bands.size() + 2) << rate;
        for (size_t i = 0; i < bands.size(); ++i) {
            EXPECT_EQ(r.bands[i].kind, bands[i].kind) << i;
            EXPECT_NEAR(r.bands[i].midHz, bands[i].Mid(), 1e-9 * bands[i].Mid()) << i;
        }
        EXPECT_EQ(r.bands[bands.size()].kind, room::BandKind::A);
        EXPECT_EQ(r.bands[bands.size() + 1].kind, room::BandKind::Z);
        EXPECT_EQ(r.bands[8].name, "50");
        EXPECT_EQ(r.bands[bands.size() - 1].name, "10k");
    }
    // At 16 kHz the bands whose upper edge lies above 0.45 of the rate
    // (7.2 kHz) are left out: the 8k octave, the thirds from 8k.
    std::vector<double> x = room_test::DecayingNoise([] {
        room_test::Built b;
        b.rate = 16000;
        b.seconds = 1.0;
        b.decayS = 0.3;
        return b;
    }());
    const room::RoomAnalysis r = room::AnalyseRoom(x.data(), static_cast<int64_t>(x.size()), 16000);
    ASSERT_TRUE(r.ok) << r.error;
    for (const room::BandResult& b : r.bands) {
        const double g =
            b.kind == room::BandKind::Octave ? std::pow(10.0, 0.15) : std::pow(10.0, 0.05);
        EXPECT_LE(b.midHz * g, 0.45 * 16000) << b.name;
    }
    EXPECT_EQ(r.bands.size(), 7u + 22u + 2u);
}

// Decaying tones at the mid frequencies of a group of bands two octaves
// apart (so that each band filter sees its own tone alone), over a white
// floor 60 dB down. `phase` is the tones' phase at the onset: the figures
// of the two phases +-pi/4 are averaged, their energies' ripple at twice
// the tone's frequency cancelling.
std::vector<double> Tones(const std::vector<TableBand>& group, double decayS, double phase,
                          int rate) {
    const double seconds = std::max(1.0, decayS * 1.3 + 0.5);
    const int64_t n = static_cast<int64_t>(seconds * rate);
    const int64_t lead = rate / 100;
    std::mt19937 rng(11);
    std::normal_distribution<double> gauss(0.0, 1e-3 * 0.1);
    std::vector<double> x(static_cast<size_t>(n));
    for (int64_t i = 0; i < n; ++i) {
        double v = gauss(rng);
        if (i >= lead) {
            const double t = static_cast<double>(i - lead) / rate;
            const double envelope = 0.1 * std::sqrt(2.0) * std::exp(-0.5 * kDecay * t / decayS);
            for (const TableBand& b : group) {
                v += envelope * std::cos(2.0 * kPi * b.Mid() * t + phase);
            }
        }
        x[static_cast<size_t>(i)] = v;
    }
    return x;
}

// Every band of the table: T20 and T30 within 2 % of the decay built in,
// EDT within 5 %, C50 and C80 within 0.3 dB and D50 within 0.02 of the
// closed forms, Ts within 2 %. The band filters run time-reversed: at
// 0.2 s their ringing would otherwise lengthen the low bands' decays.
TEST(RoomBands, DecayingTonesGiveTheClosedFormsInEveryBand) {
    const int rate = 48000;
    const std::vector<TableBand> all = TableBands();
    for (double decayS : {0.2, 4.0}) {
        // Octaves in two groups, thirds in six: two octaves apart.
        for (int group = 0; group < 8; ++group) {
            std::vector<TableBand> members;
            for (const TableBand& b : all) {
                const bool octave = b.kind == room::BandKind::Octave;
                if ((octave && group < 2 && (b.x + 8) % 2 == group) ||
                    (!octave && group >= 2 && (b.x + 18) % 6 == group - 2)) {
                    members.push_back(b);
                }
            }
            struct Mean {
                double edt = 0, t20 = 0, t30 = 0, c50 = 0, c80 = 0, d50 = 0, ts = 0;
            };
            std::vector<Mean> mean(members.size());
            for (double phase : {kPi / 4.0, -kPi / 4.0}) {
                const std::vector<double> x = Tones(members, decayS, phase, rate);
                const room::RoomAnalysis r =
                    room::AnalyseRoom(x.data(), static_cast<int64_t>(x.size()), rate);
                ASSERT_TRUE(r.ok) << r.error;
                for (size_t i = 0; i < members.size(); ++i) {
                    const room::BandResult* b = Find(r, members[i]);
                    ASSERT_NE(b, nullptr) << members[i].Mid();
                    const room::Decay& d = b->decay;
                    ASSERT_TRUE(d.decays) << b->name;
                    EXPECT_FALSE(d.edt.shortRange || d.t20.shortRange || d.t30.shortRange)
                        << b->name;
                    mean[i].edt += d.edt.seconds / 2.0;
                    mean[i].t20 += d.t20.seconds / 2.0;
                    mean[i].t30 += d.t30.seconds / 2.0;
                    mean[i].c50 += d.c50Db / 2.0;
                    mean[i].c80 += d.c80Db / 2.0;
                    mean[i].d50 += d.d50 / 2.0;
                    mean[i].ts += d.tsS / 2.0;
                }
            }
            for (size_t i = 0; i < members.size(); ++i) {
                SCOPED_TRACE(std::string(room::KindName(members[i].kind)) + " " +
                             std::to_string(members[i].Mid()) + " Hz, T " + std::to_string(decayS));
                const Mean& m = mean[i];
                EXPECT_NEAR(m.edt, decayS, 0.05 * decayS);
                EXPECT_NEAR(m.t20, decayS, 0.02 * decayS);
                EXPECT_NEAR(m.t30, decayS, 0.02 * decayS);
                EXPECT_NEAR(m.c50, room_test::C50(decayS), 0.3);
                EXPECT_NEAR(m.c80, room_test::C80(decayS), 0.3);
                EXPECT_NEAR(m.d50, room_test::D50(decayS), 0.02);
                EXPECT_NEAR(m.ts, room_test::Ts(decayS), 0.02 * room_test::Ts(decayS));
            }
        }
    }
}

// Decaying noise in the bands wide enough for a mean of eight realisations
// to hold the decay within 2 %: a band of B Hz holds about B T independent
// values in a decay of T seconds, and the line's spread goes as 1 / sqrt(B T).
TEST(RoomBands, DecayingNoiseGivesTheDecayBuiltInInTheWideBands) {
    constexpr int kRealisations = 8;
    const std::vector<TableBand> wide = {{room::BandKind::Octave, 1}, {room::BandKind::Octave, 2},
                                         {room::BandKind::Octave, 3}, {room::BandKind::Third, 8},
                                         {room::BandKind::Third, 9},  {room::BandKind::Third, 10}};
    for (double decayS : {1.0, 3.0}) {
        std::vector<double> edt(wide.size()), t20(wide.size()), t30(wide.size());
        for (uint32_t seed = 1; seed <= kRealisations; ++seed) {
            room_test::Built b;
            b.decayS = decayS;
            b.floorDb = -65.0;
            b.seed = seed;
            b.seconds = decayS * 1.3 + 0.5;
            const std::vector<double> x = room_test::DecayingNoise(b);
            const room::RoomAnalysis r =
                room::AnalyseRoom(x.data(), static_cast<int64_t>(x.size()), b.rate);
            ASSERT_TRUE(r.ok) << r.error;
            for (size_t i = 0; i < wide.size(); ++i) {
                const room::BandResult* band = Find(r, wide[i]);
                ASSERT_NE(band, nullptr);
                EXPECT_FALSE(band->decay.t30.shortRange) << band->name;
                edt[i] += band->decay.edt.seconds / kRealisations;
                t20[i] += band->decay.t20.seconds / kRealisations;
                t30[i] += band->decay.t30.seconds / kRealisations;
            }
        }
        for (size_t i = 0; i < wide.size(); ++i) {
            SCOPED_TRACE(std::to_string(wide[i].Mid()) + " Hz, T " + std::to_string(decayS));
            EXPECT_NEAR(edt[i], decayS, 0.05 * decayS);
            EXPECT_NEAR(t20[i], decayS, 0.02 * decayS);
            EXPECT_NEAR(t30[i], decayS, 0.02 * decayS);
        }
    }
}

}  // namespace

// A narrow band holds few degrees of freedom in a short decay, and its
// figures scatter (EDT most); but none given without its flag is far from
// the decay: Lundeby's late line, fitted to a few intervals of the noise's
// swings, must not run flat past the end of the response and pile a
// compensation onto the curve that makes a 0.2 s decay read seconds.
TEST(RoomBands, NarrowBandsOfShortNoiseDecaysStayNearTheDecay) {
    int given = 0;
    for (uint32_t seed = 1; seed <= 12; ++seed) {
        room_test::Built b;
        b.decayS = 0.2;
        b.floorDb = -60.0;
        b.seconds = 1.0;
        b.seed = seed;
        const std::vector<double> x = room_test::DecayingNoise(b);
        const room::RoomAnalysis r =
            room::AnalyseRoom(x.data(), static_cast<int64_t>(x.size()), b.rate);
        ASSERT_TRUE(r.ok) << r.error;
        for (const room::BandResult& band : r.bands) {
            const room::Decay& d = band.decay;
            for (const room::DecayFit* fit : {&d.t20, &d.t30}) {
                if (!fit->shortRange) {
                    EXPECT_LT(fit->seconds, 3.0 * b.decayS) << band.name << " seed " << seed;
                    ++given;
                }
            }
            if (d.decays) {
                EXPECT_LT(d.truncationS, 0.8) << band.name << " seed " << seed;
            }
        }
    }
    EXPECT_GT(given, 0) << "every figure was flagged: nothing was checked";
}

// A band filter run time-reversed starts from silence at the response's
// end, where the floor it passes has not yet reached its steady level: a
// band's floor is found where its filter has settled. The 50 Hz third's
// peak-to-noise ratio of a response cut 0.6 s long is that of the same
// response running on into three seconds of its floor (the mean of 32
// realisations: one holds a 50 Hz floor to a few dB).
TEST(RoomBands, TheLowestBandFindsItsFloorAtTheResponsesEnd) {
    constexpr int kRealisations = 32;
    const int rate = 48000;
    double difference = 0.0;
    int counted = 0;
    for (uint32_t seed = 1; seed <= kRealisations; ++seed) {
        room_test::Built b;
        b.decayS = 0.3;
        b.floorDb = -45.0;
        b.seconds = 3.0;
        b.seed = seed;
        const std::vector<double> x = room_test::DecayingNoise(b);
        const room::RoomAnalysis whole =
            room::AnalyseRoom(x.data(), static_cast<int64_t>(x.size()), rate);
        const room::RoomAnalysis cut = room::AnalyseRoom(x.data(), rate * 6 / 10, rate);
        ASSERT_TRUE(whole.ok && cut.ok) << whole.error << cut.error;
        const room::Decay& a = cut.bands[8].decay;  // the 50 Hz third
        const room::Decay& w = whole.bands[8].decay;
        ASSERT_EQ(cut.bands[8].name, "50");
        if (a.decays && w.decays) {
            difference += a.peakToNoiseDb - w.peakToNoiseDb;
            ++counted;
        }
    }
    ASSERT_GE(counted, kRealisations - 2);
    EXPECT_NEAR(difference / counted, 0.0, 2.0);
}
