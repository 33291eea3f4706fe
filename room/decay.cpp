// One band's decay: onset, Lundeby's noise floor and crossing, Schroeder's
// backward integration with compensation, the line fits and the energy
// ratios.
#include "room/decay.h"

#include <algorithm>
#include <cmath>

namespace room {

namespace {

constexpr double kLn10 = 2.302585092994046;
constexpr double kOnsetDb = -20.0;
constexpr double kFirstNoiseShare = 0.1;  // the last tenth of the response
constexpr double kFirstFitAboveNoiseDb = 10.0;
constexpr double kLateTopAboveNoiseDb = 25.0;
constexpr double kLateBottomAboveNoiseDb = 5.0;
constexpr double kNoisePastCrossingDb = 10.0;
constexpr int kIntervalsPer10Db = 5;
constexpr int kMaxIterations = 5;
constexpr double kShortestIntervalS = 0.001;
constexpr double kFirstIntervalLowS = 0.010;
constexpr double kFirstIntervalHighS = 0.050;
constexpr double kTiny = 1e-300;

double Db(double power) {
    return 10.0 * std::log10(power > kTiny ? power : kTiny);
}

// A line level = a + b x through points (x, y).
struct Line {
    double a = 0.0;
    double b = 0.0;
    bool ok = false;
};

struct Sums {
    double n = 0.0, x = 0.0, y = 0.0, xx = 0.0, xy = 0.0;
    void Add(double px, double py) {
        n += 1.0;
        x += px;
        y += py;
        xx += px * px;
        xy += px * py;
    }
    Line Fit() const {
        Line line;
        const double d = n * xx - x * x;
        if (n < 2.0 || d <= 0.0) {
            return line;
        }
        line.b = (n * xy - x * y) / d;
        line.a = (y - line.b * x) / n;
        line.ok = true;
        return line;
    }
};

// The energy summed from the onset: sum(i) is that of samples 0 to i - 1,
// so any interval's mean is two lookups.
class EnergySums {
public:
    EnergySums(const double* e, int64_t count) : sum_(static_cast<size_t>(count) + 1, 0.0) {
        double running = 0.0;
        for (int64_t i = 0; i < count; ++i) {
            running += e[i];
            sum_[static_cast<size_t>(i) + 1] = running;
        }
    }
    int64_t Count() const { return static_cast<int64_t>(sum_.size()) - 1; }
    double MeanDb(int64_t from, int64_t to) const {
        return Db(to > from ? (sum_[static_cast<size_t>(to)] - sum_[static_cast<size_t>(from)]) /
                                  static_cast<double>(to - from)
                            : 0.0);
    }
    // The mean energy of intervals of `length` samples, in dB; a last
    // interval shorter than half the length is left out.
    std::vector<double> IntervalLevels(int64_t length) const {
        std::vector<double> levels;
        const int64_t count = Count();
        levels.reserve(static_cast<size_t>(count / length + 1));
        for (int64_t start = 0; start < count; start += length) {
            const int64_t end = std::min(count, start + length);
            if (end - start < (length + 1) / 2 && !levels.empty()) {
                break;
            }
            levels.push_back(MeanDb(start, end));
        }
        return levels;
    }

private:
    std::vector<double> sum_;
};

// The line through the interval levels (x in samples, at the intervals'
// centres) from the first at or below `top` after the peak down to the last
// before one falls below `bottom`.
Line FitIntervals(const std::vector<double>& levels, int64_t length, size_t peak, double top,
                  double bottom) {
    Sums sums;
    size_t i = peak;
    while (i < levels.size() && levels[i] > top) {
        ++i;
    }
    for (; i < levels.size() && levels[i] >= bottom; ++i) {
        sums.Add((static_cast<double>(i) + 0.5) * static_cast<double>(length), levels[i]);
    }
    return sums.Fit();
}

size_t Greatest(const std::vector<double>& levels) {
    return static_cast<size_t>(std::max_element(levels.begin(), levels.end()) - levels.begin());
}

// The Schroeder curve: S[i] for i < m is the energy from i to the crossing
// plus the tail; past the crossing the tail goes on along the late decay.
class Curve {
public:
    // `noise`, the noise's mean energy, is taken off every sample before the
    // crossing: what the curve then sums is the decay's own energy.
    Curve(const double* e, int64_t m, double noise, double tail, double k, int64_t extent)
        : tail_(tail), k_(k), extent_(extent) {
        s_.resize(static_cast<size_t>(m) + 1);
        double sum = tail;
        s_[static_cast<size_t>(m)] = sum;
        for (int64_t i = m - 1; i >= 0; --i) {
            sum += e[i] - noise;
            // Where the noise's own swings outweigh the decay near the
            // crossing, the sum keeps to the tail's energy.
            sum = sum > tail ? sum : tail;
            s_[static_cast<size_t>(i)] = sum;
        }
        total_ = sum;
        totalDb_ = Db(sum);
    }
    int64_t Crossing() const { return static_cast<int64_t>(s_.size()) - 1; }
    int64_t Extent() const { return extent_; }
    double Total() const { return total_; }
    // The energy from sample i on.
    double Energy(int64_t i) const {
        if (i <= Crossing()) {
            return s_[static_cast<size_t>(std::max<int64_t>(i, 0))];
        }
        return tail_ * std::exp(-k_ * static_cast<double>(i - Crossing()));
    }
    double LevelDb(int64_t i) const { return Db(Energy(i)) - totalDb_; }
    // The first sample whose level is at or below `db` (Extent() when none).
    int64_t FirstAtOrBelow(double db) const {
        const double goal = total_ * std::pow(10.0, db / 10.0);
        int64_t lo = 0;
        int64_t hi = extent_;
        while (lo < hi) {
            const int64_t mid = lo + (hi - lo) / 2;
            if (Energy(mid) <= goal) {
                hi = mid;
            } else {
                lo = mid + 1;
            }
        }
        return lo;
    }

private:
    std::vector<double> s_;
    double tail_;
    double k_;
    int64_t extent_;
    double total_ = 0.0;
    double totalDb_ = 0.0;
};

DecayFit FitCurve(const Curve& curve, int rate, double top, double bottom, double available) {
    DecayFit fit;
    fit.topDb = top;
    fit.bottomDb = std::max(bottom, available);
    fit.rangeDb = std::max(0.0, fit.topDb - fit.bottomDb);
    fit.shortRange = fit.rangeDb < top - bottom - 1e-9;
    if (fit.rangeDb < kLeastRangeDb) {
        fit.shortRange = true;
        return fit;
    }
    const int64_t first = curve.FirstAtOrBelow(fit.topDb);
    const int64_t past = curve.FirstAtOrBelow(fit.bottomDb);
    if (past - first < 2) {
        fit.shortRange = true;
        return fit;
    }
    Sums sums;
    // Every sample of the range: the curve is smooth, and a 4 s decay at
    // 48 kHz is at most a few hundred thousand of them.
    const double origin = static_cast<double>(first);
    for (int64_t i = first; i < past; ++i) {
        sums.Add(static_cast<double>(i) - origin, curve.LevelDb(i));
    }
    const Line line = sums.Fit();
    if (!line.ok || line.b >= 0.0) {
        fit.shortRange = true;
        return fit;
    }
    fit.slopeDbPerS = line.b * rate;
    fit.interceptDb = line.a - line.b * origin;
    fit.seconds = -60.0 / fit.slopeDbPerS;
    return fit;
}

}  // namespace

Decay AnalyseDecay(const double* energy, int64_t count, const DecaySetup& setup) {
    Decay d;
    if (energy == nullptr || count < 4 || setup.rate <= 0) {
        return d;
    }
    const double rate = setup.rate;
    double peak = 0.0;
    for (int64_t i = 0; i < count; ++i) {
        peak = std::max(peak, energy[i]);
    }
    if (!(peak > 0.0) || !std::isfinite(peak)) {
        return d;
    }
    const double onsetGoal = peak * std::pow(10.0, kOnsetDb / 10.0);
    int64_t onset = setup.onset;
    if (onset < 0) {
        onset = 0;
        while (onset < count && energy[onset] < onsetGoal) {
            ++onset;
        }
    }
    if (onset >= count) {
        return d;
    }
    d.onset = onset;
    const double* e = energy + onset;
    const int64_t n = count - onset;
    // Step 1: intervals of 10 to 50 ms, four periods of the band.
    double firstS = setup.bandHz > 0.0 ? 4.0 / setup.bandHz : kFirstIntervalLowS;
    firstS = std::min(kFirstIntervalHighS, std::max(kFirstIntervalLowS, firstS));
    // The shortest interval holds two periods of the band (1 ms broadband).
    const double shortestS =
        setup.bandHz > 0.0 ? std::max(kShortestIntervalS, 2.0 / setup.bandHz) : kShortestIntervalS;
    const int64_t shortest = std::max<int64_t>(1, std::llround(shortestS * rate));
    int64_t length = std::max<int64_t>(1, std::llround(firstS * rate));
    if (n < 4 * length) {
        return d;
    }
    const EnergySums summed(e, n);
    std::vector<double> levels = summed.IntervalLevels(length);
    const int64_t tenth = std::max<int64_t>(1, static_cast<int64_t>(kFirstNoiseShare * n));
    double noise = summed.MeanDb(n - tenth, n);
    size_t top = Greatest(levels);
    // Step 2.
    Line line = FitIntervals(levels, length, top, levels[top] + 1.0, noise + kFirstFitAboveNoiseDb);
    if (!line.ok || line.b >= 0.0) {
        return d;
    }
    auto crossingOf = [&](const Line& l) {
        const double x = (noise - l.a) / l.b;
        return std::min(static_cast<double>(n), std::max(static_cast<double>(length), x));
    };
    double crossing = crossingOf(line);
    // Steps 3 and 4.
    for (int it = 0; it < kMaxIterations; ++it) {
        d.iterations = it + 1;
        // Samples per 10 dB, kept within the response before it becomes an
        // integer (a nearly flat line would give any number).
        const double per10Db = std::min(static_cast<double>(n), 10.0 / -line.b);
        length = std::max(shortest, static_cast<int64_t>(per10Db / kIntervalsPer10Db));
        if (n < 4 * length) {
            return d;
        }
        levels = summed.IntervalLevels(length);
        const int64_t from = static_cast<int64_t>(
            std::min(static_cast<double>(n - tenth),
                     crossing + std::min(static_cast<double>(n), kNoisePastCrossingDb / -line.b)));
        noise = summed.MeanDb(from, n);
        top = Greatest(levels);
        const double lateTop = std::min(levels[top] + 1.0, noise + kLateTopAboveNoiseDb);
        const Line late =
            FitIntervals(levels, length, top, lateTop, noise + kLateBottomAboveNoiseDb);
        // A late line that would meet the noise only past the end of the
        // response contradicts the noise just measured there: a few
        // intervals of a narrow band's random swings, not the decay. The
        // line before it stands.
        if (!late.ok || late.b >= 0.0 || (noise - late.a) / late.b > static_cast<double>(n)) {
            break;
        }
        line = late;
        const double next = crossingOf(line);
        const bool settled = std::fabs(next - crossing) < static_cast<double>(length);
        crossing = next;
        if (settled) {
            break;
        }
    }
    levels = summed.IntervalLevels(length);
    d.peakToNoiseDb = levels[Greatest(levels)] - noise;
    if (d.peakToNoiseDb < kNoiseMarginDb) {
        return d;
    }
    const int64_t m = std::max<int64_t>(1, std::min(n, static_cast<int64_t>(crossing)));
    // The compensation: the late line's energy from the crossing on,
    // e(m) / k for e(t) = e(m) exp(-k (t - m)).
    const double k = -line.b * kLn10 / 10.0;
    const double atCrossing = std::pow(10.0, (line.a + line.b * static_cast<double>(m)) / 10.0);
    const double tail = atCrossing / k;
    const Curve curve(e, m, std::pow(10.0, noise / 10.0), tail, k, n);
    if (!(curve.Total() > 0.0) || !std::isfinite(curve.Total())) {
        return d;
    }
    d.decays = true;
    d.truncationS = static_cast<double>(m) / rate;
    d.compensationDb = Db(tail) - Db(curve.Total());
    // The fits' bottoms stay 10 dB above the noise.
    const double available = -(d.peakToNoiseDb - kNoiseMarginDb);
    d.edt = FitCurve(curve, setup.rate, 0.0, -10.0, available);
    d.t20 = FitCurve(curve, setup.rate, -5.0, -25.0, available);
    d.t30 = FitCurve(curve, setup.rate, -5.0, -35.0, available);
    // C50, C80, D50 and Ts from the onset.
    const double total = curve.Total();
    const double after50 = curve.Energy(std::llround(0.050 * rate));
    const double after80 = curve.Energy(std::llround(0.080 * rate));
    d.c50Db = Db(total - after50) - Db(after50);
    d.c80Db = Db(total - after80) - Db(after80);
    d.d50 = (total - after50) / total;
    double moment = 0.0;
    const double noiseEnergy = std::pow(10.0, noise / 10.0);
    for (int64_t i = 0; i < m; ++i) {
        moment += static_cast<double>(i) * (e[i] - noiseEnergy);
    }
    // The tail's: the integral of t e(m) exp(-k (t - m)) from m on.
    moment += tail * (static_cast<double>(m) + 1.0 / k);
    d.tsS = moment / total / rate;
    // The curve for pictures, one level a millisecond to the crossing.
    const int64_t step = std::max<int64_t>(1, std::llround(d.curveStepS * rate));
    d.curveStepS = static_cast<double>(step) / rate;
    d.curveDb.reserve(static_cast<size_t>(m / step + 1));
    for (int64_t i = 0; i < m; i += step) {
        d.curveDb.push_back(static_cast<float>(curve.LevelDb(i)));
    }
    return d;
}

}  // namespace room
