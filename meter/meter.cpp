// The sound level meter: weighting filters made from the analogue poles at
// set-up, then per sample the weighted squares, their time weightings, the
// period sums, extremes and the percentile histogram.
#include "meter/meter.h"

#include <cfloat>
#include <cmath>
#include <complex>
#include <cstring>
#include <type_traits>

namespace meter {

namespace {

constexpr double kPi = 3.14159265358979323846;
// The weightings' pole frequencies, Hz.
constexpr double kF1 = 20.598997;
constexpr double kF2 = 107.65265;
constexpr double kF3 = 737.86223;
constexpr double kF4 = 12194.217;
constexpr double kFastSeconds = 0.125;
constexpr double kSlowSeconds = 1.0;
constexpr double kSettleSeconds = 0.5;       // F from silence to within 0.1 dB
constexpr double kSlowSettleSeconds = 4.0;   // S likewise
constexpr double kPercentileSeconds = 0.01;  // one histogram sample each 10 ms
constexpr double kLeastMeanSquare = 1e-20;   // -200 dB
constexpr double kHistogramLowDb = -200.0;   // lower F levels count as this one
constexpr double kHistogramStepDb = 0.05;

// The first-order high pass s / (s + w) by the bilinear transform (no
// warping worth correcting at these low poles): gain (1 - z^-1) / (1 - p z^-1).
struct FirstOrder {
    double gain;
    double pole;
};
FirstOrder BilinearHighPass(double hz, double rate) {
    const double k = 2.0 * rate;
    const double w = 2.0 * kPi * hz;
    return {k / (k + w), (k - w) / (k + w)};
}

// The first-order low pass w / (s + w) as (b0 + b1 z^-1) / (1 - p z^-1)
// whose magnitude equals the analogue one at 0 Hz and at two frequencies
// near the top of the audible band (6 and 10 kHz, or 0.24 and 0.4 of the
// rate when that is lower). With the pole p chosen, the magnitude at 0 Hz
// and at the first frequency fix the numerator; p is then the root of the
// mismatch at the second frequency, found by bisection.
struct LowPass {
    double b0;
    double b1;
    double pole;
};
LowPass MagnitudeLowPass(double hz, double rate) {
    const double fb = std::fmin(10000.0, 0.4 * rate);
    const double fa = 0.6 * fb;
    auto target = [hz](double f) { return 1.0 / (1.0 + (f / hz) * (f / hz)); };  // |H|^2
    const double ca = std::cos(2.0 * kPi * fa / rate);
    const double cb = std::cos(2.0 * kPi * fb / rate);
    const double ta = target(fa);
    const double tb = target(fb);
    // |N|^2 = n0 + n1 cos w, |D|^2 = 1 + p^2 - 2 p cos w.
    double n0 = 0.0;
    double n1 = 0.0;
    auto mismatch = [&](double p) {
        n1 = ((1.0 - p) * (1.0 - p) - ta * (1.0 + p * p - 2.0 * p * ca)) / (1.0 - ca);
        n0 = (1.0 - p) * (1.0 - p) - n1;
        return n0 + n1 * cb - tb * (1.0 + p * p - 2.0 * p * cb);
    };
    constexpr int kScanSteps = 400;
    double lo = -0.99;
    double hi = 0.99;
    double atLo = mismatch(lo);
    for (int i = 1; i <= kScanSteps; ++i) {
        const double p = -0.99 + 1.98 * i / kScanSteps;
        const double m = mismatch(p);
        if ((m > 0.0) != (atLo > 0.0)) {
            hi = p;
            break;
        }
        lo = p;
        atLo = m;
    }
    for (int i = 0; i < 60; ++i) {
        const double mid = 0.5 * (lo + hi);
        const double m = mismatch(mid);
        if ((m > 0.0) == (atLo > 0.0)) {
            lo = mid;
            atLo = m;
        } else {
            hi = mid;
        }
    }
    const double p = 0.5 * (lo + hi);
    mismatch(p);
    // (b0 + b1)^2 = n0 + n1 and (b0 - b1)^2 = n0 - n1.
    const double sum = std::sqrt(std::fmax(n0 + n1, 0.0));
    const double difference = std::sqrt(std::fmax(n0 - n1, 0.0));
    return {0.5 * (sum + difference), 0.5 * (sum - difference), p};
}

using Complex = std::complex<double>;

Complex Response(const double b[3], const double a[3], double hz, double rate) {
    const Complex z1 = std::polar(1.0, -2.0 * kPi * hz / rate);
    return (b[0] + z1 * (b[1] + z1 * b[2])) / (a[0] + z1 * (a[1] + z1 * a[2]));
}

double HistogramLevel(int bin) {
    return kHistogramLowDb + (bin + 0.5) * kHistogramStepDb;
}

int HistogramBin(double meanSquare, int bins) {
    const double db = 10.0 * std::log10(std::fmax(meanSquare, kLeastMeanSquare));
    const int bin = static_cast<int>((db - kHistogramLowDb) / kHistogramStepDb);
    return bin < 0 ? 0 : (bin >= bins ? bins - 1 : bin);
}

// The weightings' three second-order sections at a rate, and the gains that
// make A and C read 0 dB at 1 kHz: one design for the meter and for
// WeightingFilter.
struct WeightingDesign {
    SoundLevelMeter::Biquad highPass1;  // C and A
    SoundLevelMeter::Biquad lowPass;    // C and A
    SoundLevelMeter::Biquad highPass2;  // A only
    double gainA = 1.0;
    double gainC = 1.0;
};

WeightingDesign DesignWeightings(double rate) {
    const FirstOrder h1 = BilinearHighPass(kF1, rate);
    const FirstOrder h2 = BilinearHighPass(kF2, rate);
    const FirstOrder h3 = BilinearHighPass(kF3, rate);
    const LowPass l4 = MagnitudeLowPass(kF4, rate);
    // Each section's numerator and denominator (1, a1, a2).
    // The sections' numerator gains are left to the normalisation at 1 kHz
    // below: the high passes' numerators are then the second difference
    // 1 - 2 z^-1 + z^-2 (RunHighPass), the low pass's 1 + 2 r z^-1 + r^2 z^-2.
    const double hp1b[3] = {1.0, -2.0, 1.0};
    const double hp1a[3] = {1.0, -2.0 * h1.pole, h1.pole * h1.pole};
    const double r = l4.b1 / l4.b0;
    const double lpb[3] = {1.0, 2.0 * r, r * r};
    const double lpa[3] = {1.0, -2.0 * l4.pole, l4.pole * l4.pole};
    const double hp2b[3] = {1.0, -2.0, 1.0};
    const double hp2a[3] = {1.0, -(h2.pole + h3.pole), h2.pole * h3.pole};
    auto make = [](const double b[3], const double a[3]) {
        SoundLevelMeter::Biquad q;
        q.b0 = b[0];
        q.b1 = b[1];
        q.b2 = b[2];
        q.a1 = a[1];
        q.a2 = a[2];
        return q;
    };
    WeightingDesign d;
    d.highPass1 = make(hp1b, hp1a);
    d.lowPass = make(lpb, lpa);
    d.highPass2 = make(hp2b, hp2a);
    // 0 dB at 1 kHz, as the formula is normalised.
    const Complex c1k = Response(hp1b, hp1a, 1000.0, rate) * Response(lpb, lpa, 1000.0, rate);
    const Complex a1k = c1k * Response(hp2b, hp2a, 1000.0, rate);
    d.gainC = 1.0 / std::abs(c1k);
    d.gainA = 1.0 / std::abs(a1k);
    return d;
}

}  // namespace

InputRange RangeOfFormat(int bits, bool floatingPoint) {
    const int b = bits < 8 ? 8 : (bits > 32 ? 32 : bits);
    const double codes = std::ldexp(1.0, b - 1);  // 2^(bits - 1)
    InputRange r;
    r.overloadAt = floatingPoint ? 1.0 : static_cast<float>((codes - 1.0) / codes);
    const double step = 1.0 / codes;
    r.lowerDb = 10.0 * std::log10(step * step / 12.0) + kAnalyserOffsetDb + 10.0;
    return r;
}

void SoundLevelMeter::Period::Clear() {
    samples = 0;
    for (int w = 0; w < kWeightings; ++w) {
        sum[w] = 0.0;
        fastMax[w] = 0.0;
        slowMax[w] = 0.0;
        fastMin[w] = DBL_MAX;
        slowMin[w] = DBL_MAX;
        peak[w] = 0.0;
    }
    settledSamples = 0;
    slowSettledSamples = 0;
    // The counts lie in the bins from the lowest level sampled to the
    // highest; the others are empty already.
    if (histogramCount > 0) {
        const int from = HistogramBin(sampledLow, kHistogramBins);
        const int to = HistogramBin(sampledHigh, kHistogramBins);
        std::memset(histogram + from, 0, sizeof histogram[0] * static_cast<size_t>(to - from + 1));
    }
    histogramCount = 0;
    sampledLow = DBL_MAX;
    sampledHigh = 0.0;
    overload = false;
    underRangeSeen = false;
}

bool SoundLevelMeter::Setup(const MeterSetup& setup) {
    if (setup.rate < kMinRate || setup.rate > kMaxRate || setup.channels < 1 ||
        setup.channels > kMaxChannels || !std::isfinite(setup.calibration)) {
        return false;
    }
    setup_ = setup;
    const double rate = setup.rate;
    const WeightingDesign d = DesignWeightings(rate);
    filters_.highA1 = d.highPass1.a1;
    filters_.highA2 = d.highPass1.a2;
    filters_.lowB1 = d.lowPass.b1;
    filters_.lowB2 = d.lowPass.b2;
    filters_.lowA1 = d.lowPass.a1;
    filters_.lowA2 = d.lowPass.a2;
    filters_.secondA1 = d.highPass2.a1;
    filters_.secondA2 = d.highPass2.a2;
    squareScale_[static_cast<int>(Weighting::A)] = d.gainA * d.gainA;
    squareScale_[static_cast<int>(Weighting::C)] = d.gainC * d.gainC;
    squareScale_[static_cast<int>(Weighting::Z)] = 1.0;
    fastKeep_ = std::exp(-1.0 / (kFastSeconds * rate));
    slowKeep_ = std::exp(-1.0 / (kSlowSeconds * rate));
    const double fastTake = -std::expm1(-1.0 / (kFastSeconds * rate));
    const double slowTake = -std::expm1(-1.0 / (kSlowSeconds * rate));
    for (int w = 0; w < kWeightings; ++w) {
        fastScale_[w] = fastTake * squareScale_[w];
        slowScale_[w] = slowTake * squareScale_[w];
    }
    settleSamples_ = static_cast<int64_t>(std::llround(kSettleSeconds * rate));
    slowSettleSamples_ = static_cast<int64_t>(std::llround(kSlowSettleSeconds * rate));
    percentileStep_ = static_cast<int>(std::lround(kPercentileSeconds * rate));
    bandsOn_ = false;  // SetBands again for the rate
    totalBands_ = BandSums();
    Reset();
    return true;
}

void SoundLevelMeter::SetInputFilter(InputFilter* filter) {
    filter_ = filter;
    const int latency = filter != nullptr ? filter->Delay() : 0;
    dropping_ = latency > 0 && latency <= kMaxDelay ? latency : 0;
    held_ = 0;
}

bool WeightingFilter::Setup(int rate, Weighting weighting) {
    sections_ = 0;
    gain_ = 1.0;
    if (rate < kMinRate || rate > kMaxRate) {
        return false;
    }
    if (weighting != Weighting::Z) {
        const WeightingDesign d = DesignWeightings(rate);
        highPass1_ = d.highPass1;
        lowPass_ = d.lowPass;
        highPass2_ = d.highPass2;
        sections_ = weighting == Weighting::A ? 3 : 2;
        gain_ = weighting == Weighting::A ? d.gainA : d.gainC;
    }
    Reset();
    return true;
}

void WeightingFilter::Reset() {
    for (SoundLevelMeter::Biquad* q : {&highPass1_, &lowPass_, &highPass2_}) {
        q->x1 = q->x2 = q->y1 = q->y2 = 0.0;
    }
}

void WeightingFilter::Process(double* samples, int64_t count) {
    if (sections_ == 0) {
        return;
    }
    for (int64_t i = 0; i < count; ++i) {
        double y = lowPass_.RunLowPass(highPass1_.RunHighPass(samples[i]));
        if (sections_ == 3) {
            y = highPass2_.RunHighPass(y);
        }
        samples[i] = y * gain_;
    }
}

void SoundLevelMeter::Reset() {
    Weightings& f = filters_;
    f.x1 = f.x2 = f.h1 = f.h2 = f.c1 = f.c2 = f.a1 = f.a2 = 0.0;
    for (int w = 0; w < kWeightings; ++w) {
        fastSum_[w] = 0.0;
        slowSum_[w] = 0.0;
    }
    percentilePhase_ = 0;
    measured_ = 0;
    fed_ = 0;
    interval_.Clear();
    total_.Clear();
    if (bandsOn_) {
        bank_.Reset();
        const int count = totalBands_.count;
        totalBands_ = BandSums();
        totalBands_.count = count;
    }
    if (filter_ != nullptr) {
        filter_->Reset();
    }
    SetInputFilter(filter_);
}

namespace {

typedef int16_t Shorts __attribute__((vector_size(16)));
typedef int32_t Ints __attribute__((vector_size(16)));
typedef uint32_t Words __attribute__((vector_size(16)));
typedef double Quad __attribute__((vector_size(32)));

// The 16-bit samples that overload, |v scale| >= fullScale: v > high or
// v < low (limits within the 16-bit range; scale a power of two).
struct ShortLimits {
    int16_t high;
    int16_t low;
};

ShortLimits LimitsOf(double fullScale, double scale) {
    // |v| >= t overloads; a NaN full scale makes every sample an overload.
    double t = fullScale / scale;
    t = t == t ? std::ceil(t) : 0.0;
    t = t < -65536.0 ? -65536.0 : (t > 65536.0 ? 65536.0 : t);
    auto clamp = [](double v) {
        return static_cast<int16_t>(v < -32768.0 ? -32768.0 : (v > 32767.0 ? 32767.0 : v));
    };
    return {clamp(t - 1.0), clamp(1.0 - t)};
}

// Frames of two 16-bit channels to the measured samples, four at a time
// (the whole fours of `frames`): the left (Pick Left), the right (Right) or
// the mean of the two (Mono), times scale. overloads[i] (when not null)
// marks a frame whose measured channels overload. Returns whether any did.
template <ChannelPick Pick>
bool StereoShorts(const int16_t* samples, int frames, ShortLimits limits, double scale, double* x,
                  bool* overloads) {
    const Shorts high = Shorts{} + limits.high;
    const Shorts low = Shorts{} + limits.low;
    const double factor = Pick == ChannelPick::Mono ? 0.5 * scale : scale;
    Ints anyBad = {};
    for (int i = 0; i + 4 <= frames; i += 4) {
        Shorts v;
        std::memcpy(&v, samples + 2 * i, sizeof v);
        // Each 32-bit lane is a frame: the left sample below, the right above.
        const Ints w = reinterpret_cast<Ints>(v);
        const Ints marks = reinterpret_cast<Ints>((v > high) | (v < low));
        const Ints left = reinterpret_cast<Ints>(reinterpret_cast<Words>(w) << 16) >> 16;
        const Ints right = w >> 16;
        Ints value;
        Ints bad;
        if (Pick == ChannelPick::Mono) {
            value = left + right;
            bad = marks;
        } else if (Pick == ChannelPick::Left) {
            value = left;
            bad = reinterpret_cast<Ints>(reinterpret_cast<Words>(marks) << 16);
        } else {
            value = right;
            bad = marks >> 16;
        }
        anyBad |= bad;
        const Quad d = __builtin_convertvector(value, Quad) * factor;
        std::memcpy(x + i, &d, sizeof d);
        if (overloads != nullptr) {
            for (int k = 0; k < 4; ++k) {
                overloads[i + k] = bad[k] != 0;
            }
        }
    }
    return (anyBad[0] | anyBad[1] | anyBad[2] | anyBad[3]) != 0;
}

}  // namespace

template <typename Sample>
void SoundLevelMeter::AddFrames(const Sample* samples, int64_t frames, double scale) {
    const int channels = setup_.channels;
    const int first = setup_.pick == ChannelPick::Right && channels > 1 ? 1 : 0;
    const bool mix = setup_.pick == ChannelPick::Mono && channels > 1;
    const double fullScale = setup_.range.overloadAt;
    constexpr bool kIntegers = std::is_integral<Sample>::value;
    double x[kFilterChunk];
    bool overloads[kFilterChunk];
    while (frames > 0) {
        const int n = frames < kFilterChunk ? static_cast<int>(frames) : kFilterChunk;
        bool any = false;
        int i = 0;
        if constexpr (kIntegers) {
            // Stereo 16-bit frames, four at a time (the marks wanted only
            // when a delaying filter keeps them).
            if (channels == 2) {
                const ShortLimits limits = LimitsOf(fullScale, scale);
                bool* marks = filter_ != nullptr ? overloads : nullptr;
                auto convert =
                    setup_.pick == ChannelPick::Mono
                        ? StereoShorts<ChannelPick::Mono>
                        : (setup_.pick == ChannelPick::Left ? StereoShorts<ChannelPick::Left>
                                                            : StereoShorts<ChannelPick::Right>);
                any = convert(samples, n, limits, scale, x, marks);
                i = n & ~3;
            }
        }
        for (; i < n; ++i) {
            const Sample* frame = samples + static_cast<int64_t>(i) * channels;
            const double a = scale * static_cast<double>(frame[first]);
            const double b = mix ? scale * static_cast<double>(frame[1]) : a;
            // A sample that is no number is kept out of the filters: silence.
            // (Written as comparisons that a NaN fails, without branches.)
            const double ma = std::fabs(a);
            const double mb = std::fabs(b);
            const bool finite = kIntegers || (ma <= DBL_MAX && mb <= DBL_MAX);
            overloads[i] = !(ma < fullScale && mb < fullScale);
            any |= overloads[i];
            const double v = mix ? 0.5 * (a + b) : a;
            x[i] = finite ? v : 0.0;
        }
        Run(x, overloads, any, n);
        samples += static_cast<int64_t>(n) * channels;
        frames -= n;
    }
}

void SoundLevelMeter::Add(const float* samples, int64_t frames) {
    AddFrames(samples, frames, 1.0);
}

void SoundLevelMeter::Add(const int16_t* samples, int64_t frames) {
    AddFrames(samples, frames, 1.0 / 32768.0);
}

int64_t SoundLevelMeter::Drain(int64_t frames) {
    double x[kFilterChunk];
    bool overloads[kFilterChunk] = {};
    int64_t done = 0;
    while (done < frames && held_ > 0) {
        // The silence that pushes out what is dropped, then up to what is held.
        int64_t want = dropping_ + (frames - done < held_ ? frames - done : held_);
        want = want < kFilterChunk ? want : kFilterChunk;
        const int n = static_cast<int>(want);
        const int64_t before = measured_;
        const int64_t heldBefore = held_;
        for (int i = 0; i < n; ++i) {
            x[i] = 0.0;
        }
        Run(x, overloads, false, n);
        // Run counted the silence as held samples: it never comes out.
        held_ = heldBefore - (measured_ - before);
        fed_ -= n;
        done += measured_ - before;
    }
    return done;
}

void SoundLevelMeter::Run(double* x, const bool* overloads, bool anyOverload, int count) {
    if (filter_ == nullptr || (dropping_ == 0 && held_ == 0)) {
        if (filter_ != nullptr) {
            filter_->Process(x, count);
        }
        fed_ += count;
        Measure(x, anyOverload, count);
        return;
    }
    // The marks wait beside the samples inside the filter.
    for (int i = 0; i < count; ++i) {
        marks_[(fed_ + i) & (kMarks - 1)] = overloads[i];
    }
    fed_ += count;
    filter_->Process(x, count);
    const int dropped = dropping_ < count ? static_cast<int>(dropping_) : count;
    dropping_ -= dropped;
    const int out = count - dropped;
    held_ += count - out;
    bool outAny = false;
    for (int i = 0; i < out; ++i) {
        outAny |= marks_[(measured_ + i) & (kMarks - 1)];
    }
    Measure(x + dropped, outAny, out);
}

namespace {

// Two doubles side by side: the running sums, sums and extremes of two
// quantities are one operation each on any x86-64 (SSE2) or ARM64 processor.
typedef double Pair __attribute__((vector_size(16)));

inline Pair Max(Pair a, Pair b) {
    return a > b ? a : b;
}

inline Pair Min(Pair a, Pair b) {
    return a < b ? a : b;
}

// The time weightings through a stretch, in lanes: the F running sums of A
// and C (fast), the S ones (slow), the F and S ones of Z (z), each with its
// largest and smallest value; and the unscaled squares' sums and largest
// values, of A and C (sum, peak) and of Z (in both lanes of zSum, zPeak).
struct Running {
    Pair fast, slow, z;
    Pair fastHigh, slowHigh, zHigh;
    Pair fastLow, slowLow, zLow;
    Pair sum, zSum;
    Pair peak, zPeak;
};

struct Keeps {
    Pair fast, slow, z;  // e^(-1 / (tau fs)) of each lane
};

// A stretch of squares (ac: A and C unscaled; zs: the samples, whose
// squares are Z's) through the running sums, their maxima, and with Minima
// the F minima, with SlowMinima the S minima too. One pass, so the three
// running sums' chains overlap.
template <bool Minima, bool SlowMinima>
void Weigh(const Pair* ac, const double* zs, int count, const Keeps& k, Running* running) {
    Running r = *running;
    // Before the S weighting has settled, Z's S lane stays out of the minima.
    const Pair zFloor = {0.0, SlowMinima ? 0.0 : DBL_MAX};
    for (int i = 0; i < count; ++i) {
        const Pair q = ac[i];
        Pair qz = {zs[i], zs[i]};
        qz *= qz;
        r.sum += q;
        r.zSum += qz;
        r.peak = Max(r.peak, q);
        r.zPeak = Max(r.zPeak, qz);
        r.fast = r.fast * k.fast + q;
        r.slow = r.slow * k.slow + q;
        r.z = r.z * k.z + qz;
        r.fastHigh = Max(r.fastHigh, r.fast);
        r.slowHigh = Max(r.slowHigh, r.slow);
        r.zHigh = Max(r.zHigh, r.z);
        if (Minima) {
            r.fastLow = Min(r.fastLow, r.fast);
            r.zLow = Min(r.zLow, SlowMinima ? r.z : Max(r.z, zFloor));
        }
        if (SlowMinima) {
            r.slowLow = Min(r.slowLow, r.slow);
        }
    }
    *running = r;
}

}  // namespace

void SoundLevelMeter::Measure(const double* x, bool overload, int count) {
    if (count <= 0) {
        return;
    }
    if (bandsOn_) {
        bank_.Add(x, count);
    }
    // The weighting filters through all of it, their squares kept: three
    // recursions whose chains overlap.
    Pair ac[kFilterChunk];
    {
        Weightings f = filters_;
        double inputStep = f.x1 - f.x2;  // the last first differences
        double cStep = f.c1 - f.c2;
        for (int i = 0; i < count; ++i) {
            const double d = x[i] - f.x1;
            const double h = ((d - inputStep) - f.highA2 * f.h2) - f.highA1 * f.h1;
            const double c =
                (h + f.lowB1 * f.h1 + f.lowB2 * f.h2 - f.lowA2 * f.c2) - f.lowA1 * f.c1;
            const double e = c - f.c1;
            const double a = ((e - cStep) - f.secondA2 * f.a2) - f.secondA1 * f.a1;
            f.x2 = f.x1;
            f.x1 = x[i];
            inputStep = d;
            f.h2 = f.h1;
            f.h1 = h;
            f.c2 = f.c1;
            f.c1 = c;
            cStep = e;
            f.a2 = f.a1;
            f.a1 = a;
            const Pair v = {a, c};
            ac[i] = v * v;
        }
        filters_ = f;
    }
    Running r;
    r.fast = Pair{fastSum_[0], fastSum_[1]};
    r.slow = Pair{slowSum_[0], slowSum_[1]};
    r.z = Pair{fastSum_[2], slowSum_[2]};
    r.fastHigh = r.slowHigh = r.zHigh = Pair{0.0, 0.0};
    r.fastLow = r.slowLow = r.zLow = Pair{DBL_MAX, DBL_MAX};
    r.sum = r.zSum = r.peak = r.zPeak = Pair{0.0, 0.0};
    const Keeps keeps = {Pair{fastKeep_, fastKeep_}, Pair{slowKeep_, slowKeep_},
                         Pair{fastKeep_, slowKeep_}};
    // Stretches between the points where the minima start and where a
    // percentile sample is taken (at most one or two in a chunk).
    Period* const periods[2] = {&interval_, &total_};
    int64_t settled = 0;
    int64_t slowSettled = 0;
    int i = 0;
    while (i < count) {
        const int64_t index = measured_ + i;
        int64_t end = count;
        // The next percentile sample: it is taken after the sample at `phase 0`.
        const int64_t toSample = percentilePhase_ == 0 ? 0 : percentileStep_ - percentilePhase_;
        end = i + toSample + 1 < end ? i + toSample + 1 : end;
        if (index < settleSamples_ && settleSamples_ - measured_ < end) {
            end = settleSamples_ - measured_;
        }
        if (index < slowSettleSamples_ && slowSettleSamples_ - measured_ < end) {
            end = slowSettleSamples_ - measured_;
        }
        const int to = static_cast<int>(end);
        const bool minima = index >= settleSamples_;
        const bool slowMinima = index >= slowSettleSamples_;
        auto weigh =
            slowMinima ? Weigh<true, true> : (minima ? Weigh<true, false> : Weigh<false, false>);
        weigh(ac + i, x + i, to - i, keeps, &r);
        settled += minima ? to - i : 0;
        slowSettled += slowMinima ? to - i : 0;
        // The stretch ends at the percentile sample, or before it.
        if (to == i + toSample + 1) {
            const double f = r.fast[0] * fastScale_[0];
            const int bin = HistogramBin(f, kHistogramBins);
            for (Period* p : periods) {
                ++p->histogram[bin];
                ++p->histogramCount;
                p->sampledLow = f < p->sampledLow ? f : p->sampledLow;
                p->sampledHigh = f > p->sampledHigh ? f : p->sampledHigh;
            }
        }
        percentilePhase_ = static_cast<int>((percentilePhase_ + (to - i)) % percentileStep_);
        i = to;
    }
    fastSum_[0] = r.fast[0];
    fastSum_[1] = r.fast[1];
    fastSum_[2] = r.z[0];
    slowSum_[0] = r.slow[0];
    slowSum_[1] = r.slow[1];
    slowSum_[2] = r.z[1];
    // The lanes as weighted mean squares, by Weighting.
    const double* sq = squareScale_;
    const double sum[kWeightings] = {r.sum[0] * sq[0], r.sum[1] * sq[1], r.zSum[0]};
    const double peak[kWeightings] = {r.peak[0] * sq[0], r.peak[1] * sq[1], r.zPeak[0]};
    const double* fs = fastScale_;
    const double* ss = slowScale_;
    const double fastHigh[kWeightings] = {r.fastHigh[0] * fs[0], r.fastHigh[1] * fs[1],
                                          r.zHigh[0] * fs[2]};
    const double slowHigh[kWeightings] = {r.slowHigh[0] * ss[0], r.slowHigh[1] * ss[1],
                                          r.zHigh[1] * ss[2]};
    const double fastLow[kWeightings] = {r.fastLow[0] * fs[0], r.fastLow[1] * fs[1],
                                         r.zLow[0] * fs[2]};
    const double slowLow[kWeightings] = {r.slowLow[0] * ss[0], r.slowLow[1] * ss[1],
                                         r.zLow[1] * ss[2]};
    // A weighted sample beyond the filters' range (the peaks hold the largest squares).
    constexpr double kRangeSquared = kFilterRange * kFilterRange;
    overload = overload || !(peak[0] <= kRangeSquared) || !(peak[1] <= kRangeSquared);
    measured_ += count;
    for (Period* p : periods) {
        p->samples += count;
        p->settledSamples += settled;
        p->slowSettledSamples += slowSettled;
        p->overload = p->overload || overload;
        for (int w = 0; w < kWeightings; ++w) {
            p->sum[w] += sum[w];
            p->fastMax[w] = fastHigh[w] > p->fastMax[w] ? fastHigh[w] : p->fastMax[w];
            p->slowMax[w] = slowHigh[w] > p->slowMax[w] ? slowHigh[w] : p->slowMax[w];
            if (settled > 0) {
                p->fastMin[w] = fastLow[w] < p->fastMin[w] ? fastLow[w] : p->fastMin[w];
            }
            if (slowSettled > 0) {
                p->slowMin[w] = slowLow[w] < p->slowMin[w] ? slowLow[w] : p->slowMin[w];
            }
            const double magnitude = std::sqrt(peak[w]);
            p->peak[w] = magnitude > p->peak[w] ? magnitude : p->peak[w];
        }
    }
}

double SoundLevelMeter::Level(double meanSquare) const {
    return 10.0 * std::log10(std::fmax(meanSquare, kLeastMeanSquare)) + kAnalyserOffsetDb +
           setup_.calibration;
}

double SoundLevelMeter::Fast(Weighting w) const {
    return Level(FastSquare(static_cast<int>(w)));
}

double SoundLevelMeter::Slow(Weighting w) const {
    return Level(SlowSquare(static_cast<int>(w)));
}

double SoundLevelMeter::Seconds() const {
    return static_cast<double>(measured_) / setup_.rate;
}

bool SoundLevelMeter::SetBands(int perOctave) {
    if (perOctave != 0 && perOctave != 1 && perOctave != 3) {
        return false;
    }
    bandsOn_ = perOctave != 0 &&
               bank_.Setup(perOctave == 1 ? BandSet::Octave : BandSet::Third, setup_.rate);
    totalBands_ = BandSums();
    totalBands_.count = bandsOn_ ? bank_.Bands() : 0;
    return true;
}

LevelFigures SoundLevelMeter::Figures(const Period& p, const BandSums& bands) const {
    LevelFigures f;
    f.bands = bandsOn_ ? bands.count : 0;
    for (int b = 0; b < f.bands; ++b) {
        f.band[b] = bands.samples[b] > 0 ? Level(bands.MeanSquare(b)) : std::nan("");
    }
    f.seconds = static_cast<double>(p.samples) / setup_.rate;
    const double offset = kAnalyserOffsetDb + setup_.calibration;
    for (int w = 0; w < kWeightings; ++w) {
        f.eq[w] = Level(p.samples > 0 ? p.sum[w] / static_cast<double>(p.samples) : 0.0);
        // The energy in pascal-squared-seconds of full scale: sum / rate.
        f.exposure[w] = Level(p.sum[w] / setup_.rate);
        f.fastMax[w] = Level(p.fastMax[w]);
        f.slowMax[w] = Level(p.slowMax[w]);
        f.fastMin[w] = p.settledSamples > 0 ? Level(p.fastMin[w]) : 0.0;
        f.slowMin[w] = p.slowSettledSamples > 0 ? Level(p.slowMin[w]) : 0.0;
        f.peak[w] = 20.0 * std::log10(std::fmax(p.peak[w], 1e-10)) + offset;
        f.fast[w] = Level(FastSquare(w));
        f.slow[w] = Level(SlowSquare(w));
    }
    f.cPeak = f.peak[static_cast<int>(Weighting::C)];
    f.hasMin = p.settledSamples > 0;
    f.hasSlowMin = p.slowSettledSamples > 0;
    f.hasPercentiles = p.histogramCount > 0;
    f.overload = p.overload;
    f.underRange =
        p.underRangeSeen || (p.samples > 0 && f.eq[0] < setup_.range.lowerDb + setup_.calibration);
    if (f.hasPercentiles) {
        // The level exceeded N % of the time: the bin where the count from
        // the top first reaches N % of the samples, held within the lowest
        // and highest level sampled (a bin is 0.05 dB wide).
        const double low = Level(p.sampledLow);
        const double high = Level(p.sampledHigh);
        const double goals[3] = {0.1, 0.5, 0.9};
        double* out[3] = {&f.a10, &f.a50, &f.a90};
        double above = 0.0;
        int bin = HistogramBin(p.sampledHigh, kHistogramBins);  // none above it
        for (int g = 0; g < 3; ++g) {
            const double goal = goals[g] * p.histogramCount;
            for (; bin > 0; --bin) {
                if (above + p.histogram[bin] >= goal) {
                    break;
                }
                above += p.histogram[bin];
            }
            const double level = HistogramLevel(bin) + offset;
            *out[g] = level < low ? low : (level > high ? high : level);
        }
    }
    return f;
}

LevelFigures SoundLevelMeter::Interval() const {
    return Figures(interval_, bank_.Peek());
}

LevelFigures SoundLevelMeter::TakeInterval() {
    const LevelFigures f = Figures(interval_, bank_.Peek());
    if (bandsOn_) {
        const BandSums taken = bank_.Take();
        for (int b = 0; b < taken.count; ++b) {
            totalBands_.sum[b] += taken.sum[b];
            totalBands_.samples[b] += taken.samples[b];
        }
    }
    interval_.Clear();
    total_.underRangeSeen = total_.underRangeSeen || f.underRange;
    return f;
}

LevelFigures SoundLevelMeter::Total() const {
    BandSums bands = totalBands_;
    const BandSums& now = bank_.Peek();
    for (int b = 0; bandsOn_ && b < now.count; ++b) {
        bands.sum[b] += now.sum[b];
        bands.samples[b] += now.samples[b];
    }
    LevelFigures f = Figures(total_, bands);
    // Whether any interval was under range, the one running too.
    const bool running =
        interval_.samples > 0 && Level(interval_.sum[0] / static_cast<double>(interval_.samples)) <
                                     setup_.range.lowerDb + setup_.calibration;
    f.underRange = total_.underRangeSeen || running;
    return f;
}

namespace {

struct Quantity {
    const char* name;
    const char* title;
};
constexpr Quantity kQuantityTable[kQuantities] = {
    {"LAeq", "A-weighted equivalent level"},
    {"LCeq", "C-weighted equivalent level"},
    {"LZeq", "Z-weighted equivalent level"},
    {"LAE", "A-weighted sound exposure level"},
    {"LCE", "C-weighted sound exposure level"},
    {"LZE", "Z-weighted sound exposure level"},
    {"LAFmax", "highest A-weighted F level"},
    {"LCFmax", "highest C-weighted F level"},
    {"LZFmax", "highest Z-weighted F level"},
    {"LASmax", "highest A-weighted S level"},
    {"LCSmax", "highest C-weighted S level"},
    {"LZSmax", "highest Z-weighted S level"},
    {"LAFmin", "lowest A-weighted F level, from 0.5 s after the start"},
    {"LCFmin", "lowest C-weighted F level, from 0.5 s after the start"},
    {"LZFmin", "lowest Z-weighted F level, from 0.5 s after the start"},
    {"LASmin", "lowest A-weighted S level, from 4 s after the start"},
    {"LCSmin", "lowest C-weighted S level, from 4 s after the start"},
    {"LZSmin", "lowest Z-weighted S level, from 4 s after the start"},
    {"LCpeak", "C-weighted peak level"},
    {"LA10", "A-weighted F level exceeded 10 % of the time"},
    {"LA50", "A-weighted F level exceeded 50 % of the time"},
    {"LA90", "A-weighted F level exceeded 90 % of the time"},
    {"LAF", "A-weighted F level at the end"},
    {"LCF", "C-weighted F level at the end"},
    {"LZF", "Z-weighted F level at the end"},
    {"LAS", "A-weighted S level at the end"},
    {"LCS", "C-weighted S level at the end"},
    {"LZS", "Z-weighted S level at the end"},
};

}  // namespace

const char* QuantityName(int index) {
    return index >= 0 && index < kQuantities ? kQuantityTable[index].name : "";
}

const char* QuantityTitle(int index) {
    return index >= 0 && index < kQuantities ? kQuantityTable[index].title : "";
}

bool QuantityValue(const LevelFigures& f, int index, double* value) {
    if (index < 0 || index >= kQuantities) {
        return false;
    }
    constexpr int kGroups = 6 * kWeightings;  // eq, E, Fmax, Smax, Fmin, Smin
    constexpr int kTimeWeighted = kGroups + 4;
    if (index >= kTimeWeighted) {
        const int w = (index - kTimeWeighted) % kWeightings;
        *value = index - kTimeWeighted < kWeightings ? f.fast[w] : f.slow[w];
        return true;
    }
    if (index < kGroups) {
        const int w = index % kWeightings;
        const double* const groups[6] = {f.eq,      f.exposure, f.fastMax,
                                         f.slowMax, f.fastMin,  f.slowMin};
        *value = groups[index / kWeightings][w];
        return index / kWeightings == 4 ? f.hasMin
                                        : (index / kWeightings == 5 ? f.hasSlowMin : true);
    }
    switch (index - kGroups) {
        case 0:
            *value = f.cPeak;
            return true;
        case 1:
            *value = f.a10;
            return f.hasPercentiles;
        case 2:
            *value = f.a50;
            return f.hasPercentiles;
        default:
            *value = f.a90;
            return f.hasPercentiles;
    }
}

}  // namespace meter
