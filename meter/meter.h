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
// (Mono, the analyser's Mono mix), or the first (Left) or second (Right) of
// each frame; a caller that meters both channels of a stereo input runs two
// meters, one Left and one Right. A sample that is not a finite number
// (NaN, infinity) is measured as silence and marks its period as overloaded;
// so does any input sample at or beyond the format's full scale
// (MeterSetup::overloadAt) and any weighted sample beyond kFilterRange. The
// signal passes the optional InputFilter (a correction the caller owns;
// correction_filter.h makes one from a microphone's correction curve), whose
// delay is taken out: the filter's first Delay() outputs are dropped, so
// the n-th sample measured is the n-th sample fed, and Drain pushes silence
// through it at the end to measure the samples still inside. Then the
// frequency weightings A, C and Z, built from the analogue poles at 20.6,
// 107.7, 737.9 and 12 194 Hz and normalised at 1 kHz; the double pole at
// 12 194 Hz is designed for its magnitude (matched to the analogue one at 0
// Hz and near 6 and 10 kHz), so the top of the band is not lost to the
// bilinear transform's warping: within 0.01 dB of the formula to 10 kHz at
// 44.1 kHz and up, 0.03 dB at 32 kHz; rates below that miss by up to 0.6 dB
// near their top. The time weightings F (0.125 s) and S (1 s) average the squared
// weighted signal.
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
// none; every table is inside the object (about 210 KB, most of it the two
// percentile histograms and the band filters: keep it static or on the heap,
// never on the stack).
// Filters and sums in double precision.
#pragma once

#include <cstdint>

#include "meter/band_filters.h"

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

// A weighted sample beyond this magnitude (12 dB above full scale, more than
// the weightings' gain makes of any signal within full scale) has left the
// filters' range: its period is marked as overloaded.
constexpr double kFilterRange = 4.0;

// The linear range of an input format, derived from its quantisation: full
// scale is its largest sample, and the lower limit lies 10 dB above the
// level of its quantisation noise (a step q = 2^(1 - bits) of full scale
// 1.0, uniform: mean square q^2 / 12), where that noise adds less than
// 0.5 dB to a measured level.
struct InputRange {
    double overloadAt = 1.0;  // |sample| at or above it is an overload
    double lowerDb = 0.0;     // the lower limit of the linear range, dB before calibration
};
// Samples of `bits` (8 to 32) resolution: integers are full scale at
// (2^(bits-1) - 1) / 2^(bits-1) as a float holds it, floating point at 1.0.
// Before calibration the lower limits are -40.8 dB (8-bit), -89.0 dB
// (16-bit), -137.2 dB (24-bit, and float's 24-bit significand) and -185.3 dB
// (32-bit).
InputRange RangeOfFormat(int bits, bool floatingPoint);

struct MeterSetup {
    int rate = 48000;                      // Hz, kMinRate to kMaxRate
    int channels = 1;                      // interleaved samples in each frame, 1 to kMaxChannels
    ChannelPick pick = ChannelPick::Mono;  // Mono of a one-channel input is that channel
    double calibration = 0.0;              // dB added to every level
    InputRange range = RangeOfFormat(16, false);
};

// A filter the caller puts before the weightings (a microphone's
// correction, say). Process filters `count` samples in place, full scale
// 1.0, at the meter's rate; it is called from Add, on the feeding thread,
// with at most kFilterChunk samples, and must not allocate. Its output is
// the filtered input Delay() samples later (at most kMaxDelay).
class InputFilter {
public:
    virtual ~InputFilter() = default;
    virtual void Process(double* samples, int count) = 0;
    // Back to silence, with the meter's Reset.
    virtual void Reset() {}
    virtual int Delay() const { return 0; }
};
constexpr int kFilterChunk = 256;
constexpr int kMaxDelay = 1792;

// The figures of one period (an interval, or the whole run). Levels in dB;
// arrays are indexed by Weighting. LXFmin leaves out the first half second
// after Setup or Reset, LXSmin the first four seconds, while the F and S
// weightings settle from silence (four time constants): hasMin and
// hasSlowMin are false when the period has none of it. The percentile
// levels cover the whole period from its first sample.
struct LevelFigures {
    double seconds = 0.0;  // the period's length
    double eq[kWeightings] = {};
    double exposure[kWeightings] = {};  // LXE: LXeq + 10 log10(seconds / 1 s)
    double fastMax[kWeightings] = {};
    double slowMax[kWeightings] = {};
    double fastMin[kWeightings] = {};
    double slowMin[kWeightings] = {};
    double cPeak = 0.0;             // LCpeak: the greatest |C-weighted sample|
    double peak[kWeightings] = {};  // LApeak, LCpeak (= cPeak), LZpeak
    double a10 = 0.0;               // LA10, LA50, LA90: the A-weighted F level exceeded
    double a50 = 0.0;               // 10, 50 and 90 % of the period, sampled every 10 ms
    double a90 = 0.0;
    double fast[kWeightings] = {};  // LXF and LXS at the period's end
    double slow[kWeightings] = {};
    bool hasMin = false;          // fastMin holds levels
    bool hasSlowMin = false;      // slowMin holds levels
    bool hasPercentiles = false;  // a10..a90 hold levels (false only in a period under 10 ms)
    // A sample reached full scale, was not a number, or a weighting left its
    // range. For the whole run: in any interval.
    bool overload = false;
    // LAeq lies below the lower limit of the linear range. For the whole
    // run: any interval did.
    bool underRange = false;
    // With SetBands: LZeq of each band of the set at the rate (BandsAt), in
    // dB as the other levels; NaN for a band without a sample yet (a low
    // band's decimated stage in a period of a few samples).
    int bands = 0;
    double band[kMaxBands] = {};
};

// The standard names of the quantities, in the column order of the level
// tables: "LAeq", "LCeq", "LZeq", "LAE", ..., "LAFmax" ..., "LASmax" ...,
// "LAFmin" ..., "LASmin" ..., "LCpeak", "LA10", "LA50", "LA90", then the F
// and S levels at the period's end, "LAF" ... "LZS".
constexpr int kQuantities = 6 * kWeightings + 4 + 2 * kWeightings;
const char* QuantityName(int index);
// What the quantity is, for a reader: "A-weighted equivalent level".
const char* QuantityTitle(int index);
// The figure of quantity `index` (as QuantityName numbers them); false when
// the period has no value for it (hasMin, hasSlowMin, hasPercentiles false).
bool QuantityValue(const LevelFigures& figures, int index, double* value);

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
    // Not owned; null for none. Set before the first Add (samples still
    // inside a filter that is replaced are not measured).
    void SetInputFilter(InputFilter* filter);
    // Band levels through the octave (1) or third-octave (3) band filters
    // of band_filters.h, fed the samples measured (after the input filter);
    // 0 for none. From silence; set before the first Add. False for
    // another number.
    bool SetBands(int perOctave);
    const BandBank* Bands() const { return bandsOn_ ? &bank_ : nullptr; }
    // Back to silence: the filters, the time weightings, the interval and
    // the run (and the input filter's Reset).
    void Reset();

    // `frames` frames of Settings().channels interleaved samples.
    void Add(const float* samples, int64_t frames);
    void Add(const int16_t* samples, int64_t frames);
    // Measures up to `frames` of the samples still inside the input filter
    // by feeding it silence; returns how many were measured.
    int64_t Drain(int64_t frames);
    // Samples fed and not yet measured (inside the input filter).
    int64_t Held() const { return held_; }
    // Outputs of the input filter still to be dropped before the first
    // sample fed comes out: Add(n) measures n - min(n, Dropping()) samples.
    int64_t Dropping() const { return dropping_; }
    // Samples measured since Setup or Reset.
    int64_t Measured() const { return measured_; }

    // The time-weighted levels after the last sample measured, dB.
    double Fast(Weighting w) const;
    double Slow(Weighting w) const;

    LevelFigures Interval() const;  // the interval so far
    LevelFigures TakeInterval();    // the interval so far; the next one starts
    LevelFigures Total() const;     // since Setup or Reset

    // Seconds of signal measured since Setup or Reset.
    double Seconds() const;

    // A second-order section of the weighting filters in direct form I:
    // the feedback path from one output to the next is one product and one
    // sum.
    struct Biquad {
        double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
        double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
        // y = b0 x + b1 x1 + b2 x2 - a1 y1 - a2 y2 for a numerator
        // 1 - 2 z^-1 + z^-2 (b0 1, b1 -2, b2 1): the high passes.
        double RunHighPass(double x) {
            const double y = ((x - x1) - (x1 - x2) - a2 * y2) - a1 * y1;
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = y;
            return y;
        }
        // The same for b0 = 1: the low pass.
        double RunLowPass(double x) {
            const double y = (x + b1 * x1 + b2 * x2 - a2 * y2) - a1 * y1;
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = y;
            return y;
        }
    };

private:
    // 0.05 dB from a mean square of 1e-20 (-200 dB) up to +800 dB, above
    // the square of the largest float: no level the meter reports lies
    // outside.
    static constexpr int kHistogramBins = 20000;
    struct Period {
        int64_t samples = 0;
        double sum[kWeightings] = {};  // of squares
        double fastMax[kWeightings] = {};
        double slowMax[kWeightings] = {};
        double fastMin[kWeightings] = {};
        double slowMin[kWeightings] = {};
        double peak[kWeightings] = {};  // of |pX|
        int64_t settledSamples = 0;     // past the F settling
        int64_t slowSettledSamples = 0;
        double sampledLow = 0.0;  // the extremes of the percentile samples
        double sampledHigh = 0.0;
        bool overload = false;
        bool underRangeSeen = false;  // the run's: an interval taken was under range
        uint32_t histogram[kHistogramBins] = {};
        uint32_t histogramCount = 0;
        void Clear();
    };
    template <typename Sample>
    void AddFrames(const Sample* samples, int64_t frames, double scale);
    // x: `count` (at most kFilterChunk) samples fed; overloads[i]: x[i]'s mark
    // (read only with a delaying input filter), anyOverload: one of them is set.
    void Run(double* x, const bool* overloads, bool anyOverload, int count);
    // x: samples measured, in order; overload: one of them is an overload.
    void Measure(const double* x, bool overload, int count);
    LevelFigures Figures(const Period& p, const BandSums& bands) const;
    double Level(double meanSquare) const;
    // The F and S weightings' mean squares now (the running sums scaled).
    double FastSquare(int w) const { return fastSum_[w] * fastScale_[w]; }
    double SlowSquare(int w) const { return slowSum_[w] * slowScale_[w]; }

    MeterSetup setup_;
    InputFilter* filter_ = nullptr;
    // The weighting filters, second-order sections in direct form I: the
    // high pass s^2 / (s + w1)^2 and the low pass w4^2 / (s + w4)^2 make C,
    // the high pass s^2 / ((s + w2)(s + w3)) after them makes A. The high
    // passes' numerators are the second difference 1 - 2 z^-1 + z^-2, the
    // low pass's 1 + b1 z^-1 + b2 z^-2; the gains that make 0 dB at 1 kHz
    // are left to the squares (squareScale_). A section's input history is
    // the history of the section before it.
    struct Weightings {
        double highA1 = 0.0, highA2 = 0.0;  // the first high pass's denominator
        double lowB1 = 0.0, lowB2 = 0.0, lowA1 = 0.0, lowA2 = 0.0;
        double secondA1 = 0.0, secondA2 = 0.0;  // the second high pass's
        // The history: input x, the first high pass h, C c, A a.
        double x1 = 0.0, x2 = 0.0, h1 = 0.0, h2 = 0.0, c1 = 0.0, c2 = 0.0, a1 = 0.0, a2 = 0.0;
    };
    Weightings filters_;
    // By Weighting: the gain squared that makes a filter output's square a
    // weighted square (1 for Z); and the F and S weightings as running sums
    // r = e^(-1 / (tau fs)) r + (unscaled square), whose mean square is r
    // times (1 - e^(-1 / (tau fs))) times that gain squared.
    double squareScale_[kWeightings] = {};
    double fastScale_[kWeightings] = {};
    double slowScale_[kWeightings] = {};
    double fastKeep_ = 0.0;  // e^(-1 / (tau fs))
    double slowKeep_ = 0.0;
    double fastSum_[kWeightings] = {};
    double slowSum_[kWeightings] = {};
    int64_t settleSamples_ = 0;      // half a second
    int64_t slowSettleSamples_ = 0;  // four seconds
    int percentileStep_ = 1;         // samples between percentile samples
    int percentilePhase_ = 0;
    int64_t measured_ = 0;
    int64_t fed_ = 0;
    int64_t held_ = 0;
    int64_t dropping_ = 0;
    // The overload marks of the samples inside the input filter, by the
    // index they were fed at.
    static constexpr int kMarks = 2048;
    bool marks_[kMarks] = {};
    Period interval_;
    Period total_;
    bool bandsOn_ = false;
    BandBank bank_;
    BandSums totalBands_;  // of the intervals taken
};

// The meter's A or C weighting (Z passes the signal unchanged) as a filter
// of its own, for a whole signal at once: the meter's own sections, run as
// the meter runs them, and its 1 kHz gain, so a signal weighted here and
// squared sums to the meter's LAE or LCE. No allocation.
class WeightingFilter {
public:
    // False (the filter then passes everything) for a rate out of range.
    bool Setup(int rate, Weighting weighting);
    // Back to silence.
    void Reset();
    // `count` samples in place, full scale 1.0.
    void Process(double* samples, int64_t count);

private:
    SoundLevelMeter::Biquad highPass1_;
    SoundLevelMeter::Biquad lowPass_;
    SoundLevelMeter::Biquad highPass2_;
    int sections_ = 0;  // 0 for Z, 2 for C, 3 for A
    double gain_ = 1.0;
};

}  // namespace meter
