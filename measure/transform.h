// measure/transform.h: real forward and inverse transforms of one length.
//
// A RealFft is planned once for its length and direction (FFTW_ESTIMATE, so
// planning is quick even for a million points; each direction when it is
// first run) and then run any number of times on the caller's arrays: Forward takes n real samples
// and gives n / 2 + 1 complex bins; Inverse takes the bins back to n samples, unscaled (FFTW's
// convention: Inverse(Forward(x)) is n times x). Running allocates nothing.
#pragma once

#include <complex>
#include <cstddef>

namespace measure {

using Complex = std::complex<double>;

class RealFft {
public:
    explicit RealFft(int n);
    ~RealFft();
    RealFft(const RealFft&) = delete;
    RealFft& operator=(const RealFft&) = delete;

    int Size() const { return n_; }
    int Bins() const { return n_ / 2 + 1; }
    // in: Size() samples; out: Bins() bins. The arrays may be any the caller
    // owns (the plans are made for unaligned arrays).
    void Forward(const double* in, Complex* out) const;
    // in: Bins() bins (left as they were); out: Size() samples.
    void Inverse(const Complex* in, double* out) const;

private:
    int n_ = 0;
    mutable void* forward_ = nullptr;
    mutable void* inverse_ = nullptr;
    Complex* scratch_ = nullptr;  // c2r transforms overwrite their input
};

// The smallest length at or above n whose only prime factors are 2, 3, 5
// and 7, which FFTW transforms fastest.
int GoodSize(long long n);

}  // namespace measure
