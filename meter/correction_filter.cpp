// The microphone correction filter: minimum-phase design through the real
// cepstrum, and uniformly partitioned convolution in blocks.
#include "meter/correction_filter.h"

#include <cmath>
#include <cstring>

namespace meter {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kMaxTaps = 32768;

// A complex product written out: std::complex's operator* checks for
// infinities and NaNs on every call, far slower than the four products.
inline std::complex<double> Mul(const std::complex<double>& a, const std::complex<double>& b) {
    return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}

// In-place radix-2 transform of n (a power of two) values:
// X(k) = sum x(j) e^(-2 pi i j k / n) (sign -1), or with e^(+...) (sign +1,
// unscaled). `twiddles` holds e^(-2 pi i k / n) for k < n / 2, or is empty.
void Transform(std::complex<double>* x, int n, int sign, const std::complex<double>* twiddles) {
    for (int i = 1, j = 0; i < n; ++i) {
        int bit = n >> 1;
        for (; j & bit; bit >>= 1) {
            j ^= bit;
        }
        j ^= bit;
        if (i < j) {
            std::swap(x[i], x[j]);
        }
    }
    for (int length = 2; length <= n; length <<= 1) {
        const int half = length / 2;
        const int stride = n / length;
        const double angle = sign * 2.0 * kPi / length;
        for (int start = 0; start < n; start += length) {
            for (int k = 0; k < half; ++k) {
                std::complex<double> w;
                if (twiddles != nullptr) {
                    w = twiddles[k * stride];
                    if (sign > 0) {
                        w = std::conj(w);
                    }
                } else {
                    w = std::polar(1.0, angle * k);
                }
                const std::complex<double> a = x[start + k];
                const std::complex<double> b = Mul(x[start + k + half], w);
                x[start + k] = a + b;
                x[start + k + half] = a - b;
            }
        }
    }
}

}  // namespace

bool CorrectionFilter::Design(int rate, GainDb gain, const void* context) {
    rate_ = 0;
    taps_.assign(1, 1.0);
    if (rate < kMinRate || rate > kMaxRate || gain == nullptr) {
        partitions_.assign(kBins, Complex(1.0, 0.0));  // one tap of 1
        partitionCount_ = 1;
    } else {
        rate_ = rate;
        int taps = 1;
        while (taps < rate / 4 && taps < kMaxTaps) {
            taps <<= 1;
        }
        if (taps < kFrame) {
            taps = kFrame;
        }
        // The log magnitude on a grid four times finer than the taps, its
        // cepstrum folded onto the positive times, back to a spectrum and
        // exponentiated: the minimum-phase response with that magnitude.
        const int n = 4 * taps;
        std::vector<Complex> x(static_cast<size_t>(n));
        const double kNeperPerDb = std::log(10.0) / 20.0;
        for (int k = 0; k <= n / 2; ++k) {
            const double db = gain(context, static_cast<double>(k) * rate / n);
            x[static_cast<size_t>(k)] = std::isfinite(db) ? db * kNeperPerDb : 0.0;
            if (k > 0 && k < n / 2) {
                x[static_cast<size_t>(n - k)] = x[static_cast<size_t>(k)];
            }
        }
        Transform(x.data(), n, +1, nullptr);  // the cepstrum, times n
        for (int j = 0; j < n; ++j) {
            const double c = x[static_cast<size_t>(j)].real() / n;
            const double fold = j == 0 || j == n / 2 ? 1.0 : j < n / 2 ? 2.0 : 0.0;
            x[static_cast<size_t>(j)] = c * fold;
        }
        Transform(x.data(), n, -1, nullptr);
        for (Complex& v : x) {
            v = std::exp(v);
        }
        Transform(x.data(), n, +1, nullptr);
        taps_.resize(static_cast<size_t>(taps));
        const int fade = taps / 4;
        for (int j = 0; j < taps; ++j) {
            double w = 1.0;
            if (j >= taps - fade) {
                w = 0.5 * (1.0 + std::cos(kPi * (j - (taps - fade) + 1) / (fade + 1)));
            }
            taps_[static_cast<size_t>(j)] = x[static_cast<size_t>(j)].real() / n * w;
        }
        partitionCount_ = taps / kBlock;
        partitions_.assign(static_cast<size_t>(partitionCount_) * kBins, Complex(0.0, 0.0));
    }
    twiddles_.resize(kFrame / 2);
    for (int k = 0; k < kFrame / 2; ++k) {
        twiddles_[static_cast<size_t>(k)] = std::polar(1.0, -2.0 * kPi * k / kFrame);
    }
    // Each partition of kBlock taps, padded to a frame, as a spectrum.
    for (int p = 0; p < partitionCount_ && rate_ != 0; ++p) {
        for (int j = 0; j < kFrame; ++j) {
            frame_[j] = j < kBlock ? taps_[static_cast<size_t>(p * kBlock + j)] : 0.0;
        }
        Transform(frame_, kFrame, -1, twiddles_.data());
        std::memcpy(static_cast<void*>(&partitions_[static_cast<size_t>(p) * kBins]), frame_,
                    sizeof(Complex) * kBins);
    }
    spectra_.assign(static_cast<size_t>(partitionCount_) * kBins, Complex(0.0, 0.0));
    Reset();
    return rate_ != 0;
}

void CorrectionFilter::Reset() {
    std::memset(input_, 0, sizeof input_);
    std::memset(output_, 0, sizeof output_);
    for (Complex& v : spectra_) {
        v = 0.0;
    }
    newest_ = 0;
    position_ = 0;
}

void CorrectionFilter::Process(double* samples, int count) {
    if (partitionCount_ == 0) {
        return;  // never designed: the signal passes as it is
    }
    for (int i = 0; i < count; ++i) {
        const double x = samples[i];
        samples[i] = output_[position_];
        input_[kBlock + position_] = x;
        if (++position_ == kBlock) {
            RunBlock();
            position_ = 0;
        }
    }
}

void CorrectionFilter::RunBlock() {
    // Overlap-save: the spectrum of the last two blocks joins the line of
    // past spectra; the sum of each with its partition, transformed back,
    // gives the new block in its second half.
    for (int j = 0; j < kFrame; ++j) {
        frame_[j] = input_[j];
    }
    std::memmove(input_, input_ + kBlock, sizeof(double) * kBlock);
    Transform(frame_, kFrame, -1, twiddles_.data());
    newest_ = newest_ == 0 ? partitionCount_ - 1 : newest_ - 1;
    std::memcpy(static_cast<void*>(&spectra_[static_cast<size_t>(newest_) * kBins]), frame_,
                sizeof(Complex) * kBins);
    Complex* sum = sum_;
    for (int k = 0; k < kBins; ++k) {
        sum[k] = 0.0;
    }
    for (int p = 0; p < partitionCount_; ++p) {
        const int slot = (newest_ + p) % partitionCount_;
        const Complex* in = &spectra_[static_cast<size_t>(slot) * kBins];
        const Complex* h = &partitions_[static_cast<size_t>(p) * kBins];
        for (int k = 0; k < kBins; ++k) {
            sum[k] += Mul(in[k], h[k]);
        }
    }
    for (int k = 0; k < kBins; ++k) {
        frame_[k] = sum[k];
    }
    for (int k = kBins; k < kFrame; ++k) {
        frame_[k] = std::conj(sum[kFrame - k]);
    }
    Transform(frame_, kFrame, +1, twiddles_.data());
    for (int j = 0; j < kBlock; ++j) {
        output_[j] = frame_[kBlock + j].real() / kFrame;
    }
}

double CorrectionFilter::ResponseDb(double hz) const {
    if (rate_ == 0) {
        return 0.0;
    }
    const double w = 2.0 * kPi * hz / rate_;
    double re = 0.0;
    double im = 0.0;
    for (size_t j = 0; j < taps_.size(); ++j) {
        re += taps_[j] * std::cos(w * static_cast<double>(j));
        im -= taps_[j] * std::sin(w * static_cast<double>(j));
    }
    return 10.0 * std::log10(re * re + im * im);
}

}  // namespace meter
