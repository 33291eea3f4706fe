// The measurement of system.h: delay, H1 and coherence, impulse response,
// harmonics and smoothing.
#include "measure/system.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "measure/transform.h"

namespace measure {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Taps on each side of the correlation's peak for its interpolation.
constexpr int kSincTaps = 32;
// The reference's power below its strongest bin that counts as none.
constexpr double kNoPower = 1e-10;
// A signal whose RMS lies below this (about -140 dBFS) holds nothing.
constexpr double kSilentRms = 1e-7;
// The deconvolution's regularisation, against the reference's strongest bin.
constexpr double kRegularise = 1e-9;
// How well the group delay must follow t0 + L ln f to make a sweep.
constexpr double kSweepFit = 0.999;
// The longest impulse response written, seconds.
constexpr double kLongestImpulseS = 2.0;

double Sinc(double x) {
    return std::fabs(x) < 1e-12 ? 1.0 : std::sin(kPi * x) / (kPi * x);
}

double At(const std::vector<double>& r, long long i) {
    const long long n = static_cast<long long>(r.size());
    i %= n;
    return r[static_cast<size_t>(i < 0 ? i + n : i)];
}

// The correlation between its samples at peak + u, by Hann-windowed sinc
// interpolation over kSincTaps samples on each side.
double Interpolate(const std::vector<double>& r, long long peak, double u) {
    double sum = 0.0;
    for (int i = -kSincTaps; i <= kSincTaps; ++i) {
        const double x = u - i;
        const double w = 0.5 + 0.5 * std::cos(kPi * x / (kSincTaps + 1));
        sum += At(r, peak + i) * Sinc(x) * w;
    }
    return sum;
}

// The fraction (-1..1) that maximises sign x the interpolated correlation:
// golden-section search.
double RefinePeak(const std::vector<double>& r, long long peak, double sign) {
    constexpr double kGolden = 0.6180339887498949;
    double a = -1.0;
    double b = 1.0;
    double c = b - kGolden * (b - a);
    double d = a + kGolden * (b - a);
    double fc = sign * Interpolate(r, peak, c);
    double fd = sign * Interpolate(r, peak, d);
    for (int i = 0; i < 60; ++i) {
        if (fc > fd) {
            b = d;
            d = c;
            fd = fc;
            c = b - kGolden * (b - a);
            fc = sign * Interpolate(r, peak, c);
        } else {
            a = c;
            c = d;
            fc = fd;
            d = a + kGolden * (b - a);
            fd = sign * Interpolate(r, peak, d);
        }
    }
    return 0.5 * (a + b);
}

double Power(const std::vector<double>& x) {
    double sum = 0.0;
    for (double v : x) {
        sum += v * v;
    }
    return sum;
}

// e^(j 2 pi k shift / n): multiplying bin k by it moves the signal `shift`
// samples earlier.
void Advance(std::vector<Complex>& bins, int n, double shift) {
    // The turn of each bin by a running product, set exactly every 256 bins
    // so that its rounding never builds up.
    const double step = 2.0 * kPi * std::fmod(shift, static_cast<double>(n)) / n;
    const Complex turn = std::polar(1.0, step);
    Complex z;
    for (size_t k = 0; k < bins.size(); ++k) {
        if (k % 256 == 0) {
            z = std::polar(1.0, step * static_cast<double>(k));
        }
        bins[k] *= z;
        z *= turn;
    }
    if (n % 2 == 0) {
        bins.back() = Complex(bins.back().real(), 0.0);  // the Nyquist bin stays real
    }
}

struct Welch {
    std::vector<Complex> gxy;
    std::vector<double> gxx;
    std::vector<double> gyy;
    int segments = 0;
};

// Cross and auto spectra of x and y, averaged over Hann-windowed segments
// of fft samples at 75 % overlap.
Welch Average(const std::vector<double>& x, const std::vector<double>& y, size_t length, int fft) {
    RealFft transform(fft);
    const size_t bins = static_cast<size_t>(transform.Bins());
    Welch w;
    w.gxy.assign(bins, Complex());
    w.gxx.assign(bins, 0.0);
    w.gyy.assign(bins, 0.0);
    std::vector<double> window(static_cast<size_t>(fft));
    for (int i = 0; i < fft; ++i) {
        window[static_cast<size_t>(i)] = 0.5 - 0.5 * std::cos(2.0 * kPi * i / fft);
    }
    std::vector<double> xs(static_cast<size_t>(fft));
    std::vector<double> ys(static_cast<size_t>(fft));
    std::vector<Complex> xb(bins);
    std::vector<Complex> yb(bins);
    const size_t hop = static_cast<size_t>(fft / 4);
    for (size_t start = 0; start + static_cast<size_t>(fft) <= length; start += hop) {
        for (size_t i = 0; i < static_cast<size_t>(fft); ++i) {
            xs[i] = x[start + i] * window[i];
            ys[i] = y[start + i] * window[i];
        }
        transform.Forward(xs.data(), xb.data());
        transform.Forward(ys.data(), yb.data());
        for (size_t k = 0; k < bins; ++k) {
            w.gxy[k] += std::conj(xb[k]) * yb[k];
            w.gxx[k] += std::norm(xb[k]);
            w.gyy[k] += std::norm(yb[k]);
        }
        ++w.segments;
    }
    return w;
}

// Least-squares line y = a + b x; r2 its coefficient of determination.
struct Line {
    double a = 0.0;
    double b = 0.0;
    double r2 = 0.0;
};
Line FitLine(const std::vector<double>& x, const std::vector<double>& y) {
    Line line;
    const double n = static_cast<double>(x.size());
    if (x.size() < 3) {
        return line;
    }
    double sx = 0.0, sy = 0.0;
    for (size_t i = 0; i < x.size(); ++i) {
        sx += x[i];
        sy += y[i];
    }
    const double mx = sx / n, my = sy / n;
    double sxx = 0.0, sxy = 0.0, syy = 0.0;
    for (size_t i = 0; i < x.size(); ++i) {
        sxx += (x[i] - mx) * (x[i] - mx);
        sxy += (x[i] - mx) * (y[i] - my);
        syy += (y[i] - my) * (y[i] - my);
    }
    if (sxx <= 0.0 || syy <= 0.0) {
        return line;
    }
    line.b = sxy / sxx;
    line.a = my - line.b * mx;
    line.r2 = sxy * sxy / (sxx * syy);
    return line;
}

// Whether the reference is an exponential sweep: the time at which each
// frequency appears, Re(DFT(n x) / DFT(x)) / rate, against ln f.
SweepFound FindSweep(const std::vector<double>& x, const std::vector<Complex>& xb,
                     const RealFft& transform, int rate) {
    SweepFound found;
    const int n = transform.Size();
    const double binHz = static_cast<double>(rate) / n;
    std::vector<double> weighted(static_cast<size_t>(n), 0.0);
    double peak = 0.0;
    for (size_t i = 0; i < x.size(); ++i) {
        weighted[i] = static_cast<double>(i) * x[i];
        peak = std::max(peak, std::fabs(x[i]));
    }
    std::vector<Complex> wb(static_cast<size_t>(transform.Bins()));
    transform.Forward(weighted.data(), wb.data());
    // The band: where |X|^2 f, averaged over 64 bins, reaches 30 % of its
    // greatest (a sweep's |X|^2 falls as 1/f).
    const size_t bins = xb.size();
    std::vector<double> q(bins, 0.0);
    for (size_t k = 1; k < bins; ++k) {
        q[k] = std::norm(xb[k]) * static_cast<double>(k);
    }
    std::vector<double> prefix(bins + 1, 0.0);
    for (size_t k = 0; k < bins; ++k) {
        prefix[k + 1] = prefix[k] + q[k];
    }
    constexpr size_t kSpan = 64;
    double most = 0.0;
    std::vector<double> smooth(bins, 0.0);
    for (size_t k = 1; k < bins; ++k) {
        const size_t lo = k > kSpan / 2 ? k - kSpan / 2 : 1;
        const size_t hi = std::min(bins, k + kSpan / 2);
        smooth[k] = (prefix[hi] - prefix[lo]) / static_cast<double>(hi - lo);
        most = std::max(most, smooth[k]);
    }
    size_t first = 0, last = 0;
    for (size_t k = 1; k < bins; ++k) {
        if (smooth[k] >= 0.3 * most) {
            first = first == 0 ? k : first;
            last = k;
        }
    }
    if (first == 0 || last <= first * 2) {
        return found;
    }
    // About 400 points evenly spread in log f, inside the band's edges.
    std::vector<double> lnf;
    std::vector<double> time;
    const double lo = std::log(first * binHz * 1.12);
    const double hi = std::log(last * binHz / 1.12);
    for (int i = 0; i <= 400 && hi > lo; ++i) {
        const double hz = std::exp(lo + (hi - lo) * i / 400.0);
        const size_t k = static_cast<size_t>(std::lround(hz / binHz));
        if (k < 1 || k >= bins || std::norm(xb[k]) <= 0.0) {
            continue;
        }
        lnf.push_back(std::log(k * binHz));
        time.push_back((wb[k] / xb[k]).real() / rate);
    }
    const Line line = FitLine(lnf, time);
    if (line.r2 < kSweepFit || line.b <= 0.0) {
        return found;
    }
    // Its ends: the first and last samples above a thousandth of its peak.
    size_t start = 0, end = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        if (std::fabs(x[i]) > 1e-3 * peak) {
            end = i;
        }
    }
    for (size_t i = 0; i < x.size(); ++i) {
        if (std::fabs(x[i]) > 1e-3 * peak) {
            start = i;
            break;
        }
    }
    const double ts = static_cast<double>(start) / rate;
    const double te = static_cast<double>(end) / rate;
    found.found = true;
    found.rateL = line.b;
    found.fromHz = std::exp((ts - line.a) / line.b);
    found.toHz = std::exp((te - line.a) / line.b);
    found.seconds = te - ts;
    return found;
}

// Mean power of the bins around hz (a band of 2^(+-1/24)), at least the
// nearest bin; -1 when hz lies outside the bins.
double BandPower(const std::vector<Complex>& bins, double binHz, double hz) {
    const double lo = hz * std::pow(2.0, -1.0 / 24.0) / binHz;
    const double hi = hz * std::pow(2.0, 1.0 / 24.0) / binHz;
    long long k0 = static_cast<long long>(std::ceil(lo));
    long long k1 = static_cast<long long>(std::floor(hi));
    if (k1 < k0) {
        k0 = k1 = std::llround(hz / binHz);
    }
    if (k0 < 1 || k1 >= static_cast<long long>(bins.size())) {
        return -1.0;
    }
    double sum = 0.0;
    for (long long k = k0; k <= k1; ++k) {
        sum += std::norm(bins[static_cast<size_t>(k)]);
    }
    return sum / static_cast<double>(k1 - k0 + 1);
}

// The k-th response cut from the deconvolved signal around `centre` (a
// circular index), from `before` samples ahead of it to `after` past it,
// with raised-cosine edges, and its spectrum.
struct Piece {
    std::vector<Complex> bins;
    double binHz = 0.0;
};
Piece CutPiece(const std::vector<double>& ir, long long centre, int before, int after, int rate,
               const RealFft& transform) {
    const int length = before + after;
    const int size = transform.Size();
    std::vector<double> cut(static_cast<size_t>(size), 0.0);
    const int rise = std::max(1, before / 2);
    const int fall = std::max(1, after / 4);
    for (int i = 0; i < length; ++i) {
        double w = 1.0;
        if (i < rise) {
            w = 0.5 - 0.5 * std::cos(kPi * i / rise);
        }
        const int fromEnd = length - 1 - i;
        if (fromEnd < fall) {
            w = 0.5 - 0.5 * std::cos(kPi * fromEnd / fall);
        }
        cut[static_cast<size_t>(i)] = w * At(ir, centre - before + i);
    }
    Piece piece;
    piece.bins.resize(static_cast<size_t>(transform.Bins()));
    transform.Forward(cut.data(), piece.bins.data());
    piece.binHz = static_cast<double>(rate) / size;
    return piece;
}

// The harmonics' rows, 1/12 octave apart, from the deconvolved signal.
std::vector<HarmonicRow> Harmonics(const std::vector<double>& ir, const SweepFound& sweep,
                                   int rate) {
    const double perSample = sweep.rateL * rate;  // L in samples
    const long long n = static_cast<long long>(ir.size());
    Piece pieces[kLastHarmonic + 1];
    // Each piece reaches a tenth of the way to the next earlier one and
    // nine tenths of the way to the next later one (the linear response
    // goes as far as the second harmonic is from it); all are transformed
    // at the length of the longest (the linear one's).
    int before[kLastHarmonic + 1];
    int after[kLastHarmonic + 1];
    int longest = 0;
    for (int k = 1; k <= kLastHarmonic; ++k) {
        before[k] = std::max(1, static_cast<int>(0.1 * perSample * std::log((k + 1.0) / k)));
        after[k] =
            std::max(2, static_cast<int>(0.9 * perSample * std::log(k == 1 ? 2.0 : k / (k - 1.0))));
        longest = std::max(longest, before[k] + after[k]);
    }
    const RealFft transform(GoodSize(longest));
    for (int k = 1; k <= kLastHarmonic; ++k) {
        const long long centre = k == 1 ? 0 : n - std::llround(perSample * std::log(k));
        pieces[k] = CutPiece(ir, centre, before[k], after[k], rate, transform);
    }
    std::vector<HarmonicRow> rows;
    // A sixth of an octave inside the sweep's end, clear of its fade.
    const double top = std::min(sweep.toHz, 0.95 * rate / 2.0) / std::pow(2.0, 1.0 / 6.0);
    const double step = std::pow(2.0, 1.0 / 12.0);
    for (double hz = sweep.fromHz * step; hz * kFirstHarmonic <= top; hz *= step) {
        HarmonicRow row;
        row.hz = hz;
        const double fundamental = BandPower(pieces[1].bins, pieces[1].binHz, hz);
        double sum = 0.0;
        for (int k = kFirstHarmonic; k <= kLastHarmonic; ++k) {
            const double p =
                k * hz <= top ? BandPower(pieces[k].bins, pieces[k].binHz, k * hz) : -1.0;
            double& level = row.levelDb[k - kFirstHarmonic];
            if (p < 0.0 || fundamental <= 0.0) {
                level = kNaN;
                continue;
            }
            sum += p / fundamental;
            level = 10.0 * std::log10(std::max(p / fundamental, 1e-30));
        }
        row.thdPercent = 100.0 * std::sqrt(sum);
        row.thdDb = 10.0 * std::log10(std::max(sum, 1e-30));
        rows.push_back(row);
    }
    return rows;
}

}  // namespace

std::vector<double> SmoothPower(const std::vector<double>& power, double binHz, int fraction) {
    if (fraction <= 0 || power.size() < 2) {
        return power;
    }
    std::vector<double> prefix(power.size() + 1, 0.0);
    for (size_t k = 0; k < power.size(); ++k) {
        prefix[k + 1] = prefix[k] + power[k];
    }
    const double half = std::pow(2.0, 1.0 / (2.0 * fraction));
    std::vector<double> out(power.size());
    out[0] = power[0];
    const long long last = static_cast<long long>(power.size()) - 1;
    for (size_t k = 1; k < power.size(); ++k) {
        const double hz = k * binHz;
        long long lo = static_cast<long long>(std::ceil(hz / half / binHz - 1e-9));
        long long hi = static_cast<long long>(std::floor(hz * half / binHz + 1e-9));
        lo = std::max(1LL, std::min(lo, static_cast<long long>(k)));
        hi = std::min(last, std::max(hi, static_cast<long long>(k)));
        out[k] = (prefix[static_cast<size_t>(hi) + 1] - prefix[static_cast<size_t>(lo)]) /
                 static_cast<double>(hi - lo + 1);
    }
    return out;
}

Measurement Measure(const std::vector<double>& x, const std::vector<double>& y, int rate,
                    const Settings& settings) {
    Measurement m;
    m.rate = rate;
    m.fft = settings.fft;
    const size_t nx = x.size();
    const size_t ny = y.size();
    if (std::min(nx, ny) < static_cast<size_t>(settings.fft)) {
        m.problem = Problem::TooShort;
        return m;
    }
    if (std::max(nx, ny) > kMaxFrames) {
        m.problem = Problem::TooLong;
        return m;
    }
    const double ex = Power(x);
    const double ey = Power(y);
    for (double v : y) {
        m.responsePeak = std::max(m.responsePeak, std::fabs(v));
    }
    // A sample that is not a number would make every figure one.
    if (!std::isfinite(ex)) {
        m.problem = Problem::ReferenceNotANumber;
        return m;
    }
    if (!std::isfinite(ey)) {
        m.problem = Problem::ResponseNotANumber;
        return m;
    }
    m.responseRmsDb = 10.0 * std::log10(std::max(ey / static_cast<double>(ny), 1e-30));
    if (std::sqrt(ex / static_cast<double>(nx)) < kSilentRms) {
        m.problem = Problem::SilentReference;
        return m;
    }
    if (std::sqrt(ey / static_cast<double>(ny)) < kSilentRms) {
        m.problem = Problem::SilentResponse;
        return m;
    }

    // Both signals in one transform length, long enough for every lag.
    const int n = GoodSize(static_cast<long long>(nx + ny));
    RealFft big(n);
    const size_t bins = static_cast<size_t>(big.Bins());
    std::vector<double> work(static_cast<size_t>(n), 0.0);
    std::vector<Complex> xb(bins);
    std::vector<Complex> yb(bins);
    std::copy(x.begin(), x.end(), work.begin());
    big.Forward(work.data(), xb.data());
    std::fill(work.begin(), work.end(), 0.0);
    std::copy(y.begin(), y.end(), work.begin());
    big.Forward(work.data(), yb.data());

    // The delay: the cross-correlation's peak over lags -(nx - 1)..ny - 1.
    std::vector<Complex> spectrum(bins);
    for (size_t k = 0; k < bins; ++k) {
        spectrum[k] = std::conj(xb[k]) * yb[k];
    }
    std::vector<double> r(static_cast<size_t>(n));
    big.Inverse(spectrum.data(), r.data());
    long long peak = 0;
    double best = -1.0;
    for (long long i = 0; i < n; ++i) {
        const bool lag = i < static_cast<long long>(ny) || i > n - static_cast<long long>(nx);
        if (lag && std::fabs(r[static_cast<size_t>(i)]) > best) {
            best = std::fabs(r[static_cast<size_t>(i)]);
            peak = i;
        }
    }
    const double sign = r[static_cast<size_t>(peak)] < 0.0 ? -1.0 : 1.0;
    const double fraction = RefinePeak(r, peak, sign);
    const long long lag = peak < static_cast<long long>(ny) ? peak : peak - n;
    m.delaySamples = static_cast<double>(lag) + fraction;
    m.correlation = Interpolate(r, peak, fraction) / (static_cast<double>(n) * std::sqrt(ex * ey));

    // The response with the delay taken out, as long as the reference.
    spectrum = yb;
    Advance(spectrum, n, m.delaySamples);
    std::vector<double> aligned(static_cast<size_t>(n));
    big.Inverse(spectrum.data(), aligned.data());
    for (double& v : aligned) {
        v /= n;
    }

    // H1 and the coherence.
    // Padded with a segment's length of silence on each side (the response
    // keeps its own tail after the reference ends), so that every sample of
    // the reference lies under all four of the windows that overlap there
    // and weighs the same.
    const size_t pad = static_cast<size_t>(settings.fft);
    std::vector<double> xp(nx + 2 * pad, 0.0);
    std::vector<double> yp(nx + 2 * pad, 0.0);
    std::copy(x.begin(), x.end(), xp.begin() + static_cast<std::ptrdiff_t>(pad));
    for (size_t i = 0; i < nx + pad && i < ny; ++i) {
        yp[pad + i] = aligned[i];
    }
    const Welch w = Average(xp, yp, xp.size(), settings.fft);
    m.segments = w.segments;
    const double binHz = static_cast<double>(rate) / settings.fft;
    const size_t half = static_cast<size_t>(settings.fft / 2);
    double most = 0.0;
    for (size_t k = 1; k <= half; ++k) {
        most = std::max(most, w.gxx[k]);
    }
    std::vector<Complex> h(half + 1, Complex());
    std::vector<double> power(half + 1, 0.0);
    std::vector<bool> excited(half + 1, false);
    double coherenceSum = 0.0;
    int coherenceBins = 0;
    for (size_t k = 1; k <= half; ++k) {
        if (w.gxx[k] <= kNoPower * most) {
            continue;
        }
        excited[k] = true;
        h[k] = w.gxy[k] / w.gxx[k];
        power[k] = std::norm(h[k]);
        coherenceSum += w.gyy[k] > 0.0 ? std::norm(w.gxy[k]) / (w.gxx[k] * w.gyy[k]) : 0.0;
        ++coherenceBins;
    }
    if (coherenceBins == 0 || coherenceSum / coherenceBins < kUnrelatedCoherence) {
        m.problem = Problem::Unrelated;
        return m;
    }
    const std::vector<double> shown = SmoothPower(power, binHz, settings.smoothing);
    double gainSum = 0.0, bandCoherence = 0.0;
    int bandBins = 0;
    for (size_t k = 1; k <= half; ++k) {
        if (!excited[k]) {
            continue;
        }
        TransferBin b;
        b.hz = k * binHz;
        b.magnitudeDb = 10.0 * std::log10(std::max(shown[k], 1e-30));
        b.phaseDeg = std::arg(h[k]) * 180.0 / kPi;
        const size_t lo = k > 1 && excited[k - 1] ? k - 1 : k;
        const size_t hi = k < half && excited[k + 1] ? k + 1 : k;
        if (hi > lo) {
            const double turn = std::arg(h[hi] * std::conj(h[lo]));
            b.groupDelayMs = -turn / (2.0 * kPi * (hi - lo) * binHz) * 1000.0;
        }
        b.coherence = w.gyy[k] > 0.0 ? std::norm(w.gxy[k]) / (w.gxx[k] * w.gyy[k]) : 0.0;
        if (b.hz >= 100.0 && b.hz <= 10000.0) {
            gainSum += power[k];
            bandCoherence += b.coherence;
            ++bandBins;
        }
        m.transfer.push_back(b);
    }
    m.gainDb = bandBins > 0 ? 10.0 * std::log10(std::max(gainSum / bandBins, 1e-30)) : kNaN;
    m.coherence = bandBins > 0 ? bandCoherence / bandBins : kNaN;

    // The impulse response, and with a sweep its harmonics.
    m.sweep = FindSweep(x, xb, big, rate);
    m.impulseLead = static_cast<int>(std::lround(kImpulseLeadS * rate));
    m.thdAt1kPercent = kNaN;
    m.thdAt1kDb = kNaN;
    if (m.sweep.found) {
        double strongest = 0.0;
        for (size_t k = 0; k < bins; ++k) {
            strongest = std::max(strongest, std::norm(xb[k]));
        }
        // Outside the sweep's band the inverse stays as small as the sweep
        // is there, so the response's noise is not raised where it played
        // nothing.
        const double inside = kRegularise * strongest;
        const double binWidth = static_cast<double>(rate) / n;
        for (size_t k = 0; k < bins; ++k) {
            const double hz = k * binWidth;
            const bool inBand = hz >= m.sweep.fromHz && hz <= m.sweep.toHz;
            spectrum[k] =
                yb[k] * std::conj(xb[k]) / (std::norm(xb[k]) + (inBand ? inside : strongest));
        }
        Advance(spectrum, n, m.delaySamples);
        std::vector<double> ir(static_cast<size_t>(n));
        big.Inverse(spectrum.data(), ir.data());
        for (double& v : ir) {
            v /= n;
        }
        // As long as the linear response stays clear of the highest
        // harmonics (the 8th and up, wrapped round from the far end).
        long long length = std::llround(kLongestImpulseS * rate);
        length = std::min(length, static_cast<long long>(nx / 2));
        length = std::min(length,
                          n - std::llround(m.sweep.rateL * rate * std::log(8.0)) - m.impulseLead);
        length = std::max(length, 1LL);
        m.impulse.resize(static_cast<size_t>(length + m.impulseLead));
        for (long long i = 0; i < length + m.impulseLead; ++i) {
            m.impulse[static_cast<size_t>(i)] = At(ir, i - m.impulseLead);
        }
        m.distortion = Harmonics(ir, m.sweep, rate);
        // THD at 1 kHz: the row nearest it, when the sweep reaches its second
        // harmonic.
        double nearest = 1e9;
        for (const HarmonicRow& row : m.distortion) {
            const double apart = std::fabs(std::log(row.hz / 1000.0));
            if (apart < nearest && apart < std::log(std::pow(2.0, 1.0 / 24.0)) + 1e-9) {
                nearest = apart;
                m.thdAt1kPercent = row.thdPercent;
                m.thdAt1kDb = row.thdDb;
            }
        }
    } else {
        std::vector<double> ir(static_cast<size_t>(settings.fft));
        RealFft segment(settings.fft);
        segment.Inverse(h.data(), ir.data());
        const int length = settings.fft / 2;
        m.impulse.resize(static_cast<size_t>(length));
        for (int i = 0; i < length; ++i) {
            m.impulse[static_cast<size_t>(i)] = At(ir, i - m.impulseLead) / settings.fft;
        }
    }
    return m;
}

}  // namespace measure
