// analysis: captured audio in, level spectra out.
//
// The SampleWindow holds the newest 8192 stereo frames; AnalyzeSamples
// windows the monitored channel(s) with a Hamming table, runs an 8192-point
// real FFT, turns each of the 4097 bins into dB with gain and weighting,
// averages, decays and clamps to -100..+20 dB. Also here: the weighting
// curves, the octave / third / sixth-octave band tables and band levels, the
// peak trace, the frame-rate estimate and the calibrated sound level.
//
// Main thread only. InitAnalysis allocates every array once (FreeAnalysis
// releases them); nothing here allocates per frame. Every level that leaves
// this subsystem is finite.
#pragma once

#include <cstdint>

#include "gfx/surface.h"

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
    float* hamming = nullptr;            // [fftSize]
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
};
extern SampleWindow Samples;

bool InitAnalysis();
void FreeAnalysis();
// Reads one 8192-byte block from the capture object into the window.
bool UpdateSampleWindow(CWaveInThread& capture);
void BuildHammingTable();
void PrepareChannels();
void AnalyzeSamples();
double BinToFrequency(double bin);
double FrequencyToBin(double frequency);
void RealFFT(float* data, int n, int direction);
void ComplexFFT(float* data, int nn, int direction);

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
int ComputeBandLevels(const BandTable& table, int displaySampleRate, Band* bands);
void AccumulateLevel(BandAccumulator& acc, double level);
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
void UpdateFrameRate(uint32_t now);
uint32_t FrameRate();  // frames per second; 1 before the first frame
// Averaging then decay of one new level against the previous one.
float SmoothLevel(float level, float previous);

// --- sound level ---------------------------------------------------------------
void ComputeSoundLevel(const Band* bands, int count);
float HeldSoundLevel();
// "SPL: %0.1fdBA" etc. for the weighting in force, bounded by size.
void FormatSoundLevel(char* out, int size);
