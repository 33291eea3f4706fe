// The fast logarithm and power of the per-bin loops against the library's.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <random>

#include "analysis/simd.h"

namespace {

using analysis_detail::FastExp2;
using analysis_detail::FastLn;

// Error of a float logarithm beyond the rounding of the float result.
double Error(float got, float x) {
    const double want = std::log(static_cast<double>(x));
    return std::max(0.0, std::fabs(got - want) -
                             0.5 * std::fabs(std::nextafter(static_cast<float>(want), 0.0f) -
                                             static_cast<float>(want)));
}

TEST(FastMathTest, LogarithmWithinTwoTenMillionthsOverEveryBinade) {
    std::mt19937 rng(17);
    std::uniform_real_distribution<float> mantissa(1.0f, 2.0f);
    double worst = 0;
    for (int e = -149; e <= 127; ++e) {
        for (int k = 0; k < 64; ++k) {
            const float x = std::ldexp(mantissa(rng), e);
            if (!(x > 0) || !std::isfinite(x))
                continue;
            worst = std::max(worst, Error(FastLn(x), x));
        }
    }
    for (float x : {FLT_MIN, FLT_MAX, FLT_TRUE_MIN, 1.0f, 0.70710677f, 0.70710683f}) {
        worst = std::max(worst, Error(FastLn(x), x));
    }
    // Within 2e-7, apart from the rounding of a float result near 100.
    EXPECT_LT(worst, 2e-7);
    EXPECT_EQ(FastLn(1.0f), 0.0f);
}

TEST(FastMathTest, PowerOfTwoWithinTwoTenMillionthsRelative) {
    double worst = 0;
    for (double x = -126.0; x <= 126.0; x += 0.0137) {
        const float xf = static_cast<float>(x);
        worst = std::max(worst, std::fabs(FastExp2(xf) / std::exp2(static_cast<double>(xf)) - 1.0));
    }
    EXPECT_LT(worst, 2e-7);
}

TEST(FastMathTest, DecibelsToPowerWithinOneMillionthRelative) {
    // Levels between the floor and the ceiling, as the band sum uses them,
    // and beyond.
    for (float level = -379.0f; level <= 379.0f; level += 0.0371f) {
        const double want = std::pow(10.0, 0.1 * static_cast<double>(level));
        const float got = analysis_detail::DecibelsToPower(analysis_detail::Splat(level))[0];
        ASSERT_NEAR(got / want, 1.0, 1e-6) << level;
    }
    const analysis_detail::V8 eight = {-100, -50.5f, -3, 0, 0.1f, 7, 13.3f, 20};
    for (int k = 0; k < 8; ++k) {
        EXPECT_NEAR(analysis_detail::DecibelsToPower(eight)[k] / std::pow(10.0, 0.1 * eight[k]),
                    1.0, 1e-6);
    }
    // Out of range: clamped, never infinite or NaN.
    EXPECT_TRUE(std::isfinite(FastExp2(1e30f)));
    EXPECT_TRUE(std::isfinite(FastExp2(INFINITY)));
    EXPECT_GE(FastExp2(-1e30f), 0.0f);
}

}  // namespace
