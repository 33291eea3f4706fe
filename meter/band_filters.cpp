// The band table, the band-pass design (Butterworth low-pass prototype, the
// low-pass to band-pass transform, the bilinear transform with pre-warped
// edges), and the bank's stages of halving rates.
#include "meter/band_filters.h"

#include <algorithm>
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

double Floored(double v) {
    return std::fabs(v) < kStateFloor ? 0.0 : v;
}

}  // namespace

bool BandFilter::Design(const Band& band, int rate) {
    *this = BandFilter();
    if (!RateInRange(rate) || !(band.upper <= kBandTopFraction * rate) || !(band.lower > 0.0)) {
        return false;
    }
    const BandSections design = DesignBand(band, rate);
    sections_ = design.count;
    gain_ = 1.0;
    for (int k = 0; k < design.count; ++k) {
        gain_ *= design.sections[k].b0;
        a1_[k] = design.sections[k].a1;
        a2_[k] = design.sections[k].a2;
    }
    return true;
}

void BandFilter::Reset() {
    x1_ = x2_ = 0.0;
    for (int k = 0; k < BandSections::kMax; ++k) {
        y1_[k] = y2_[k] = 0.0;
    }
}

template <int Sections, typename T>
void BandFilter::RunSections(const T* in, double* out, int64_t count) {
    double x1 = x1_;
    double x2 = x2_;
    double y1[Sections];
    double y2[Sections];
    for (int k = 0; k < Sections; ++k) {
        y1[k] = y1_[k];
        y2[k] = y2_[k];
    }
    for (int64_t i = 0; i < count; ++i) {
        const double x = static_cast<double>(in[i]);
        double u = x - x2;
        x2 = x1;
        x1 = x;
        double before = 0.0;  // the previous section's output two samples back
#pragma GCC unroll 4
        for (int k = 0; k < Sections; ++k) {
            // What comes from earlier samples first: a sample passes each
            // section in one addition.
            const double past = k == 0 ? -a2_[k] * y2[k] - a1_[k] * y1[k]
                                       : -before - a2_[k] * y2[k] - a1_[k] * y1[k];
            const double y = u + past;
            before = y2[k];
            y2[k] = y1[k];
            y1[k] = y;
            u = y;
        }
        out[i] = gain_ * u;
    }
    x1_ = Floored(x1);
    x2_ = Floored(x2);
    for (int k = 0; k < Sections; ++k) {
        y1_[k] = Floored(y1[k]);
        y2_[k] = Floored(y2[k]);
    }
}

template <typename T>
void BandFilter::Run(const T* in, double* out, int64_t count) {
    if (sections_ == 4) {
        RunSections<4>(in, out, count);
    } else if (sections_ == 3) {
        RunSections<3>(in, out, count);
    } else if (sections_ == 2) {
        RunSections<2>(in, out, count);
    } else if (sections_ == 1) {
        RunSections<1>(in, out, count);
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

bool BandBank::Setup(BandSet set, int rate, int widest) {
    rate_ = 0;
    set_ = set;
    bands_ = BandList();
    stages_ = 0;
    vectors_ = 0;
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
    // highest rate first), those of more sections first, eight to a vector.
    width_ = 2;
    if (widest >= 4 && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) {
        width_ = 4;
        if (widest >= 8 && __builtin_cpu_supports("avx512f") &&
            __builtin_cpu_supports("avx512vl")) {
            width_ = 8;
        }
    }
    for (int s = 0; s < kMaxStages; ++s) {
        Stage& st = stage_[s];
        st.firstVector = vectors_;
        for (int sections = kMaxSections; sections > 0; --sections) {
            for (int i = bands_.count - 1; i >= 0; --i) {
                if (stageOf_[i] != s) {
                    continue;
                }
                const BandSections design = DesignBand(bands_.bands[i], rate / std::ldexp(1.0, s));
                if (design.count != sections) {
                    continue;
                }
                Vector* v = vectors_ > st.firstVector ? &vector_[vectors_ - 1] : nullptr;
                if (v == nullptr || v->lanes == kLanes) {
                    v = &vector_[vectors_++];
                    *v = Vector();
                }
                const int lane = v->lanes++;
                v->band[lane] = i;
                v->sections[lane] = sections;
                double gain = 1.0;
                for (int k = 0; k < sections; ++k) {
                    gain *= design.sections[k].b0;
                    v->c2[k][lane] = -1.0;
                    v->a1[k][lane] = design.sections[k].a1;
                    v->a2[k][lane] = design.sections[k].a2;
                }
                v->gain2[lane] = gain * gain;
            }
        }
        st.endVector = vectors_;
    }
    // Each vector's lanes in runs as wide as the lanes left fill (a run of
    // one or two bands two wide, of three or four four wide), at most the
    // widest the processor has.
    for (int i = 0; i < vectors_; ++i) {
        Vector& v = vector_[i];
        v.runs = 0;
        for (int lane0 = 0; lane0 < v.lanes;) {
            const int left = v.lanes - lane0;
            Run& r = v.run[v.runs++];
            r.lane0 = lane0;
            r.width = left > 4 && width_ >= 8 ? 8 : left > 2 && width_ >= 4 ? 4 : 2;
            r.sections = 0;
            r.fewest = kMaxSections;
            for (int lane = lane0; lane < lane0 + r.width && lane < v.lanes; ++lane) {
                r.sections = std::max(r.sections, v.sections[lane]);
                r.fewest = std::min(r.fewest, v.sections[lane]);
            }
            lane0 += r.width;
        }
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
    for (int i = 0; i < vectors_; ++i) {
        Vector& v = vector_[i];
        for (int k = 0; k < kMaxSections; ++k) {
            for (int lane = 0; lane < kLanes; ++lane) {
                v.y1[k][lane] = v.y2[k][lane] = 0.0;
            }
        }
    }
    for (Stage& st : stage_) {
        for (double& x : st.input) {
            x = 0.0;
        }
        for (int j = 0; j < kHalves; ++j) {
            st.even[j] = st.odd[j] = 0.0;
        }
        st.evenAt = st.oddAt = kHalfTaps;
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

namespace {

// Four doubles: one AVX register in the wide code, two SSE2 ones elsewhere.
using Vec = double __attribute__((vector_size(4 * sizeof(double))));
// And of two and eight doubles, for runs of one or two bands and of five
// to eight (the latter only where AVX-512 runs them).
template <int Width>
struct VecOf {
    using Type = Vec;
};
template <>
struct VecOf<2> {
    using Type = double __attribute__((vector_size(2 * sizeof(double))));
};
template <>
struct VecOf<8> {
    using Type = double __attribute__((vector_size(8 * sizeof(double))));
};

}  // namespace

// Lanes lane0..lane0 + Width - 1 of a vector of bands over
// `count` samples of x (x[-2] and x[-1] the two before); puts each lane's
// sum of squared outputs (without the gain) in `sums`. Every band has the
// first `Plain` sections, whose numerators are plain differences; the others
// mix through c2.
template <int Sections, int Width, int Plain>
inline __attribute__((always_inline)) void BandBank::RunVector(Vector& v, int lane0,
                                                               const double* x, int count,
                                                               double* sums) {
    using V = typename VecOf<Width>::Type;
    constexpr size_t kSize = sizeof(V);
    V c2[Sections], a1[Sections], a2[Sections], y1[Sections], y2[Sections];
    for (int k = 0; k < Sections; ++k) {
        std::memcpy(&c2[k], v.c2[k] + lane0, kSize);
        std::memcpy(&a1[k], v.a1[k] + lane0, kSize);
        std::memcpy(&a2[k], v.a2[k] + lane0, kSize);
        std::memcpy(&y1[k], v.y1[k] + lane0, kSize);
        std::memcpy(&y2[k], v.y2[k] + lane0, kSize);
    }
    const V zero = {};
    // Four lanes and more leave too few registers for the sum: their
    // outputs go through a buffer and are squared after.
    constexpr bool kBuffered = Width >= 4;
    V out[kBuffered ? kBlock : 1];
    V sum = zero;
    for (int i = 0; i < count; ++i) {
        // The first section's numerator is the same in every lane.
        V u = zero + (x[i] - x[i - 2]);
        V before = zero;
#pragma GCC unroll 4
        for (int k = 0; k < Sections; ++k) {
            V d = u;
            if (k > 0) {
                d = k >= Plain ? u + c2[k] * before : u - before;
            }
            const V y = d - a2[k] * y2[k] - a1[k] * y1[k];
            before = y2[k];
            y2[k] = y1[k];
            y1[k] = y;
            u = y;
        }
        if constexpr (kBuffered) {
            out[i] = u;
        } else {
            sum += u * u;
        }
    }
    if constexpr (kBuffered) {
        V p0 = zero, p1 = zero, p2 = zero, p3 = zero;
        int i = 0;
        for (; i + 4 <= count; i += 4) {
            p0 += out[i] * out[i];
            p1 += out[i + 1] * out[i + 1];
            p2 += out[i + 2] * out[i + 2];
            p3 += out[i + 3] * out[i + 3];
        }
        for (; i < count; ++i) {
            p0 += out[i] * out[i];
        }
        sum = (p0 + p1) + (p2 + p3);
    }
    for (int k = 0; k < Sections; ++k) {
        for (int lane = 0; lane < Width; ++lane) {
            v.y1[k][lane0 + lane] = Floored(y1[k][lane]);
            v.y2[k][lane0 + lane] = Floored(y2[k][lane]);
        }
    }
    for (int lane = 0; lane < Width; ++lane) {
        sums[lane0 + lane] = sum[lane];
    }
}

// The kernel for a run's sections, width and mix.
template <int Width>
inline __attribute__((always_inline)) void BandBank::RunLanes(Vector& v, const Run& r,
                                                              const double* x, int count,
                                                              double* sums) {
    if constexpr (Width > 2) {
        if (r.width > Width / 2) {
            if (r.sections == 4) {
                if (r.fewest == 4) {
                    RunVector<4, Width, 4>(v, r.lane0, x, count, sums);
                } else if (r.fewest == 3) {
                    RunVector<4, Width, 3>(v, r.lane0, x, count, sums);
                } else {
                    RunVector<4, Width, 1>(v, r.lane0, x, count, sums);
                }
            } else if (r.sections == 3) {
                if (r.fewest == 3) {
                    RunVector<3, Width, 3>(v, r.lane0, x, count, sums);
                } else {
                    RunVector<3, Width, 1>(v, r.lane0, x, count, sums);
                }
            } else if (r.sections == 2) {
                RunVector<2, Width, 1>(v, r.lane0, x, count, sums);
            } else {
                RunVector<1, Width, 1>(v, r.lane0, x, count, sums);
            }
            return;
        }
        RunLanes<Width / 2>(v, r, x, count, sums);
    } else {
        if (r.sections == 4) {
            if (r.fewest == 4) {
                RunVector<4, 2, 4>(v, r.lane0, x, count, sums);
            } else if (r.fewest == 3) {
                RunVector<4, 2, 3>(v, r.lane0, x, count, sums);
            } else {
                RunVector<4, 2, 1>(v, r.lane0, x, count, sums);
            }
        } else if (r.sections == 3) {
            if (r.fewest == 3) {
                RunVector<3, 2, 3>(v, r.lane0, x, count, sums);
            } else {
                RunVector<3, 2, 1>(v, r.lane0, x, count, sums);
            }
        } else if (r.sections == 2) {
            RunVector<2, 2, 1>(v, r.lane0, x, count, sums);
        } else {
            RunVector<1, 2, 1>(v, r.lane0, x, count, sums);
        }
    }
}

template <int Width>
inline __attribute__((always_inline)) void BandBank::RunStage(int stage) {
    Stage& st = stage_[stage];
    const int n = st.count;
    const double* fresh = st.input + 2;
    for (int i = st.firstVector; i < st.endVector; ++i) {
        Vector& v = vector_[i];
        double sums[kLanes] = {};
        for (int k = 0; k < v.runs; ++k) {
            RunLanes<Width>(v, v.run[k], fresh, n, sums);
        }
        for (int lane = 0; lane < v.lanes; ++lane) {
            sums_.sum[v.band[lane]] += v.gain2[lane] * sums[lane];
            sums_.samples[v.band[lane]] += counting_ ? n : 0;
        }
    }
    if (stage + 1 < stages_) {
        // Every even sample (counting from Setup) of the half-band low pass
        // goes down, centred kHalfTaps samples back: an odd sample, between
        // even ones.
        const int from = st.evenAt;
        // The places in locals: the stores below could otherwise be taken
        // to change them.
        int evenAt = st.evenAt;
        int oddAt = st.oddAt;
        double* even = st.even;
        double* odd = st.odd;
        int i = 0;
        if (st.parity == 1) {
            odd[oddAt++] = fresh[i++];
        }
        // Eight at a time, then one by one, from an even sample on.
        for (; i + 8 <= n; i += 8) {
            using Pick = long long __attribute__((vector_size(sizeof(Vec))));
            Vec early, late;
            std::memcpy(&early, fresh + i, sizeof early);
            std::memcpy(&late, fresh + i + 4, sizeof late);
            const Vec evens = __builtin_shuffle(early, late, Pick{0, 2, 4, 6});
            const Vec odds = __builtin_shuffle(early, late, Pick{1, 3, 5, 7});
            std::memcpy(even + evenAt, &evens, sizeof evens);
            std::memcpy(odd + oddAt, &odds, sizeof odds);
            evenAt += 4;
            oddAt += 4;
        }
        for (int k = 0; i < n; ++i, ++k) {
            if (k % 2 == 0) {
                even[evenAt++] = fresh[i];
            } else {
                odd[oddAt++] = fresh[i];
            }
        }
        st.evenAt = evenAt;
        st.oddAt = oddAt;
        Stage& next = stage_[stage + 1];
        double* out = next.input + 2 + next.count;
        constexpr int kBack = (kHalfTaps + 1) / 2;  // the centre's place among the odd samples
        // Four or eight outputs at a time (the last few past the new samples
        // are left out: the arrays and `out` have room for them).
        constexpr int kOutputs = Width >= 8 ? 8 : 4;
        using Out = typename VecOf<kOutputs>::Type;
        double h[kBack + 1];
        h[0] = halfBand_[0];
        for (int j = 0; j < kBack; ++j) {
            h[j + 1] = halfBand_[2 * j + 1];
        }
        for (int at = from; at < evenAt; at += kOutputs) {
            const double* e = even + at;
            Out centre;
            std::memcpy(&centre, odd + at - kBack, sizeof centre);
            Out y = h[0] * centre;
#pragma GCC unroll 9
            for (int j = 0; j < kBack; ++j) {
                Out early, late;
                std::memcpy(&early, e - kBack - j, sizeof early);
                std::memcpy(&late, e + 1 - kBack + j, sizeof late);
                y += h[j + 1] * (early + late);
            }
            std::memcpy(out + (at - from), &y, sizeof y);
        }
        next.count += st.evenAt - from;
        const int shift = st.evenAt - kHalfTaps;
        std::memmove(st.even, st.even + shift, sizeof(double) * kHalfTaps);
        std::memmove(st.odd, st.odd + shift, sizeof(double) * (st.oddAt - shift));
        st.evenAt -= shift;
        st.oddAt -= shift;
    }
    st.parity = (st.parity + n) & 1;
    std::memmove(st.input, st.input + n, sizeof(double) * 2);
    st.count = 0;
}

// A stage below the top waits for half a block of samples, unless `last`.
template <int Width>
inline __attribute__((always_inline)) void BandBank::RunStages(bool last) {
    for (int s = 0; s < stages_; ++s) {
        const int waiting = stage_[s].count;
        if (waiting > 0 && (s == 0 || last || waiting >= kBlock / 2)) {
            RunStage<Width>(s);
        } else if (!last) {
            break;
        }
    }
}

__attribute__((target("avx2,fma"))) void BandBank::RunStagesAvx2(bool last) {
    RunStages<4>(last);
}

__attribute__((target("avx512f,avx512vl,avx2,fma"))) void BandBank::RunStagesAvx512(bool last) {
    RunStages<8>(last);
}

template <typename T>
void BandBank::AddSamples(const T* samples, int64_t count) {
    if (stages_ == 0) {
        return;
    }
    Stage& top = stage_[0];
    static_assert(kBlock / 2 - 1 + kBlock / 2 <= kBlock, "a stage's samples fit while it waits");
    int64_t done = 0;
    while (done < count) {
        const int64_t left = count - done;
        const int n = left < kBlock ? static_cast<int>(left) : kBlock;
        for (int i = 0; i < n; ++i) {
            top.input[2 + i] = static_cast<double>(samples[done + i]);
        }
        top.count = n;
        done += n;
        if (width_ == 8) {
            RunStagesAvx512(done == count);
        } else if (width_ == 4) {
            RunStagesAvx2(done == count);
        } else {
            RunStages<2>(done == count);
        }
    }
}

void BandBank::Add(const float* samples, int64_t count) {
    AddSamples(samples, count);
}

void BandBank::Add(const double* samples, int64_t count) {
    AddSamples(samples, count);
}

}  // namespace meter
