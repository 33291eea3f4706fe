// The analysis state, the sample window and the per-frame pipeline: Hamming
// window, transform, per-bin power and level, averaging, decay and clamp.
#include "analysis/analysis.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "analysis/simd.h"
#include "app/settings.h"

using analysis_detail::I4;
using analysis_detail::Load;
using analysis_detail::Select;
using analysis_detail::Splat;
using analysis_detail::Store;
using analysis_detail::V4;

AnalysisState Analysis;
SampleWindow Samples;

namespace {

constexpr int kWindowSamples = kWindowFrames * 2;  // interleaved left, right
constexpr size_t kBlockShiftBytes = static_cast<size_t>(kWindowFrames - kBlockFrames) * 4;

// 64-byte aligned storage for `count` elements of `size` bytes, zeroed.
void* AllocZeroed(size_t count, size_t size) {
    size_t bytes = (count * size + 63) & ~static_cast<size_t>(63);
    void* p = std::aligned_alloc(64, bytes);
    if (p != nullptr)
        std::memset(p, 0, bytes);
    return p;
}

template <typename T>
void Release(T*& p) {
    std::free(p);
    p = nullptr;
}

bool Allocated() {
    const AnalysisState& a = Analysis;
    return a.hamming && a.transform[0] && a.transform[1] && a.level[0] && a.level[1] &&
           a.power[0] && a.power[1] && a.weighting && Samples.frames;
}

// The monitor code in force, and its channel count; a code outside the
// table analyses as Mono.
int MonitorInForce() {
    const int code = Settings.monitor;
    if (code == kMonitorStereo || code == kMonitorLeft || code == kMonitorRight)
        return code;
    return kMonitorMono;
}

// Averaging then decay of four bins against their previous levels, then the
// clamp to floor and ceiling. A NaN ends at the floor, infinities at the
// nearer bound.
struct Smoothing {
    bool average = false;
    float keep = 0, take = 1;  // (A - 1) and 1 / A
    bool decay = false;
    float step = 0;  // dB per frame
};

Smoothing CurrentSmoothing(bool first) {
    Smoothing s;
    if (first)
        return s;
    const int a = Settings.averaging;
    if (a == 2 || a == 4 || a == 8 || a == 16 || a == 32 || a == 64) {
        s.average = true;
        s.keep = static_cast<float>(a - 1);
        s.take = 1.0f / static_cast<float>(a);
    }
    const int d = Settings.decay;
    const uint32_t f = FrameRate();
    if (d != 0 && f != 0) {
        s.decay = true;
        s.step = static_cast<float>(static_cast<double>(d) / static_cast<double>(f));
    }
    return s;
}

inline V4 Smooth(V4 level, V4 previous, const Smoothing& s) {
    if (s.average)
        level = previous * Splat(s.keep) * Splat(s.take) + level * Splat(s.take);
    if (s.decay) {
        V4 limit = previous - Splat(s.step);
        level = Select(level > limit, level, limit);
    }
    return level;
}

inline V4 Clamp(V4 level) {
    level = Select(level >= Splat(static_cast<float>(kFloorDb)), level,
                   Splat(static_cast<float>(kFloorDb)));
    return Select(level > Splat(static_cast<float>(kCeilingDb)),
                  Splat(static_cast<float>(kCeilingDb)), level);
}

// 10 log10(power) - 30 + gain + weighting, or the floor for a power of 0.
inline V4 PowerToLevel(V4 power, V4 weighting, float gain) {
    const V4 kDbPerNeper = Splat(4.342944819032518f);  // 10 / ln 10
    V4 db = kDbPerNeper * analysis_detail::FastLn(power) - Splat(30.0f) + Splat(gain) + weighting;
    I4 zero = power == Splat(0.0f);
    return Select(zero, Splat(static_cast<float>(kFloorDb)), db);
}

// Powers and levels of one slot from its packed transform.
void UpdateSlot(int slot, const Smoothing& smoothing) {
    const float* t = Analysis.transform[slot];
    float* power = Analysis.power[slot];
    float* level = Analysis.level[slot];
    const float* weighting = Analysis.weighting;
    const int half = kFftSize / 2;

    power[0] = t[0] * t[0];
    power[half] = t[1] * t[1];
    int j = 1;
    for (; j + 4 <= half; j += 4) {
        V4 lo = Load(t + 2 * j), hi = Load(t + 2 * j + 4);
        V4 re = __builtin_shufflevector(lo, hi, 0, 2, 4, 6);
        V4 im = __builtin_shufflevector(lo, hi, 1, 3, 5, 7);
        Store(power + j, re * re + im * im);
    }
    for (; j < half; ++j)
        power[j] = t[2 * j] * t[2 * j] + t[2 * j + 1] * t[2 * j + 1];

    const float gain = Settings.gain;
    j = 0;
    for (; j + 4 <= kBinCount; j += 4) {
        V4 l = PowerToLevel(Load(power + j), Load(weighting + j), gain);
        Store(level + j, Clamp(Smooth(l, Load(level + j), smoothing)));
    }
    for (; j < kBinCount; ++j) {
        V4 l = PowerToLevel(Splat(power[j]), Splat(weighting[j]), gain);
        level[j] = Clamp(Smooth(l, Splat(level[j]), smoothing))[0];
    }
}

}  // namespace

bool InitAnalysis() {
    Settings.monitor = kMonitorMono;
    Settings.decay = 20;
    Settings.gain = 0.0f;
    Settings.averaging = 0;
    Settings.weighting = kWeightNone;

    AnalysisState& a = Analysis;
    a.sampleRate = 44100;
    a.fftSize = kFftSize;
    a.ceiling = kCeilingDb;
    a.floor = kFloorDb;
    a.channelCount = 1;
    a.monitor = kMonitorMono;
    a.binCount = a.fftSize / 2 + 1;
    a.binWidth = static_cast<double>(a.sampleRate) / a.fftSize;
    a.lowestPeakBin = static_cast<int>(20.0 / a.binWidth);
    a.analysisCount = 0;

    if (!a.hamming)
        a.hamming = static_cast<float*>(AllocZeroed(kFftSize, sizeof(float)));
    for (int s = 0; s < 2; ++s) {
        if (!a.transform[s])
            a.transform[s] = static_cast<float*>(AllocZeroed(kFftSize, sizeof(float)));
        if (!a.level[s])
            a.level[s] = static_cast<float*>(AllocZeroed(kBinCount, sizeof(float)));
        if (!a.power[s])
            a.power[s] = static_cast<float*>(AllocZeroed(kBinCount, sizeof(float)));
    }
    if (!a.weighting)
        a.weighting = static_cast<float*>(AllocZeroed(kBinCount, sizeof(float)));
    if (!Samples.frames) {
        Samples.frames = static_cast<int16_t*>(AllocZeroed(kWindowSamples, sizeof(int16_t)));
    }
    Samples.fill = 0;
    Samples.shifted = false;
    if (!Allocated()) {
        FreeAnalysis();
        return false;
    }
    for (int j = 0; j < kBinCount; ++j) {
        a.weighting[j] = 0.0f;
        a.level[0][j] = a.level[1][j] = static_cast<float>(kFloorDb);
        a.power[0][j] = a.power[1][j] = 0.0f;
    }
    BuildHammingTable();
    PrepareFft(kFftSize);
    return true;
}

void FreeAnalysis() {
    AnalysisState& a = Analysis;
    Release(a.hamming);
    for (int s = 0; s < 2; ++s) {
        Release(a.transform[s]);
        Release(a.level[s]);
        Release(a.power[s]);
    }
    Release(a.weighting);
    Release(Samples.frames);
    Samples.fill = 0;
    Samples.shifted = false;
}

bool UpdateSampleWindowFrom(SampleReader read, void* context) {
    if (read == nullptr || Samples.frames == nullptr)
        return false;
    int16_t* frames = Samples.frames;
    if (Samples.fill < 0)
        Samples.fill = 0;
    if (Samples.fill < kWindowFrames) {
        // Filling: one block per call at the fill position, never past the end.
        if (Samples.fill > kWindowFrames - kBlockFrames)
            Samples.fill = kWindowFrames - kBlockFrames;
        if (read(context, frames + Samples.fill * 2, kBlockBytes))
            Samples.fill += kBlockFrames;
        return false;
    }
    if (!Samples.shifted) {
        std::memmove(frames, frames + kBlockFrames * 2, kBlockShiftBytes);
        Samples.shifted = true;
    }
    if (!read(context, frames + (kWindowFrames - kBlockFrames) * 2, kBlockBytes))
        return false;
    Samples.shifted = false;
    return true;
}

void BuildHammingTable() {
    float* table = Analysis.hamming;
    if (table == nullptr)
        return;
    const int n = kFftSize;
    const double kTwoPi = 6.283185307179586476925286766559;
    for (int i = 0; i < n / 2; ++i) {
        const float w = static_cast<float>(0.54 - 0.46 * std::cos(kTwoPi * i / n));
        table[i] = w;
        table[n - 1 - i] = w;
    }
}

void PrepareChannels() {
    AnalysisState& a = Analysis;
    if (!Allocated())
        return;
    const int monitor = MonitorInForce();
    a.monitor = monitor;
    a.channelCount = monitor == kMonitorStereo ? 2 : 1;

    const int16_t* __restrict frames = Samples.frames;
    const float* __restrict table = a.hamming;
    float* __restrict out0 = a.transform[0];
    float* __restrict out1 = a.transform[1];
    const PackedColor green = PackColor(0, 255, 0);
    switch (monitor) {
        case kMonitorMono: {
            const float k = static_cast<float>(1.0 / 65534.0);
            for (int i = 0; i < kFftSize; ++i) {
                const int sum = frames[2 * i] + frames[2 * i + 1];
                out0[i] = static_cast<float>(sum) * table[i] * k;
            }
            a.channelColor[0] = a.channelColor[1] = green;
            break;
        }
        case kMonitorLeft:
        case kMonitorRight: {
            const float k = static_cast<float>(1.0 / 32767.0);
            const int side = monitor == kMonitorLeft ? 0 : 1;
            for (int i = 0; i < kFftSize; ++i) {
                out0[i] = static_cast<float>(frames[2 * i + side]) * table[i] * k;
            }
            a.channelColor[0] = a.channelColor[1] =
                monitor == kMonitorLeft ? green : PackColor(255, 255, 0);
            break;
        }
        default: {  // Stereo
            const float k = static_cast<float>(1.0 / 32767.0);
            for (int i = 0; i < kFftSize; ++i) {
                out0[i] = static_cast<float>(frames[2 * i]) * table[i] * k;
                out1[i] = static_cast<float>(frames[2 * i + 1]) * table[i] * k;
            }
            a.channelColor[0] = green;
            a.channelColor[1] = PackColor(0, 255, 255);
            break;
        }
    }
}

void AnalyzeSamples() {
    if (!Allocated())
        return;
    PrepareChannels();
    const Smoothing smoothing = CurrentSmoothing(Analysis.analysisCount == 0);
    for (int s = 0; s < Analysis.channelCount; ++s) {
        RealFFT(Analysis.transform[s], kFftSize, 1);
        UpdateSlot(s, smoothing);
    }
    ++Analysis.analysisCount;
}

float SmoothLevel(float level, float previous) {
    return Smooth(Splat(level), Splat(previous), CurrentSmoothing(false))[0];
}

double BinToFrequency(double bin) {
    return bin * Analysis.binWidth;
}

double FrequencyToBin(double frequency) {
    return frequency / Analysis.binWidth;
}
