// The analysis state, the sample window and the per-frame pipeline: Hamming
// window, transform, per-bin power and level, averaging, decay and clamp.
#include "analysis/analysis.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "analysis/simd.h"
#include "state/state.h"

using analysis_detail::Deinterleave;
using analysis_detail::Lanes;
using analysis_detail::LoadV;
using analysis_detail::Select;
using analysis_detail::SplatV;
using analysis_detail::StoreV;
using analysis_detail::V4;
using analysis_detail::V8;

// Turns the captured stereo window into smoothed dB levels, one slot per analysed channel.
// UpdateSampleWindowFrom fills Samples block by block; AnalyzeSamples then windows it into the
// transform buffers, transforms them in place, and derives power and level from the packed result.
// The level arrays are both the previous frame's input to the smoothing and this frame's output,
// so each call advances averaging and decay by one frame. InitAnalysis must succeed first: without
// the arrays, AnalyzeSamples and PrepareChannels return at once. The arrays and counters are
// shared globals without locking.
AnalysisState Analysis;
SampleWindow Samples;

namespace {

constexpr int kWindowSamples = kWindowFrames * 2;  // interleaved left, right
// Bytes that survive a shift by one block: (8192 - 2048) frames of 4 bytes, 24576 in all.
constexpr size_t kBlockShiftBytes = static_cast<size_t>(kWindowFrames - kBlockFrames) * 4;

// 64-byte aligned storage for `count` elements of `size` bytes, zeroed.
void* AllocZeroed(size_t count, size_t size) {
    return platform::AllocateFrameMemory(count * size);
}

// Takes the pointer by reference so that it ends null; Allocated() and the null tests in
// InitAnalysis rely on that after a release.
template <typename T>
void Release(T*& p) {
    platform::FreeFrameMemory(p);
    p = nullptr;
}

// All or nothing: one missing array counts as not allocated, so the code behind this test needs no
// pointer checks of its own.
bool Allocated() {
    const AnalysisState& a = Analysis;
    return a.hamming && a.transform[0] && a.transform[1] && a.level[0] && a.level[1] &&
           a.power[0] && a.power[1] && a.weighting && Samples.frames;
}

// The monitor code in force, and its channel count; a code outside the
// table analyses as Mono.
int MonitorInForce(int32_t code) {
    if (code == kMonitorStereo || code == kMonitorLeft || code == kMonitorRight)
        return code;
    return kMonitorMono;
}

// Averaging then decay of four bins against their previous levels, then the
// clamp to floor and ceiling. A NaN ends at the floor, infinities at the
// nearer bound.
struct Smoothing {
    bool average = false;
    float keep = 0, take = 1;                      // (A - 1) and 1 / A
    float settled = static_cast<float>(kFloorDb);  // averaged levels below this are the floor
    bool decay = false;
    float step = 0;  // dB per frame
};

Smoothing CurrentSmoothing(bool first, const AnalysisSettings& settings) {
    Smoothing s;
    if (first)
        return s;
    const int a = settings.averaging;
    if (a == 2 || a == 4 || a == 8 || a == 16 || a == 32 || a == 64) {
        s.average = true;
        s.keep = static_cast<float>(a - 1);
        s.take = 1.0f / static_cast<float>(a);
        // Averaging towards the floor moves a level by 1/A of its distance
        // a step, which float rounding swallows once the distance is about
        // A/2 steps of a float near 100 (2^-17 dB): the level would stay
        // there, just above the floor, and count as signal for ever. Within
        // A such steps it is the floor.
        s.settled = static_cast<float>(kFloorDb + a * 0x1p-17);
    }
    const int d = settings.decay;
    const uint32_t f = settings.frameRate;
    if (d != 0 && f != 0) {
        s.decay = true;
        s.step = static_cast<float>(static_cast<double>(d) / static_cast<double>(f));
    }
    return s;
}

template <typename V>
KESTRELAN_INLINE V Smooth(V level, V previous, const Smoothing& s) {
    if (s.average) {
        level = previous * SplatV<V>(s.keep) * SplatV<V>(s.take) + level * SplatV<V>(s.take);
        level =
            Select(level < SplatV<V>(s.settled), SplatV<V>(static_cast<float>(kFloorDb)), level);
    }
    if (s.decay) {
        V limit = previous - SplatV<V>(s.step);
        level = Select(level > limit, level, limit);
    }
    return level;
}

template <typename V>
KESTRELAN_INLINE V Clamp(V level) {
    const V floor = SplatV<V>(static_cast<float>(kFloorDb));
    const V ceiling = SplatV<V>(static_cast<float>(kCeilingDb));
    // The operand order matters: a NaN fails >= and so selects the floor. Testing level < floor
    // instead would let it through. The floor test comes first, so the ceiling test sees an
    // ordered value.
    level = Select(level >= floor, level, floor);
    return Select(level > ceiling, ceiling, level);
}

// 10 log10(power) - 30 + gain + weighting, or the floor for a power of 0.
template <typename V>
KESTRELAN_INLINE V PowerToLevel(V power, V weighting, float gain) {
    const V kDbPerNeper = SplatV<V>(4.342944819032518f);  // 10 / ln 10
    // FastLn gives the natural logarithm, scaled here to decibels. With no gain or weighting, a
    // power of 1 gives -30 dB and a power of 1000 gives 0 dB.
    V db = kDbPerNeper * analysis_detail::FastLn(power) - SplatV<V>(30.0f) + SplatV<V>(gain) +
           weighting;
    // A silent bin gets the floor whatever the gain and weighting, and the logarithm of 0 computed
    // above is discarded.
    return Select(power == SplatV<V>(0.0f), SplatV<V>(static_cast<float>(kFloorDb)), db);
}

// The level pointer supplies the previous frame's values, so it has to be read before the caller
// stores the new ones to the same place.
template <typename V>
KESTRELAN_INLINE V NextLevel(const float* power, const float* weighting, const float* level,
                             float gain, const Smoothing& smoothing) {
    V l = PowerToLevel(LoadV<V>(power), LoadV<V>(weighting), gain);
    return Clamp(Smooth(l, LoadV<V>(level), smoothing));
}

// Powers and levels of one slot from its packed transform.
template <typename V>
KESTRELAN_INLINE void SlotLevelsWith(const float* t, float* power, float* level,
                                     const float* weighting, float gain,
                                     const Smoothing& smoothing) {
    constexpr int W = Lanes<V>();
    const int half = kFftSize / 2;
    // The packed transform keeps the two purely real bins, 0 and n/2, in its first two floats.
    // They are squared singly here; read as a complex pair they would merge into one wrong bin.
    power[0] = t[0] * t[0];
    power[half] = t[1] * t[1];
    int j = 1;
    // Starts at bin 1, so the vectors cannot cover all 4095 complex bins. With eight lanes the
    // last vector ends at bin 4088 and the loop below does 4089 to 4095.
    for (; j + W <= half; j += W) {
        V re, im;
        Deinterleave(t + 2 * j, re, im);
        StoreV(power + j, re * re + im * im);
    }
    for (; j < half; ++j)
        power[j] = t[2 * j] * t[2 * j] + t[2 * j + 1] * t[2 * j + 1];

    // Two vectors a trip, so that the two polynomial chains overlap.
    j = 0;
    for (; j + 2 * W <= kBinCount; j += 2 * W) {
        V a = NextLevel<V>(power + j, weighting + j, level + j, gain, smoothing);
        V b = NextLevel<V>(power + j + W, weighting + j + W, level + j + W, gain, smoothing);
        StoreV(level + j, a);
        StoreV(level + j + W, b);
    }
    // 4097 bins leave one over, bin 4096, with either vector width. It goes through the same
    // vector functions with its value in every lane, so it gets the same arithmetic as its
    // neighbours.
    for (; j < kBinCount; ++j) {
        const V4 l = PowerToLevel(SplatV<V4>(power[j]), SplatV<V4>(weighting[j]), gain);
        level[j] = Clamp(Smooth(l, SplatV<V4>(level[j]), smoothing))[0];
    }
}

// The windowed channel(s) of the sample window. Each frame is read as one
// 32-bit word, left in the low half (little-endian), so that both samples
// come out with two shifts.
template <typename V, int Monitor>
KESTRELAN_INLINE void WindowModeWith(const int16_t* frames, const float* table, float* out0,
                                     float* out1) {
    typedef typename analysis_detail::IntVector<V>::type I;
    constexpr int W = Lanes<V>();
    // Scales full scale to about 1. Mono sums both channels, so its divisor is doubled: 32767 +
    // 32767 = 65534 gives 1, the mean of the two.
    const V k =
        SplatV<V>(static_cast<float>(Monitor == kMonitorMono ? 1.0 / 65534.0 : 1.0 / 32767.0));
    // No tail loop is needed, since 8192 is a multiple of both vector widths.
    for (int i = 0; i < kFftSize; i += W) {
        I word;
        std::memcpy(&word, frames + 2 * i, sizeof word);
        // The left sample moves to the top (as unsigned, so no sign is
        // shifted out), then both come down with sign extension.
        typedef uint32_t U __attribute__((vector_size(sizeof(I))));
        // A left sample of 0x8000 becomes 0x80000000 and comes down as -32768. The upper half,
        // which holds the right sample, is pushed out by the first shift.
        const I left = reinterpret_cast<I>(reinterpret_cast<U>(word) << 16) >> 16;
        const I right = word >> 16;
        const V h = LoadV<V>(table + i);
        if (Monitor == kMonitorMono) {
            // The sum is taken in 32-bit lanes, so two full-scale samples cannot overflow.
            StoreV(out0 + i, __builtin_convertvector(left + right, V) * h * k);
        } else if (Monitor == kMonitorLeft) {
            StoreV(out0 + i, __builtin_convertvector(left, V) * h * k);
        } else if (Monitor == kMonitorRight) {
            StoreV(out0 + i, __builtin_convertvector(right, V) * h * k);
        } else {
            StoreV(out0 + i, __builtin_convertvector(left, V) * h * k);
            StoreV(out1 + i, __builtin_convertvector(right, V) * h * k);
        }
    }
}

// The windowed channel(s) of the sample window. Each frame is read as one
// 32-bit word, left in the low half (little-endian), so that both samples
// come out with two shifts.
template <typename V>
KESTRELAN_INLINE void WindowWith(const int16_t* frames, const float* table, int monitor,
                                 float* out0, float* out1) {
    // Picks the channel mode once, outside the loop, by making it a template argument. The default
    // is Stereo, so an unknown code has to be turned into Mono by MonitorInForce before it gets
    // here.
    switch (monitor) {
        case kMonitorMono:
            WindowModeWith<V, kMonitorMono>(frames, table, out0, out1);
            break;
        case kMonitorLeft:
            WindowModeWith<V, kMonitorLeft>(frames, table, out0, out1);
            break;
        case kMonitorRight:
            WindowModeWith<V, kMonitorRight>(frames, table, out0, out1);
            break;
        default:
            WindowModeWith<V, kMonitorStereo>(frames, table, out0, out1);
            break;
    }
}

void SlotLevelsPortable(const float* t, float* power, float* level, const float* weighting,
                        float gain, const Smoothing& smoothing) {
    SlotLevelsWith<V4>(t, power, level, weighting, gain, smoothing);
}
void WindowPortable(const int16_t* frames, const float* table, int monitor, float* out0,
                    float* out1) {
    WindowWith<V4>(frames, table, monitor, out0, out1);
}
#ifdef KESTRELAN_HAVE_AVX2_PATH
// Must run only on a processor with AVX2; UpdateSlot asks WideVectors() before calling it, as
// Window does for WindowAvx2.
KESTRELAN_AVX2 void SlotLevelsAvx2(const float* t, float* power, float* level,
                                   const float* weighting, float gain, const Smoothing& smoothing) {
    SlotLevelsWith<V8>(t, power, level, weighting, gain, smoothing);
}
KESTRELAN_AVX2 void WindowAvx2(const int16_t* frames, const float* table, int monitor, float* out0,
                               float* out1) {
    WindowWith<V8>(frames, table, monitor, out0, out1);
}
#endif

// Expects transform[slot] to hold the packed output of RealFFT already. Overwrites the slot's
// power and moves its levels on by one frame.
void UpdateSlot(int slot, float gain, const Smoothing& smoothing) {
    const AnalysisState& a = Analysis;
#ifdef KESTRELAN_HAVE_AVX2_PATH
    if (analysis_detail::WideVectors()) {
        SlotLevelsAvx2(a.transform[slot], a.power[slot], a.level[slot], a.weighting, gain,
                       smoothing);
        return;
    }
#endif
    SlotLevelsPortable(a.transform[slot], a.power[slot], a.level[slot], a.weighting, gain,
                       smoothing);
}

// Overwrites the transform buffers, and with them the previous frame's spectrum. Buffer 1 is
// written only for Stereo.
void Window(int monitor) {
    const AnalysisState& a = Analysis;
#ifdef KESTRELAN_HAVE_AVX2_PATH
    if (analysis_detail::WideVectors()) {
        WindowAvx2(Samples.frames, a.hamming, monitor, a.transform[0], a.transform[1]);
        return;
    }
#endif
    WindowPortable(Samples.frames, a.hamming, monitor, a.transform[0], a.transform[1]);
}

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "the window reads each stereo frame as one little-endian word");

}  // namespace

// May be called again: arrays that exist are kept and reused, while the counters, levels, powers
// and weighting go back to their starting values.
bool InitAnalysis() {
    AnalysisState& a = Analysis;
    a.sampleRate = 44100;
    a.fftSize = kFftSize;
    a.ceiling = kCeilingDb;
    a.floor = kFloorDb;
    a.channelCount = 1;
    a.monitor = kMonitorMono;
    a.binCount = a.fftSize / 2 + 1;
    a.binWidth = static_cast<double>(a.sampleRate) / a.fftSize;
    // Truncated, not rounded: 20 Hz / 5.383 Hz per bin = 3.7 gives bin 3.
    a.lowestPeakBin = static_cast<int>(20.0 / a.binWidth);
    // A count of 0 also makes the next analysis skip averaging and decay.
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
    Samples.blocks = 0;
    if (!Allocated()) {
        // Some arrays may exist when another failed; releasing them all leaves every pointer null,
        // so a later call starts afresh.
        FreeAnalysis();
        return false;
    }
    for (int j = 0; j < kBinCount; ++j) {
        a.weighting[j] = 0.0f;
        // Zeroed memory would read as 0 dB, a loud level, so the levels are set to the floor
        // explicitly.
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
    Samples.blocks = 0;
}

// True means that a full window with a new block at its end is ready. The read that completes the
// first window still returns false, so the first true comes with the fifth successful read, when
// the oldest block has already been shifted out.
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
        // A failed read leaves the fill position alone, so the next call tries the same place
        // again.
        if (read(context, frames + Samples.fill * 2, kBlockBytes)) {
            Samples.fill += kBlockFrames;
            ++Samples.blocks;
        }
        return false;
    }
    if (!Samples.shifted) {
        // Source and destination overlap, 6144 frames moved down by 2048, hence memmove.
        std::memmove(frames, frames + kBlockFrames * 2, kBlockShiftBytes);
        // Remembers the shift across a failed read. Without it, each retry would shift again and
        // drop another block of good samples. Only a successful read clears it.
        Samples.shifted = true;
    }
    if (!read(context, frames + (kWindowFrames - kBlockFrames) * 2, kBlockBytes))
        return false;
    ++Samples.blocks;
    Samples.shifted = false;
    return true;
}

void BuildHammingTable() {
    float* table = Analysis.hamming;
    if (table == nullptr)
        return;
    const int n = kFftSize;
    const double kTwoPi = 6.283185307179586476925286766559;
    // One cosine serves two mirrored entries, so the table is exactly symmetric. Entries 0 and
    // 8191 are both 0.54 - 0.46 = 0.08, and the middle pair is close to 1.
    for (int i = 0; i < n / 2; ++i) {
        const float w = static_cast<float>(0.54 - 0.46 * std::cos(kTwoPi * i / n));
        table[i] = w;
        table[n - 1 - i] = w;
    }
}

// Does the work before the transform, so after it the buffers hold windowed samples, not spectra.
void PrepareChannels(int32_t monitorCode) {
    AnalysisState& a = Analysis;
    if (!Allocated())
        return;
    const int monitor = MonitorInForce(monitorCode);
    a.monitor = monitor;
    a.channelCount = monitor == kMonitorStereo ? 2 : 1;

    Window(monitor);
    const PackedColor green = PackColor(0, 255, 0);
    switch (monitor) {
        case kMonitorMono:
        case kMonitorLeft:
            a.channelColor[0] = a.channelColor[1] = green;
            break;
        case kMonitorRight:
            a.channelColor[0] = a.channelColor[1] = PackColor(255, 255, 0);
            break;
        default:
            a.channelColor[0] = green;
            a.channelColor[1] = PackColor(0, 255, 255);
            break;
    }
}

void AnalyzeSamples(const AnalysisSettings& settings) {
    if (!Allocated())
        return;
    // Must come before the loop, which relies on the channel count set here as well as on the
    // windowed samples.
    PrepareChannels(settings.monitor);
    const Smoothing smoothing = CurrentSmoothing(Analysis.analysisCount == 0, settings);
    // With one channel, slot 1 is not touched and keeps its last powers and levels.
    for (int s = 0; s < Analysis.channelCount; ++s) {
        RealFFT(Analysis.transform[s], kFftSize, 1);
        UpdateSlot(s, settings.gain, smoothing);
    }
    // Counted after the slots are done, so that both channels of the first frame go unsmoothed.
    ++Analysis.analysisCount;
}

// Runs the same code as the bins, on one value copied to four lanes. Passing false means that even
// a first value is smoothed, so the caller must supply a meaningful previous level.
float SmoothLevel(float level, float previous, const AnalysisSettings& settings) {
    return Smooth(SplatV<V4>(level), SplatV<V4>(previous), CurrentSmoothing(false, settings))[0];
}

double BinToFrequency(double bin) {
    return bin * Analysis.binWidth;
}

// The result is fractional: 1000 Hz gives about 185.76. A caller that needs an array index has to
// round and bound it.
double FrequencyToBin(double frequency) {
    return frequency / Analysis.binWidth;
}
