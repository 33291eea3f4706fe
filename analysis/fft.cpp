// The transforms. Forward, F(k) = (1/sqrt(n)) sum_j x[j] e^(+2 pi i k j / n);
// inverse, the same with e^(-...), so each undoes the other.
//
// The complex core is a Stockham autosort transform on split real / imaginary
// scratch arrays: each pass reads one pair of arrays and writes the other.
// The first pass (radix 16, or 4 for small sizes) reads the caller's
// interleaved values directly, vectorised over its butterflies; the later
// passes are radix 16 where the stride allows, else radix 4, with the inner
// loop over contiguous vectors, and one radix-2 pass closes an odd power of
// two. 4096 points (the 8192-point real transform) take three radix-16
// passes. The real transform of n values runs the core on n/2 complex values
// (even samples as real parts, odd as imaginary) and splits the result into
// the packed half spectrum. Every loop is written once over the vector type:
// four floats everywhere, eight in the build chosen where AVX2 exists.
//
// The twiddles of each size are tabulated once, the first time that size is
// used (InitAnalysis makes the 8192-point one), in static storage; scratch is
// static too, so no call allocates. Not reentrant: main thread only.
#include <cmath>
#include <cstring>

#include "analysis/analysis.h"
#include "analysis/simd.h"

namespace {

using analysis_detail::Deinterleave;
using analysis_detail::LoadV;
using analysis_detail::ReverseV;
using analysis_detail::SplatV;
using analysis_detail::StoreInterleaved;
using analysis_detail::StoreV;
using analysis_detail::V4;
using analysis_detail::V8;

constexpr int kMaxComplexLog2 = 15;
constexpr int kMaxComplex = 1 << kMaxComplexLog2;  // complex points; real sizes up to twice that

// Twiddles of one complex size m. All angles are for the + sign; the - sign
// negates the imaginary parts where they are used.
struct Plan {
    bool built = false;
    int m = 0;
    const float* tr = nullptr;  // cos, sin (2 pi j / m), j < m
    const float* ti = nullptr;
    const float* w2r = nullptr;  // cos, sin (2 pi 2p / m), p < m/4
    const float* w2i = nullptr;
    const float* w3r = nullptr;  // cos, sin (2 pi 3p / m), p < m/4
    const float* w3i = nullptr;
    const float* rr = nullptr;  // cos, sin (pi k / m), k <= m/2: the real split
    const float* ri = nullptr;
    const float* f16r = nullptr;  // cos, sin (2 pi k p / m), row k - 1 for k = 1 .. 15, p < m/16
    const float* f16i = nullptr;
};

// Arena sizes: every array rounded up to a whole 64-byte line.
constexpr int RoundUp(int n) {
    return (n + 15) & ~15;
}
constexpr int PlanFloats(int m) {
    return 2 * RoundUp(m) + 4 * RoundUp(m / 4) + 2 * RoundUp(m / 2 + 1) +
           2 * RoundUp(15 * (m / 16));
}
constexpr int ArenaFloats() {
    int total = 0;
    for (int l = 0; l <= kMaxComplexLog2; ++l)
        total += PlanFloats(1 << l);
    return total;
}

alignas(64) float gArena[ArenaFloats()];
int gArenaUsed = 0;
Plan gPlans[kMaxComplexLog2 + 1];

float* Take(int n) {
    float* p = gArena + gArenaUsed;
    gArenaUsed += RoundUp(n);
    return p;
}

// Log2 of a power of two in [1, max], or -1.
int PowerOfTwoLog2(int n, int maxLog2) {
    if (n <= 0 || (n & (n - 1)) != 0)
        return -1;
    int l = 0;
    while ((1 << l) < n)
        ++l;
    return l <= maxLog2 ? l : -1;
}

const Plan& GetPlan(int log2m) {
    Plan& plan = gPlans[log2m];
    if (plan.built)
        return plan;
    const int m = 1 << log2m;
    const double kTwoPi = 6.283185307179586476925286766559;
    float* tr = Take(m);
    float* ti = Take(m);
    for (int j = 0; j < m; ++j) {
        double a = kTwoPi * j / m;
        tr[j] = static_cast<float>(std::cos(a));
        ti[j] = static_cast<float>(std::sin(a));
    }
    float* w2r = Take(m / 4);
    float* w2i = Take(m / 4);
    float* w3r = Take(m / 4);
    float* w3i = Take(m / 4);
    for (int p = 0; p < m / 4; ++p) {
        w2r[p] = tr[2 * p];
        w2i[p] = ti[2 * p];
        w3r[p] = tr[3 * p];
        w3i[p] = ti[3 * p];
    }
    float* rr = Take(m / 2 + 1);
    float* ri = Take(m / 2 + 1);
    for (int k = 0; k <= m / 2; ++k) {
        double a = kTwoPi * 0.5 * k / m;
        rr[k] = static_cast<float>(std::cos(a));
        ri[k] = static_cast<float>(std::sin(a));
    }
    // The first radix-16 pass reads its twiddles per p, one row per output k.
    const int m16 = m / 16;
    float* f16r = Take(15 * m16);
    float* f16i = Take(15 * m16);
    for (int k = 1; k < 16; ++k) {
        for (int p = 0; p < m16; ++p) {
            f16r[(k - 1) * m16 + p] = tr[k * p];
            f16i[(k - 1) * m16 + p] = ti[k * p];
        }
    }
    plan.f16r = f16r;
    plan.f16i = f16i;
    plan.m = m;
    plan.tr = tr;
    plan.ti = ti;
    plan.w2r = w2r;
    plan.w2i = w2i;
    plan.w3r = w3r;
    plan.w3i = w3i;
    plan.rr = rr;
    plan.ri = ri;
    plan.built = true;
    return plan;
}

// Scratch: the real parts of a pass at x[0 .. m), the imaginary parts at
// x[kIm .. kIm + m), so one pointer (and one register) serves both. The
// offsets are kept off multiples of 4 KiB: loads that alias earlier stores
// at the same 4 KiB offset stall the processor.
constexpr int kIm = kMaxComplex + 40;
constexpr int kScratchFloats = kIm + kMaxComplex;
alignas(64) float gScratch[2 * kScratchFloats + 88];
float* const gScratchA = gScratch;
float* const gScratchB = gScratch + kScratchFloats + 88;

// Complex helpers for the sign S of the exponent: i S z, and z times the
// twiddle (wr, S wi) given the tabulated (wr, wi).
template <int S, typename V>
KESTRELAN_INLINE void TimesI(V zr, V zi, V& outR, V& outI) {
    if (S > 0) {
        outR = -zi;
        outI = zr;
    } else {
        outR = zi;
        outI = -zr;
    }
}
template <int S, typename V>
KESTRELAN_INLINE void Twiddle(V& zr, V& zi, V wr, V wi) {
    V r, i;
    if (S > 0) {
        r = zr * wr - zi * wi;
        i = zr * wi + zi * wr;
    } else {
        r = zr * wr + zi * wi;
        i = zi * wr - zr * wi;
    }
    zr = r;
    zi = i;
}

// The radix-4 butterfly: a, b, c, d in, the four outputs before twiddles.
template <int S, typename V>
KESTRELAN_INLINE void Butterfly4(V ar, V ai, V br, V bi, V cr, V ci, V dr, V di, V* yr, V* yi) {
    const V t0r = ar + cr, t0i = ai + ci, t1r = ar - cr, t1i = ai - ci;
    const V t2r = br + dr, t2i = bi + di;
    V ur, ui;
    TimesI<S>(br - dr, bi - di, ur, ui);
    yr[0] = t0r + t2r;
    yi[0] = t0i + t2i;
    yr[1] = t1r + ur;
    yi[1] = t1i + ui;
    yr[2] = t0r - t2r;
    yi[2] = t0i - t2i;
    yr[3] = t1r - ur;
    yi[3] = t1i - ui;
}

// --- passes -------------------------------------------------------------------------
// A pass of sub-transform length n at stride s (n * s = m) reads x and writes
// y: y[q + s (4p + k)] = (DFT4 of x[q + s (p + k n/4)], k) times w^(k p),
// with w = e^(S 2 pi i / n) = the table entry p * s.

// Any stride (small sizes).
template <int S>
void Radix4Scalar(const float* x, float* y, int n, int s, const Plan& plan) {
    typedef float V1 __attribute__((vector_size(4)));
    const int n4 = n / 4;
    for (int p = 0; p < n4; ++p) {
        const float w1r = plan.tr[p * s], w1i = plan.ti[p * s];
        const float w2r = plan.tr[2 * p * s], w2i = plan.ti[2 * p * s];
        const float w3r = plan.tr[3 * p * s], w3i = plan.ti[3 * p * s];
        for (int q = 0; q < s; ++q) {
            const int ia = q + s * p, step = s * n4, o = q + s * 4 * p;
            V1 yr[4], yi[4];
            Butterfly4<S, V1>(V1{x[ia]}, V1{x[kIm + ia]}, V1{x[ia + step]}, V1{x[kIm + ia + step]},
                              V1{x[ia + 2 * step]}, V1{x[kIm + ia + 2 * step]},
                              V1{x[ia + 3 * step]}, V1{x[kIm + ia + 3 * step]}, yr, yi);
            Twiddle<S>(yr[1], yi[1], V1{w1r}, V1{w1i});
            Twiddle<S>(yr[2], yi[2], V1{w2r}, V1{w2i});
            Twiddle<S>(yr[3], yi[3], V1{w3r}, V1{w3i});
            for (int k = 0; k < 4; ++k) {
                y[o + k * s] = yr[k][0];
                y[kIm + o + k * s] = yi[k][0];
            }
        }
    }
}

// Strides that are a multiple of the vector width: the inner loop runs over q.
template <int S, typename V>
KESTRELAN_INLINE void Radix4Vector(const float* x, float* y, int n, int s, const Plan& plan) {
    constexpr int W = sizeof(V) / sizeof(float);
    const int n4 = n / 4;
    const int step = s * n4;
    for (int p = 0; p < n4; ++p) {
        const float* a = x + s * p;
        float* out = y + s * 4 * p;
        if (p == 0) {
            for (int q = 0; q < s; q += W) {
                V yr[4], yi[4];
                Butterfly4<S, V>(LoadV<V>(a + q), LoadV<V>(a + kIm + q), LoadV<V>(a + step + q),
                                 LoadV<V>(a + kIm + step + q), LoadV<V>(a + 2 * step + q),
                                 LoadV<V>(a + kIm + 2 * step + q), LoadV<V>(a + 3 * step + q),
                                 LoadV<V>(a + kIm + 3 * step + q), yr, yi);
                for (int k = 0; k < 4; ++k) {
                    StoreV(out + k * s + q, yr[k]);
                    StoreV(out + kIm + k * s + q, yi[k]);
                }
            }
            continue;
        }
        const V w1r = SplatV<V>(plan.tr[p * s]), w1i = SplatV<V>(plan.ti[p * s]);
        const V w2r = SplatV<V>(plan.tr[2 * p * s]), w2i = SplatV<V>(plan.ti[2 * p * s]);
        const V w3r = SplatV<V>(plan.tr[3 * p * s]), w3i = SplatV<V>(plan.ti[3 * p * s]);
        for (int q = 0; q < s; q += W) {
            V yr[4], yi[4];
            Butterfly4<S, V>(LoadV<V>(a + q), LoadV<V>(a + kIm + q), LoadV<V>(a + step + q),
                             LoadV<V>(a + kIm + step + q), LoadV<V>(a + 2 * step + q),
                             LoadV<V>(a + kIm + 2 * step + q), LoadV<V>(a + 3 * step + q),
                             LoadV<V>(a + kIm + 3 * step + q), yr, yi);
            Twiddle<S>(yr[1], yi[1], w1r, w1i);
            Twiddle<S>(yr[2], yi[2], w2r, w2i);
            Twiddle<S>(yr[3], yi[3], w3r, w3i);
            for (int k = 0; k < 4; ++k) {
                StoreV(out + k * s + q, yr[k]);
                StoreV(out + kIm + k * s + q, yi[k]);
            }
        }
    }
}

// e^(S 2 pi i e / 16) for e = 0 .. 15, the + sign.
constexpr float kC16[16] = {
    1.0f,  0.92387953251128674f,  0.70710678118654752f,  0.38268343236508977f,
    0.0f,  -0.38268343236508977f, -0.70710678118654752f, -0.92387953251128674f,
    -1.0f, -0.92387953251128674f, -0.70710678118654752f, -0.38268343236508977f,
    0.0f,  0.38268343236508977f,  0.70710678118654752f,  0.92387953251128674f};
KESTRELAN_INLINE constexpr float Sin16(int e) {
    return kC16[(e + 12) & 15];
}

// The two halves of a 16-point DFT as four DFT4s each (j = j1 + 4 j2,
// k = 4 k1 + k2). After the first DFT4s of row j1: the twiddle W16^(j1 k2)
// on each output, which lands in a[4 j1 + k2].
template <int S, typename V>
KESTRELAN_INLINE void InnerTwiddles16(int j1, V* yr, V* yi, V* ar, V* ai) {
#pragma GCC unroll 4
    for (int k2 = 0; k2 < 4; ++k2) {
        const int e = j1 * k2;
        if (e == 4) {
            TimesI<S>(yr[k2], yi[k2], yr[k2], yi[k2]);
        } else if (e != 0) {
            Twiddle<S>(yr[k2], yi[k2], SplatV<V>(kC16[e]), SplatV<V>(Sin16(e)));
        }
        ar[4 * j1 + k2] = yr[k2];
        ai[4 * j1 + k2] = yi[k2];
    }
}

// The second DFT4s, over j1, of column k2: outputs k1 = 0..3 of k = 4 k1 + k2.
template <int S, typename V>
KESTRELAN_INLINE void ColumnDft4(const V* ar, const V* ai, int k2, V* yr, V* yi) {
    Butterfly4<S, V>(ar[k2], ai[k2], ar[4 + k2], ai[4 + k2], ar[8 + k2], ai[8 + k2], ar[12 + k2],
                     ai[12 + k2], yr, yi);
}

// One radix-16 pass (a multiple of the vector width for s): the same rule
// as the radix-4 pass with 16 inputs per butterfly, which halves the trips
// through memory. Each 16-point DFT runs as four DFT4s over j2 (j = j1 + 4 j2),
// a twiddle W16^(j1 k2), and four DFT4s over j1 (k = 4 k1 + k2).
template <int S, typename V>
KESTRELAN_INLINE void Radix16Vector(const float* x, float* y, int n, int s, const Plan& plan) {
    constexpr int W = sizeof(V) / sizeof(float);
    const int n16 = n / 16;
    const int step = s * n16;
    for (int p = 0; p < n16; ++p) {
        const float* in = x + s * p;
        float* out = y + s * 16 * p;
        V twr[16], twi[16];
#pragma GCC unroll 16
        for (int k = 1; k < 16; ++k) {
            twr[k] = SplatV<V>(plan.tr[k * p * s]);
            twi[k] = SplatV<V>(plan.ti[k * p * s]);
        }
        for (int q = 0; q < s; q += W) {
            V ar[16], ai[16];
#pragma GCC unroll 4
            for (int j1 = 0; j1 < 4; ++j1) {
                V yr[4], yi[4];
                const float* a = in + q + j1 * step;
                Butterfly4<S, V>(LoadV<V>(a), LoadV<V>(a + kIm), LoadV<V>(a + 4 * step),
                                 LoadV<V>(a + kIm + 4 * step), LoadV<V>(a + 8 * step),
                                 LoadV<V>(a + kIm + 8 * step), LoadV<V>(a + 12 * step),
                                 LoadV<V>(a + kIm + 12 * step), yr, yi);
                InnerTwiddles16<S, V>(j1, yr, yi, ar, ai);
            }
#pragma GCC unroll 4
            for (int k2 = 0; k2 < 4; ++k2) {
                V yr[4], yi[4];
                ColumnDft4<S, V>(ar, ai, k2, yr, yi);
#pragma GCC unroll 4
                for (int k1 = 0; k1 < 4; ++k1) {
                    const int k = 4 * k1 + k2;
                    if (p != 0 && k != 0)
                        Twiddle<S>(yr[k1], yi[k1], twr[k], twi[k]);
                    StoreV(out + k * s + q, yr[k1]);
                    StoreV(out + kIm + k * s + q, yi[k1]);
                }
            }
        }
    }
}

// The closing radix-2 pass (sub-transform length 2, stride s = m/2).
template <typename V>
KESTRELAN_INLINE void Radix2Last(const float* x, float* y, int s) {
    constexpr int W = sizeof(V) / sizeof(float);
    int q = 0;
    for (; q + W <= s; q += W) {
        V ar = LoadV<V>(x + q), ai = LoadV<V>(x + kIm + q);
        V br = LoadV<V>(x + q + s), bi = LoadV<V>(x + kIm + q + s);
        StoreV(y + q, ar + br);
        StoreV(y + kIm + q, ai + bi);
        StoreV(y + q + s, ar - br);
        StoreV(y + kIm + q + s, ai - bi);
    }
    for (; q < s; ++q) {
        float ar = x[q], ai = x[kIm + q], br = x[q + s], bi = x[kIm + q + s];
        y[q] = ar + br;
        y[kIm + q] = ai + bi;
        y[q + s] = ar - br;
        y[kIm + q + s] = ai - bi;
    }
}

// Rows y0..y3 (one value per p, W values of p) become W runs of
// [y0, y1, y2, y3] at out.
KESTRELAN_INLINE void StoreTransposed(float* out, V4 y0, V4 y1, V4 y2, V4 y3) {
    V4 t0 = __builtin_shufflevector(y0, y1, 0, 4, 1, 5);
    V4 t1 = __builtin_shufflevector(y0, y1, 2, 6, 3, 7);
    V4 t2 = __builtin_shufflevector(y2, y3, 0, 4, 1, 5);
    V4 t3 = __builtin_shufflevector(y2, y3, 2, 6, 3, 7);
    StoreV(out, __builtin_shufflevector(t0, t2, 0, 1, 4, 5));
    StoreV(out + 4, __builtin_shufflevector(t0, t2, 2, 3, 6, 7));
    StoreV(out + 8, __builtin_shufflevector(t1, t3, 0, 1, 4, 5));
    StoreV(out + 12, __builtin_shufflevector(t1, t3, 2, 3, 6, 7));
}
KESTRELAN_INLINE void StoreTransposed(float* out, V8 y0, V8 y1, V8 y2, V8 y3) {
    // 4 x 4 transposes within each half (p 0..3 low, p 4..7 high) ...
    V8 t0 = __builtin_shufflevector(y0, y1, 0, 8, 1, 9, 4, 12, 5, 13);
    V8 t1 = __builtin_shufflevector(y0, y1, 2, 10, 3, 11, 6, 14, 7, 15);
    V8 t2 = __builtin_shufflevector(y2, y3, 0, 8, 1, 9, 4, 12, 5, 13);
    V8 t3 = __builtin_shufflevector(y2, y3, 2, 10, 3, 11, 6, 14, 7, 15);
    V8 r0 = __builtin_shufflevector(t0, t2, 0, 1, 8, 9, 4, 5, 12, 13);    // p0 | p4
    V8 r1 = __builtin_shufflevector(t0, t2, 2, 3, 10, 11, 6, 7, 14, 15);  // p1 | p5
    V8 r2 = __builtin_shufflevector(t1, t3, 0, 1, 8, 9, 4, 5, 12, 13);    // p2 | p6
    V8 r3 = __builtin_shufflevector(t1, t3, 2, 3, 10, 11, 6, 7, 14, 15);  // p3 | p7
    // ... then the halves in p order.
    StoreV(out, __builtin_shufflevector(r0, r1, 0, 1, 2, 3, 8, 9, 10, 11));
    StoreV(out + 8, __builtin_shufflevector(r2, r3, 0, 1, 2, 3, 8, 9, 10, 11));
    StoreV(out + 16, __builtin_shufflevector(r0, r1, 4, 5, 6, 7, 12, 13, 14, 15));
    StoreV(out + 24, __builtin_shufflevector(r2, r3, 4, 5, 6, 7, 12, 13, 14, 15));
}

// The first radix-4 pass (n = m, s = 1) straight from interleaved input; the
// loop runs over p, W at a time (m/4 a multiple of W).
template <int S, typename V>
KESTRELAN_INLINE void Radix4First(const float* in, float* y, const Plan& plan) {
    constexpr int W = sizeof(V) / sizeof(float);
    const int m4 = plan.m / 4;
    for (int p = 0; p < m4; p += W) {
        V ar, ai, br, bi, cr, ci, dr, di;
        Deinterleave(in + 2 * p, ar, ai);
        Deinterleave(in + 2 * (p + m4), br, bi);
        Deinterleave(in + 2 * (p + 2 * m4), cr, ci);
        Deinterleave(in + 2 * (p + 3 * m4), dr, di);
        V yr[4], yi[4];
        Butterfly4<S, V>(ar, ai, br, bi, cr, ci, dr, di, yr, yi);
        Twiddle<S>(yr[1], yi[1], LoadV<V>(plan.tr + p), LoadV<V>(plan.ti + p));
        Twiddle<S>(yr[2], yi[2], LoadV<V>(plan.w2r + p), LoadV<V>(plan.w2i + p));
        Twiddle<S>(yr[3], yi[3], LoadV<V>(plan.w3r + p), LoadV<V>(plan.w3i + p));
        StoreTransposed(y + 4 * p, yr[0], yr[1], yr[2], yr[3]);
        StoreTransposed(y + kIm + 4 * p, yi[0], yi[1], yi[2], yi[3]);
    }
}

// Rows y0..y3 (one value per p, W values of p) become, for each p, the run
// [y0, y1, y2, y3] at out + p * stride.
KESTRELAN_INLINE void StoreRuns(float* out, int stride, V4 y0, V4 y1, V4 y2, V4 y3) {
    V4 t0 = __builtin_shufflevector(y0, y1, 0, 4, 1, 5);
    V4 t1 = __builtin_shufflevector(y0, y1, 2, 6, 3, 7);
    V4 t2 = __builtin_shufflevector(y2, y3, 0, 4, 1, 5);
    V4 t3 = __builtin_shufflevector(y2, y3, 2, 6, 3, 7);
    StoreV(out, __builtin_shufflevector(t0, t2, 0, 1, 4, 5));
    StoreV(out + stride, __builtin_shufflevector(t0, t2, 2, 3, 6, 7));
    StoreV(out + 2 * stride, __builtin_shufflevector(t1, t3, 0, 1, 4, 5));
    StoreV(out + 3 * stride, __builtin_shufflevector(t1, t3, 2, 3, 6, 7));
}
KESTRELAN_INLINE void StoreRuns(float* out, int stride, V8 y0, V8 y1, V8 y2, V8 y3) {
    V8 t0 = __builtin_shufflevector(y0, y1, 0, 8, 1, 9, 4, 12, 5, 13);
    V8 t1 = __builtin_shufflevector(y0, y1, 2, 10, 3, 11, 6, 14, 7, 15);
    V8 t2 = __builtin_shufflevector(y2, y3, 0, 8, 1, 9, 4, 12, 5, 13);
    V8 t3 = __builtin_shufflevector(y2, y3, 2, 10, 3, 11, 6, 14, 7, 15);
    V8 r0 = __builtin_shufflevector(t0, t2, 0, 1, 8, 9, 4, 5, 12, 13);    // p0 | p4
    V8 r1 = __builtin_shufflevector(t0, t2, 2, 3, 10, 11, 6, 7, 14, 15);  // p1 | p5
    V8 r2 = __builtin_shufflevector(t1, t3, 0, 1, 8, 9, 4, 5, 12, 13);    // p2 | p6
    V8 r3 = __builtin_shufflevector(t1, t3, 2, 3, 10, 11, 6, 7, 14, 15);  // p3 | p7
    StoreV(out, __builtin_shufflevector(r0, r0, 0, 1, 2, 3));
    StoreV(out + stride, __builtin_shufflevector(r1, r1, 0, 1, 2, 3));
    StoreV(out + 2 * stride, __builtin_shufflevector(r2, r2, 0, 1, 2, 3));
    StoreV(out + 3 * stride, __builtin_shufflevector(r3, r3, 0, 1, 2, 3));
    StoreV(out + 4 * stride, __builtin_shufflevector(r0, r0, 4, 5, 6, 7));
    StoreV(out + 5 * stride, __builtin_shufflevector(r1, r1, 4, 5, 6, 7));
    StoreV(out + 6 * stride, __builtin_shufflevector(r2, r2, 4, 5, 6, 7));
    StoreV(out + 7 * stride, __builtin_shufflevector(r3, r3, 4, 5, 6, 7));
}

// The first pass as radix 16 (n = m, s = 1) straight from interleaved input;
// the loop runs over p, W at a time (m/16 a multiple of W), and each p's 16
// outputs land together at y[16 p .. 16 p + 15].
template <int S, typename V>
KESTRELAN_INLINE void Radix16First(const float* in, float* y, const Plan& plan) {
    constexpr int W = sizeof(V) / sizeof(float);
    const int m16 = plan.m / 16;
    for (int p = 0; p < m16; p += W) {
        V ar[16], ai[16];
#pragma GCC unroll 4
        for (int j1 = 0; j1 < 4; ++j1) {
            V xr[4], xi[4];
#pragma GCC unroll 4
            for (int j2 = 0; j2 < 4; ++j2)
                Deinterleave(in + 2 * (p + (j1 + 4 * j2) * m16), xr[j2], xi[j2]);
            V yr[4], yi[4];
            Butterfly4<S, V>(xr[0], xi[0], xr[1], xi[1], xr[2], xi[2], xr[3], xi[3], yr, yi);
            InnerTwiddles16<S, V>(j1, yr, yi, ar, ai);
        }
        V outr[16], outi[16];
#pragma GCC unroll 4
        for (int k2 = 0; k2 < 4; ++k2) {
            V yr[4], yi[4];
            ColumnDft4<S, V>(ar, ai, k2, yr, yi);
#pragma GCC unroll 4
            for (int k1 = 0; k1 < 4; ++k1) {
                const int k = 4 * k1 + k2;
                if (k != 0) {
                    Twiddle<S>(yr[k1], yi[k1], LoadV<V>(plan.f16r + (k - 1) * m16 + p),
                               LoadV<V>(plan.f16i + (k - 1) * m16 + p));
                }
                outr[k] = yr[k1];
                outi[k] = yi[k1];
            }
        }
#pragma GCC unroll 4
        for (int g = 0; g < 4; ++g) {
            StoreRuns(y + 16 * p + 4 * g, 16, outr[4 * g], outr[4 * g + 1], outr[4 * g + 2],
                      outr[4 * g + 3]);
            StoreRuns(y + kIm + 16 * p + 4 * g, 16, outi[4 * g], outi[4 * g + 1], outi[4 * g + 2],
                      outi[4 * g + 3]);
        }
    }
}

// The unnormalised transform of m interleaved complex values with sign S;
// returns the scratch that holds the result (split as above). Wide is the
// vector type of the passes whose stride allows it.
template <int S, typename Wide>
KESTRELAN_INLINE const float* TransformWith(const float* in, const Plan& plan) {
    constexpr int W = sizeof(Wide) / sizeof(float);
    const int m = plan.m;
    float* a = gScratchA;
    float* b = gScratchB;  // b holds the latest pass
    int n = m, s = 1;
    if (m >= 16 * W) {
        Radix16First<S, Wide>(in, b, plan);
        n /= 16;
        s = 16;
    } else if (m >= 4 * W) {
        Radix4First<S, Wide>(in, b, plan);
        n /= 4;
        s = 4;
    } else if (m >= 16) {
        Radix4First<S, V4>(in, b, plan);
        n /= 4;
        s = 4;
    } else {
        for (int j = 0; j < m; ++j) {
            b[j] = in[2 * j];
            b[kIm + j] = in[2 * j + 1];
        }
    }
    while (n >= 4) {
        int radix = 4;
        if (n >= 16 && s % W == 0 && s >= 16) {
            Radix16Vector<S, Wide>(b, a, n, s, plan);
            radix = 16;
        } else if (s % W == 0) {
            Radix4Vector<S, Wide>(b, a, n, s, plan);
        } else if (s % 4 == 0) {
            Radix4Vector<S, V4>(b, a, n, s, plan);
        } else {
            Radix4Scalar<S>(b, a, n, s, plan);
        }
        n /= radix;
        s *= radix;
        float* t = a;
        a = b;
        b = t;
    }
    if (n == 2) {
        if (s % W == 0) {
            Radix2Last<Wide>(b, a, s);
        } else {
            Radix2Last<V4>(b, a, s);
        }
        b = a;
    }
    return b;
}

// Interleaves the split values back into data, times scale.
template <typename V>
KESTRELAN_INLINE void Interleave(const float* z, int m, float* data, float scale) {
    constexpr int W = sizeof(V) / sizeof(float);
    const V sc = SplatV<V>(scale);
    int k = 0;
    for (; k + W <= m; k += W) {
        StoreInterleaved(data + 2 * k, LoadV<V>(z + k) * sc, LoadV<V>(z + kIm + k) * sc);
    }
    for (; k < m; ++k) {
        data[2 * k] = z[k] * scale;
        data[2 * k + 1] = z[kIm + k] * scale;
    }
}

// Forward real split: z is the transform of the n/2 = m complex values made
// of the n reals; out receives the packed half spectrum, scaled by 1/sqrt(n).
// With E and O the transforms of the even and odd samples,
//   E(k) = (Z(k) + conj Z(m-k)) / 2,  O(k) = (Z(k) - conj Z(m-k)) / 2i,
//   F(k) = E(k) + w^k O(k),  F(m-k) = conj(E(k) - w^k O(k)),  w = e^(i pi / m).
template <typename V>
KESTRELAN_INLINE void RealSplit(const float* z, const Plan& plan, float* out) {
    constexpr int W = sizeof(V) / sizeof(float);
    const int m = plan.m;
    const float* zr = z;
    const float* zi = z + kIm;
    const float c = static_cast<float>(1.0 / std::sqrt(2.0 * m));
    const float h = 0.5f * c;
    const float zr0 = zr[0], zi0 = zi[0];
    out[0] = (zr0 + zi0) * c;
    out[1] = (zr0 - zi0) * c;
    if (m < 2)
        return;
    const int half = m / 2;
    const V vh = SplatV<V>(h);
    int k = 1;
    for (; k + W - 1 <= half - 1; k += W) {
        const int j = m - k - (W - 1);  // the mirrored bins, in reverse
        V akr = LoadV<V>(zr + k), aki = LoadV<V>(zi + k);
        V ajr = ReverseV(LoadV<V>(zr + j)), aji = ReverseV(LoadV<V>(zi + j));
        V er = vh * (akr + ajr), ei = vh * (aki - aji);
        V orr = vh * (aki + aji), oi = vh * (ajr - akr);
        V wr = LoadV<V>(plan.rr + k), wi = LoadV<V>(plan.ri + k);
        V wor = wr * orr - wi * oi, woi = wr * oi + wi * orr;
        StoreInterleaved(out + 2 * k, er + wor, ei + woi);
        StoreInterleaved(out + 2 * j, ReverseV(er - wor), ReverseV(woi - ei));
    }
    for (; k < half; ++k) {
        const int j = m - k;
        const float er = h * (zr[k] + zr[j]), ei = h * (zi[k] - zi[j]);
        const float orr = h * (zi[k] + zi[j]), oi = h * (zr[j] - zr[k]);
        const float wr = plan.rr[k], wi = plan.ri[k];
        const float wor = wr * orr - wi * oi, woi = wr * oi + wi * orr;
        out[2 * k] = er + wor;
        out[2 * k + 1] = ei + woi;
        out[2 * j] = er - wor;
        out[2 * j + 1] = woi - ei;
    }
    out[m] = zr[half] * c;
    out[m + 1] = zi[half] * c;
}

// The three operations the public functions are made of, per vector width.
template <typename V>
KESTRELAN_INLINE void ForwardRealWith(float* data, const Plan& plan) {
    RealSplit<V>(TransformWith<1, V>(data, plan), plan, data);
}
template <typename V>
KESTRELAN_INLINE void ComplexWith(float* data, const Plan& plan, int sign, float scale) {
    const float* z = sign > 0 ? TransformWith<1, V>(data, plan) : TransformWith<-1, V>(data, plan);
    Interleave<V>(z, plan.m, data, scale);
}

void ForwardRealPortable(float* data, const Plan& plan) {
    ForwardRealWith<V4>(data, plan);
}
void ComplexPortable(float* data, const Plan& plan, int sign, float scale) {
    ComplexWith<V4>(data, plan, sign, scale);
}

#ifdef KESTRELAN_HAVE_AVX2_PATH
KESTRELAN_AVX2 void ForwardRealAvx2(float* data, const Plan& plan) {
    ForwardRealWith<V8>(data, plan);
}
KESTRELAN_AVX2 void ComplexAvx2(float* data, const Plan& plan, int sign, float scale) {
    ComplexWith<V8>(data, plan, sign, scale);
}
#endif

void ForwardReal(float* data, const Plan& plan) {
#ifdef KESTRELAN_HAVE_AVX2_PATH
    if (analysis_detail::WideVectors()) {
        ForwardRealAvx2(data, plan);
        return;
    }
#endif
    ForwardRealPortable(data, plan);
}

// The transform of data (m interleaved complex values) with the sign given,
// times scale, back into data.
void Complex(float* data, const Plan& plan, int sign, float scale) {
#ifdef KESTRELAN_HAVE_AVX2_PATH
    if (analysis_detail::WideVectors()) {
        ComplexAvx2(data, plan, sign, scale);
        return;
    }
#endif
    ComplexPortable(data, plan, sign, scale);
}

// Inverse real split, in place: the packed half spectrum becomes the m
// complex values whose inverse transform interleaves the n reals.
void RealUnsplit(float* data, const Plan& plan) {
    const int m = plan.m;
    const float x0 = data[0], xm = data[1];
    data[0] = 0.5f * (x0 + xm);
    data[1] = 0.5f * (x0 - xm);
    if (m < 2)
        return;
    const int half = m / 2;
    for (int k = 1; k < half; ++k) {
        const int j = m - k;
        const float xkr = data[2 * k], xki = data[2 * k + 1];
        const float xjr = data[2 * j], xji = data[2 * j + 1];
        // E = (X_k + conj X_j) / 2, W O = (X_k - conj X_j) / 2, O = conj(W) (W O).
        const float er = 0.5f * (xkr + xjr), ei = 0.5f * (xki - xji);
        const float pr = 0.5f * (xkr - xjr), pi = 0.5f * (xki + xji);
        const float wr = plan.rr[k], wi = plan.ri[k];
        const float orr = wr * pr + wi * pi, oi = wr * pi - wi * pr;
        // Z_k = E + i O, Z_j = conj E + i conj O.
        data[2 * k] = er - oi;
        data[2 * k + 1] = ei + orr;
        data[2 * j] = er + oi;
        data[2 * j + 1] = orr - ei;
    }
    // The middle bin pairs with itself: Z = X.
}

}  // namespace

void PrepareFft(int n) {
    int l = PowerOfTwoLog2(n / 2, kMaxComplexLog2);
    if (n >= 2 && l >= 0)
        GetPlan(l);
    l = PowerOfTwoLog2(n, kMaxComplexLog2);
    if (l >= 0)
        GetPlan(l);
}

void RealFFT(float* data, int n, int direction) {
    if (data == nullptr || direction == 0 || n < 2)
        return;
    const int l = PowerOfTwoLog2(n / 2, kMaxComplexLog2);
    if (l < 0 || (n & 1) != 0)
        return;
    const Plan& plan = GetPlan(l);
    if (direction > 0) {
        ForwardReal(data, plan);
    } else {
        RealUnsplit(data, plan);
        Complex(data, plan, -1, static_cast<float>(std::sqrt(2.0 / plan.m)));
    }
}

void ComplexFFT(float* data, int nn, int direction) {
    if (data == nullptr || direction == 0)
        return;
    const int l = PowerOfTwoLog2(nn, kMaxComplexLog2);
    if (l < 0)
        return;
    const Plan& plan = GetPlan(l);
    Complex(data, plan, direction > 0 ? 1 : -1,
            static_cast<float>(1.0 / std::sqrt(static_cast<double>(nn))));
}

namespace {
bool HasAvx2() {
#ifdef KESTRELAN_HAVE_AVX2_PATH
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}
bool gWide = HasAvx2();
}  // namespace

bool analysis_detail::WideVectors() {
    return gWide;
}

bool WideVectorsInUse() {
    return gWide;
}

void UseWideVectors(bool wide) {
    gWide = wide && HasAvx2();
}
