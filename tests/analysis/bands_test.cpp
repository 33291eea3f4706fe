// Band tables, the bins each band receives, band levels, interpolation and
// the logarithmic position.
#include <climits>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "analysis_fixture.h"
#include "tests/support/image.h"

namespace {

class BandTest : public AnalysisTest {
protected:
    void SetAll(float level) {
        for (int j = 0; j < kBinCount; ++j)
            Analysis.level[0][j] = level;
    }
    // Bins per band: with every bin at 0 dB each adds 1 to its band's power.
    std::vector<int> BinsPerBand(const BandTable& table) {
        SetAll(0.0f);
        const int used = ComputeBandLevels(table, 44100, bands);
        std::vector<int> counts;
        for (int b = 0; b < used; ++b) {
            counts.push_back(bands[b].state[0] == 1 ? static_cast<int>(std::lround(
                                                          std::pow(10.0, bands[b].level[0] / 10)))
                                                    : 0);
        }
        return counts;
    }
    Band bands[kMaxBands];
};

TEST_F(BandTest, TablesHaveTheirBandCountsAndContiguousEdges) {
    struct {
        const BandTable* table;
        int count;
        float first, last;
    } cases[] = {{&OctaveBands, 11, 11, 22500},
                 {&ThirdOctaveBands, 32, 14, 22500},
                 {&SixthOctaveBands, 64, 15.1f, 23940.4f}};
    for (const auto& c : cases) {
        ASSERT_EQ(c.table->count, c.count);
        EXPECT_EQ(c.table->edges[0], c.first);
        EXPECT_EQ(c.table->edges[c.count], c.last);
        for (int b = 0; b < c.count; ++b) {
            EXPECT_LT(c.table->edges[b], c.table->centres[b]);
            EXPECT_LT(c.table->centres[b], c.table->edges[b + 1]);
        }
    }
    EXPECT_EQ(ThirdOctaveBands.centres[3], 31.5f);
    EXPECT_EQ(SixthOctaveBands.centres[63], 22651.2f);
    EXPECT_EQ(SixthOctaveBands.edges[60], 15105.3f);
}

TEST_F(BandTest, OctaveBandsReceiveTheirBins) {
    EXPECT_EQ(BinsPerBand(OctaveBands),
              (std::vector<int>{2, 4, 8, 16, 33, 66, 131, 262, 525, 1050, 1997}));
}

TEST_F(BandTest, ThirdOctaveBandsAreNeverEmpty) {
    const std::vector<int> counts = BinsPerBand(ThirdOctaveBands);
    ASSERT_EQ(counts.size(), 32u);
    for (int b = 0; b < 4; ++b)
        EXPECT_EQ(counts[b], 1) << b;
    EXPECT_EQ(counts[31], 827);
    for (int b = 0; b < 32; ++b)
        EXPECT_GT(counts[b], 0) << b;
}

TEST_F(BandTest, SixthOctaveBandsOneTwoFourAndEightAreInterpolated) {
    const std::vector<int> counts = BinsPerBand(SixthOctaveBands);
    ASSERT_EQ(counts.size(), 64u);
    for (int b = 0; b < 64; ++b) {
        const bool empty = b == 1 || b == 2 || b == 4 || b == 8;
        EXPECT_EQ(bands[b].state[0], empty ? 2 : 1) << b;
    }
    EXPECT_EQ(counts[63], 133);
}

// Every band of the three tables receives exactly the bins whose frequency
// lies in [lower edge, upper edge): the bins expected are found from the
// edges and the bin width alone (the frequency summed in float, bin by bin),
// then each band alone is lit at 0 dB a bin and must read the count of its
// bins while every other band with bins stays at the floor; a band that
// expects no bin is filled from its neighbours.
TEST_F(BandTest, EveryBandReceivesTheBinsBetweenItsEdges) {
    const BandTable* tables[] = {&OctaveBands, &ThirdOctaveBands, &SixthOctaveBands};
    const float width = static_cast<float>(44100.0 / 8192);
    for (const BandTable* table : tables) {
        std::vector<int> first(table->count, -1);
        std::vector<int> last(table->count, -2);
        float f = 0.0f;
        for (int j = 0; j < kBinCount; ++j, f += width) {
            for (int b = 0; b < table->count; ++b) {
                if (table->edges[b] <= f && f < table->edges[b + 1]) {
                    first[b] = first[b] < 0 ? j : first[b];
                    last[b] = j;
                }
            }
        }
        for (int b = 0; b < table->count; ++b) {
            SetAll(-100.0f);
            for (int j = first[b]; j >= 0 && j <= last[b]; ++j) {
                Analysis.level[0][j] = 0.0f;
            }
            ASSERT_EQ(ComputeBandLevels(*table, 44100, bands), table->count);
            const int count = last[b] - first[b] + 1;
            for (int o = 0; o < table->count; ++o) {
                const bool expectsBins = last[o] >= first[o];
                EXPECT_EQ(bands[o].state[0], expectsBins ? 1 : 2)
                    << table->count << " bands, band " << o;
                if (o == b && count > 0) {
                    EXPECT_NEAR(bands[o].level[0], 10.0 * std::log10(count), 1e-9)
                        << table->count << " bands, band " << b << " (bins " << first[b] << " to "
                        << last[b] << ")";
                } else if (expectsBins) {
                    EXPECT_EQ(bands[o].level[0], -100.0)
                        << table->count << " bands, band " << o << " while band " << b << " is lit";
                }
            }
        }
    }
}

// The third-octave bands against the table as designed, written out in
// tests/fixtures/analysis/third_octave_bands.txt (not taken from the
// program's table): the same edges and centres, and each band receives the
// bins between the fixture's edges (the frequency summed in float, bin by
// bin, at 44100 Hz).
TEST_F(BandTest, ThirdOctaveBandsAreThoseOfTheDesignedTable) {
    std::ifstream in(testimg::FixturePath("analysis/third_octave_bands.txt"));
    ASSERT_TRUE(in.good()) << "no fixture";
    std::vector<double> lower, centre, upper;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream row(line);
        double l = 0.0, c = 0.0, u = 0.0;
        if (line.empty() || line[0] == '#' || !(row >> l >> c >> u)) {
            continue;
        }
        lower.push_back(l);
        centre.push_back(c);
        upper.push_back(u);
    }
    ASSERT_EQ(lower.size(), 32u);
    ASSERT_EQ(ThirdOctaveBands.count, 32);
    std::vector<int> expected(32, 0);
    const float width = static_cast<float>(44100.0 / 8192);
    float f = 0.0f;
    for (int j = 0; j < kBinCount; ++j, f += width) {
        for (size_t b = 0; b < 32; ++b) {
            if (lower[b] <= f && f < upper[b]) {
                ++expected[b];
            }
        }
    }
    EXPECT_EQ(BinsPerBand(ThirdOctaveBands), expected);
    for (int b = 0; b < 32; ++b) {
        EXPECT_EQ(ThirdOctaveBands.edges[b], static_cast<float>(lower[b])) << "band " << b;
        EXPECT_EQ(ThirdOctaveBands.centres[b], static_cast<float>(centre[b])) << "band " << b;
        EXPECT_EQ(ThirdOctaveBands.edges[b + 1], static_cast<float>(upper[b])) << "band " << b;
    }
}

TEST_F(BandTest, Bin2806FallsInSixthOctaveBand59) {
    // 2806 x 5.3833 Hz is 15105.5 Hz, above band 60's lower edge; the
    // frequency accumulated in float is just below it.
    SetAll(-100.0f);
    Analysis.level[0][2806] = -10.0f;
    ComputeBandLevels(SixthOctaveBands, 44100, bands);
    EXPECT_NEAR(bands[59].level[0], -10.0, 1e-4);
    EXPECT_EQ(bands[60].state[0], 1);
    EXPECT_EQ(bands[60].level[0], -100.0);
}

TEST_F(BandTest, BandLevelIsThePowerSumOfItsBins) {
    SetAll(-100.0f);
    // Octave band 3 (88-176 Hz) holds bins 17..32: two at -20 dB give -16.99.
    Analysis.level[0][20] = -20.0f;
    Analysis.level[0][30] = -20.0f;
    Analysis.level[0][5] = 7.5f;  // band 0 (11-22 Hz): bins 3 and 4
    ComputeBandLevels(OctaveBands, 44100, bands);
    EXPECT_NEAR(bands[3].level[0], 10.0 * std::log10(0.02), 1e-4);
    EXPECT_EQ(bands[3].state[0], 1);
    EXPECT_EQ(bands[0].level[0], -100.0);  // bin 5 is 26.9 Hz: band 1
    EXPECT_NEAR(bands[1].level[0], 7.5, 1e-4);
    EXPECT_EQ(bands[2].level[0], -100.0);  // all its bins at the floor
    EXPECT_EQ(bands[2].state[0], 1);
    EXPECT_EQ(bands[4].centre, 250.0f);
    EXPECT_EQ(bands[4].lower, 176.0f);
    EXPECT_EQ(bands[4].upper, 353.0f);
}

TEST_F(BandTest, BulkSumAgreesWithAccumulateLevel) {
    for (int j = 0; j < kBinCount; ++j)
        Analysis.level[0][j] = -100.0f + (j * 37 % 121);
    ComputeBandLevels(ThirdOctaveBands, 44100, bands);
    // Third-octave band 20 (1414-1760 Hz): bins 263..326.
    BandAccumulator acc;
    for (int j = 263; j <= 326; ++j)
        AccumulateLevel(acc, Analysis.level[0][j]);
    EXPECT_NEAR(bands[20].level[0], 10.0 * std::log10(acc.sum), 1e-4);
}

// A table built so that bins 0 and 1 (0 and 5.4 Hz) fall in band 0, bin 2
// (10.8 Hz) in band 1, nothing in bands 2 and 3, and bin 3 (16.1 Hz) in band 4.
const float kGapEdges[] = {0, 6, 11, 12, 13, 17};
const float kGapCentres[] = {3, 8, 11.5f, 12.5f, 15};
const BandTable kGapTable = {5, kGapEdges, kGapCentres};

TEST_F(BandTest, TwoEmptyNeighboursAreInterpolatedInOrder) {
    SetAll(-100.0f);
    Analysis.level[0][1] = -20.0f;
    Analysis.level[0][2] = -30.0f;
    Analysis.level[0][3] = -40.0f;
    ASSERT_EQ(ComputeBandLevels(kGapTable, 44100, bands), 5);
    EXPECT_NEAR(bands[0].level[0], -20.0, 1e-4);
    EXPECT_NEAR(bands[2].level[0], (-30.0 + -40.0) / 2, 1e-4);
    EXPECT_NEAR(bands[3].level[0], ((-30.0 + -40.0) / 2 + -40.0) / 2, 1e-4);
    EXPECT_EQ(bands[2].state[0], 2);
    EXPECT_EQ(bands[3].state[0], 2);
}

TEST_F(BandTest, AFloorBandWithBinsServesAsANeighbour) {
    SetAll(-100.0f);
    Analysis.level[0][1] = -20.0f;  // band 0
    // Band 1 holds bin 2 at the floor: state 1, level -100.
    Analysis.level[0][3] = -40.0f;  // band 4
    ComputeBandLevels(kGapTable, 44100, bands);
    EXPECT_EQ(bands[1].state[0], 1);
    EXPECT_EQ(bands[1].level[0], -100.0);
    EXPECT_NEAR(bands[2].level[0], -70.0, 1e-4);
}

TEST_F(BandTest, SecondSlotOnlyInStereo) {
    SetAll(-100.0f);
    for (int j = 0; j < kBinCount; ++j)
        Analysis.level[1][j] = -20.0f;
    ComputeBandLevels(OctaveBands, 44100, bands);
    EXPECT_EQ(bands[5].level[1], -100.0);
    EXPECT_EQ(bands[5].state[1], 0);
    Analysis.channelCount = 2;
    ComputeBandLevels(OctaveBands, 44100, bands);
    EXPECT_NEAR(bands[5].level[1], -20.0 + 10.0 * std::log10(66.0), 1e-4);
}

TEST_F(BandTest, DisplayRate8000StopsTheOctaveBandsAt2825To5650) {
    SetAll(-50.0f);
    ASSERT_EQ(ComputeBandLevels(OctaveBands, 8000, bands), 9);
    EXPECT_EQ(bands[8].lower, 2825.0f);
    EXPECT_EQ(bands[8].upper, 5650.0f);
    EXPECT_NEAR(bands[8].level[0], -50.0 + 10.0 * std::log10(525.0), 1e-4);
}

TEST_F(BandTest, AnyDisplayRateGivesABandCountWithinTheTable) {
    struct {
        int rate;
        int octave, sixth;
    } cases[] = {{44100, 11, 64},   {0, 1, 1},       {-8000, 1, 1}, {INT_MIN, 1, 1},
                 {INT_MAX, 11, 64}, {45000, 11, 64}, {22, 1, 1},    {46000, 11, 64}};
    for (const auto& c : cases) {
        EXPECT_EQ(BandCount(OctaveBands, c.rate), c.octave) << c.rate;
        EXPECT_EQ(BandCount(SixthOctaveBands, c.rate), c.sixth) << c.rate;
        SetAll(-30.0f);
        EXPECT_EQ(ComputeBandLevels(SixthOctaveBands, c.rate, bands), c.sixth) << c.rate;
    }
    // A table claiming more bands than the array holds is cut to 64.
    const BandTable big = {200, SixthOctaveBands.edges, SixthOctaveBands.centres};
    EXPECT_EQ(BandCount(big, 44100), 64);
    const BandTable none = {0, nullptr, nullptr};
    EXPECT_EQ(ComputeBandLevels(none, 44100, bands), 0);
    EXPECT_EQ(ComputeBandLevels(OctaveBands, 44100, nullptr), 0);
}

TEST(AccumulateLevelTest, CountsOnlyLevelsAboveTheFloor) {
    BandAccumulator acc;
    EXPECT_EQ(acc.count, 0);
    EXPECT_EQ(acc.sum, 0.0);
    EXPECT_EQ(acc.maximum, -100.0);
    AccumulateLevel(acc, -100.0);
    AccumulateLevel(acc, -120.0);
    AccumulateLevel(acc, std::nan(""));
    EXPECT_EQ(acc.count, 0);
    AccumulateLevel(acc, -20.0);
    AccumulateLevel(acc, -30.0);
    EXPECT_EQ(acc.count, 2);
    EXPECT_DOUBLE_EQ(acc.sum, 0.01 + 0.001);
    EXPECT_EQ(acc.maximum, -20.0);
}

TEST(LogPositionTest, BisectsTheBaseTwoLogarithm) {
    EXPECT_NEAR(LogPosition(1000.0), 0.6644, 1e-4);
    EXPECT_NEAR(LogPosition(22050.0), 0.9619, 1e-4);
    EXPECT_EQ(LogPosition(0.0), 0.0);
    for (double f : {1.5, 20.0, 100.0, 440.0, 5000.0, 16000.0, 32000.0}) {
        EXPECT_NEAR(LogPosition(f), std::log2(f) / 15, 0.001 / 15 + 1e-12) << f;
    }
    // Below 1 Hz (and for anything that is not a frequency) it is 0; far
    // above 32768 Hz it tends to 1.
    for (double f : {0.5, -100.0, std::nan("")})
        EXPECT_EQ(LogPosition(f), 0.0) << f;
    EXPECT_NEAR(LogPosition(1e9), 1.0, 0.001);
    EXPECT_NEAR(LogPosition(INFINITY), 1.0, 0.001);
}

}  // namespace
