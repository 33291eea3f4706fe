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
    sampledLow = DBL_MAX;
    sampledHigh = 0.0;
    overload = false;
    underRangeSeen = false;
    std::memset(histogram, 0, sizeof histogram);
    histogramCount = 0;
}

bool SoundLevelMeter::Setup(const MeterSetup& setup) {
    if (setup.rate < kMinRate || setup.rate > kMaxRate || setup.channels < 1 ||
        setup.channels > kMaxChannels || !std::isfinite(setup.calibration)) {
        return false;
    }
    setup_ = setup;
    const double rate = setup.rate;
    const WeightingDesign d = DesignWeightings(rate);
    highPass1_ = d.highPass1;
    lowPass_ = d.lowPass;
    highPass2_ = d.highPass2;
    gainC_ = d.gainC;
    gainA_ = d.gainA;
    fastCoefficient_ = 1.0 - std::exp(-1.0 / (kFastSeconds * rate));
    slowCoefficient_ = 1.0 - std::exp(-1.0 / (kSlowSeconds * rate));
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
    for (Biquad* q : {&highPass1_, &lowPass_, &highPass2_}) {
        q->x1 = q->x2 = q->y1 = q->y2 = 0.0;
    }
    for (int w = 0; w < kWeightings; ++w) {
        fast_[w] = 0.0;
        slow_[w] = 0.0;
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
        for (int i = 0; i < n; ++i) {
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

// The A and C values of one sample side by side, and Z beside a spare lane:
// the time weightings, sums and extremes of all three are two operations
// each on any x86-64 (SSE2) or ARM64 processor.
typedef double Pair __attribute__((vector_size(16)));

inline Pair Max(Pair a, Pair b) {
    return a > b ? a : b;
}

inline Pair Min(Pair a, Pair b) {
    return a < b ? a : b;
}

struct Lanes {
    Pair ac;
    Pair z;
    double operator[](int w) const { return w < 2 ? ac[w] : z[0]; }
};

inline Lanes Splat(double v) {
    Lanes l;
    l.ac = Pair{v, v};
    l.z = Pair{v, v};
    return l;
}

// What one stretch of samples adds to the periods: sums, and the extremes
// of the time-weighted squares and of the weighted squares.
struct Stretch {
    Lanes sum = Splat(0.0);
    Lanes fastHigh = Splat(0.0);
    Lanes slowHigh = Splat(0.0);
    Lanes fastLow = Splat(DBL_MAX);
    Lanes slowLow = Splat(DBL_MAX);
    Lanes peak = Splat(0.0);  // of the squares
};

struct Weights {
    double gainA, gainC;
    Pair fastKeep, fastTake, slowKeep, slowTake;  // e^(-1 / (tau fs)) and 1 - that
};

// One time weighting of the squares (A and C, Z) through a stretch, with
// its maxima and (Minima) its minima; with Sums, the squares' sums and
// largest values too.
template <bool Minima, bool Sums>
void Weigh(const Pair* ac, const Pair* zs, int count, Pair keep, Pair take, Lanes* level,
           Lanes* high, Lanes* low, Stretch* st) {
    Pair lac = level->ac, lz = level->z;
    Pair highAc = high->ac, highZ = high->z;
    Pair lowAc = low->ac, lowZ = low->z;
    Pair sumAc = st->sum.ac, sumZ = st->sum.z;
    Pair peakAc = st->peak.ac, peakZ = st->peak.z;
    for (int i = 0; i < count; ++i) {
        const Pair qac = ac[i];
        const Pair qz = zs[i];
        if (Sums) {
            sumAc += qac;
            sumZ += qz;
            peakAc = Max(peakAc, qac);
            peakZ = Max(peakZ, qz);
        }
        lac = lac * keep + qac * take;
        lz = lz * keep + qz * take;
        highAc = Max(highAc, lac);
        highZ = Max(highZ, lz);
        if (Minima) {
            lowAc = Min(lowAc, lac);
            lowZ = Min(lowZ, lz);
        }
    }
    level->ac = lac;
    level->z = lz;
    high->ac = highAc;
    high->z = highZ;
    low->ac = lowAc;
    low->z = lowZ;
    st->sum.ac = sumAc;
    st->sum.z = sumZ;
    st->peak.ac = peakAc;
    st->peak.z = peakZ;
}

// One stretch through the weightings and time weightings, in passes over
// it that each keep their state in registers: the weighting filters (their
// squares kept), the sums and peaks, the F weighting, the S weighting. Minima: the F (and with
// SlowMinima the S) minima are taken too. At most kFilterChunk samples.
template <bool Minima, bool SlowMinima>
void RunStretch(const double* x, int count, SoundLevelMeter::Biquad* sections, const Weights& k,
                Lanes* fast, Lanes* slow, Stretch* st) {
    Pair ac[kFilterChunk];
    Pair zs[kFilterChunk];
    {
        SoundLevelMeter::Biquad h1 = sections[0];
        SoundLevelMeter::Biquad lp = sections[1];
        SoundLevelMeter::Biquad h2 = sections[2];
        for (int i = 0; i < count; ++i) {
            const double z = x[i];
            const double c = lp.RunLowPass(h1.RunHighPass(z));
            const double a = h2.RunHighPass(c) * k.gainA;
            const Pair v = {a, c * k.gainC};
            const Pair w = {z, 0.0};
            ac[i] = v * v;
            zs[i] = w * w;
        }
        sections[0] = h1;
        sections[1] = lp;
        sections[2] = h2;
    }
    Weigh<Minima, true>(ac, zs, count, k.fastKeep, k.fastTake, fast, &st->fastHigh, &st->fastLow,
                        st);
    Weigh<SlowMinima, false>(ac, zs, count, k.slowKeep, k.slowTake, slow, &st->slowHigh,
                             &st->slowLow, st);
}

}  // namespace

void SoundLevelMeter::Measure(const double* x, bool overload, int count) {
    if (count <= 0) {
        return;
    }
    if (bandsOn_) {
        bank_.Add(x, count);
    }
    Stretch st;
    Biquad sections[3] = {highPass1_, lowPass_, highPass2_};
    Lanes fast;
    fast.ac = Pair{fast_[0], fast_[1]};
    fast.z = Pair{fast_[2], 0.0};
    Lanes slow;
    slow.ac = Pair{slow_[0], slow_[1]};
    slow.z = Pair{slow_[2], 0.0};
    const double kf = fastCoefficient_;
    const double ks = slowCoefficient_;
    const Weights weights = {
        gainA_,      gainC_, Pair{1.0 - kf, 1.0 - kf}, Pair{kf, kf}, Pair{1.0 - ks, 1.0 - ks},
        Pair{ks, ks}};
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
        auto run = slowMinima ? RunStretch<true, true>
                              : (minima ? RunStretch<true, false> : RunStretch<false, false>);
        run(x + i, to - i, sections, weights, &fast, &slow, &st);
        settled += minima ? to - i : 0;
        slowSettled += slowMinima ? to - i : 0;
        // The stretch ends at the percentile sample, or before it.
        if (to == i + toSample + 1) {
            const double f = fast[0];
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
    highPass1_ = sections[0];
    lowPass_ = sections[1];
    highPass2_ = sections[2];
    for (int w = 0; w < kWeightings; ++w) {
        fast_[w] = fast[w];
        slow_[w] = slow[w];
    }
    // A weighted sample beyond the filters' range (the peaks hold the largest squares).
    constexpr double kRangeSquared = kFilterRange * kFilterRange;
    overload = overload || !(st.peak[0] <= kRangeSquared) || !(st.peak[1] <= kRangeSquared);
    double sum[kWeightings], fastHigh[kWeightings], slowHigh[kWeightings], fastLow[kWeightings],
        slowLow[kWeightings], peak[kWeightings];
    for (int w = 0; w < kWeightings; ++w) {
        sum[w] = st.sum[w];
        fastHigh[w] = st.fastHigh[w];
        slowHigh[w] = st.slowHigh[w];
        fastLow[w] = st.fastLow[w];
        slowLow[w] = st.slowLow[w];
        peak[w] = st.peak[w];
    }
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
            p->fastMin[w] = fastLow[w] < p->fastMin[w] ? fastLow[w] : p->fastMin[w];
            p->slowMin[w] = slowLow[w] < p->slowMin[w] ? slowLow[w] : p->slowMin[w];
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
    return Level(fast_[static_cast<int>(w)]);
}

double SoundLevelMeter::Slow(Weighting w) const {
    return Level(slow_[static_cast<int>(w)]);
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
        f.fast[w] = Level(fast_[w]);
        f.slow[w] = Level(slow_[w]);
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
        int bin = kHistogramBins - 1;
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
