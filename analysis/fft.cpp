// The transforms. Forward, F(k) = (1/sqrt(n)) sum_j x[j] e^(+2 pi i k j / n);
// inverse, the same with e^(-...), so each undoes the other.
//
// The complex core is a radix-4 Stockham autosort transform (one radix-2 pass
// when log2 of the size is odd) on split real / imaginary scratch arrays: each
// pass reads one pair of arrays and writes the other, with the inner loop over
// contiguous four-float vectors. The first pass reads the caller's interleaved
// values directly. The real transform of n values runs the core on n/2
// complex values (even samples as real parts, odd as imaginary) and splits
// the result into the packed half spectrum.
//
// The twiddles of each size are tabulated once, the first time that size is
// used (InitAnalysis makes the 8192-point one), in static storage; scratch is
// static too, so no call allocates. Not reentrant: main thread only.
#include <cmath>

#include "analysis/analysis.h"
#include "analysis/simd.h"

namespace {

using analysis_detail::Load;
using analysis_detail::Reverse;
using analysis_detail::Splat;
using analysis_detail::Store;
using analysis_detail::V4;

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
};

// Arena sizes: every array rounded up to a whole 64-byte line.
constexpr int RoundUp(int n) {
    return (n + 15) & ~15;
}
constexpr int PlanFloats(int m) {
    return 2 * RoundUp(m) + 4 * RoundUp(m / 4) + 2 * RoundUp(m / 2 + 1);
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

alignas(64) float gAr[kMaxComplex];
alignas(64) float gAi[kMaxComplex];
alignas(64) float gBr[kMaxComplex];
alignas(64) float gBi[kMaxComplex];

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

struct Split {
    float* re;
    float* im;
};

// --- scalar passes (small sizes) ------------------------------------------------

// One radix-4 pass of a sub-transform length n at stride s (n * s = m).
void Radix4Scalar(const Split& x, const Split& y, int n, int s, const Plan& plan, float sign) {
    const int n4 = n / 4;
    for (int p = 0; p < n4; ++p) {
        const float w1r = plan.tr[p * s], w1i = sign * plan.ti[p * s];
        const float w2r = plan.tr[2 * p * s], w2i = sign * plan.ti[2 * p * s];
        const float w3r = plan.tr[3 * p * s], w3i = sign * plan.ti[3 * p * s];
        for (int q = 0; q < s; ++q) {
            const int ia = q + s * p, ib = ia + s * n4, ic = ib + s * n4, id = ic + s * n4;
            const float t0r = x.re[ia] + x.re[ic], t0i = x.im[ia] + x.im[ic];
            const float t1r = x.re[ia] - x.re[ic], t1i = x.im[ia] - x.im[ic];
            const float t2r = x.re[ib] + x.re[id], t2i = x.im[ib] + x.im[id];
            const float t3r = x.re[ib] - x.re[id], t3i = x.im[ib] - x.im[id];
            const float ur = -sign * t3i, ui = sign * t3r;  // sign * i * t3
            const int o = q + s * 4 * p;
            y.re[o] = t0r + t2r;
            y.im[o] = t0i + t2i;
            const float y1r = t1r + ur, y1i = t1i + ui;
            y.re[o + s] = y1r * w1r - y1i * w1i;
            y.im[o + s] = y1r * w1i + y1i * w1r;
            const float y2r = t0r - t2r, y2i = t0i - t2i;
            y.re[o + 2 * s] = y2r * w2r - y2i * w2i;
            y.im[o + 2 * s] = y2r * w2i + y2i * w2r;
            const float y3r = t1r - ur, y3i = t1i - ui;
            y.re[o + 3 * s] = y3r * w3r - y3i * w3i;
            y.im[o + 3 * s] = y3r * w3i + y3i * w3r;
        }
    }
}

// The closing radix-2 pass (sub-transform length 2, stride s = m/2).
void Radix2Last(const Split& x, const Split& y, int s) {
    int q = 0;
    for (; q + 4 <= s; q += 4) {
        V4 ar = Load(x.re + q), ai = Load(x.im + q);
        V4 br = Load(x.re + q + s), bi = Load(x.im + q + s);
        Store(y.re + q, ar + br);
        Store(y.im + q, ai + bi);
        Store(y.re + q + s, ar - br);
        Store(y.im + q + s, ai - bi);
    }
    for (; q < s; ++q) {
        float ar = x.re[q], ai = x.im[q], br = x.re[q + s], bi = x.im[q + s];
        y.re[q] = ar + br;
        y.im[q] = ai + bi;
        y.re[q + s] = ar - br;
        y.im[q + s] = ai - bi;
    }
}

// --- vector passes ------------------------------------------------------------------

inline void CMul(V4& r, V4& i, V4 wr, V4 wi) {
    V4 t = r * wr - i * wi;
    i = r * wi + i * wr;
    r = t;
}

// One radix-4 pass with s a multiple of 4: the inner loop runs over q.
void Radix4Vector(const Split& x, const Split& y, int n, int s, const Plan& plan, float sign) {
    const int n4 = n / 4;
    const V4 sg = Splat(sign);
    for (int p = 0; p < n4; ++p) {
        const float* ar = x.re + s * p;
        const float* ai = x.im + s * p;
        const float* br = ar + s * n4;
        const float* bi = ai + s * n4;
        const float* cr = br + s * n4;
        const float* ci = bi + s * n4;
        const float* dr = cr + s * n4;
        const float* di = ci + s * n4;
        float* y0r = y.re + s * 4 * p;
        float* y0i = y.im + s * 4 * p;
        float* y1r = y0r + s;
        float* y1i = y0i + s;
        float* y2r = y1r + s;
        float* y2i = y1i + s;
        float* y3r = y2r + s;
        float* y3i = y2i + s;
        if (p == 0) {
            for (int q = 0; q < s; q += 4) {
                V4 a_r = Load(ar + q), a_i = Load(ai + q), b_r = Load(br + q), b_i = Load(bi + q);
                V4 c_r = Load(cr + q), c_i = Load(ci + q), d_r = Load(dr + q), d_i = Load(di + q);
                V4 t0r = a_r + c_r, t0i = a_i + c_i, t1r = a_r - c_r, t1i = a_i - c_i;
                V4 t2r = b_r + d_r, t2i = b_i + d_i, t3r = b_r - d_r, t3i = b_i - d_i;
                V4 ur = -sg * t3i, ui = sg * t3r;
                Store(y0r + q, t0r + t2r);
                Store(y0i + q, t0i + t2i);
                Store(y1r + q, t1r + ur);
                Store(y1i + q, t1i + ui);
                Store(y2r + q, t0r - t2r);
                Store(y2i + q, t0i - t2i);
                Store(y3r + q, t1r - ur);
                Store(y3i + q, t1i - ui);
            }
            continue;
        }
        const V4 w1r = Splat(plan.tr[p * s]), w1i = Splat(sign * plan.ti[p * s]);
        const V4 w2r = Splat(plan.tr[2 * p * s]), w2i = Splat(sign * plan.ti[2 * p * s]);
        const V4 w3r = Splat(plan.tr[3 * p * s]), w3i = Splat(sign * plan.ti[3 * p * s]);
        for (int q = 0; q < s; q += 4) {
            V4 a_r = Load(ar + q), a_i = Load(ai + q), b_r = Load(br + q), b_i = Load(bi + q);
            V4 c_r = Load(cr + q), c_i = Load(ci + q), d_r = Load(dr + q), d_i = Load(di + q);
            V4 t0r = a_r + c_r, t0i = a_i + c_i, t1r = a_r - c_r, t1i = a_i - c_i;
            V4 t2r = b_r + d_r, t2i = b_i + d_i, t3r = b_r - d_r, t3i = b_i - d_i;
            V4 ur = -sg * t3i, ui = sg * t3r;
            V4 z1r = t1r + ur, z1i = t1i + ui;
            V4 z2r = t0r - t2r, z2i = t0i - t2i;
            V4 z3r = t1r - ur, z3i = t1i - ui;
            CMul(z1r, z1i, w1r, w1i);
            CMul(z2r, z2i, w2r, w2i);
            CMul(z3r, z3i, w3r, w3i);
            Store(y0r + q, t0r + t2r);
            Store(y0i + q, t0i + t2i);
            Store(y1r + q, z1r);
            Store(y1i + q, z1i);
            Store(y2r + q, z2r);
            Store(y2i + q, z2i);
            Store(y3r + q, z3r);
            Store(y3i + q, z3i);
        }
    }
}

inline void Deinterleave(const float* p, V4& re, V4& im) {
    V4 lo = Load(p), hi = Load(p + 4);
    re = __builtin_shufflevector(lo, hi, 0, 2, 4, 6);
    im = __builtin_shufflevector(lo, hi, 1, 3, 5, 7);
}

// Rows y0..y3 (one value per p) become four runs of [y0, y1, y2, y3] at out.
inline void StoreTransposed(float* out, V4 y0, V4 y1, V4 y2, V4 y3) {
    V4 t0 = __builtin_shufflevector(y0, y1, 0, 4, 1, 5);
    V4 t1 = __builtin_shufflevector(y0, y1, 2, 6, 3, 7);
    V4 t2 = __builtin_shufflevector(y2, y3, 0, 4, 1, 5);
    V4 t3 = __builtin_shufflevector(y2, y3, 2, 6, 3, 7);
    Store(out, __builtin_shufflevector(t0, t2, 0, 1, 4, 5));
    Store(out + 4, __builtin_shufflevector(t0, t2, 2, 3, 6, 7));
    Store(out + 8, __builtin_shufflevector(t1, t3, 0, 1, 4, 5));
    Store(out + 12, __builtin_shufflevector(t1, t3, 2, 3, 6, 7));
}

// The first radix-4 pass (n = m, s = 1) straight from interleaved input; the
// loop runs over p, four at a time (m >= 16).
void Radix4First(const float* in, const Split& y, const Plan& plan, float sign) {
    const int m4 = plan.m / 4;
    const V4 sg = Splat(sign);
    for (int p = 0; p < m4; p += 4) {
        V4 a_r, a_i, b_r, b_i, c_r, c_i, d_r, d_i;
        Deinterleave(in + 2 * p, a_r, a_i);
        Deinterleave(in + 2 * (p + m4), b_r, b_i);
        Deinterleave(in + 2 * (p + 2 * m4), c_r, c_i);
        Deinterleave(in + 2 * (p + 3 * m4), d_r, d_i);
        V4 t0r = a_r + c_r, t0i = a_i + c_i, t1r = a_r - c_r, t1i = a_i - c_i;
        V4 t2r = b_r + d_r, t2i = b_i + d_i, t3r = b_r - d_r, t3i = b_i - d_i;
        V4 ur = -sg * t3i, ui = sg * t3r;
        V4 z0r = t0r + t2r, z0i = t0i + t2i;
        V4 z1r = t1r + ur, z1i = t1i + ui;
        V4 z2r = t0r - t2r, z2i = t0i - t2i;
        V4 z3r = t1r - ur, z3i = t1i - ui;
        CMul(z1r, z1i, Load(plan.tr + p), sg * Load(plan.ti + p));
        CMul(z2r, z2i, Load(plan.w2r + p), sg * Load(plan.w2i + p));
        CMul(z3r, z3i, Load(plan.w3r + p), sg * Load(plan.w3i + p));
        StoreTransposed(y.re + 4 * p, z0r, z1r, z2r, z3r);
        StoreTransposed(y.im + 4 * p, z0i, z1i, z2i, z3i);
    }
}

// The unnormalised transform of m interleaved complex values (sign +1 or -1).
// Returns the split result, which lies in the static scratch.
Split Transform(const float* in, const Plan& plan, float sign) {
    const int m = plan.m;
    Split a{gAr, gAi}, b{gBr, gBi};
    int n = m, s = 1;
    if (m >= 16) {
        Radix4First(in, b, plan, sign);
        n /= 4;
        s = 4;
    } else {
        for (int j = 0; j < m; ++j) {
            b.re[j] = in[2 * j];
            b.im[j] = in[2 * j + 1];
        }
    }
    // b holds the latest pass.
    while (n >= 4) {
        if (s % 4 == 0) {
            Radix4Vector(b, a, n, s, plan, sign);
        } else {
            Radix4Scalar(b, a, n, s, plan, sign);
        }
        Split t = a;
        a = b;
        b = t;
        n /= 4;
        s *= 4;
    }
    if (n == 2) {
        Radix2Last(b, a, s);
        Split t = a;
        a = b;
        b = t;
    }
    return b;
}

// Interleaves the split values back into data, times scale.
void Interleave(const Split& z, int m, float* data, float scale) {
    const V4 sc = Splat(scale);
    int k = 0;
    for (; k + 4 <= m; k += 4) {
        V4 r = Load(z.re + k) * sc, i = Load(z.im + k) * sc;
        Store(data + 2 * k, __builtin_shufflevector(r, i, 0, 4, 1, 5));
        Store(data + 2 * k + 4, __builtin_shufflevector(r, i, 2, 6, 3, 7));
    }
    for (; k < m; ++k) {
        data[2 * k] = z.re[k] * scale;
        data[2 * k + 1] = z.im[k] * scale;
    }
}

// Forward real split: z is the transform of the n/2 = m complex values made
// of the n reals; out receives the packed half spectrum, scaled by 1/sqrt(n).
void RealSplit(const Split& z, const Plan& plan, float* out) {
    const int m = plan.m;
    const float c = static_cast<float>(1.0 / std::sqrt(2.0 * m));
    const float h = 0.5f * c;
    const float zr0 = z.re[0], zi0 = z.im[0];
    out[0] = (zr0 + zi0) * c;
    out[1] = (zr0 - zi0) * c;
    if (m < 2)
        return;
    const int half = m / 2;
    const V4 vh = Splat(h);
    int k = 1;
    for (; k + 3 <= half - 1; k += 4) {
        const int j = m - k - 3;  // the mirrored bins j+3 .. j, in reverse
        V4 akr = Load(z.re + k), aki = Load(z.im + k);
        V4 ajr = Reverse(Load(z.re + j)), aji = Reverse(Load(z.im + j));
        V4 er = vh * (akr + ajr), ei = vh * (aki - aji);
        V4 orr = vh * (aki + aji), oi = vh * (ajr - akr);
        V4 wr = Load(plan.rr + k), wi = Load(plan.ri + k);
        V4 wor = wr * orr - wi * oi, woi = wr * oi + wi * orr;
        V4 xr = er + wor, xi = ei + woi;
        Store(out + 2 * k, __builtin_shufflevector(xr, xi, 0, 4, 1, 5));
        Store(out + 2 * k + 4, __builtin_shufflevector(xr, xi, 2, 6, 3, 7));
        V4 yr = Reverse(er - wor), yi = Reverse(woi - ei);
        Store(out + 2 * j, __builtin_shufflevector(yr, yi, 0, 4, 1, 5));
        Store(out + 2 * j + 4, __builtin_shufflevector(yr, yi, 2, 6, 3, 7));
    }
    for (; k < half; ++k) {
        const int j = m - k;
        const float er = h * (z.re[k] + z.re[j]), ei = h * (z.im[k] - z.im[j]);
        const float orr = h * (z.im[k] + z.im[j]), oi = h * (z.re[j] - z.re[k]);
        const float wr = plan.rr[k], wi = plan.ri[k];
        const float wor = wr * orr - wi * oi, woi = wr * oi + wi * orr;
        out[2 * k] = er + wor;
        out[2 * k + 1] = ei + woi;
        out[2 * j] = er - wor;
        out[2 * j + 1] = woi - ei;
    }
    out[m] = z.re[half] * c;
    out[m + 1] = z.im[half] * c;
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
        RealSplit(Transform(data, plan, 1.0f), plan, data);
    } else {
        RealUnsplit(data, plan);
        Interleave(Transform(data, plan, -1.0f), plan.m, data,
                   static_cast<float>(std::sqrt(2.0 / plan.m)));
    }
}

void ComplexFFT(float* data, int nn, int direction) {
    if (data == nullptr || direction == 0)
        return;
    const int l = PowerOfTwoLog2(nn, kMaxComplexLog2);
    if (l < 0)
        return;
    const Plan& plan = GetPlan(l);
    Interleave(Transform(data, plan, direction > 0 ? 1.0f : -1.0f), plan.m, data,
               static_cast<float>(1.0 / std::sqrt(static_cast<double>(nn))));
}
