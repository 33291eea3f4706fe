// The band table, the band-pass design (Butterworth low-pass prototype, the
// low-pass to band-pass transform, the bilinear transform with pre-warped
// edges), and the bank's stages of halving rates.
#include "meter/band_filters.h"

#include <cmath>
#include <complex>
#include <cstring>

#include "meter/meter.h"

namespace meter {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kLowestThird = -19;  // 12.5 Hz
constexpr int kHighestThird = 13;  // 20 kHz
constexpr int kLowestOctave = -6;  // 16 Hz
constexpr int kHighestOctave = 4;  // 16 kHz
// A band runs at the lowest of the halved rates (rate / 2^k) whose fifth
// still lies at or above its mid-band frequency; those above a tenth of the
// rate at the full rate.
constexpr double kStageCentreFraction = 0.2;
// Above this fraction of its rate a band's upper edge gets the steeper order.
constexpr double kSteepFraction = 0.2;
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
    if (!(band.lower > 0.0) || !(band.upper > band.lower) || !(band.upper < 0.5 * rate)) {
        return design;
    }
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

void BandLanes::Set(int lane, int bandIndex, const BandSections& design) {
    band[lane] = bandIndex;
    sections = design.count;
    for (int k = 0; k < design.count; ++k) {
        b0[k][lane] = design.sections[k].b0;
        a1[k][lane] = design.sections[k].a1;
        a2[k][lane] = design.sections[k].a2;
    }
}

void BandLanes::Clear() {
    for (int k = 0; k < kMax; ++k) {
        s1[k][0] = s1[k][1] = s2[k][0] = s2[k][1] = 0.0;
    }
}

namespace {

using Lanes = double __attribute__((vector_size(16)));
Lanes LoadLanes(const double (&p)[2]) {
    Lanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
void StoreLanes(double (&p)[2], Lanes v) {
    if (std::fabs(v[0]) < kStateFloor) {
        v[0] = 0.0;
    }
    if (std::fabs(v[1]) < kStateFloor) {
        v[1] = 0.0;
    }
    std::memcpy(p, &v, sizeof v);
}

// A pair's coefficients and states in vectors, and its step of one sample:
// (1 - z^-2) b0 / (1 + a1 z^-1 + a2 z^-2) per section, transposed direct
// form II.
template <int Sections>
struct PairSteps {
    Lanes b0[Sections], a1[Sections], a2[Sections], s1[Sections], s2[Sections];
    explicit PairSteps(const BandLanes& g) {
        for (int k = 0; k < Sections; ++k) {
            b0[k] = LoadLanes(g.b0[k]);
            a1[k] = LoadLanes(g.a1[k]);
            a2[k] = LoadLanes(g.a2[k]);
            s1[k] = LoadLanes(g.s1[k]);
            s2[k] = LoadLanes(g.s2[k]);
        }
    }
    void Store(BandLanes& g) const {
        for (int k = 0; k < Sections; ++k) {
            StoreLanes(g.s1[k], s1[k]);
            StoreLanes(g.s2[k], s2[k]);
        }
    }
    Lanes Step(double x) {
        Lanes v = Lanes{0.0, 0.0} + x;
        for (int k = 0; k < Sections; ++k) {
            const Lanes bx = b0[k] * v;
            const Lanes y = bx + s1[k];
            s1[k] = s2[k] - a1[k] * y;
            s2[k] = -bx - a2[k] * y;
            v = y;
        }
        return v;
    }
};
template <>
struct PairSteps<0> {
    explicit PairSteps(const BandLanes&) {}
    void Store(BandLanes&) const {}
    Lanes Step(double) { return Lanes{0.0, 0.0}; }
};

template <int Sections, typename T>
void RunLane0(BandLanes& lanes, const T* in, double* out, int64_t count) {
    PairSteps<Sections> steps(lanes);
    for (int64_t i = 0; i < count; ++i) {
        out[i] = steps.Step(static_cast<double>(in[i]))[0];
    }
    steps.Store(lanes);
}

}  // namespace

bool BandFilter::Design(const Band& band, int rate) {
    lanes_ = BandLanes();
    if (!RateInRange(rate) || !(band.upper <= kBandTopFraction * rate) || !(band.lower > 0.0)) {
        return false;
    }
    lanes_.Set(0, 0, DesignBand(band, rate));
    return true;
}

void BandFilter::Reset() {
    lanes_.Clear();
}

template <typename T>
void BandFilter::Run(const T* in, double* out, int64_t count) {
    if (lanes_.sections == 3) {
        RunLane0<3>(lanes_, in, out, count);
    } else if (lanes_.sections == 4) {
        RunLane0<4>(lanes_, in, out, count);
    } else {
        for (int64_t i = 0; i < count; ++i) {
            out[i] = 0.0;
        }
    }
}

void BandFilter::Process(const double* in, double* out, int64_t count) {
    Run(in, out, count);
}

void BandFilter::Process(const float* in, double* out, int64_t count) {
    Run(in, out, count);
}

bool BandBank::Setup(BandSet set, int rate) {
    rate_ = 0;
    set_ = set;
    bands_ = BandList();
    stages_ = 0;
    groups_ = 0;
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
        stages_ = stage + 1 > stages_ ? stage + 1 : stages_;
    }
    // Each stage's bands (one run of them: bands are lowest first, stages
    // highest rate first) in pairs of the same order.
    for (int s = 0; s < kMaxStages; ++s) {
        Stage& st = stage_[s];
        st.firstGroup = groups_;
        for (int i = bands_.count - 1; i >= 0; --i) {
            if (stageOf_[i] != s) {
                continue;
            }
            const BandSections design = DesignBand(bands_.bands[i], rate / std::ldexp(1.0, s));
            BandLanes* g = groups_ > st.firstGroup ? &group_[groups_ - 1] : nullptr;
            if (g == nullptr || g->band[1] >= 0 || g->sections != design.count) {
                g = &group_[groups_++];
                *g = BandLanes();
            }
            g->Set(g->band[0] < 0 ? 0 : 1, i, design);
        }
        st.endGroup = groups_;
    }
    // The half-band low pass: h(0) = 1/2, h(j) = sin(pi j / 2) / (pi j) w(j)
    // for odd j (0 for even), w the Kaiser window of beta 10.06 (100 dB);
    // the odd taps scaled so the gain at 0 Hz is exactly 1.
    constexpr double kBeta = 10.06;
    auto besselI0 = [](double x) {
        double term = 1.0;
        double sum = 1.0;
        for (int k = 1; k < 60; ++k) {
            term *= (x / (2.0 * k)) * (x / (2.0 * k));
            sum += term;
        }
        return sum;
    };
    double oddSum = 0.0;
    for (int j = 0; j <= kHalfTaps; ++j) {
        halfBand_[j] = 0.0;
        if (j % 2 == 1) {
            const double t = static_cast<double>(j) / kHalfTaps;
            const double window = besselI0(kBeta * std::sqrt(1.0 - t * t)) / besselI0(kBeta);
            halfBand_[j] = std::sin(kPi * j / 2.0) / (kPi * j) * window;
            oddSum += halfBand_[j];
        }
    }
    for (int j = 1; j <= kHalfTaps; j += 2) {
        halfBand_[j] *= 0.25 / oddSum;
    }
    halfBand_[0] = 0.5;
    sums_.count = bands_.count;
    Reset();
    return true;
}

const Band& BandBank::BandAt(int i) const {
    static const Band kNone;
    return i >= 0 && i < bands_.count ? bands_.bands[i] : kNone;
}

double BandBank::BandRate(int i) const {
    if (i < 0 || i >= bands_.count) {
        return 0.0;
    }
    return rate_ / std::ldexp(1.0, stageOf_[i]);
}

void BandBank::Reset() {
    for (int g = 0; g < groups_; ++g) {
        group_[g].Clear();
    }
    for (Stage& st : stage_) {
        for (double& x : st.input) {
            x = 0.0;
        }
        st.parity = 0;
        st.count = 0;
    }
    const int count = sums_.count;
    sums_ = BandSums();
    sums_.count = count;
}

namespace {

// The group delay in samples of one section at w radians per sample:
// 1 for the numerator 1 - z^-2, less that of the denominator,
// Re(sum k a_k e^(-jkw) / sum a_k e^(-jkw)).
double SectionDelay(const BandSections::Section& c, double w) {
    const Complex e1 = std::polar(1.0, -w);
    const Complex e2 = e1 * e1;
    const Complex d = 1.0 + c.a1 * e1 + c.a2 * e2;
    const Complex dk = c.a1 * e1 + 2.0 * c.a2 * e2;
    return 1.0 - (dk / d).real();
}

}  // namespace

int64_t BandBank::DelaySamples(int i) const {
    if (i < 0 || i >= bands_.count) {
        return 0;
    }
    const int stage = stageOf_[i];
    const double rate = BandRate(i);
    const BandSections design = DesignBand(bands_.bands[i], rate);
    double delay = 0.0;
    for (int k = 0; k < design.count; ++k) {
        delay += SectionDelay(design.sections[k], 2.0 * kPi * bands_.bands[i].centre / rate);
    }
    // Each halving's filter is centred kHalfTaps samples back at its rate.
    const double halvings = kHalfTaps * (std::ldexp(1.0, stage) - 1.0);
    return std::llround(delay * std::ldexp(1.0, stage) + halvings);
}

int64_t BandBank::TailSamples() const {
    double longest = 0.0;
    for (int i = 0; i < bands_.count; ++i) {
        const int stage = stageOf_[i];
        const BandSections design = DesignBand(bands_.bands[i], BandRate(i));
        double radius = 0.0;  // of the slowest pole
        for (int k = 0; k < design.count; ++k) {
            radius = std::fmax(radius, std::sqrt(design.sections[k].a2));
        }
        // Down 100 dB in amplitude: radius^n = 1e-5; and the halvings' taps.
        const double ringing = std::log(1e-5) / std::log(radius);
        const double tail =
            ringing * std::ldexp(1.0, stage) + 2.0 * kHalfTaps * (std::ldexp(1.0, stage) - 1.0);
        longest = std::fmax(longest, tail);
    }
    return static_cast<int64_t>(std::ceil(longest));
}

void BandBank::Flush() {
    static const double kSilence[kBlock] = {};
    counting_ = false;
    for (int64_t left = TailSamples(); left > 0; left -= kBlock) {
        AddSamples(kSilence, left < kBlock ? left : kBlock);
    }
    counting_ = true;
}

BandSums BandBank::Take() {
    const BandSums taken = sums_;
    const int count = sums_.count;
    sums_ = BandSums();
    sums_.count = count;
    return taken;
}

template <int First, int Second>
void BandBank::RunGroups(BandLanes* groups, const double* x, int count) {
    PairSteps<First> first(groups[0]);
    PairSteps<Second> second(groups[Second > 0 ? 1 : 0]);
    Lanes sumFirst = {0.0, 0.0};
    Lanes sumSecond = {0.0, 0.0};
    for (int i = 0; i < count; ++i) {
        const Lanes a = first.Step(x[i]);
        const Lanes b = second.Step(x[i]);
        sumFirst += a * a;
        sumSecond += b * b;
    }
    first.Store(groups[0]);
    auto add = [&](const BandLanes& g, Lanes sum) {
        for (int lane = 0; lane < 2; ++lane) {
            if (g.band[lane] >= 0) {
                sums_.sum[g.band[lane]] += sum[lane];
                sums_.samples[g.band[lane]] += counting_ ? count : 0;
            }
        }
    };
    add(groups[0], sumFirst);
    if constexpr (Second > 0) {
        second.Store(groups[1]);
        add(groups[1], sumSecond);
    }
}

void BandBank::RunStage(int stage) {
    Stage& st = stage_[stage];
    const int n = st.count;
    const double* fresh = st.input + kHistory;
    for (int g = st.firstGroup; g < st.endGroup; g += 2) {
        BandLanes* pair = &group_[g];
        const int a = pair[0].sections;
        const int b = g + 1 < st.endGroup ? pair[1].sections : 0;
        if (a == 3 && b == 3) {
            RunGroups<3, 3>(pair, fresh, n);
        } else if (a == 3 && b == 4) {
            RunGroups<3, 4>(pair, fresh, n);
        } else if (a == 4 && b == 3) {
            RunGroups<4, 3>(pair, fresh, n);
        } else if (a == 4 && b == 4) {
            RunGroups<4, 4>(pair, fresh, n);
        } else if (a == 3) {
            RunGroups<3, 0>(pair, fresh, n);
        } else {
            RunGroups<4, 0>(pair, fresh, n);
        }
    }
    if (stage + 1 < stages_) {
        // Every even sample (counting from Setup) of the half-band low pass
        // goes down, centred kHalfTaps samples back.
        Stage& next = stage_[stage + 1];
        double* out = next.input + kHistory;
        for (int p = (st.parity == 0 ? 0 : 1); p < n; p += 2) {
            const double* c = fresh + p - kHalfTaps;
            double y = halfBand_[0] * c[0];
            for (int j = 1; j <= kHalfTaps; j += 2) {
                y += halfBand_[j] * (c[-j] + c[j]);
            }
            out[next.count++] = y;
        }
    }
    st.parity = (st.parity + n) & 1;
    std::memmove(st.input, st.input + n, sizeof(double) * kHistory);
    st.count = 0;
    if (stage + 1 < stages_ && stage_[stage + 1].count > 0) {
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
            top.input[kHistory + i] = static_cast<double>(samples[done + i]);
        }
        top.count = n;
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
