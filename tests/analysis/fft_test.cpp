// The transforms against a direct DFT in double precision.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "analysis/analysis.h"

namespace {

struct Complex {
    double re, im;
};

// (1/sqrt(n)) sum_j x[j] e^(sign 2 pi i k j / n), the oracle.
std::vector<Complex> DirectDft(const std::vector<Complex>& x, int sign) {
    const size_t n = x.size();
    std::vector<double> c(n), s(n);
    for (size_t j = 0; j < n; ++j) {
        c[j] = std::cos(2.0 * M_PI * static_cast<double>(j) / static_cast<double>(n));
        s[j] = std::sin(2.0 * M_PI * static_cast<double>(j) / static_cast<double>(n));
    }
    std::vector<Complex> out(n);
    const double scale = 1.0 / std::sqrt(static_cast<double>(n));
    for (size_t k = 0; k < n; ++k) {
        double re = 0, im = 0;
        for (size_t j = 0; j < n; ++j) {
            const size_t t = (k * j) % n;
            const double wr = c[t], wi = sign * s[t];
            re += x[j].re * wr - x[j].im * wi;
            im += x[j].re * wi + x[j].im * wr;
        }
        out[k] = {re * scale, im * scale};
    }
    return out;
}

std::vector<float> RandomFloats(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> v(n);
    for (float& x : v)
        x = dist(rng);
    return v;
}

// Error of `got` against `want`: the largest difference relative to the
// largest magnitude, and the signal-to-noise ratio in dB.
struct Error {
    double relative;
    double snrDb;
};
Error Compare(const std::vector<double>& want, const std::vector<float>& got) {
    double peak = 0, signal = 0, noise = 0, worst = 0;
    for (size_t i = 0; i < want.size(); ++i) {
        const double d = got[i] - want[i];
        peak = std::max(peak, std::fabs(want[i]));
        worst = std::max(worst, std::fabs(d));
        signal += want[i] * want[i];
        noise += d * d;
    }
    return {worst / peak, noise > 0 ? 10.0 * std::log10(signal / noise) : 400.0};
}

// The packed layout of a real transform from the full complex spectrum.
std::vector<double> Packed(const std::vector<Complex>& f) {
    const size_t n = f.size();
    std::vector<double> p(n);
    p[0] = f[0].re;
    p[1] = f[n / 2].re;
    for (size_t k = 1; k < n / 2; ++k) {
        p[2 * k] = f[k].re;
        p[2 * k + 1] = f[k].im;
    }
    return p;
}

class RealFftSize : public ::testing::TestWithParam<int> {};

TEST_P(RealFftSize, MatchesDirectDftWithPackedLayout) {
    const int n = GetParam();
    std::vector<float> data = RandomFloats(n, 1234u + n);
    std::vector<Complex> x(n);
    for (int j = 0; j < n; ++j)
        x[j] = {data[j], 0.0};
    const std::vector<double> want = Packed(DirectDft(x, +1));

    RealFFT(data.data(), n, 1);
    const Error e = Compare(want, data);
    std::printf("RealFFT n=%d: max error %.3g of the peak, SNR %.1f dB\n", n, e.relative, e.snrDb);
    RecordProperty("snr_db", std::to_string(e.snrDb));
    EXPECT_LT(e.relative, 1e-4);
    EXPECT_GT(e.snrDb, 110.0);
}

TEST_P(RealFftSize, InverseUndoesForward) {
    const int n = GetParam();
    const std::vector<float> original = RandomFloats(n, 99u + n);
    std::vector<float> data = original;
    RealFFT(data.data(), n, 1);
    RealFFT(data.data(), n, -1);
    for (int j = 0; j < n; ++j)
        ASSERT_NEAR(data[j], original[j], 1e-5) << "sample " << j;
}

INSTANTIATE_TEST_SUITE_P(PowersOfTwo, RealFftSize,
                         ::testing::Values(2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048, 4096,
                                           8192));

class ComplexFftSize : public ::testing::TestWithParam<int> {};

TEST_P(ComplexFftSize, MatchesDirectDftBothDirections) {
    const int nn = GetParam();
    for (int direction : {+1, -1}) {
        std::vector<float> data = RandomFloats(2 * nn, 7u + nn);
        std::vector<Complex> x(nn);
        for (int j = 0; j < nn; ++j)
            x[j] = {data[2 * j], data[2 * j + 1]};
        const std::vector<Complex> f = DirectDft(x, direction);
        std::vector<double> want(2 * nn);
        for (int k = 0; k < nn; ++k) {
            want[2 * k] = f[k].re;
            want[2 * k + 1] = f[k].im;
        }
        ComplexFFT(data.data(), nn, direction);
        const Error e = Compare(want, data);
        std::printf("ComplexFFT nn=%d direction %+d: max error %.3g of the peak, SNR %.1f dB\n", nn,
                    direction, e.relative, e.snrDb);
        EXPECT_LT(e.relative, 1e-4) << "direction " << direction;
    }
}

INSTANTIATE_TEST_SUITE_P(PowersOfTwo, ComplexFftSize,
                         ::testing::Values(1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048,
                                           4096));

// Sizes too large for the quadratic oracle: a round trip, Parseval, and a few
// bins summed directly.
TEST(RealFftLarge, LargestSizesKeepEnergyAndBins) {
    for (int n : {16384, 32768, 65536}) {
        const std::vector<float> original = RandomFloats(n, 5u + n);
        std::vector<float> data = original;
        RealFFT(data.data(), n, 1);
        double energyIn = 0, energyOut = data[0] * data[0] + data[1] * data[1];
        for (int j = 0; j < n; ++j)
            energyIn += original[j] * original[j];
        for (int j = 2; j < n; ++j)
            energyOut += 2.0 * data[j] * data[j];
        EXPECT_NEAR(energyOut / energyIn, 1.0, 1e-4) << n;
        for (int k : {1, 3, n / 4, n / 2 - 1}) {
            double re = 0, im = 0;
            for (int j = 0; j < n; ++j) {
                const double a = 2.0 * M_PI * (static_cast<double>(k) * j) / n;
                re += original[j] * std::cos(a);
                im += original[j] * std::sin(a);
            }
            const double s = 1.0 / std::sqrt(static_cast<double>(n));
            EXPECT_NEAR(data[2 * k], re * s, 1e-3) << n << " bin " << k;
            EXPECT_NEAR(data[2 * k + 1], im * s, 1e-3) << n << " bin " << k;
        }
        RealFFT(data.data(), n, -1);
        for (int j = 0; j < n; j += 97)
            ASSERT_NEAR(data[j], original[j], 1e-5) << n;
    }
}

TEST(RealFftLayout, CosineOnOneBinLandsInItsRealPart) {
    // x[j] = cos(2 pi 5 j / 64): F(5) = F(59) = 64 / 2 / sqrt(64) = 4, the rest 0.
    std::vector<float> data(64);
    for (int j = 0; j < 64; ++j)
        data[j] = static_cast<float>(std::cos(2.0 * M_PI * 5 * j / 64));
    RealFFT(data.data(), 64, 1);
    for (int i = 0; i < 64; ++i) {
        EXPECT_NEAR(data[i], i == 10 ? 4.0 : 0.0, 1e-5) << "element " << i;
    }
    // The + sign: a sine at bin 5 gives Im F(5) = +4.
    for (int j = 0; j < 64; ++j)
        data[j] = static_cast<float>(std::sin(2.0 * M_PI * 5 * j / 64));
    RealFFT(data.data(), 64, 1);
    EXPECT_NEAR(data[11], 4.0, 1e-5);
    // Constant 1: element 0 is sqrt(64), element 1 (the Nyquist bin) 0.
    for (float& x : data)
        x = 1.0f;
    RealFFT(data.data(), 64, 1);
    EXPECT_NEAR(data[0], 8.0, 1e-5);
    EXPECT_NEAR(data[1], 0.0, 1e-5);
}

TEST(FftBadInput, UnsupportedSizesAndDirectionLeaveDataAlone) {
    std::vector<float> data = RandomFloats(256, 3u);
    const std::vector<float> original = data;
    for (int n : {0, -8, 1, 3, 12, 100, 131072})
        RealFFT(data.data(), n, 1);
    for (int nn : {0, -4, 3, 6, 65536})
        ComplexFFT(data.data(), nn, 1);
    RealFFT(data.data(), 256, 0);
    ComplexFFT(data.data(), 128, 0);
    EXPECT_EQ(data, original);
    RealFFT(nullptr, 256, 1);
    ComplexFFT(nullptr, 128, 1);
}

TEST(FftRepeat, SameInputGivesSameOutputEveryCall) {
    // The plans and scratch are shared; calls of other sizes in between must
    // not disturb a later call.
    const std::vector<float> input = RandomFloats(8192, 11u);
    std::vector<float> first = input;
    RealFFT(first.data(), 8192, 1);
    std::vector<float> other = RandomFloats(1024, 12u);
    ComplexFFT(other.data(), 512, 1);
    std::vector<float> second = input;
    RealFFT(second.data(), 8192, 1);
    EXPECT_EQ(first, second);
}

}  // namespace

namespace {

// The eight-float path (where the processor has it) and the portable one
// give the same bits.
TEST(FftVectorPaths, WideAndPortableAgreeExactly) {
    if (!WideVectorsInUse())
        GTEST_SKIP() << "no wide vectors on this processor";
    for (int n : {16, 64, 1024, 8192, 32768}) {
        const std::vector<float> input = RandomFloats(n, 21u + n);
        std::vector<float> wide = input, portable = input;
        RealFFT(wide.data(), n, 1);
        UseWideVectors(false);
        RealFFT(portable.data(), n, 1);
        UseWideVectors(true);
        EXPECT_EQ(wide, portable) << "real " << n;
        wide = input;
        portable = input;
        ComplexFFT(wide.data(), n / 2, -1);
        UseWideVectors(false);
        ComplexFFT(portable.data(), n / 2, -1);
        UseWideVectors(true);
        EXPECT_EQ(wide, portable) << "complex " << n / 2;
    }
}

// The direct-DFT comparison once more on the portable path.
TEST(FftVectorPaths, PortablePathMatchesDirectDft) {
    const bool wide = WideVectorsInUse();
    UseWideVectors(false);
    const int n = 2048;
    std::vector<float> data = RandomFloats(n, 77u);
    std::vector<Complex> x(n);
    for (int j = 0; j < n; ++j)
        x[j] = {data[j], 0.0};
    const std::vector<double> want = Packed(DirectDft(x, +1));
    RealFFT(data.data(), n, 1);
    UseWideVectors(wide);
    EXPECT_LT(Compare(want, data).relative, 1e-4);
}

}  // namespace
