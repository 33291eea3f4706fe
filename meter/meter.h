// meter: a sound level meter in the time domain, beside the analyser.
//
// A SoundLevelMeter is made once for a sample rate and a channel layout,
// fed any number of frames at a time (Add), and read at any moment: the
// time-weighted levels now (Fast, Slow), the figures of the interval so far
// (Interval) and of the whole run (Total). The roll-over of intervals is the
// caller's: TakeInterval returns the interval's figures and starts the next.
// It knows rates, channels and levels, never files, devices or windows.
//
// The measured signal is one channel (ChannelPick): the mean of the first two
// (Mono), or the first (Left) or second (Right) of each frame. It passes the
// optional InputFilter (a correction the caller owns; correction_filter.h
// makes one from a microphone's correction curve), then the frequency
// weightings A, C and Z, built from the analogue poles at 20.6, 107.7, 737.9
// and 12 194 Hz and normalised at 1 kHz; the double pole at 12 194 Hz is
// designed for its magnitude (matched to the analogue one at 0 Hz and near 6
// and 10 kHz), so the top of the band is not lost to the bilinear
// transform's warping: within 0.01 dB of the formula to 10 kHz at 44.1 kHz
// and up, 0.03 dB at 32 kHz; rates below that miss by up to 0.6 dB near their top. The time
// weightings F (0.125 s) and S (1 s) average the squared weighted signal.
//
// Levels in dB: 10 log10(mean square, full scale 1.0) + 2.11 dB +
// calibration, so a steady 1 kHz sine reads on LZeq what the analyser's
// sound level shows for it (Mono, no weighting, no averaging); a full-scale
// sine reads -0.90 dB + calibration. Digital silence reads kMeterFloorDb +
// calibration. float samples are full scale at 1.0, int16_t at 32768.
//
// WeightingFilter runs the A or C weighting alone over a signal the caller
// holds (the room acoustics' broadband A).
//
// Threads: one meter belongs to one thread at a time (no locks). Allocation:
// none; every table is inside the object (about 36 KB: keep it static or on
// the heap, not on a small stack). Filters and sums in double precision.
#pragma once

#include <cstdint>

namespace meter {

enum class Weighting { A = 0, C = 1, Z = 2 };
constexpr int kWeightings = 3;

enum class ChannelPick { Mono, Left, Right };

// The level of a mean square of 1e-20 (full scale 1.0) and less, before
// the calibration is added.
constexpr double kMeterFloorDb = -200.0 + 2.11;
// The offset between 10 log10(mean square) and the analyser's reading.
constexpr double kAnalyserOffsetDb = 2.11;

constexpr int kMinRate = 8000;    // Hz
constexpr int kMaxRate = 384000;  // Hz
constexpr int kMaxChannels = 8;

struct MeterSetup {
    int rate = 48000;                      // Hz, kMinRate to kMaxRate
    int channels = 1;                      // interleaved samples in each frame, 1 to kMaxChannels
    ChannelPick pick = ChannelPick::Mono;  // Mono of a one-channel input is that channel
    double calibration = 0.0;              // dB added to every level
};

// A filter the caller puts before the weightings (a microphone's
// correction, say). Process filters `count` samples in place, full scale
// 1.0, at the meter's rate; it is called from Add, on the feeding thread,
// with at most kFilterChunk samples, and must not allocate.
class InputFilter {
public:
    virtual ~InputFilter() = default;
    virtual void Process(double* samples, int count) = 0;
    // Back to silence, with the meter's Reset.
    virtual void Reset() {}
};
constexpr int kFilterChunk = 256;

// The figures of one period (an interval, or the whole run). Levels in dB;
// arrays are indexed by Weighting. LXFmin and the percentile levels leave
// out the first half second after Setup or Reset, while the F weighting
// settles from silence: hasMin is false when the period has none of it.
struct LevelFigures {
    double seconds = 0.0;  // the period's length
    double eq[kWeightings] = {};
    double exposure[kWeightings] = {};  // LXE: LXeq + 10 log10(seconds / 1 s)
    double fastMax[kWeightings] = {};
    double fastMin[kWeightings] = {};
    double cPeak = 0.0;             // LCpeak: the greatest |C-weighted sample|
    double peak[kWeightings] = {};  // LApeak, LCpeak (= cPeak), LZpeak
    double a10 = 0.0;               // LA10, LA50, LA90: the A-weighted F level exceeded
    double a50 = 0.0;               // 10, 50 and 90 % of the period, sampled every 10 ms
    double a90 = 0.0;
    double fast[kWeightings] = {};  // LXF and LXS at the period's end
    double slow[kWeightings] = {};
    bool hasMin = false;  // fastMin and a10..a90 hold levels
};

// The standard names of the quantities, in the column order of the level
// tables: "LAeq", "LCeq", "LZeq", "LAE", ..., "LCpeak", "LA10", "LA50", "LA90",
// then the F and S levels at the period's end, "LAF" ... "LZS".
constexpr int kQuantities = 4 * kWeightings + 4 + 2 * kWeightings;
const char* QuantityName(int index);
// The figure of quantity `index` (as QuantityName numbers them); false when
// the period has no value for it (hasMin false).
bool QuantityValue(const LevelFigures& figures, int index, double* value);

// The meter's A or C weighting (Z passes the signal unchanged) as a filter
// of its own, for a whole signal at once: the same sections and 1 kHz gain
// the meter runs, so a signal weighted here and squared sums to the
// meter's LAE or LCE. State in double precision; no allocation.
class WeightingFilter {
public:
    // False (the filter then passes everything) for a rate out of range.
    bool Setup(int rate, Weighting weighting);
    // Back to silence.
    void Reset();
    // `count` samples in place, full scale 1.0.
    void Process(double* samples, int64_t count);

private:
    static constexpr int kSections = 3;
    double b_[kSections][3] = {};
    double a_[kSections][2] = {};
    double state_[kSections][2] = {};
    int sections_ = 0;
    double gain_ = 1.0;
};

class SoundLevelMeter {
public:
    SoundLevelMeter() { Setup(MeterSetup()); }
    explicit SoundLevelMeter(const MeterSetup& setup) { Setup(setup); }

    // Makes the filters for the rate and starts from silence. False (the
    // meter then unchanged) for a rate or channel count out of range.
    bool Setup(const MeterSetup& setup);
    const MeterSetup& Settings() const { return setup_; }
    void SetCalibration(double db) { setup_.calibration = db; }
    // The channel measured from the next Add on (the filters run on).
    void SetPick(ChannelPick pick) { setup_.pick = pick; }
    // Not owned; null for none. Applies from the next Add.
    void SetInputFilter(InputFilter* filter) { filter_ = filter; }
    // Back to silence: the filters, the time weightings, the interval and
    // the run (and the input filter's Reset).
    void Reset();

    // `frames` frames of Settings().channels interleaved samples.
    void Add(const float* samples, int64_t frames);
    void Add(const int16_t* samples, int64_t frames);

    // The time-weighted levels after the last sample fed, dB.
    double Fast(Weighting w) const;
    double Slow(Weighting w) const;

    LevelFigures Interval() const;  // the interval so far
    LevelFigures TakeInterval();    // the interval so far; the next one starts
    LevelFigures Total() const;     // since Setup or Reset

    // Seconds of signal fed since Setup or Reset.
    double Seconds() const;

private:
    struct Biquad {
        double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
        double s1 = 0.0, s2 = 0.0;
        double Run(double x) {
            const double y = b0 * x + s1;
            s1 = b1 * x - a1 * y + s2;
            s2 = b2 * x - a2 * y;
            return y;
        }
    };
    static constexpr int kHistogramBins = 4000;  // 0.05 dB from -180 dB up
    struct Period {
        int64_t samples = 0;
        double sum[kWeightings] = {};  // of squares
        double fastMax[kWeightings] = {};
        double fastMin[kWeightings] = {};
        double peak[kWeightings] = {};  // of |pX|
        int64_t settledSamples = 0;
        uint32_t histogram[kHistogramBins] = {};
        uint32_t histogramCount = 0;
        void Clear();
    };
    void Run(double* x, int count);  // x: at most kFilterChunk, filtered in place
    LevelFigures Figures(const Period& p) const;
    double Level(double meanSquare) const;

    MeterSetup setup_;
    InputFilter* filter_ = nullptr;
    Biquad highPass1_;  // s^2 / (s + w1)^2: C and A
    Biquad lowPass_;    // w4^2 / (s + w4)^2: C and A
    Biquad highPass2_;  // s^2 / ((s + w2)(s + w3)): A only
    double gainA_ = 1.0;
    double gainC_ = 1.0;
    double fastCoefficient_ = 0.0;  // 1 - e^(-1 / (tau fs))
    double slowCoefficient_ = 0.0;
    double fast_[kWeightings] = {};
    double slow_[kWeightings] = {};
    int64_t settleSamples_ = 0;  // half a second
    int percentileStep_ = 1;     // samples between percentile samples
    int percentilePhase_ = 0;
    int64_t fedSamples_ = 0;
    Period interval_;
    Period total_;
};

}  // namespace meter
