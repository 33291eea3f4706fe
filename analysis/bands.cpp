// The octave, third-octave and sixth-octave band tables, the band levels
// summed from the bins, and the logarithmic frequency position.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "analysis/analysis.h"
#include "analysis/simd.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

using analysis_detail::LoadV;
using analysis_detail::Select;
using analysis_detail::SplatV;
using analysis_detail::StoreV;
using analysis_detail::V4;
using analysis_detail::V8;

namespace {

const float kOctaveEdges[] = {11, 22, 44, 88, 176, 353, 707, 1414, 2825, 5650, 11300, 22500};
const float kOctaveCentres[] = {16, 31.5f, 63, 125, 250, 500, 1000, 2000, 4000, 8000, 16000};

const float kThirdEdges[] = {14,   18,   22,   28,   35,   44,   57,   71,    88,    113,   141,
                             176,  225,  283,  353,  440,  565,  707,  880,   1130,  1414,  1760,
                             2250, 2825, 3530, 4400, 5650, 7070, 8800, 11300, 14140, 17600, 22500};
const float kThirdCentres[] = {16,   20,   25,   31.5f, 40,   50,   63,    80,    100,   125,  160,
                               200,  250,  315,  400,   500,  630,  800,   1000,  1250,  1600, 2000,
                               2500, 3150, 4000, 5000,  6300, 8000, 10000, 12500, 16000, 20000};

const float kSixthEdges[] = {
    15.1f,    16.9f,    19,       21.3f,    23.9f,   26.9f,   30.1f,   33.8f,    37.9f,    42.6f,
    47.8f,    53.6f,    60.1f,    67.5f,    75.7f,   84.9f,   95.3f,   106.9f,   120,      134.6f,
    151.1f,   169.5f,   190.2f,   213.4f,   239.4f,  268.6f,  301.4f,  338.2f,   379.4f,   425.7f,
    477.7f,   536,      601.3f,   674.7f,   757.1f,  849.4f,  953.1f,  1069.4f,  1199.8f,  1346.3f,
    1510.5f,  1694.8f,  1901.6f,  2133.7f,  2394,    2686.1f, 3013.9f, 3381.6f,  3794.3f,  4257.2f,
    4776.7f,  5359.6f,  6013.5f,  6747.3f,  7570.6f, 8494.3f, 9530.8f, 10693.8f, 11998.6f, 13462.6f,
    15105.3f, 16948.5f, 19016.5f, 21336.9f, 23940.4f};
const float kSixthCentres[] = {
    16,      18,       20.1f,    22.6f,   25.4f,   28.5f,   31.9f,    35.8f,    40.2f,    45.1f,
    50.6f,   56.8f,    63.7f,    71.5f,   80.2f,   90,      101,      113.3f,   127.1f,   142.6f,
    160,     179.5f,   201.4f,   226,     253.6f,  284.5f,  319.2f,   358.2f,   401.9f,   450.9f,
    506,     567.7f,   637,      714.7f,  801.9f,  899.8f,  1009.5f,  1132.7f,  1270.9f,  1426,
    1600,    1795.3f,  2014.3f,  2260.1f, 2535.9f, 2845.3f, 3192.5f,  3582,     4019.1f,  4509.5f,
    5059.7f, 5677.1f,  6369.9f,  7147.1f, 8019.2f, 8997.7f, 10095.6f, 11327.4f, 12709.6f, 14260.4f,
    16000,   17952.7f, 20143.3f, 22651.2f};

static_assert(sizeof kOctaveEdges / sizeof(float) == 12 &&
                  sizeof kOctaveCentres / sizeof(float) == 11,
              "octave table");
static_assert(sizeof kThirdEdges / sizeof(float) == 33 &&
                  sizeof kThirdCentres / sizeof(float) == 32,
              "third-octave table");
static_assert(sizeof kSixthEdges / sizeof(float) == 65 &&
                  sizeof kSixthCentres / sizeof(float) == 64,
              "sixth-octave table");

// Bin frequencies as the band search sees them: accumulated in float by
// repeated addition of the bin width, not bin times width.
float gBinFrequency[kBinCount];
double gBinFrequencyWidth = 0.0;

const float* BinFrequencies() {
    if (gBinFrequencyWidth != Analysis.binWidth) {
        float f = 0.0f;
        for (int j = 0; j < kBinCount; ++j) {
            gBinFrequency[j] = f;
            f += Analysis.binWidth;
        }
        gBinFrequencyWidth = Analysis.binWidth;
    }
    return gBinFrequency;
}

// 10^(L/10) of every bin above the floor; 0 for the others.
template <typename V>
KESTRELAN_INLINE void BinPowersWith(const float* level, int bins, float* out) {
    constexpr int W = analysis_detail::Lanes<V>();
    const V floor = SplatV<V>(static_cast<float>(kFloorDb));
    int j = 0;
    for (; j + W <= bins; j += W) {
        V l = LoadV<V>(level + j);
        V p = analysis_detail::DecibelsToPower(l);
        StoreV(out + j, Select(l > floor, p, SplatV<V>(0.0f)));
    }
    for (; j < bins; ++j) {
        const V4 l = SplatV<V4>(level[j]);
        const V4 p = analysis_detail::DecibelsToPower(l);
        out[j] = level[j] > kFloorDb ? p[0] : 0.0f;
    }
}

// Sum of p[from..to) in double.
template <typename V>
KESTRELAN_INLINE double SumRangeWith(const float* p, int from, int to) {
    typedef double D2 __attribute__((vector_size(16)));
    typedef float F2 __attribute__((vector_size(8)));
    D2 s0 = {0, 0}, s1 = {0, 0};
    int j = from;
    for (; j + 4 <= to; j += 4) {
        F2 a, b;
        std::memcpy(&a, p + j, sizeof a);
        std::memcpy(&b, p + j + 2, sizeof b);
        s0 += __builtin_convertvector(a, D2);
        s1 += __builtin_convertvector(b, D2);
    }
    double s = (s0[0] + s1[0]) + (s0[1] + s1[1]);
    for (; j < to; ++j)
        s += p[j];
    return s;
}

void BinPowersPortable(const float* level, int bins, float* out) {
    BinPowersWith<V4>(level, bins, out);
}
#ifdef KESTRELAN_HAVE_AVX2_PATH
KESTRELAN_AVX2 void BinPowersAvx2(const float* level, int bins, float* out) {
    BinPowersWith<V8>(level, bins, out);
}
#endif

void BinPowers(const float* level, int bins, float* out) {
#ifdef KESTRELAN_HAVE_AVX2_PATH
    if (analysis_detail::WideVectors()) {
        BinPowersAvx2(level, bins, out);
        return;
    }
#endif
    BinPowersPortable(level, bins, out);
}

double SumRange(const float* p, int from, int to) {
#if defined(__SSE2__)
    // The same two pairs of running sums, each pair widened from four floats
    // with one conversion (the generic two-float vectors compile to one
    // conversion per value); the adds and their order are unchanged.
    __m128d s0 = _mm_setzero_pd();
    __m128d s1 = _mm_setzero_pd();
    int j = from;
    for (; j + 4 <= to; j += 4) {
        const __m128 v = _mm_loadu_ps(p + j);
        s0 = _mm_add_pd(s0, _mm_cvtps_pd(v));
        s1 = _mm_add_pd(s1, _mm_cvtps_pd(_mm_movehl_ps(v, v)));
    }
    const double low0 = _mm_cvtsd_f64(s0);
    const double high0 = _mm_cvtsd_f64(_mm_unpackhi_pd(s0, s0));
    const double low1 = _mm_cvtsd_f64(s1);
    const double high1 = _mm_cvtsd_f64(_mm_unpackhi_pd(s1, s1));
    double s = (low0 + low1) + (high0 + high1);
    for (; j < to; ++j)
        s += p[j];
    return s;
#else
    return SumRangeWith<V4>(p, from, to);
#endif
}

// Walks the bins in order: each bin goes to the first band from the current
// one up that holds its frequency, and each run of bins in one band goes to
// visit(band, from, to) at once (bins from..to-1; the frequencies rise, so
// the run ends at the first bin at or above the band's upper edge). A bin in
// no band is skipped. A visit that returns false ends the walk, and then so
// does this, with false.
template <typename Visit>
bool ForEachBandRun(const Band* bands, int used, const float* frequency, int bins, Visit visit) {
    int current = 0;
    int j = 0;
    while (j < bins) {
        const float f = frequency[j];
        int b = current;
        while (b < used && !(bands[b].lower <= f && f < bands[b].upper))
            ++b;
        if (b == used) {
            ++j;
            continue;
        }
        current = b;
        const int end = static_cast<int>(
            std::lower_bound(frequency + j + 1, frequency + bins, bands[b].upper) - frequency);
        if (!visit(b, j, end))
            return false;
        j = end;
    }
    return true;
}

// The bins of each band as runs: bins from..to-1 go to band `band`. They
// follow from the band edges and the bin frequencies alone, so they are kept
// (per thread) while the edges, the bin count and the bin width stay.
struct BandRuns {
    int used = -1;
    int bins = -1;
    double binWidth = 0.0;
    float lower[kMaxBands] = {};
    float upper[kMaxBands] = {};
    int count = 0;
    int band[kMaxBands] = {};
    int from[kMaxBands] = {};
    int to[kMaxBands] = {};
};
thread_local BandRuns gBandRuns;

// Null when the runs do not fit (see below); the caller then walks the bins.
const BandRuns* RunsFor(const Band* bands, int used, int bins, const float* frequency) {
    BandRuns& runs = gBandRuns;
    bool same = runs.used == used && runs.bins == bins && runs.binWidth == Analysis.binWidth;
    for (int b = 0; same && b < used; ++b) {
        same = std::memcmp(&runs.lower[b], &bands[b].lower, sizeof(float)) == 0 &&
               std::memcmp(&runs.upper[b], &bands[b].upper, sizeof(float)) == 0;
    }
    if (same)
        return &runs;
    runs.used = used;
    runs.bins = bins;
    runs.binWidth = Analysis.binWidth;
    for (int b = 0; b < used; ++b) {
        runs.lower[b] = bands[b].lower;
        runs.upper[b] = bands[b].upper;
    }
    runs.count = 0;
    const bool kept =
        ForEachBandRun(bands, used, frequency, bins, [&runs](int b, int from, int to) {
            if (runs.count == kMaxBands) {
                return false;  // only falling bin frequencies give a band a second run
            }
            runs.band[runs.count] = b;
            runs.from[runs.count] = from;
            runs.to[runs.count] = to;
            ++runs.count;
            return true;
        });
    if (!kept) {
        runs.used = -1;
        return nullptr;
    }
    return &runs;
}

}  // namespace

const BandTable OctaveBands = {11, kOctaveEdges, kOctaveCentres};
const BandTable ThirdOctaveBands = {32, kThirdEdges, kThirdCentres};
const BandTable SixthOctaveBands = {64, kSixthEdges, kSixthCentres};

void AccumulateLevel(BandAccumulator& acc, double level) {
    if (!(level > kFloorDb))
        return;
    if (level > acc.maximum)
        acc.maximum = level;
    acc.sum += std::pow(10.0, 0.1 * level);
    acc.count += 1;
}

int BandCount(const BandTable& table, int displaySampleRate) {
    if (table.edges == nullptr || table.centres == nullptr || table.count <= 0)
        return 0;
    const int count = table.count < kMaxBands ? table.count : kMaxBands;
    const int half = displaySampleRate / 2;
    for (int b = 0; b < count; ++b) {
        if (static_cast<double>(table.edges[b + 1]) >= half)
            return b + 1;
    }
    return count;
}

int ComputeBandLevels(const BandTable& table, int displaySampleRate, Band* bands) {
    if (bands == nullptr)
        return 0;
    const int used = BandCount(table, displaySampleRate);
    for (int b = 0; b < used; ++b) {
        Band& band = bands[b];
        band.centre = table.centres[b];
        band.lower = table.edges[b];
        band.upper = table.edges[b + 1];
        for (int s = 0; s < 2; ++s) {
            band.level[s] = kFloorDb;
            band.state[s] = 0;
        }
    }
    if (used == 0)
        return 0;

    const int bins = Analysis.binCount < kBinCount ? Analysis.binCount : kBinCount;
    const float* frequency = BinFrequencies();
    const int channels = Analysis.channelCount >= 2 ? 2 : 1;
    alignas(64) float power[kBinCount];
    for (int s = 0; s < channels; ++s) {
        const float* level = Analysis.level[s];
        if (level == nullptr || bins <= 0)
            continue;
        BinPowers(level, bins, power);
        const BandRuns* runs = RunsFor(bands, used, bins, frequency);
        double sum[kMaxBands] = {};
        if (runs != nullptr) {
            for (int r = 0; r < runs->count; ++r) {
                const int b = runs->band[r];
                sum[b] += SumRange(power, runs->from[r], runs->to[r]);
                bands[b].state[s] = 1;
            }
        } else {
            // The same assignment, summed as the walk goes.
            ForEachBandRun(bands, used, frequency, bins, [&](int b, int from, int to) {
                sum[b] += SumRange(power, from, to);
                bands[b].state[s] = 1;
                return true;
            });
        }
        // Every counted bin adds a positive power, so a zero sum means that
        // all the band's bins were at the floor.
        for (int b = 0; b < used; ++b) {
            if (bands[b].state[s] == 1)
                bands[b].level[s] = sum[b] > 0 ? 10.0 * std::log10(sum[b]) : kFloorDb;
        }
        for (int l = 0; l < used; ++l) {
            if (bands[l].state[s] != 0)
                continue;
            int below = l - 1;
            while (below > 0 && bands[below].state[s] == 0)
                --below;
            if (below < 0)
                below = 0;
            int above = l + 1;
            while (above < used - 1 && bands[above].state[s] == 0)
                ++above;
            if (above > used - 1)
                above = used - 1;
            bands[l].level[s] = (bands[below].level[s] + bands[above].level[s]) * 0.5;
            bands[l].state[s] = 2;
        }
    }
    return used;
}

namespace {

// The bisection below costs some 14 powers; the views ask for the same
// handful of frequencies (the axis marks, the view's start) every frame, so
// each thread keeps its last answers.
constexpr int kLogPositionMemo = 32;
struct LogPositionMemo {
    uint64_t key[kLogPositionMemo] = {};
    double value[kLogPositionMemo] = {};
    int used = 0;
    int next = 0;
};
thread_local LogPositionMemo gLogPositionMemo;

uint64_t BitsOf(double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

double LogPositionBisected(double frequency);

}  // namespace

double LogPosition(double frequency) {
    if (frequency == 0.0 || std::isnan(frequency))
        return 0.0;
    LogPositionMemo& memo = gLogPositionMemo;
    const uint64_t key = BitsOf(frequency);
    for (int i = 0; i < memo.used; ++i) {
        if (memo.key[i] == key)
            return memo.value[i];
    }
    const double position = LogPositionBisected(frequency);
    memo.key[memo.next] = key;
    memo.value[memo.next] = position;
    memo.next = (memo.next + 1) % kLogPositionMemo;
    memo.used = memo.used < kLogPositionMemo ? memo.used + 1 : kLogPositionMemo;
    return position;
}

namespace {

double LogPositionBisected(double frequency) {
    double lo = 0.0, hi = 15.0;
    while (std::fabs(lo - hi) >= 0.001) {
        const double mid = lo + (hi - lo) * 0.5;
        const double p = std::pow(2.0, mid);
        if (p >= frequency)
            hi = mid;
        if (p <= frequency)
            lo = mid;
    }
    return lo * 0.06666666666666667;
}

}  // namespace
