// analysis/simd.h: the float vectors the hot loops of the analysis are
// written with, and the fast logarithm and power used per bin.
//
// The vectors are the compiler's generic vector extension: V4 is four floats
// (one SSE or NEON register, or plain scalar code elsewhere), V8 eight (one
// AVX register). The loops are templates over the vector type; the V8
// versions are compiled for AVX2 and chosen at run time (WideVectors) where
// the processor has it, so the program needs no special compiler flags.
// Every lane does the same arithmetic in the same order, so both widths give
// identical results. Loads and stores go through memcpy: no pointer needs
// any alignment.
//
// FastLn is within 2e-7 (absolute, in nepers) of the natural logarithm for
// every positive finite float, denormals included; FastExp2 is within 2e-7
// relative of 2^x for -126 <= x <= 126. Internal to analysis/.
#pragma once

#include <cstdint>
#include <cstring>

#if defined(__GNUC__) && !defined(__clang__)
// Eight-float vectors only ever live inside inlined loops of functions
// compiled for AVX2; no call passes one by value, so the ABI note about them
// does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

#define KESTRELAN_INLINE inline __attribute__((always_inline))

#if defined(__GNUC__) && defined(__x86_64__)
#define KESTRELAN_HAVE_AVX2_PATH 1
#define KESTRELAN_AVX2 __attribute__((target("avx2")))
#endif

namespace analysis_detail {

typedef float V4 __attribute__((vector_size(16)));
typedef int32_t I4 __attribute__((vector_size(16)));
typedef float V8 __attribute__((vector_size(32)));
typedef int32_t I8 __attribute__((vector_size(32)));

// True when the eight-float (AVX2) versions run; set once at start.
bool WideVectors();

template <typename V>
struct IntVector;
template <>
struct IntVector<V4> {
    typedef I4 type;
};
template <>
struct IntVector<V8> {
    typedef I8 type;
};

template <typename V>
constexpr int Lanes() {
    return sizeof(V) / sizeof(float);
}

template <typename V>
KESTRELAN_INLINE V LoadV(const float* p) {
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <typename V>
KESTRELAN_INLINE void StoreV(float* p, V v) {
    std::memcpy(p, &v, sizeof v);
}
template <typename V>
KESTRELAN_INLINE V SplatV(float x) {
    V v;
    for (int k = 0; k < Lanes<V>(); ++k)
        v[k] = x;
    return v;
}
template <typename V>
KESTRELAN_INLINE typename IntVector<V>::type SplatI(int32_t x) {
    typename IntVector<V>::type v;
    for (int k = 0; k < Lanes<V>(); ++k)
        v[k] = x;
    return v;
}
template <typename V>
KESTRELAN_INLINE typename IntVector<V>::type AsInt(V v) {
    typename IntVector<V>::type i;
    std::memcpy(&i, &v, sizeof i);
    return i;
}
template <typename V, typename I>
KESTRELAN_INLINE V AsFloat(I i) {
    V v;
    std::memcpy(&v, &i, sizeof v);
    return v;
}
// Lane-wise choice: mask lanes that are all ones take a, the others b.
template <typename V, typename I>
KESTRELAN_INLINE V Select(I mask, V a, V b) {
#if defined(__GNUC__) && !defined(__clang__)
    return mask ? a : b;  // a blend where the processor has one
#else
    return AsFloat<V>((AsInt(a) & mask) | (AsInt(b) & ~mask));
#endif
}

// The four-float shorthands.
KESTRELAN_INLINE V4 Load(const float* p) {
    return LoadV<V4>(p);
}
KESTRELAN_INLINE void Store(float* p, V4 v) {
    StoreV(p, v);
}
KESTRELAN_INLINE V4 Splat(float x) {
    return SplatV<V4>(x);
}
KESTRELAN_INLINE V4 Reverse(V4 v) {
    return __builtin_shufflevector(v, v, 3, 2, 1, 0);
}

// --- shuffles, per vector width ------------------------------------------------------

// 2W interleaved floats (re, im, re, im, ...) into W real and W imaginary parts.
KESTRELAN_INLINE void Deinterleave(const float* p, V4& re, V4& im) {
    V4 lo = LoadV<V4>(p), hi = LoadV<V4>(p + 4);
    re = __builtin_shufflevector(lo, hi, 0, 2, 4, 6);
    im = __builtin_shufflevector(lo, hi, 1, 3, 5, 7);
}
// The eight-float versions go in two steps, within each 128-bit half and
// then across, which is what the processor's shuffles do in one each.
KESTRELAN_INLINE void Deinterleave(const float* p, V8& re, V8& im) {
    V8 lo = LoadV<V8>(p), hi = LoadV<V8>(p + 8);
    V8 r = __builtin_shufflevector(lo, hi, 0, 2, 8, 10, 4, 6, 12, 14);  // 0 1 4 5 | 2 3 6 7
    V8 i = __builtin_shufflevector(lo, hi, 1, 3, 9, 11, 5, 7, 13, 15);
    re = __builtin_shufflevector(r, r, 0, 1, 4, 5, 2, 3, 6, 7);
    im = __builtin_shufflevector(i, i, 0, 1, 4, 5, 2, 3, 6, 7);
}

// The inverse: W real and W imaginary parts out as 2W interleaved floats.
KESTRELAN_INLINE void StoreInterleaved(float* out, V4 re, V4 im) {
    StoreV(out, __builtin_shufflevector(re, im, 0, 4, 1, 5));
    StoreV(out + 4, __builtin_shufflevector(re, im, 2, 6, 3, 7));
}
KESTRELAN_INLINE void StoreInterleaved(float* out, V8 re, V8 im) {
    V8 lo = __builtin_shufflevector(re, im, 0, 8, 1, 9, 4, 12, 5, 13);    // pairs 0 1 | 4 5
    V8 hi = __builtin_shufflevector(re, im, 2, 10, 3, 11, 6, 14, 7, 15);  // pairs 2 3 | 6 7
    StoreV(out, __builtin_shufflevector(lo, hi, 0, 1, 2, 3, 8, 9, 10, 11));
    StoreV(out + 8, __builtin_shufflevector(lo, hi, 4, 5, 6, 7, 12, 13, 14, 15));
}

KESTRELAN_INLINE V4 ReverseV(V4 v) {
    return __builtin_shufflevector(v, v, 3, 2, 1, 0);
}
KESTRELAN_INLINE V8 ReverseV(V8 v) {
    return __builtin_shufflevector(v, v, 7, 6, 5, 4, 3, 2, 1, 0);
}

// Natural logarithm of positive finite floats (x <= 0 gives garbage; the
// callers mask those lanes). The mantissa is brought into [sqrt(1/2), sqrt(2))
// and log(1 + u) is a degree-9 polynomial in u.
template <typename V>
KESTRELAN_INLINE V FastLn(V x) {
    typedef typename IntVector<V>::type I;
    const V kTiny = SplatV<V>(1.17549435e-38f);  // smallest normal float
    I denormal = x < kTiny;
    x = Select(denormal, x * SplatV<V>(16777216.0f), x);  // 2^24
    I bits = AsInt(x);
    I exponent = ((bits >> 23) & SplatI<V>(0xFF)) - SplatI<V>(126);
    exponent = exponent - (denormal & SplatI<V>(24));
    V mantissa = AsFloat<V>((bits & SplatI<V>(0x007FFFFF)) | SplatI<V>(0x3F000000));  // [0.5, 1)
    I small = mantissa < SplatV<V>(0.707106781186547524f);
    V e = __builtin_convertvector(exponent - (small & SplatI<V>(1)), V);
    V u = Select(small, mantissa + mantissa, mantissa) - SplatV<V>(1.0f);
    V z = u * u;
    // Horner in two halves (Estrin's split) to shorten the dependency chain.
    V lo = SplatV<V>(-1.2420140846e-1f);
    lo = lo * u + SplatV<V>(1.4249322787e-1f);
    lo = lo * u - SplatV<V>(1.6668057665e-1f);
    lo = lo * u + SplatV<V>(2.0000714765e-1f);
    lo = lo * u - SplatV<V>(2.4999993993e-1f);
    lo = lo * u + SplatV<V>(3.3333331174e-1f);
    V hi = SplatV<V>(7.0376836292e-2f);
    hi = hi * u - SplatV<V>(1.1514610310e-1f);
    hi = hi * u + SplatV<V>(1.1676998740e-1f);
    V u6 = z * z * z;
    V y = (hi * u6 + lo) * u * z;
    y = y + e * SplatV<V>(-2.12194440e-4f);
    y = y - z * SplatV<V>(0.5f);
    return u + y + e * SplatV<V>(0.693359375f);
}

// 2^(n + f) for integers n in -126..126 and |f| <= 1/2: 2^f is a degree-6
// polynomial and 2^n goes straight into the exponent bits.
template <typename V>
KESTRELAN_INLINE V Exp2Parts(V f, typename IntVector<V>::type n) {
    V p = SplatV<V>(1.535336188319500e-4f);
    p = p * f + SplatV<V>(1.339887440266574e-3f);
    p = p * f + SplatV<V>(9.618437357674640e-3f);
    p = p * f + SplatV<V>(5.550332471162809e-2f);
    p = p * f + SplatV<V>(2.402264791363012e-1f);
    p = p * f + SplatV<V>(6.931472028550421e-1f);
    p = p * f + SplatV<V>(1.0f);
    return p * AsFloat<V>((n + SplatI<V>(127)) << 23);
}

// 2^x: x = n + f with n the nearest integer and |f| <= 1/2 (Exp2Parts).
// Adding and taking away 1.5 x 2^23 rounds to the nearest integer.
template <typename V>
KESTRELAN_INLINE V FastExp2(V x) {
    typedef typename IntVector<V>::type I;
    x = Select(x > SplatV<V>(126.0f), SplatV<V>(126.0f), x);
    x = Select(x < SplatV<V>(-126.0f), SplatV<V>(-126.0f), x);
    const V kRound = SplatV<V>(12582912.0f);
    const V r = (x + kRound) - kRound;
    const I n = __builtin_convertvector(r, I);
    return Exp2Parts(x - r, n);
}

// 10^(level / 10), the power of a level in dB, within 3e-7 relative for
// levels from -379 to +379 dB (clamped beyond). The exponent is formed and
// split in double, so the float product's rounding never reaches the result.
typedef float F2 __attribute__((vector_size(8)));
typedef int32_t I2 __attribute__((vector_size(8)));
typedef double D2 __attribute__((vector_size(16)));
typedef double D4 __attribute__((vector_size(32)));

template <typename V>
struct Halves;
template <>
struct Halves<V4> {
    typedef F2 F;
    typedef I2 I;
    typedef D2 D;
    static KESTRELAN_INLINE F Low(V4 v) { return __builtin_shufflevector(v, v, 0, 1); }
    static KESTRELAN_INLINE F High(V4 v) { return __builtin_shufflevector(v, v, 2, 3); }
    static KESTRELAN_INLINE V4 Join(F a, F b) { return __builtin_shufflevector(a, b, 0, 1, 2, 3); }
    static KESTRELAN_INLINE I4 JoinI(I a, I b) { return __builtin_shufflevector(a, b, 0, 1, 2, 3); }
};
template <>
struct Halves<V8> {
    typedef V4 F;
    typedef I4 I;
    typedef D4 D;
    static KESTRELAN_INLINE F Low(V8 v) { return __builtin_shufflevector(v, v, 0, 1, 2, 3); }
    static KESTRELAN_INLINE F High(V8 v) { return __builtin_shufflevector(v, v, 4, 5, 6, 7); }
    static KESTRELAN_INLINE V8 Join(F a, F b) {
        return __builtin_shufflevector(a, b, 0, 1, 2, 3, 4, 5, 6, 7);
    }
    static KESTRELAN_INLINE I8 JoinI(I a, I b) {
        return __builtin_shufflevector(a, b, 0, 1, 2, 3, 4, 5, 6, 7);
    }
};

template <typename V>
KESTRELAN_INLINE V DecibelsToPower(V level) {
    typedef Halves<V> H;
    typedef typename H::D D;
    typedef typename H::F F;
    typedef typename H::I HI;
    const D kLog2TenTenth = {0.33219280948873623, 0.33219280948873623};  // log2(10) / 10
    auto split = [&](F half, F& fraction, HI& integer) {
        D x = __builtin_convertvector(half, D) * kLog2TenTenth[0];
        x = x > 126.0 ? D{} + 126.0 : x;
        x = x < -126.0 ? D{} - 126.0 : x;
        const D r = (x + 6755399441055744.0) - 6755399441055744.0;  // nearest integer
        fraction = __builtin_convertvector(x - r, F);
        integer = __builtin_convertvector(r, HI);
    };
    F f0, f1;
    HI n0, n1;
    split(H::Low(level), f0, n0);
    split(H::High(level), f1, n1);
    const V f = H::Join(f0, f1);
    return Exp2Parts(f, H::JoinI(n0, n1));
}

KESTRELAN_INLINE float FastLn(float x) {
    return FastLn(Splat(x))[0];
}
KESTRELAN_INLINE float FastExp2(float x) {
    return FastExp2(Splat(x))[0];
}

}  // namespace analysis_detail
