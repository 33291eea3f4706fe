// The octave and third-octave band filters against IEC 61260-1 class 1:
// each band's relative attenuation at the standard's normalised
// frequencies, measured with sines through the streaming bank (its halving
// stages included) and through the full-rate filter; pink noise; tones at
// band edges; the bands a rate leaves out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "meter/band_filters.h"

using meter::Band;
using meter::BandBank;
using meter::BandList;
using meter::BandSet;

namespace {

constexpr double kPi = 3.14159265358979323846;
const double kG = std::pow(10.0, 0.3);

// The class 1 acceptance limits on relative attenuation (dB, minimum and
// maximum) of IEC 61260-1:2014, Table 1, at the octave filters' normalised
// frequencies Omega = G^e (and 1 / Omega below the band); no upper limit
// in the stop band. Source: Table 1 as carried into the fifteen test
// frequencies of the series' tests, published for one-third-octave filters
// in a part of GOST R 70024 (the Russian national standards of the IEC
// 61260 series; Annex B, Table B.1, text at base.garant.ru/406969410),
// whose frequencies are Table 1's by the standard's formulas (9) and (10)
// (checked below) and whose limits are Table 1's: 1.00000, 1.02667,
// 1.05575, 1.08746, 1.29437, 1.88173, 3.05365 and 5.39 above the band,
// 0.97402, 0.94719, 0.91958, 0.77257, 0.53143, 0.32748, 0.18546 below.
struct Limit {
    double exponent;   // e in Omega = G^e for an octave band
    double published;  // the third-octave normalised frequency of Table B.1 (0: not printed)
    double minimum;
    double maximum;
};
constexpr double kNoMaximum = 1e9;
const Limit kClass1[] = {
    {0.0, 1.00000, -0.4, 0.4},        {1.0 / 8.0, 1.02667, -0.4, 0.5},
    {1.0 / 4.0, 1.05575, -0.4, 0.7},  {3.0 / 8.0, 1.08746, -0.4, 1.4},
    {1.0, 1.29437, 16.6, kNoMaximum}, {2.0, 1.88173, 40.5, kNoMaximum},
    {3.0, 3.05365, 60.0, kNoMaximum}, {4.0, 0.0, 70.0, kNoMaximum},
};

// The normalised frequency above the band for bandwidth 1/b: formula (9),
// Omega_b = 1 + (G^(1/(2b)) - 1) / (G^(1/2) - 1) (G^e - 1); below the band
// formula (10), 1 / Omega_b.
double Omega(int b, double exponent) {
    return 1.0 + (std::pow(kG, 1.0 / (2.0 * b)) - 1.0) / (std::sqrt(kG) - 1.0) *
                     (std::pow(kG, exponent) - 1.0);
}

TEST(BandLimits, TheFormulaGivesThePublishedThirdOctaveFrequencies) {
    for (const Limit& limit : kClass1) {
        if (limit.published > 0.0) {
            EXPECT_NEAR(Omega(3, limit.exponent), limit.published, 6e-6) << limit.exponent;
            EXPECT_NEAR(Omega(1, limit.exponent), std::pow(kG, limit.exponent), 1e-12);
        }
    }
    EXPECT_NEAR(1.0 / Omega(3, 4.0), 0.18546, 6e-6);  // the lowest published frequency
}

int Fraction(BandSet set) {
    return set == BandSet::Octave ? 1 : 3;
}

// A unit sine fed in blocks, its phase carried from block to block.
class SineSource {
public:
    SineSource(double hz, int rate, double phase = 0.0)
        : phasor_(std::polar(1.0, phase)), step_(std::polar(1.0, 2.0 * kPi * hz / rate)) {}
    // The next `count` samples into `out`.
    void Next(double* out, int count) {
        for (int i = 0; i < count; ++i) {
            out[i] = phasor_.imag();
            phasor_ *= step_;
        }
        phasor_ /= std::abs(phasor_);
    }

private:
    std::complex<double> phasor_;
    std::complex<double> step_;
};

// Feeds `seconds` of the sine to `sink` (a callable taking a block).
template <typename Sink>
void FeedSine(SineSource& sine, double seconds, int rate, Sink&& sink) {
    constexpr int kBlockFrames = 4096;
    double block[kBlockFrames];
    int64_t left = std::llround(seconds * rate);
    while (left > 0) {
        const int n = left < kBlockFrames ? static_cast<int>(left) : kBlockFrames;
        sine.Next(block, n);
        sink(block, n);
        left -= n;
    }
}

// How long a band takes to settle after a tone starts (its slowest pole's
// envelope more than 120 dB down), and how long to measure it.
double SettleSeconds(const Band& band) {
    return 12.0 / (band.upper - band.lower) + 0.05;
}
double MeasureSeconds(const Band& band) {
    return std::fmax(2.0 / (band.upper - band.lower), 0.05);
}

// The attenuation in dB of a band for a unit tone at `hz`: the mean square
// of its output for a sine and for a cosine over the same samples, whose
// sum is the squared gain whatever the window (sin^2 + cos^2 = 1), against
// the tone's 1/2. `run` resets the filter, feeds `seconds` of a tone and
// returns the band's mean square since the settling.
template <typename Run>
double ToneAttenuation(double hz, int rate, const Band& band, Run&& run) {
    double sum = 0.0;
    for (const double phase : {0.0, 0.5 * kPi}) {
        SineSource tone(hz, rate, phase);
        sum += run(tone, SettleSeconds(band), MeasureSeconds(band));
    }
    return -10.0 * std::log10(std::fmax(sum / 2.0, 1e-30) / 0.5);
}

// Band `i` of the bank.
double BankAttenuation(BandBank& bank, int i, double hz) {
    const int rate = bank.Rate();
    return ToneAttenuation(hz, rate, bank.BandAt(i),
                           [&](SineSource& tone, double settle, double measure) {
                               bank.Reset();
                               auto feed = [&bank](const double* x, int n) { bank.Add(x, n); };
                               FeedSine(tone, settle, rate, feed);
                               bank.Take();
                               FeedSine(tone, measure, rate, feed);
                               return bank.Take().MeanSquare(i);
                           });
}

// The full-rate filter of one band.
double FilterAttenuation(const Band& band, int rate, double hz) {
    meter::BandFilter filter;
    EXPECT_TRUE(filter.Design(band, rate));
    return ToneAttenuation(hz, rate, band, [&](SineSource& tone, double settle, double measure) {
        filter.Reset();
        std::vector<double> out(4096);
        double sum = 0.0;
        int64_t count = 0;
        bool measuring = false;
        auto run = [&](const double* x, int n) {
            filter.Process(x, out.data(), n);
            for (int k = 0; measuring && k < n; ++k) {
                sum += out[k] * out[k];
            }
            count += measuring ? n : 0;
        };
        FeedSine(tone, settle, rate, run);
        measuring = true;
        FeedSine(tone, measure, rate, run);
        return sum / count;
    });
}

struct ClassCase {
    BandSet set;
    int rate;
};

class BandClass : public ::testing::TestWithParam<ClassCase> {};

// Every band, at every normalised frequency of the table below half the
// rate (44.1, 48 and 96 kHz, and the meter's lowest rate, 8 kHz, where the
// steeper order reaches furthest down), within the class 1 limits, its
// attenuation taken relative to that at its mid-band frequency (which itself
// lies within 0.05 dB of 0 dB).
template <typename Attenuation>
void CheckClass1(BandSet set, int rate, Attenuation&& attenuation) {
    const BandList bands = meter::BandsAt(set, rate);
    ASSERT_GT(bands.count, 0);
    const int b = Fraction(set);
    for (int i = 0; i < bands.count; ++i) {
        const Band& band = bands.bands[i];
        const double reference = attenuation(i, band.centre);
        EXPECT_NEAR(reference, 0.0, 0.05) << band.name;
        for (const Limit& limit : kClass1) {
            if (limit.exponent == 0.0) {
                continue;
            }
            for (int side : {-1, 1}) {
                const double omega = std::pow(Omega(b, limit.exponent), side);
                const double hz = band.centre * omega;
                if (hz >= 0.5 * rate) {
                    continue;
                }
                const double relative = attenuation(i, hz) - reference;
                EXPECT_GE(relative, limit.minimum) << band.name << " at Omega " << omega << " ("
                                                   << hz << " Hz), " << rate << " Hz";
                EXPECT_LE(relative, limit.maximum) << band.name << " at Omega " << omega << " ("
                                                   << hz << " Hz), " << rate << " Hz";
            }
        }
    }
}

TEST_P(BandClass, TheStreamingBankMeetsClass1) {
    const ClassCase c = GetParam();
    auto bank = std::make_unique<BandBank>();
    ASSERT_TRUE(bank->Setup(c.set, c.rate));
    CheckClass1(c.set, c.rate, [&](int i, double hz) { return BankAttenuation(*bank, i, hz); });
}

TEST_P(BandClass, TheFullRateFilterMeetsClass1) {
    const ClassCase c = GetParam();
    const BandList bands = meter::BandsAt(c.set, c.rate);
    CheckClass1(c.set, c.rate,
                [&](int i, double hz) { return FilterAttenuation(bands.bands[i], c.rate, hz); });
}

INSTANTIATE_TEST_SUITE_P(
    Rates, BandClass,
    ::testing::Values(ClassCase{BandSet::Third, 44100}, ClassCase{BandSet::Third, 48000},
                      ClassCase{BandSet::Third, 96000}, ClassCase{BandSet::Octave, 44100},
                      ClassCase{BandSet::Octave, 48000}, ClassCase{BandSet::Octave, 96000},
                      ClassCase{BandSet::Third, 8000}, ClassCase{BandSet::Octave, 8000}));

// The bands left out at a rate: those whose upper edge lies above 0.45 of it.
TEST(BandTable, TheTopBandsAreLeftOutAboveFortyFivePercentOfTheRate) {
    struct Case {
        BandSet set;
        int rate;
        int count;
        const char* first;
        const char* last;
    };
    const Case cases[] = {
        {BandSet::Third, 44100, 32, "12.5", "16k"}, {BandSet::Third, 48000, 32, "12.5", "16k"},
        {BandSet::Third, 96000, 33, "12.5", "20k"}, {BandSet::Third, 8000, 25, "12.5", "3.15k"},
        {BandSet::Octave, 44100, 10, "16", "8k"},   {BandSet::Octave, 48000, 10, "16", "8k"},
        {BandSet::Octave, 96000, 11, "16", "16k"},  {BandSet::Octave, 8000, 8, "16", "2k"},
    };
    for (const Case& c : cases) {
        const BandList bands = meter::BandsAt(c.set, c.rate);
        ASSERT_EQ(bands.count, c.count) << c.rate;
        EXPECT_STREQ(bands.bands[0].name, c.first);
        EXPECT_STREQ(bands.bands[bands.count - 1].name, c.last);
        for (int i = 0; i < bands.count; ++i) {
            EXPECT_LE(bands.bands[i].upper, 0.45 * c.rate);
        }
        const BandList all = meter::AllBands(c.set);
        if (bands.count < all.count) {
            EXPECT_GT(all.bands[bands.count].upper, 0.45 * c.rate);
        }
    }
}

// The exact mid-band frequencies and edges are base ten, and the names the
// preferred frequencies.
TEST(BandTable, CentresAndEdgesAreBaseTen) {
    const BandList thirds = meter::AllBands(BandSet::Third);
    ASSERT_EQ(thirds.count, 33);
    const char* names[] = {"12.5", "16",  "20",    "25",    "31.5", "40",   "50",    "63",  "80",
                           "100",  "125", "160",   "200",   "250",  "315",  "400",   "500", "630",
                           "800",  "1k",  "1.25k", "1.6k",  "2k",   "2.5k", "3.15k", "4k",  "5k",
                           "6.3k", "8k",  "10k",   "12.5k", "16k",  "20k"};
    for (int i = 0; i < thirds.count; ++i) {
        const Band& band = thirds.bands[i];
        const int x = i - 19;
        EXPECT_EQ(band.index, x);
        EXPECT_NEAR(band.centre, 1000.0 * std::pow(10.0, x / 10.0), 1e-9 * band.centre);
        EXPECT_NEAR(band.lower, band.centre / std::pow(10.0, 0.05), 1e-9 * band.centre);
        EXPECT_NEAR(band.upper, band.centre * std::pow(10.0, 0.05), 1e-9 * band.centre);
        EXPECT_STREQ(band.name, names[i]);
        if (i > 0) {
            EXPECT_NEAR(band.lower, thirds.bands[i - 1].upper, 1e-9 * band.centre);
        }
    }
    const BandList octaves = meter::AllBands(BandSet::Octave);
    ASSERT_EQ(octaves.count, 11);
    for (int i = 0; i < octaves.count; ++i) {
        const Band& band = octaves.bands[i];
        EXPECT_NEAR(band.centre, 1000.0 * std::pow(10.0, 0.3 * (i - 6)), 1e-9 * band.centre);
        EXPECT_NEAR(band.upper / band.lower, kG, 1e-12);
        EXPECT_STREQ(band.name, names[3 * i + 1]);
    }
}

// Pink noise gives every third-octave band the same level. The noise is a
// sum of equal sines on a grid even in log frequency (eight to a third,
// none on an edge), so each band holds the same power, 8 x 1/2 x a^2; each
// frequency is a whole number of cycles in the measured 16 s, so the sines'
// cross terms vanish there. A band-pass filter of this shape passes of that
// power what its response integrates to over log frequency: for Butterworth
// order 3 the noise bandwidth is (pi/6)/sin(pi/6) = 1.047 of the nominal one
// (+0.20 dB), for order 4 1.026 (+0.11 dB); with the skirts' share of the
// neighbours' sines, the steps of the grid and the warping of the top bands,
// every band lies within 0.3 dB of the power in its nominal band, and within
// 0.15 dB of the bands' mean.
TEST(BandNoise, PinkNoiseGivesEqualThirdOctaveLevels) {
    const int rate = 48000;
    const double measured = 16.0;
    const double settle = 6.0;
    constexpr int kPerThird = 8;
    const double amplitude = 1e-2;
    struct Tone {
        std::complex<double> phasor;
        std::complex<double> step;
    };
    std::vector<Tone> tones;
    // From two bands below the lowest to below half the rate.
    for (int j = -21 * kPerThird;; ++j) {
        const double exact = 1000.0 * std::pow(10.0, (j + 0.5) / (10.0 * kPerThird) - 0.05);
        const double hz = std::round(exact * measured) / measured;
        if (hz >= 0.48 * rate) {
            break;
        }
        const double phase = 2.0 * kPi * std::fmod(0.6180339887 * j * j, 1.0);
        tones.push_back({std::polar(amplitude, phase), std::polar(1.0, 2.0 * kPi * hz / rate)});
    }
    auto bank = std::make_unique<BandBank>();
    ASSERT_TRUE(bank->Setup(BandSet::Third, rate));
    constexpr int kBlockFrames = 4800;
    std::vector<double> block(kBlockFrames);
    auto feed = [&](double seconds) {
        for (int64_t left = std::llround(seconds * rate); left > 0; left -= kBlockFrames) {
            std::fill(block.begin(), block.end(), 0.0);
            for (Tone& t : tones) {
                for (int i = 0; i < kBlockFrames; ++i) {
                    block[i] += t.phasor.imag();
                    t.phasor *= t.step;
                }
                t.phasor *= amplitude / std::abs(t.phasor);
            }
            bank->Add(block.data(), kBlockFrames);
        }
    };
    feed(settle);
    bank->Take();
    feed(measured);
    const meter::BandSums sums = bank->Take();
    const double nominal = 10.0 * std::log10(kPerThird * amplitude * amplitude / 2.0);
    std::vector<double> levels;
    double mean = 0.0;
    for (int i = 0; i < bank->Bands(); ++i) {
        levels.push_back(10.0 * std::log10(sums.MeanSquare(i)));
        mean += levels.back() / bank->Bands();
    }
    for (int i = 0; i < bank->Bands(); ++i) {
        EXPECT_NEAR(levels[i], nominal + 0.15, 0.3 - 0.15) << bank->BandAt(i).name;
        EXPECT_NEAR(levels[i], mean, 0.15) << bank->BandAt(i).name;
    }
}

// A tone on the edge between two bands lies 3 dB down in each (its power
// split evenly between them), at the full rate and in the halved stages.
TEST(BandEdges, AToneOnAnEdgeSplitsEvenlyBetweenTheTwoBands) {
    struct Case {
        BandSet set;
        int rate;
        const char* below;  // the band whose upper edge the tone is on
    };
    const Case cases[] = {
        {BandSet::Third, 48000, "25"},  {BandSet::Third, 48000, "800"},
        {BandSet::Third, 48000, "10k"}, {BandSet::Third, 44100, "12.5k"},
        {BandSet::Octave, 48000, "63"}, {BandSet::Octave, 96000, "8k"},
    };
    for (const Case& c : cases) {
        auto bank = std::make_unique<BandBank>();
        ASSERT_TRUE(bank->Setup(c.set, c.rate));
        int i = 0;
        while (i + 1 < bank->Bands() && std::strcmp(bank->BandAt(i).name, c.below) != 0) {
            ++i;
        }
        ASSERT_LT(i + 1, bank->Bands()) << c.below;
        const double edge = bank->BandAt(i).upper;
        ASSERT_NEAR(bank->BandAt(i + 1).lower, edge, 1e-9 * edge);
        const double below = BankAttenuation(*bank, i, edge);
        const double above = BankAttenuation(*bank, i + 1, edge);
        EXPECT_NEAR(below, 10.0 * std::log10(2.0), 0.1) << c.below;
        EXPECT_NEAR(above, 10.0 * std::log10(2.0), 0.1) << c.below;
        // Together the two bands hold the tone's power within 0.1 dB.
        EXPECT_NEAR(
            10.0 * std::log10(std::pow(10.0, -below / 10.0) + std::pow(10.0, -above / 10.0)), 0.0,
            0.1);
    }
}

// The bank's sums are per period: a Take starts the next, samples counted at
// each band's own rate, and a band holds what its filter passed of every
// sample fed however the feed was cut.
TEST(BandBankSums, TakesSplitTheRunAndBlockSizesDoNotMatter) {
    const int rate = 48000;
    auto whole = std::make_unique<BandBank>();
    auto pieces = std::make_unique<BandBank>();
    ASSERT_TRUE(whole->Setup(BandSet::Octave, rate));
    ASSERT_TRUE(pieces->Setup(BandSet::Octave, rate));
    std::vector<float> x(3 * rate);
    uint32_t seed = 12345;
    for (float& v : x) {
        seed = seed * 1664525u + 1013904223u;
        v = static_cast<float>((seed >> 8) / 16777216.0 - 0.5);
    }
    whole->Add(x.data(), static_cast<int64_t>(x.size()));
    const meter::BandSums all = whole->Take();
    meter::BandSums sum;
    int64_t at = 0;
    int cut = 1;
    while (at < static_cast<int64_t>(x.size())) {
        const int64_t n = std::min<int64_t>(cut, static_cast<int64_t>(x.size()) - at);
        pieces->Add(x.data() + at, n);
        at += n;
        cut = cut * 7 % 1031 + 1;
        if (cut % 5 == 0) {
            const meter::BandSums part = pieces->Take();
            for (int i = 0; i < part.count; ++i) {
                sum.sum[i] += part.sum[i];
                sum.samples[i] += part.samples[i];
            }
        }
    }
    const meter::BandSums last = pieces->Take();
    for (int i = 0; i < all.count; ++i) {
        EXPECT_NEAR(sum.sum[i] + last.sum[i], all.sum[i], 1e-9 * all.sum[i]);
        EXPECT_EQ(sum.samples[i] + last.samples[i], all.samples[i]);
        const double expected = x.size() * whole->BandRate(i) / rate;
        EXPECT_NEAR(static_cast<double>(all.samples[i]), expected, 1.0) << i;
    }
    EXPECT_EQ(whole->Take().samples[0], 0);
}

int BandNamed(const BandBank& bank, const char* name) {
    for (int i = 0; i < bank.Bands(); ++i) {
        if (std::strcmp(bank.BandAt(i).name, name) == 0) {
            return i;
        }
    }
    return -1;
}

// A tone that ends the signal: after Flush its band holds the tone's whole
// energy, A^2/2 x its length (a tone much narrower than the band passes it
// all), while the counts stay the signal's own length; before Flush the part
// still inside the filters is missing.
TEST(BandBankFlush, ATailToneKeepsItsEnergyAfterTheFlush) {
    const int rate = 48000;
    struct Case {
        const char* band;
        double hz;
        double seconds;  // the tone's
    };
    const Case cases[] = {{"1k", 1000.0, 0.05}, {"100", 100.0, 0.5}, {"25", 25.0, 2.0}};
    for (const Case& c : cases) {
        auto bank = std::make_unique<BandBank>();
        ASSERT_TRUE(bank->Setup(BandSet::Third, rate));
        const int i = BandNamed(*bank, c.band);
        ASSERT_GE(i, 0);
        const double amplitude = 0.5;
        const size_t start = static_cast<size_t>(rate);  // a second of silence first
        std::vector<double> x(start + static_cast<size_t>(std::llround(c.seconds * rate)), 0.0);
        for (size_t n = start; n < x.size(); ++n) {
            x[n] = amplitude * std::sin(2.0 * kPi * c.hz * (n - start) / rate);
        }
        bank->Add(x.data(), static_cast<int64_t>(x.size()));
        const double expected = amplitude * amplitude / 2.0 * c.seconds;  // energy, s
        const double before = bank->Peek().sum[i] / bank->BandRate(i);
        const int64_t counted = bank->Peek().samples[i];
        bank->Flush();
        const meter::BandSums sums = bank->Take();
        EXPECT_EQ(sums.samples[i], counted) << c.band;
        EXPECT_NEAR(10.0 * std::log10(sums.sum[i] / bank->BandRate(i) / expected), 0.0, 0.1)
            << c.band;
        EXPECT_LT(before, 0.9 * expected) << c.band;
    }
}

// The energy centroid of a band's output lies DelaySamples after that of a
// smooth tone burst at its mid-band frequency (a burst narrow in frequency
// against the band, so the band's group delay is the same over all of it).
TEST(BandBankDelay, ABurstComesOutDelayedByTheStatedDelay) {
    const int rate = 48000;
    const char* names[] = {"12.5", "100", "1k", "10k"};
    for (const char* name : names) {
        auto bank = std::make_unique<BandBank>();
        ASSERT_TRUE(bank->Setup(BandSet::Third, rate));
        const int i = BandNamed(*bank, name);
        ASSERT_GE(i, 0);
        const Band& band = bank->BandAt(i);
        const double length = 8.0 / (band.upper - band.lower);  // s, a Hann burst
        const int64_t burst = std::llround(length * rate);
        const int64_t total = burst + 2 * bank->DelaySamples(i) + bank->TailSamples();
        constexpr int kStep = 16;
        double inMoment = 0.0, inEnergy = 0.0, outMoment = 0.0, outEnergy = 0.0;
        std::vector<double> x(kStep);
        for (int64_t at = 0; at < total; at += kStep) {
            for (int k = 0; k < kStep; ++k) {
                const int64_t n = at + k;
                const double w = n < burst ? std::sin(kPi * n / burst) : 0.0;
                x[k] = w * w * std::sin(2.0 * kPi * band.centre * n / rate);
                inMoment += (n + 0.5) * x[k] * x[k];
                inEnergy += x[k] * x[k];
            }
            bank->Add(x.data(), kStep);
            const double e = bank->Take().sum[i];
            outMoment += (at + kStep / 2.0) * e;
            outEnergy += e;
        }
        const double measured = outMoment / outEnergy - inMoment / inEnergy;
        const double stated = static_cast<double>(bank->DelaySamples(i));
        EXPECT_NEAR(measured, stated, 0.02 * stated + kStep) << name;
    }
}

// The full-rate filter gives the same samples whether a buffer goes through
// at once, in place, in pieces, or as floats; Reset starts it from silence.
TEST(BandFilterRuns, InPlaceInPiecesAndFromFloatsAlike) {
    const int rate = 48000;
    meter::BandFilter filter;
    ASSERT_TRUE(filter.Design(meter::AllBands(BandSet::Third).bands[10], rate));  // 125 Hz
    std::vector<float> x(rate / 2);
    uint32_t seed = 99;
    for (float& v : x) {
        seed = seed * 1664525u + 1013904223u;
        v = static_cast<float>((seed >> 8) / 16777216.0 - 0.5);
    }
    const std::vector<double> in(x.begin(), x.end());
    std::vector<double> once(in.size());
    filter.Process(in.data(), once.data(), static_cast<int64_t>(in.size()));
    filter.Reset();
    std::vector<double> pieces = in;
    for (size_t at = 0, cut = 1; at < pieces.size(); at += cut, cut = cut * 3 % 997 + 1) {
        const size_t n = std::min(cut, pieces.size() - at);
        filter.Process(pieces.data() + at, pieces.data() + at, static_cast<int64_t>(n));
    }
    filter.Reset();
    std::vector<double> floats(in.size());
    filter.Process(x.data(), floats.data(), static_cast<int64_t>(x.size()));
    for (size_t i = 0; i < in.size(); ++i) {
        ASSERT_EQ(pieces[i], once[i]) << i;
        ASSERT_EQ(floats[i], once[i]) << i;
    }
}

// The bank runs its bands in vectors of two, four or eight doubles, as the
// processor allows; every width the processor has gives the same sums but
// for rounding, at rates whose stages hold from one band to six.
TEST(BandBankWidths, EveryVectorWidthGivesTheSameSums) {
    std::vector<float> x(20000);
    uint32_t seed = 777;
    for (float& v : x) {
        seed = seed * 1664525u + 1013904223u;
        v = static_cast<float>((seed >> 8) / 16777216.0 - 0.5);
    }
    for (const BandSet set : {BandSet::Octave, BandSet::Third}) {
        for (const int rate : {8000, 44100, 48000, 96000, 192000}) {
            meter::BandSums sums[3];
            int widths[3] = {};
            for (int w = 0; w < 3; ++w) {
                auto bank = std::make_unique<BandBank>();
                ASSERT_TRUE(bank->Setup(set, rate, 2 << w));
                widths[w] = bank->VectorWidth();
                EXPECT_LE(widths[w], 2 << w);
                for (size_t at = 0; at < x.size(); at += 1500) {
                    bank->Add(x.data() + at, std::min<int64_t>(1500, x.size() - at));
                }
                bank->Flush();
                sums[w] = bank->Take();
            }
            EXPECT_EQ(widths[0], 2);
            for (int w = 1; w < 3; ++w) {
                ASSERT_EQ(sums[w].count, sums[0].count);
                for (int i = 0; i < sums[0].count; ++i) {
                    EXPECT_NEAR(sums[w].sum[i], sums[0].sum[i], 1e-12 * sums[0].sum[i])
                        << rate << " Hz, band " << i << ", width " << widths[w];
                    EXPECT_EQ(sums[w].samples[i], sums[0].samples[i]);
                }
            }
        }
    }
}

TEST(BandBankSetup, RatesOutOfRangeLeaveTheBankEmpty) {
    auto bank = std::make_unique<BandBank>();
    EXPECT_FALSE(bank->Setup(BandSet::Third, 7999));
    EXPECT_EQ(bank->Bands(), 0);
    const double x[4] = {1.0, 0.0, 0.0, 0.0};
    bank->Add(x, 4);
    EXPECT_EQ(bank->Take().count, 0);
    EXPECT_FALSE(bank->Setup(BandSet::Third, 384001));
    EXPECT_TRUE(bank->Setup(BandSet::Third, 384000));
    EXPECT_EQ(bank->Bands(), 33);
    meter::BandFilter filter;
    EXPECT_FALSE(filter.Design(meter::AllBands(BandSet::Octave).bands[10], 44100));
    double out[4] = {9.0, 9.0, 9.0, 9.0};
    filter.Process(x, out, 4);
    EXPECT_EQ(out[0], 0.0);
    EXPECT_EQ(meter::DesignBand(meter::AllBands(BandSet::Third).bands[32], 40000).count, 0);
    EXPECT_EQ(meter::DesignBand(Band(), 48000).count, 0);
}

}  // namespace
