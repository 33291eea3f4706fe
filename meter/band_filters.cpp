// The band table, the band-pass design (Butterworth low-pass prototype, the
// low-pass to band-pass transform, the bilinear transform with pre-warped
// edges), and the bank's stages of halving rates.
#include "meter/band_filters.h"

#include <cmath>
#include <complex>

#include "meter/meter.h"

namespace meter {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kLowestThird = -19;  // 12.5 Hz
constexpr int kHighestThird = 13;  // 20 kHz
constexpr int kLowestOctave = -6;  // 16 Hz
constexpr int kHighestOctave = 4;  // 16 kHz
// A band runs at the lowest of the halved rates (rate / 2^k) whose tenth
// still lies at or above its mid-band frequency; those above a twentieth of
// the rate at the full rate.
constexpr double kStageCentreFraction = 0.1;
// Above this fraction of its rate a band's upper edge gets the steeper order.
constexpr double kSteepFraction = 0.2;
constexpr double kAntiAliasCutoff = 0.12;  // of the rate before the halving
// Filter states below this are set to zero after each block, so silence
// after a signal does not run on in denormal numbers.
constexpr double kStateFloor = 1e-200;

// The preferred (nominal) third-octave frequencies from 12.5 Hz to 20 kHz;
// the octaves are every third of them from "16".
const char* const kThirdNames[kHighestThird - kLowestThird + 1] = {
    "12.5", "16",   "20",    "25",  "31.5", "40",   "50",  "63",  "80",    "100",   "125",
    "160",  "200",  "250",   "315", "400",  "500",  "630", "800", "1k",    "1.25k", "1.6k",
    "2k",   "2.5k", "3.15k", "4k",  "5k",   "6.3k", "8k",  "10k", "12.5k", "16k",   "20k"};

Band MakeBand(BandSet set, int x) {
    const int b = set == BandSet::Octave ? 1 : 3;
    Band band;
    band.index = x;
    band.centre = 1000.0 * std::pow(10.0, 0.3 * x / b);
    const double half = std::pow(10.0, 0.3 / (2.0 * b));
    band.lower = band.centre / half;
    band.upper = band.centre * half;
    band.name = kThirdNames[(set == BandSet::Octave ? 3 * x : x) - kLowestThird];
    return band;
}

using Complex = std::complex<double>;

// The bilinear image z = (1 + s) / (1 - s) of an analogue pole s (frequency
// axis pre-warped: s = j tan(pi f / rate)).
Complex Bilinear(Complex s) {
    return (1.0 + s) / (1.0 - s);
}

bool RateInRange(int rate) {
    return rate >= kMinRate && rate <= kMaxRate;
}

template <typename T>
void RunBand(const BandSections& design, double (*state)[2], const T* in, double* out,
             int64_t count) {
    for (int64_t i = 0; i < count; ++i) {
        double x = static_cast<double>(in[i]);
        for (int k = 0; k < design.count; ++k) {
            const BandSections::Section& c = design.sections[k];
            const double y = c.b0 * x + state[k][0];
            state[k][0] = state[k][1] - c.a1 * y;
            state[k][1] = -c.b0 * x - c.a2 * y;
            x = y;
        }
        out[i] = x;
    }
}

void FloorStates(double (*state)[2], int sections) {
    for (int k = 0; k < sections; ++k) {
        for (int j = 0; j < 2; ++j) {
            if (std::fabs(state[k][j]) < kStateFloor) {
                state[k][j] = 0.0;
            }
        }
    }
}

// A whole buffer through one band's filter; zeros from a filter not designed.
template <typename T>
void RunFilter(const BandSections& design, double (*state)[2], const T* in, double* out,
               int64_t count) {
    if (design.count == 0) {
        for (int64_t i = 0; i < count; ++i) {
            out[i] = 0.0;
        }
        return;
    }
    RunBand(design, state, in, out, count);
    FloorStates(state, design.count);
}

}  // namespace

BandList AllBands(BandSet set) {
    BandList list;
    const int lo = set == BandSet::Octave ? kLowestOctave : kLowestThird;
    const int hi = set == BandSet::Octave ? kHighestOctave : kHighestThird;
    for (int x = lo; x <= hi; ++x) {
        list.bands[list.count++] = MakeBand(set, x);
    }
    return list;
}

BandList BandsAt(BandSet set, int rate) {
    const BandList all = AllBands(set);
    BandList list;
    for (int i = 0; i < all.count; ++i) {
        if (all.bands[i].upper <= kBandTopFraction * rate) {
            list.bands[list.count++] = all.bands[i];
        }
    }
    return list;
}

double BandSums::MeanSquare(int band) const {
    if (band < 0 || band >= count || samples[band] <= 0) {
        return 0.0;
    }
    return sum[band] / static_cast<double>(samples[band]);
}

BandSections DesignBand(const Band& band, double rate) {
    BandSections design;
    const double w1 = std::tan(kPi * band.lower / rate);
    const double w2 = std::tan(kPi * band.upper / rate);
    const double w0Squared = w1 * w2;
    const double width = w2 - w1;
    const int order = band.upper > kSteepFraction * rate ? 4 : 3;
    const Complex ejw = std::polar(1.0, -2.0 * kPi * band.centre / rate);
    // Each prototype pole p gives the band-pass poles s with
    // s^2 - p B s + W0^2 = 0; those above the real axis, with their
    // conjugates, make the sections.
    for (int k = 0; k < order; ++k) {
        const Complex p = std::polar(1.0, kPi * (2.0 * k + 1.0 + order) / (2.0 * order));
        const Complex root = std::sqrt(p * p * width * width - 4.0 * w0Squared);
        for (const Complex s : {(p * width + root) / 2.0, (p * width - root) / 2.0}) {
            if (s.imag() <= 0.0 || design.count == BandSections::kMax) {
                continue;
            }
            const Complex z = Bilinear(s);
            BandSections::Section& c = design.sections[design.count++];
            c.a1 = -2.0 * z.real();
            c.a2 = std::norm(z);
            // (1 - z^-2) / (1 + a1 z^-1 + a2 z^-2), 1 at the mid-band frequency.
            const Complex h = (1.0 - ejw * ejw) / (1.0 + c.a1 * ejw + c.a2 * ejw * ejw);
            c.b0 = 1.0 / std::abs(h);
        }
    }
    return design;
}

bool BandFilter::Design(const Band& band, int rate) {
    design_ = BandSections();
    Reset();
    if (!RateInRange(rate) || !(band.upper <= kBandTopFraction * rate) || !(band.lower > 0.0)) {
        return false;
    }
    design_ = DesignBand(band, rate);
    return true;
}

void BandFilter::Reset() {
    for (auto& s : state_) {
        s[0] = s[1] = 0.0;
    }
}

void BandFilter::Process(const double* in, double* out, int64_t count) {
    RunFilter(design_, state_, in, out, count);
}

void BandFilter::Process(const float* in, double* out, int64_t count) {
    RunFilter(design_, state_, in, out, count);
}

bool BandBank::Setup(BandSet set, int rate) {
    rate_ = 0;
    set_ = set;
    bands_ = BandList();
    stages_ = 0;
    sums_ = BandSums();
    if (!RateInRange(rate)) {
        return false;
    }
    rate_ = rate;
    bands_ = BandsAt(set, rate);
    for (int i = 0; i < bands_.count; ++i) {
        const double ratio = kStageCentreFraction * rate / bands_.bands[i].centre;
        int stage = ratio > 1.0 ? static_cast<int>(std::floor(std::log2(ratio))) : 0;
        stage = stage < kMaxStages - 1 ? stage : kMaxStages - 1;
        stageOf_[i] = stage;
        design_[i] = DesignBand(bands_.bands[i], rate / std::ldexp(1.0, stage));
        stages_ = stage + 1 > stages_ ? stage + 1 : stages_;
    }
    // Bands are lowest first, so each stage's bands are one run of them.
    for (int s = 0; s < kMaxStages; ++s) {
        Stage& st = stage_[s];
        st.firstBand = bands_.count;
        st.endBand = 0;
        for (int i = 0; i < bands_.count; ++i) {
            if (stageOf_[i] == s) {
                st.firstBand = i < st.firstBand ? i : st.firstBand;
                st.endBand = i + 1 > st.endBand ? i + 1 : st.endBand;
            }
        }
        if (st.endBand == 0) {
            st.firstBand = st.endBand = 0;
        }
        // The sixth-order Butterworth low pass, one section per pole pair
        // above the real axis, (1 + z^-1)^2 over it, 1 at 0 Hz.
        const double wc = std::tan(kPi * kAntiAliasCutoff);
        for (int k = 0; k < kAntiAliasSections; ++k) {
            const int order = 2 * kAntiAliasSections;
            const Complex pole =
                wc * std::polar(1.0, kPi * (2.0 * k + 1.0 + order) / (2.0 * order));
            const Complex z = Bilinear(pole);
            Biquad& q = st.antiAlias[k];
            q.a1 = -2.0 * z.real();
            q.a2 = std::norm(z);
            q.b0 = (1.0 + q.a1 + q.a2) / 4.0;
            q.b1 = 2.0 * q.b0;
            q.b2 = q.b0;
        }
    }
    sums_.count = bands_.count;
    Reset();
    return true;
}

double BandBank::BandRate(int i) const {
    if (i < 0 || i >= bands_.count) {
        return 0.0;
    }
    return rate_ / std::ldexp(1.0, stageOf_[i]);
}

void BandBank::Reset() {
    for (auto& band : state_) {
        for (auto& s : band) {
            s[0] = s[1] = 0.0;
        }
    }
    for (Stage& st : stage_) {
        for (Biquad& q : st.antiAlias) {
            q.s1 = q.s2 = 0.0;
        }
        st.keepNext = true;
        st.buffered = 0;
    }
    const int count = sums_.count;
    sums_ = BandSums();
    sums_.count = count;
}

BandSums BandBank::Take() {
    const BandSums taken = sums_;
    const int count = sums_.count;
    sums_ = BandSums();
    sums_.count = count;
    return taken;
}

void BandBank::RunStage(int stage) {
    Stage& st = stage_[stage];
    const int n = st.buffered;
    st.buffered = 0;
    double out[kBlock];
    for (int b = st.firstBand; b < st.endBand; ++b) {
        RunBand(design_[b], state_[b], st.input, out, n);
        double sum = 0.0;
        for (int i = 0; i < n; ++i) {
            sum += out[i] * out[i];
        }
        sums_.sum[b] += sum;
        sums_.samples[b] += n;
        FloorStates(state_[b], design_[b].count);
    }
    if (stage + 1 >= stages_) {
        return;
    }
    Stage& next = stage_[stage + 1];
    for (int i = 0; i < n; ++i) {
        double x = st.input[i];
        for (Biquad& q : st.antiAlias) {
            const double y = q.b0 * x + q.s1;
            q.s1 = q.b1 * x - q.a1 * y + q.s2;
            q.s2 = q.b2 * x - q.a2 * y;
            x = y;
        }
        if (st.keepNext) {
            next.input[next.buffered++] = x;
        }
        st.keepNext = !st.keepNext;
    }
    for (Biquad& q : st.antiAlias) {
        q.s1 = std::fabs(q.s1) < kStateFloor ? 0.0 : q.s1;
        q.s2 = std::fabs(q.s2) < kStateFloor ? 0.0 : q.s2;
    }
    if (next.buffered > 0) {
        RunStage(stage + 1);
    }
}

template <typename T>
void BandBank::AddSamples(const T* samples, int64_t count) {
    if (stages_ == 0) {
        return;
    }
    Stage& top = stage_[0];
    int64_t done = 0;
    while (done < count) {
        const int64_t left = count - done;
        const int n = left < kBlock ? static_cast<int>(left) : kBlock;
        for (int i = 0; i < n; ++i) {
            top.input[i] = static_cast<double>(samples[done + i]);
        }
        top.buffered = n;
        RunStage(0);
        done += n;
    }
}

void BandBank::Add(const float* samples, int64_t count) {
    AddSamples(samples, count);
}

void BandBank::Add(const double* samples, int64_t count) {
    AddSamples(samples, count);
}

}  // namespace meter
