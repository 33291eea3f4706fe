// Speed of the analysis: our real transform against FFTW's and KissFFT's on
// the same 8192 points, and the whole per-frame pipeline and band sum.
//
//   cmake --build <dir> --target analysis_bench
//   <dir>/bench/analysis_bench --benchmark_repetitions=20 --benchmark_min_time=0.05
//       --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
//
// Compare the "_min" rows: on a shared machine the fastest repetition is the
// one least disturbed by the neighbours. BM_RealFFT includes the copy of its
// input (it transforms in place); BM_CopyInput is that copy alone. FFTW's
// transform is out of place and needs none.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "analysis/analysis.h"
#include "app/settings.h"

#ifdef KESTRELAN_HAVE_FFTW
#include <fftw3.h>
#endif
#ifdef KESTRELAN_HAVE_KISSFFT
#include <kissfft/kiss_fftr.h>
#endif

namespace {

constexpr int kN = 8192;

// The fastest repetition: on a shared machine the other statistics mostly
// measure the neighbours.
double Fastest(const std::vector<double>& v) {
    return *std::min_element(v.begin(), v.end());
}

// A plain copy of n floats (n a multiple of 16). The library's memcpy can be
// slow on some machines when source and destination lie a multiple of 4 KiB
// apart, which would swamp the transform; the barrier keeps the compiler
// from turning this loop back into a memcpy call.
void Copy(float* to, const float* from, int n) {
    typedef float V4 __attribute__((vector_size(16)));
    for (int i = 0; i < n; i += 16) {
        V4 v[4];
        std::memcpy(v, from + i, sizeof v);
        std::memcpy(to + i, v, sizeof v);
        asm volatile("" ::: "memory");
    }
}

std::vector<float> Noise(int n) {
    std::mt19937 rng(42);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> v(n);
    for (float& x : v)
        x = dist(rng);
    return v;
}

// The input and the in-place buffer of the transform benchmarks, 1 KiB off
// each other modulo 4 KiB so that the copy between them runs at full speed.
struct Buffers {
    std::vector<float> storage = std::vector<float>(2 * kN + 1024);
    float* input = storage.data();
    float* data = storage.data() + kN + 256;
    Buffers() {
        const std::vector<float> noise = Noise(kN);
        std::copy(noise.begin(), noise.end(), input);
    }
};

void BM_RealFFT(benchmark::State& state) {
    PrepareFft(kN);
    Buffers b;
    for (auto _ : state) {
        // In place: a fresh copy of the input every time (BM_CopyInput alone).
        Copy(b.data, b.input, kN);
        RealFFT(b.data, kN, 1);
        benchmark::DoNotOptimize(b.data);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_RealFFT)->ComputeStatistics("min", Fastest);

// The same with the four-float loops only, as on a processor without AVX2.
void BM_RealFFT_Portable(benchmark::State& state) {
    UseWideVectors(false);
    BM_RealFFT(state);
    UseWideVectors(true);
}
BENCHMARK(BM_RealFFT_Portable)->ComputeStatistics("min", Fastest);

// The complex core alone on the 4096 values a real 8192-point transform uses.
void BM_ComplexFFT_4096(benchmark::State& state) {
    PrepareFft(kN);
    Buffers b;
    for (auto _ : state) {
        Copy(b.data, b.input, kN);
        ComplexFFT(b.data, kN / 2, 1);
        benchmark::DoNotOptimize(b.data);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ComplexFFT_4096)->ComputeStatistics("min", Fastest);

// The copy every transform benchmark makes first, alone.
void BM_CopyInput(benchmark::State& state) {
    Buffers b;
    for (auto _ : state) {
        Copy(b.data, b.input, kN);
        benchmark::DoNotOptimize(b.data);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CopyInput)->ComputeStatistics("min", Fastest);

#ifdef KESTRELAN_HAVE_FFTW
void BM_FFTW_r2c(benchmark::State& state) {
    float* in = fftwf_alloc_real(kN);
    fftwf_complex* out = fftwf_alloc_complex(kN / 2 + 1);
    fftwf_plan plan = fftwf_plan_dft_r2c_1d(kN, in, out, FFTW_MEASURE);
    const std::vector<float> input = Noise(kN);
    Copy(in, input.data(), kN);
    for (auto _ : state) {
        // Out of place: the input stays as it is, no copy needed.
        fftwf_execute(plan);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    fftwf_destroy_plan(plan);
    fftwf_free(in);
    fftwf_free(out);
}
BENCHMARK(BM_FFTW_r2c)->ComputeStatistics("min", Fastest);
#endif

#ifdef KESTRELAN_HAVE_KISSFFT
void BM_KissFFT_r(benchmark::State& state) {
    kiss_fftr_cfg cfg = kiss_fftr_alloc(kN, 0, nullptr, nullptr);
    const std::vector<float> input = Noise(kN);
    std::vector<float> in(kN);
    std::vector<kiss_fft_cpx> out(kN / 2 + 1);
    Copy(in.data(), input.data(), kN);
    for (auto _ : state) {
        kiss_fftr(cfg, in.data(), out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    kiss_fftr_free(cfg);
}
BENCHMARK(BM_KissFFT_r)->ComputeStatistics("min", Fastest);
#endif

// What the pipeline benchmarks analyse with: averaging x4, decay 20 dB/s at
// 21 frames a second.
AnalysisSettings gSettings;

// A window of noise on both channels, analysed after a first analysis so
// that averaging and decay both run.
void SetUpPipeline() {
    InitAnalysis();
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> dist(-20000, 20000);
    for (int i = 0; i < kWindowFrames * 2; ++i)
        Samples.frames[i] = static_cast<int16_t>(dist(rng));
    FrameRateHistory history;
    for (uint32_t t = 0; t < 16; ++t)
        UpdateFrameRate(history, 1000 + 50 * t);
    gSettings.monitor = kMonitorMono;
    gSettings.averaging = 4;
    gSettings.decay = 20;
    gSettings.frameRate = FrameRate(history);
    AnalyzeSamples(gSettings);
}

void BM_AnalyzeSamples_Mono(benchmark::State& state) {
    SetUpPipeline();
    for (auto _ : state) {
        AnalyzeSamples(gSettings);
        benchmark::DoNotOptimize(Analysis.level[0]);
        benchmark::ClobberMemory();
    }
    FreeAnalysis();
}
BENCHMARK(BM_AnalyzeSamples_Mono)->ComputeStatistics("min", Fastest);

void BM_AnalyzeSamples_Mono_Portable(benchmark::State& state) {
    UseWideVectors(false);
    BM_AnalyzeSamples_Mono(state);
    UseWideVectors(true);
}
BENCHMARK(BM_AnalyzeSamples_Mono_Portable)->ComputeStatistics("min", Fastest);

// The same with a microphone's correction added to every bin.
void BM_AnalyzeSamples_Mono_Corrected(benchmark::State& state) {
    alignas(64) static float correction[kBinCount];
    for (int j = 0; j < kBinCount; ++j)
        correction[j] = static_cast<float>(0.001 * j - 2.0);
    gSettings.correction = correction;
    BM_AnalyzeSamples_Mono(state);
    gSettings.correction = nullptr;
}
BENCHMARK(BM_AnalyzeSamples_Mono_Corrected)->ComputeStatistics("min", Fastest);

void BM_ComputeBandLevels_Sixth(benchmark::State& state) {
    SetUpPipeline();
    Band bands[kMaxBands];
    for (auto _ : state) {
        int used = ComputeBandLevels(SixthOctaveBands, 44100, bands);
        benchmark::DoNotOptimize(used);
        benchmark::DoNotOptimize(bands);
        benchmark::ClobberMemory();
    }
    FreeAnalysis();
}
BENCHMARK(BM_ComputeBandLevels_Sixth)->ComputeStatistics("min", Fastest);

}  // namespace

BENCHMARK_MAIN();
