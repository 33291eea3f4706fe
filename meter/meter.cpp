// The sound level meter: weighting filters made from the analogue poles at
// set-up, then per sample the weighted squares, their time weightings, the
// period sums, extremes and the percentile histogram.
#include "meter/meter.h"

#include <cfloat>
#include <cmath>
#include <complex>
#include <cstring>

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
constexpr double kPercentileSeconds = 0.01;  // one histogram sample each 10 ms
constexpr double kLeastMeanSquare = 1e-20;   // -200 dB
constexpr double kHistogramLowDb = -180.0;   // lower F levels count as this one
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
    double b[3][3];  // high pass 1 (C and A), low pass (C and A), high pass 2 (A only)
    double a[3][3];
    double gainA;
    double gainC;
};

WeightingDesign DesignWeightings(double rate) {
    const FirstOrder h1 = BilinearHighPass(kF1, rate);
    const FirstOrder h2 = BilinearHighPass(kF2, rate);
    const FirstOrder h3 = BilinearHighPass(kF3, rate);
    const LowPass l4 = MagnitudeLowPass(kF4, rate);
    const double g23 = h2.gain * h3.gain;
    WeightingDesign d = {{{h1.gain * h1.gain, -2.0 * h1.gain * h1.gain, h1.gain * h1.gain},
                          {l4.b0 * l4.b0, 2.0 * l4.b0 * l4.b1, l4.b1 * l4.b1},
                          {g23, -2.0 * g23, g23}},
                         {{1.0, -2.0 * h1.pole, h1.pole * h1.pole},
                          {1.0, -2.0 * l4.pole, l4.pole * l4.pole},
                          {1.0, -(h2.pole + h3.pole), h2.pole * h3.pole}},
                         1.0,
                         1.0};
    // 0 dB at 1 kHz, as the formula is normalised.
    const Complex c1k =
        Response(d.b[0], d.a[0], 1000.0, rate) * Response(d.b[1], d.a[1], 1000.0, rate);
    const Complex a1k = c1k * Response(d.b[2], d.a[2], 1000.0, rate);
    d.gainC = 1.0 / std::abs(c1k);
    d.gainA = 1.0 / std::abs(a1k);
    return d;
}

}  // namespace

void SoundLevelMeter::Period::Clear() {
    samples = 0;
    for (int w = 0; w < kWeightings; ++w) {
        sum[w] = 0.0;
        fastMax[w] = 0.0;
        fastMin[w] = DBL_MAX;
        peak[w] = 0.0;
    }
    settledSamples = 0;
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
    auto make = [&d](int section) {
        Biquad q;
        q.b0 = d.b[section][0];
        q.b1 = d.b[section][1];
        q.b2 = d.b[section][2];
        q.a1 = d.a[section][1];
        q.a2 = d.a[section][2];
        return q;
    };
    highPass1_ = make(0);
    lowPass_ = make(1);
    highPass2_ = make(2);
    gainC_ = d.gainC;
    gainA_ = d.gainA;
    fastCoefficient_ = 1.0 - std::exp(-1.0 / (kFastSeconds * rate));
    slowCoefficient_ = 1.0 - std::exp(-1.0 / (kSlowSeconds * rate));
    settleSamples_ = static_cast<int64_t>(std::llround(kSettleSeconds * rate));
    percentileStep_ = static_cast<int>(std::lround(kPercentileSeconds * rate));
    Reset();
    return true;
}

bool WeightingFilter::Setup(int rate, Weighting weighting) {
    sections_ = 0;
    gain_ = 1.0;
    Reset();
    if (rate < kMinRate || rate > kMaxRate) {
        return false;
    }
    if (weighting == Weighting::Z) {
        return true;
    }
    const WeightingDesign d = DesignWeightings(rate);
    sections_ = weighting == Weighting::A ? 3 : 2;
    for (int s = 0; s < sections_; ++s) {
        for (int k = 0; k < 3; ++k) {
            b_[s][k] = d.b[s][k];
        }
        a_[s][0] = d.a[s][1];
        a_[s][1] = d.a[s][2];
    }
    gain_ = weighting == Weighting::A ? d.gainA : d.gainC;
    return true;
}

void WeightingFilter::Reset() {
    for (auto& s : state_) {
        s[0] = 0.0;
        s[1] = 0.0;
    }
}

void WeightingFilter::Process(double* samples, int64_t count) {
    for (int s = 0; s < sections_; ++s) {
        const double b0 = b_[s][0], b1 = b_[s][1], b2 = b_[s][2];
        const double a1 = a_[s][0], a2 = a_[s][1];
        double s1 = state_[s][0], s2 = state_[s][1];
        for (int64_t i = 0; i < count; ++i) {
            const double x = samples[i];
            const double y = b0 * x + s1;
            s1 = b1 * x - a1 * y + s2;
            s2 = b2 * x - a2 * y;
            samples[i] = y;
        }
        state_[s][0] = s1;
        state_[s][1] = s2;
    }
    if (sections_ > 0) {
        for (int64_t i = 0; i < count; ++i) {
            samples[i] *= gain_;
        }
    }
}

void SoundLevelMeter::Reset() {
    for (Biquad* q : {&highPass1_, &lowPass_, &highPass2_}) {
        q->s1 = 0.0;
        q->s2 = 0.0;
    }
    for (int w = 0; w < kWeightings; ++w) {
        fast_[w] = 0.0;
        slow_[w] = 0.0;
    }
    percentilePhase_ = 0;
    fedSamples_ = 0;
    interval_.Clear();
    total_.Clear();
    if (filter_ != nullptr) {
        filter_->Reset();
    }
}

void SoundLevelMeter::Add(const float* samples, int64_t frames) {
    const int channels = setup_.channels;
    const int first = setup_.pick == ChannelPick::Right && channels > 1 ? 1 : 0;
    const bool mix = setup_.pick == ChannelPick::Mono && channels > 1;
    double x[kFilterChunk];
    while (frames > 0) {
        const int n = frames < kFilterChunk ? static_cast<int>(frames) : kFilterChunk;
        for (int i = 0; i < n; ++i) {
            const float* frame = samples + static_cast<int64_t>(i) * channels;
            x[i] = mix ? 0.5 * (static_cast<double>(frame[0]) + frame[1]) : frame[first];
        }
        Run(x, n);
        samples += static_cast<int64_t>(n) * channels;
        frames -= n;
    }
}

void SoundLevelMeter::Add(const int16_t* samples, int64_t frames) {
    const int channels = setup_.channels;
    const int first = setup_.pick == ChannelPick::Right && channels > 1 ? 1 : 0;
    const bool mix = setup_.pick == ChannelPick::Mono && channels > 1;
    constexpr double kScale = 1.0 / 32768.0;
    double x[kFilterChunk];
    while (frames > 0) {
        const int n = frames < kFilterChunk ? static_cast<int>(frames) : kFilterChunk;
        for (int i = 0; i < n; ++i) {
            const int16_t* frame = samples + static_cast<int64_t>(i) * channels;
            x[i] = mix ? 0.5 * kScale * (frame[0] + frame[1]) : kScale * frame[first];
        }
        Run(x, n);
        samples += static_cast<int64_t>(n) * channels;
        frames -= n;
    }
}

void SoundLevelMeter::Run(double* x, int count) {
    if (filter_ != nullptr) {
        filter_->Process(x, count);
    }
    double sum[kWeightings] = {};
    double high[kWeightings] = {0.0, 0.0, 0.0};
    double low[kWeightings] = {DBL_MAX, DBL_MAX, DBL_MAX};
    double peak[kWeightings] = {};
    int64_t settled = 0;
    const double kf = fastCoefficient_;
    const double ks = slowCoefficient_;
    for (int i = 0; i < count; ++i) {
        const double c = lowPass_.Run(highPass1_.Run(x[i]));
        const double a = highPass2_.Run(c) * gainA_;
        const double cw = c * gainC_;
        const double square[kWeightings] = {a * a, cw * cw, x[i] * x[i]};
        for (int w = 0; w < kWeightings; ++w) {
            sum[w] += square[w];
            fast_[w] += (square[w] - fast_[w]) * kf;
            slow_[w] += (square[w] - slow_[w]) * ks;
            high[w] = fast_[w] > high[w] ? fast_[w] : high[w];
        }
        const double magnitude[kWeightings] = {std::fabs(a), std::fabs(cw), std::fabs(x[i])};
        for (int w = 0; w < kWeightings; ++w) {
            peak[w] = magnitude[w] > peak[w] ? magnitude[w] : peak[w];
        }
        if (fedSamples_ + i >= settleSamples_) {
            ++settled;
            for (int w = 0; w < kWeightings; ++w) {
                low[w] = fast_[w] < low[w] ? fast_[w] : low[w];
            }
            if (++percentilePhase_ >= percentileStep_) {
                percentilePhase_ = 0;
                const int bin = HistogramBin(fast_[0], kHistogramBins);
                ++interval_.histogram[bin];
                ++interval_.histogramCount;
                ++total_.histogram[bin];
                ++total_.histogramCount;
            }
        }
    }
    fedSamples_ += count;
    for (Period* p : {&interval_, &total_}) {
        p->samples += count;
        p->settledSamples += settled;
        for (int w = 0; w < kWeightings; ++w) {
            p->sum[w] += sum[w];
            p->fastMax[w] = high[w] > p->fastMax[w] ? high[w] : p->fastMax[w];
            p->fastMin[w] = low[w] < p->fastMin[w] ? low[w] : p->fastMin[w];
            p->peak[w] = peak[w] > p->peak[w] ? peak[w] : p->peak[w];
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
    return static_cast<double>(fedSamples_) / setup_.rate;
}

LevelFigures SoundLevelMeter::Figures(const Period& p) const {
    LevelFigures f;
    f.seconds = static_cast<double>(p.samples) / setup_.rate;
    const double offset = kAnalyserOffsetDb + setup_.calibration;
    for (int w = 0; w < kWeightings; ++w) {
        f.eq[w] = Level(p.samples > 0 ? p.sum[w] / static_cast<double>(p.samples) : 0.0);
        // The energy in pascal-squared-seconds of full scale: sum / rate.
        f.exposure[w] = Level(p.sum[w] / setup_.rate);
        f.fastMax[w] = Level(p.fastMax[w]);
        f.fastMin[w] = p.settledSamples > 0 ? Level(p.fastMin[w]) : 0.0;
        f.peak[w] = 20.0 * std::log10(std::fmax(p.peak[w], 1e-10)) + offset;
        f.fast[w] = Level(fast_[w]);
        f.slow[w] = Level(slow_[w]);
    }
    f.cPeak = f.peak[static_cast<int>(Weighting::C)];
    f.hasMin = p.settledSamples > 0 && p.histogramCount > 0;
    if (f.hasMin) {
        // The level exceeded N % of the time: the bin where the count from
        // the top first reaches N % of the samples.
        const double goals[3] = {0.1, 0.5, 0.9};
        double* out[3] = {&f.a10, &f.a50, &f.a90};
        for (int g = 0; g < 3; ++g) {
            const double goal = goals[g] * p.histogramCount;
            double above = 0.0;
            int bin = kHistogramBins - 1;
            for (; bin > 0; --bin) {
                above += p.histogram[bin];
                if (above >= goal) {
                    break;
                }
            }
            *out[g] = HistogramLevel(bin) + offset;
        }
    }
    return f;
}

LevelFigures SoundLevelMeter::Interval() const {
    return Figures(interval_);
}

LevelFigures SoundLevelMeter::TakeInterval() {
    const LevelFigures f = Figures(interval_);
    interval_.Clear();
    return f;
}

LevelFigures SoundLevelMeter::Total() const {
    return Figures(total_);
}

namespace {

constexpr const char* kNames[kQuantities] = {
    "LAeq",   "LCeq",   "LZeq",   "LAE",    "LCE",    "LZE",  "LAFmax", "LCFmax",
    "LZFmax", "LAFmin", "LCFmin", "LZFmin", "LCpeak", "LA10", "LA50",   "LA90",
    "LAF",    "LCF",    "LZF",    "LAS",    "LCS",    "LZS"};

}  // namespace

const char* QuantityName(int index) {
    return index >= 0 && index < kQuantities ? kNames[index] : "";
}

bool QuantityValue(const LevelFigures& f, int index, double* value) {
    if (index < 0 || index >= kQuantities) {
        return false;
    }
    constexpr int kTimeWeighted = 4 * kWeightings + 4;
    if (index >= kTimeWeighted) {
        const int w = (index - kTimeWeighted) % kWeightings;
        *value = index - kTimeWeighted < kWeightings ? f.fast[w] : f.slow[w];
        return true;
    }
    const int group = index / kWeightings;
    const int w = index % kWeightings;
    switch (index < 4 * kWeightings ? group : 4 + index - 4 * kWeightings) {
        case 0:
            *value = f.eq[w];
            return true;
        case 1:
            *value = f.exposure[w];
            return true;
        case 2:
            *value = f.fastMax[w];
            return true;
        case 3:
            *value = f.fastMin[w];
            return f.hasMin;
        case 4:
            *value = f.cPeak;
            return true;
        case 5:
            *value = f.a10;
            return f.hasMin;
        case 6:
            *value = f.a50;
            return f.hasMin;
        default:
            *value = f.a90;
            return f.hasMin;
    }
}

}  // namespace meter
