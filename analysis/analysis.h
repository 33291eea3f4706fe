// analysis: captured audio in, level spectra out. May include gfx/ (the
// channel colours), audio/ (the capture object a window update reads),
// state/ (the code tables) and platform/; what a frame's analysis runs with
// comes in as an AnalysisSettings record.
//
// The SampleWindow holds the newest 8192 stereo frames; AnalyzeSamples
// windows the monitored channel(s) with a Hamming table, runs an 8192-point
// real FFT, turns each of the 4097 bins into dB with gain, a microphone's
// correction (when one is given) and weighting,
// averages, decays and clamps to -100..+20 dB. Also here: the weighting
// curves, the octave / third / sixth-octave band tables and band levels, the
// peak trace, the frame-rate estimate and the calibrated sound level.
//
// Main thread only (the transforms share static scratch). InitAnalysis
// allocates every array once (FreeAnalysis releases them); nothing here
// allocates per frame. The transforms tabulate the twiddles of a size in
// static storage the first time that size is used (InitAnalysis does 8192).
// Every level that leaves this subsystem is finite, whatever the gain,
// weighting or calibration: NaN ends at the floor, infinities are clamped.
// The transform, the per-bin levels and the band powers are vector loops;
// where the processor has AVX2 an eight-float build of the same loops is
// chosen at start (identical results, no special compiler flags). The
// analysis always runs at 44100 Hz and 8192 points: Analysis.fftSize is the
// value the settings file stores, and the arrays are sized by kFftSize.
//
// Units: levels in dB (-100 floor, +20 ceiling for bins), frequencies in Hz,
// bin indices in bins of 44100 / 8192 Hz, times in milliseconds of the tick
// count, window positions in stereo frames.
#pragma once

#include <cstdint>

#include "gfx/surface.h"
#include "state/state.h"

class CWaveInThread;

constexpr int kFftSize = 8192;
constexpr int kBinCount = kFftSize / 2 + 1;
constexpr int kWindowFrames = 8192;
constexpr int kBlockFrames = 2048;
constexpr int kBlockBytes = kBlockFrames * 4;
constexpr double kFloorDb = -100.0;
constexpr double kCeilingDb = 20.0;

struct AnalysisState {
    int sampleRate = 44100;
    int fftSize = kFftSize;
    int binCount = kBinCount;
    double binWidth = 44100.0 / kFftSize;
    int lowestPeakBin = 3;
    double ceiling = kCeilingDb;
    double floor = kFloorDb;
    int channelCount = 1;
    int monitor = 0;  // monitor code of the last analysis
    PackedColor channelColor[2] = {0, 0};
    uint32_t analysisCount = 0;
    float* hamming = nullptr;                  // [fftSize]
    float* transform[2] = {nullptr, nullptr};  // [fftSize]
    float* level[2] = {nullptr, nullptr};      // [binCount], dB
    float* power[2] = {nullptr, nullptr};      // [binCount], linear
    float* weighting = nullptr;                // [binCount], dB
};
extern AnalysisState Analysis;

struct SampleWindow {
    int16_t* frames = nullptr;  // [kWindowFrames * 2], left then right
    int fill = 0;               // frames
    bool shifted = false;
    int64_t blocks = 0;  // blocks read since start: the newest frame is blocks x 2048 - 1
};
extern SampleWindow Samples;

// What one analysis runs with: the caller takes it from the program's
// settings and frame-rate history each frame.
struct AnalysisSettings {
    int32_t monitor = kMonitorMono;  // monitor code; one outside the table analyses as Mono
    float gain = 0.0f;               // dB
    int32_t averaging = 0;           // frames: 0 (off), 2, 4, ... 64; others are off
    int32_t decay = 20;              // dB per second, 0 for none
    uint32_t frameRate = 1;          // frames per second (FrameRate); 0 turns the decay off
    // A microphone's correction, dB per bin [kBinCount], added to every
    // bin's level before the weighting; null for none (the levels are then
    // exactly those without it).
    const float* correction = nullptr;
};

// Sets the analysis defaults, allocates every array and builds the Hamming
// table. False, with everything released, when an allocation fails.
bool InitAnalysis();
void FreeAnalysis();
// Reads one 8192-byte block from the capture object into the window: while
// filling, at the fill position (false); once full, shifts the window down
// one block (once, even if the read then fails) and reads the newest block
// at the end (true on success).
bool UpdateSampleWindow(CWaveInThread& capture);
// The same window logic over any reader: read(context, destination, bytes)
// copies `bytes` bytes, all or nothing.
using SampleReader = bool (*)(void* context, void* destination, uint32_t bytes);
bool UpdateSampleWindowFrom(SampleReader read, void* context);
void BuildHammingTable();
// Windows the monitored channel(s) into the transform buffers and sets the
// channel colours for a monitor code (a code outside the table counts as
// Mono); it also sets Analysis.monitor and Analysis.channelCount (2 for
// Stereo, else 1).
void PrepareChannels(int32_t monitor);
void AnalyzeSamples(const AnalysisSettings& settings);
double BinToFrequency(double bin);        // bins -> Hz
double FrequencyToBin(double frequency);  // Hz -> bins
// In-place unitary transforms. Forward (direction > 0):
//   F(k) = (1/sqrt(n)) sum_j x[j] e^(+2 pi i k j / n);
// direction < 0 is the exact inverse; 0 leaves the data alone.
// RealFFT: n reals, n a power of two from 2 to 65536, packed out as
//   [0] Re F(0), [1] Re F(n/2), [2k] Re F(k), [2k+1] Im F(k) for 0 < k < n/2;
// the inverse takes that packing back to the n reals.
// ComplexFFT: nn interleaved complex values, nn a power of two up to 32768.
// Other sizes, and null data, leave the data unchanged.
void RealFFT(float* data, int n, int direction);
void ComplexFFT(float* data, int nn, int direction);
// Tabulates the twiddles for a real transform of n values (and a complex one
// of n) ahead of the first call.
void PrepareFft(int n);
// The hot loops (transforms, levels, band powers) run with eight-float
// vectors where the processor has AVX2 (chosen at start; the results are
// identical either way); tests switch it off and on.
bool WideVectorsInUse();
void UseWideVectors(bool wide);

// --- weighting --------------------------------------------------------------
double WeightingGain(float frequency, int type);
void ComputeWeighting(int type);
void CaptureNoiseWeighting();

// --- bands --------------------------------------------------------------------
constexpr int kMaxBands = 64;
struct BandTable {
    int count;
    const float* edges;    // count + 1
    const float* centres;  // count
};
extern const BandTable OctaveBands;
extern const BandTable ThirdOctaveBands;
extern const BandTable SixthOctaveBands;

struct Band {
    float centre = 0, lower = 0, upper = 0;
    double level[2] = {kFloorDb, kFloorDb};
    int state[2] = {0, 0};  // 0 no bin, 1 has bins, 2 interpolated
};
struct BandAccumulator {
    int count = 0;
    double sum = 0.0;
    double maximum = kFloorDb;
};
// Bands used for a display sample rate (Hz): up to the first whose upper edge
// reaches half the rate; at most the table's count and kMaxBands.
int BandCount(const BandTable& table, int displaySampleRate);
// Fills bands[0 .. returned count) for every channel slot in use; `bands`
// must hold kMaxBands entries.
int ComputeBandLevels(const BandTable& table, int displaySampleRate, Band* bands);
void AccumulateLevel(BandAccumulator& acc, double level);
// log2(f) / 15 by bisection, 0 for f below 1 Hz (and for NaN).
double LogPosition(double frequency);

// --- averaging, decay, trace, frame rate --------------------------------------
constexpr int kTraceEntries = 201;
struct TraceEntry {
    uint32_t time = 0;
    float value = -100.0f;
};
extern TraceEntry PeakTrace[kTraceEntries];
void ResetTrace();
enum TraceRule { kTraceAtOrAbove, kTraceStrictlyAbove };
void UpdateTraceEntry(int index, float level, uint32_t now, TraceRule rule);
// The frame-rate history: the end times (ms) of the last sixteen frames.
constexpr int kFrameSlots = 16;
struct FrameRateHistory {
    uint32_t times[kFrameSlots] = {};
    uint32_t count = 0;  // completed frames
    uint32_t rate = 1;   // frames per second
};
// Records the end of a completed frame at tick `now` (ms).
void UpdateFrameRate(FrameRateHistory& history, uint32_t now);
// Frames per second; 1 before the first frame, 0 for the next fifteen.
uint32_t FrameRate(const FrameRateHistory& history);
void ResetFrameRate(FrameRateHistory& history);  // back to no frame recorded
// Averaging then decay (averaging, decay and frame rate of the settings) of
// one new level against the previous one, without the clamp. An averaged
// level within A steps of 2^-17 dB above the floor (where rounding would
// hold a level falling towards silence) is the floor.
float SmoothLevel(float level, float previous, const AnalysisSettings& settings);

// --- sound level ---------------------------------------------------------------
// The power sum of the slot-0 levels of bands[0 .. count), in dB before any
// calibration; the floor when none of them is above it.
double BandPowerSumDb(const Band* bands, int count);
// That sum plus the calibration (dB), and updates the held level (raised at
// once, lowered after 1000 ms).
void ComputeSoundLevel(const Band* bands, int count, float calibration);
float HeldSoundLevel();  // dB, 0 until the first computation
void ResetSoundLevel();  // held level 0, hold time 0
// "SPL: %0.1fdBA" etc. for a weighting code, bounded by size.
void FormatSoundLevel(char* out, int size, int32_t weighting);
