// FFTW's real transforms behind RealFft.
#include "measure/transform.h"

#include <fftw3.h>

#include <cstring>

namespace measure {

namespace {

constexpr unsigned kFlags = FFTW_ESTIMATE | FFTW_UNALIGNED;

}  // namespace

RealFft::RealFft(int n) : n_(n) {
    scratch_ = reinterpret_cast<Complex*>(fftw_alloc_complex(static_cast<size_t>(Bins())));
}

RealFft::~RealFft() {
    if (forward_ != nullptr) {
        fftw_destroy_plan(static_cast<fftw_plan>(forward_));
    }
    if (inverse_ != nullptr) {
        fftw_destroy_plan(static_cast<fftw_plan>(inverse_));
    }
    fftw_free(scratch_);
}

void RealFft::Forward(const double* in, Complex* out) const {
    if (forward_ == nullptr) {
        // FFTW_ESTIMATE plans without touching the arrays it is shown.
        forward_ = fftw_plan_dft_r2c_1d(n_, const_cast<double*>(in),
                                        reinterpret_cast<fftw_complex*>(out), kFlags);
    }
    // r2c leaves its input as it was.
    fftw_execute_dft_r2c(static_cast<fftw_plan>(forward_), const_cast<double*>(in),
                         reinterpret_cast<fftw_complex*>(out));
}

void RealFft::Inverse(const Complex* in, double* out) const {
    if (inverse_ == nullptr) {
        inverse_ = fftw_plan_dft_c2r_1d(n_, reinterpret_cast<fftw_complex*>(scratch_), out,
                                        kFlags | FFTW_DESTROY_INPUT);
    }
    std::memcpy(static_cast<void*>(scratch_), in, sizeof(Complex) * static_cast<size_t>(Bins()));
    fftw_execute_dft_c2r(static_cast<fftw_plan>(inverse_),
                         reinterpret_cast<fftw_complex*>(scratch_), out);
}

int GoodSize(long long n) {
    if (n < 2) {
        return 2;
    }
    long long best = 1;
    while (best < n) {
        best *= 2;
    }
    for (long long a = 1; a < best; a *= 7) {
        for (long long b = a; b < best; b *= 5) {
            for (long long c = b; c < best; c *= 3) {
                long long d = c;
                while (d < n) {
                    d *= 2;
                }
                best = d < best ? d : best;
            }
        }
    }
    return static_cast<int>(best);
}

}  // namespace measure
