// Speed of the analysis: our real transform against FFTW's and KissFFT's on
// the same 8192 points, and the whole per-frame pipeline and band sum.
//
//   cmake --build <dir> --target analysis_bench && <dir>/bench/analysis_bench
#include <benchmark/benchmark.h>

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

// A plain copy: the library's memcpy is slow on some machines when source and
// destination lie a multiple of 4 KiB apart, which would swamp the transform.
void Copy(float* to, const float* from, int n) {
    for (int i = 0; i < n; i += 4) {
        float a = from[i], b = from[i + 1], c = from[i + 2], d = from[i + 3];
        benchmark::DoNotOptimize(a);
        to[i] = a;
        to[i + 1] = b;
        to[i + 2] = c;
        to[i + 3] = d;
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

void BM_RealFFT(benchmark::State& state) {
    PrepareFft(kN);
    const std::vector<float> input = Noise(kN);
    std::vector<float> data(kN);
    for (auto _ : state) {
        Copy(data.data(), input.data(), kN);
        RealFFT(data.data(), kN, 1);
        benchmark::DoNotOptimize(data.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_RealFFT);

// The copy every transform benchmark makes first, alone.
void BM_CopyInput(benchmark::State& state) {
    const std::vector<float> input = Noise(kN);
    std::vector<float> data(kN);
    for (auto _ : state) {
        Copy(data.data(), input.data(), kN);
        benchmark::DoNotOptimize(data.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CopyInput);

#ifdef KESTRELAN_HAVE_FFTW
void BM_FFTW_r2c(benchmark::State& state) {
    float* in = fftwf_alloc_real(kN);
    fftwf_complex* out = fftwf_alloc_complex(kN / 2 + 1);
    fftwf_plan plan = fftwf_plan_dft_r2c_1d(kN, in, out, FFTW_MEASURE);
    const std::vector<float> input = Noise(kN);
    for (auto _ : state) {
        Copy(in, input.data(), kN);
        fftwf_execute(plan);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    fftwf_destroy_plan(plan);
    fftwf_free(in);
    fftwf_free(out);
}
BENCHMARK(BM_FFTW_r2c);
#endif

#ifdef KESTRELAN_HAVE_KISSFFT
void BM_KissFFT_r(benchmark::State& state) {
    kiss_fftr_cfg cfg = kiss_fftr_alloc(kN, 0, nullptr, nullptr);
    const std::vector<float> input = Noise(kN);
    std::vector<float> in(kN);
    std::vector<kiss_fft_cpx> out(kN / 2 + 1);
    for (auto _ : state) {
        Copy(in.data(), input.data(), kN);
        kiss_fftr(cfg, in.data(), out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    kiss_fftr_free(cfg);
}
BENCHMARK(BM_KissFFT_r);
#endif

// A window of noise on both channels, analysed after a first analysis so
// that averaging and decay both run.
void SetUpPipeline() {
    InitAnalysis();
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> dist(-20000, 20000);
    for (int i = 0; i < kWindowFrames * 2; ++i)
        Samples.frames[i] = static_cast<int16_t>(dist(rng));
    Settings.monitor = kMonitorMono;
    Settings.averaging = 4;
    Settings.decay = 20;
    ResetFrameRate();
    for (uint32_t t = 0; t < 16; ++t)
        UpdateFrameRate(1000 + 50 * t);
    AnalyzeSamples();
}

void BM_AnalyzeSamples_Mono(benchmark::State& state) {
    SetUpPipeline();
    for (auto _ : state) {
        AnalyzeSamples();
        benchmark::DoNotOptimize(Analysis.level[0]);
        benchmark::ClobberMemory();
    }
    FreeAnalysis();
}
BENCHMARK(BM_AnalyzeSamples_Mono);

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
BENCHMARK(BM_ComputeBandLevels_Sixth);

}  // namespace

BENCHMARK_MAIN();
