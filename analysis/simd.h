// analysis/simd.h: the four-lane float vectors the hot loops of the analysis
// are written with, and the fast logarithm and power used per bin.
//
// The vectors are the compiler's generic vector extension: four floats that
// map to one SSE or NEON register, or to plain scalar code elsewhere. Loads
// and stores go through memcpy, so no pointer needs any alignment.
// FastLn is within 2e-7 (absolute, in nepers) of the natural logarithm for
// every positive finite float, denormals included; FastExp2 is within 2e-7
// relative of 2^x for -120 <= x <= 120. Internal to analysis/.
#pragma once

#include <cstdint>
#include <cstring>

namespace analysis_detail {

typedef float V4 __attribute__((vector_size(16)));
typedef int32_t I4 __attribute__((vector_size(16)));

inline V4 Load(const float* p) {
    V4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void Store(float* p, V4 v) {
    std::memcpy(p, &v, sizeof v);
}
inline V4 Splat(float x) {
    return V4{x, x, x, x};
}
inline I4 SplatI(int32_t x) {
    return I4{x, x, x, x};
}
inline V4 Reverse(V4 v) {
    return __builtin_shufflevector(v, v, 3, 2, 1, 0);
}
inline I4 AsInt(V4 v) {
    I4 i;
    std::memcpy(&i, &v, sizeof i);
    return i;
}
inline V4 AsFloat(I4 i) {
    V4 v;
    std::memcpy(&v, &i, sizeof v);
    return v;
}
// Lane-wise choice: mask lanes that are all ones take a, the others b.
inline V4 Select(I4 mask, V4 a, V4 b) {
    return AsFloat((AsInt(a) & mask) | (AsInt(b) & ~mask));
}

// Natural logarithm of positive finite floats (x <= 0 gives garbage; the
// callers mask those lanes). The mantissa is brought into [sqrt(1/2), sqrt(2))
// and log(1 + u) is a degree-9 polynomial in u.
inline V4 FastLn(V4 x) {
    const V4 kTiny = Splat(1.17549435e-38f);  // smallest normal float
    I4 denormal = x < kTiny;
    x = Select(denormal, x * Splat(16777216.0f), x);  // 2^24
    I4 bits = AsInt(x);
    I4 exponent = ((bits >> 23) & SplatI(0xFF)) - SplatI(126);
    exponent = exponent - (denormal & SplatI(24));
    V4 mantissa = AsFloat((bits & SplatI(0x007FFFFF)) | SplatI(0x3F000000));  // [0.5, 1)
    I4 small = mantissa < Splat(0.707106781186547524f);
    V4 e = __builtin_convertvector(exponent - (small & SplatI(1)), V4);
    V4 u = Select(small, mantissa + mantissa, mantissa) - Splat(1.0f);
    V4 z = u * u;
    V4 y = Splat(7.0376836292e-2f);
    y = y * u - Splat(1.1514610310e-1f);
    y = y * u + Splat(1.1676998740e-1f);
    y = y * u - Splat(1.2420140846e-1f);
    y = y * u + Splat(1.4249322787e-1f);
    y = y * u - Splat(1.6668057665e-1f);
    y = y * u + Splat(2.0000714765e-1f);
    y = y * u - Splat(2.4999993993e-1f);
    y = y * u + Splat(3.3333331174e-1f);
    y = y * u * z;
    y = y + e * Splat(-2.12194440e-4f);
    y = y - z * Splat(0.5f);
    return u + y + e * Splat(0.693359375f);
}

// 2^x: x = n + f with n the nearest integer and |f| <= 1/2; 2^f is a degree-6
// polynomial and 2^n goes straight into the exponent bits.
inline V4 FastExp2(V4 x) {
    x = Select(x > Splat(126.0f), Splat(126.0f), x);
    x = Select(x < Splat(-126.0f), Splat(-126.0f), x);
    I4 n = __builtin_convertvector(x + Select(x >= Splat(0.0f), Splat(0.5f), Splat(-0.5f)), I4);
    V4 f = x - __builtin_convertvector(n, V4);
    V4 p = Splat(1.535336188319500e-4f);
    p = p * f + Splat(1.339887440266574e-3f);
    p = p * f + Splat(9.618437357674640e-3f);
    p = p * f + Splat(5.550332471162809e-2f);
    p = p * f + Splat(2.402264791363012e-1f);
    p = p * f + Splat(6.931472028550421e-1f);
    p = p * f + Splat(1.0f);
    return p * AsFloat((n + SplatI(127)) << 23);
}

inline float FastLn(float x) {
    return FastLn(Splat(x))[0];
}
inline float FastExp2(float x) {
    return FastExp2(Splat(x))[0];
}

}  // namespace analysis_detail
