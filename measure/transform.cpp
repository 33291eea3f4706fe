// FFTW's real transforms behind RealFft.
#include "measure/transform.h"

#include <fftw3.h>

#include <cstring>

namespace measure {

RealFft::RealFft(int n) : n_(n) {
    double* in = fftw_alloc_real(static_cast<size_t>(n));
    fftw_complex* bins = fftw_alloc_complex(static_cast<size_t>(Bins()));
    const unsigned flags = FFTW_ESTIMATE | FFTW_UNALIGNED;
    forward_ = fftw_plan_dft_r2c_1d(n, in, bins, flags);
    inverse_ = fftw_plan_dft_c2r_1d(n, bins, in, flags | FFTW_DESTROY_INPUT);
    fftw_free(in);
    fftw_free(bins);
    scratch_ = reinterpret_cast<Complex*>(fftw_alloc_complex(static_cast<size_t>(Bins())));
}

RealFft::~RealFft() {
    fftw_destroy_plan(static_cast<fftw_plan>(forward_));
    fftw_destroy_plan(static_cast<fftw_plan>(inverse_));
    fftw_free(scratch_);
}

void RealFft::Forward(const double* in, Complex* out) const {
    // r2c leaves its input as it was.
    fftw_execute_dft_r2c(static_cast<fftw_plan>(forward_), const_cast<double*>(in),
                         reinterpret_cast<fftw_complex*>(out));
}

void RealFft::Inverse(const Complex* in, double* out) const {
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
