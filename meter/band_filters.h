// meter/band_filters.h: the octave and third-octave band filters of the
// meter (band levels) and of the room analysis (band decays).
//
// The bands: base ten, octave ratio G = 10^(3/10), exact mid-band
// frequencies fm = 1000 G^(x/b) Hz (b = 1 octaves, b = 3 thirds) and band
// edges fm G^(-1/(2b)) and fm G^(+1/(2b)). Octaves run from 16 Hz (x = -6)
// to 16 kHz (x = 4), thirds from 12.5 Hz (x = -19) to 20 kHz (x = 13). Each
// band has its nominal name, the preferred frequency written short: "12.5",
// "16", "31.5", ..., "800", then in kilohertz with a "k": "1k", "1.25k",
// "3.15k", "10k", "16k", "20k". A band is available at a sample rate when
// its upper edge lies at or below 0.45 of the rate, so its whole pass band
// is in the signal: at 44.1 and 48 kHz octaves end at 8k (upper edge
// 11.2 kHz; the 16k octave's runs to 22.4 kHz) and thirds at 16k (upper
// edge 18.0 kHz); at 96 kHz and up every band is there; at 8 kHz octaves
// end at 2k and thirds at 3.15k.
//
// The filters: Butterworth band-pass filters (order 3 per side, six poles;
// order 4 where the upper edge lies above a fifth of the filter's rate, where
// the bilinear transform's warping would leave the lower skirt too shallow),
// from the bilinear transform with both edges pre-warped, scaled to 0 dB at
// the exact mid-band frequency (maximally flat there: within 0.001 dB of the
// response's peak at every rate), each edge 3.01 dB down.
// They run as second-order sections in double precision, each section
// (1 - z^-2) over its pole pair. Their relative attenuation lies within the
// class 1 limits of IEC 61260-1 at its normalised frequencies at every rate.
//
// BandBank is the streaming bank of one set (all octaves or all thirds
// available at the rate): fed any number of mono samples, it accumulates per
// band the sum of squared outputs and their count since the last Take. Bands
// whose mid-band frequency lies above a tenth of the rate run at the full
// rate; below, each octave of bands runs at half the rate of the one above
// (mid-band frequencies between 0.1 and 0.2 of their rate), after a
// half-band FIR decimator (35 taps, Kaiser window: within 0.0002 dB up to
// 0.156 of its input rate, past every band edge of the halved stage (at most
// 0.141), at least 97 dB down from 0.344 and 108 dB from 0.359, whence what
// folds onto the halved stage's pass bands comes), so the cost per input
// sample stays about twice that of the full-rate bands.
// The filters run in direct form I, each section 1 - z^-2 over its pole
// pair, the product of the sections' gains applied once (to the output of
// a BandFilter, squared to a band's sum in the bank). A bank's bands of a
// stage run side by side in vector lanes, up to eight to a vector (a band
// of fewer sections than its neighbours passes the extra sections
// unchanged); the lower stages gather samples through one Add and run on
// larger blocks. The vectors are as wide as the processor allows, chosen
// at run time so the program runs on any x86-64: eight doubles with
// AVX-512, four with AVX2 and FMA, two with SSE2 (a vector of up to four
// bands runs four wide, of one or two two wide); the results differ only
// in rounding. A band's counts are samples at its own rate: its mean
// square is sum / count.
//
// BandFilter is one band at the full rate for a whole buffer (forward only:
// a caller filtering backwards reverses the buffer before and after), the
// same sections as the bank's band at the full rate.
//
// Units: frequencies in Hz, samples full scale 1.0 (any scale works: the
// filters are linear, 0 dB at mid-band), sums of squares in that scale.
// Threads: an object belongs to one thread at a time; the free functions
// are pure. Allocation: none; every table is inside the object (a BandBank
// is about 80 KB: keep it static or on the heap, not on a small stack).
#pragma once

#include <cstdint>

namespace meter {

enum class BandSet { Octave, Third };

struct Band {
    int index = 0;          // x in fm = 1000 G^(x/b)
    double centre = 0.0;    // exact mid-band frequency, Hz
    double lower = 0.0;     // lower edge, Hz
    double upper = 0.0;     // upper edge, Hz
    const char* name = "";  // nominal centre: "31.5", "1k", "1.25k", ...
};

// Every band of a set can be listed: 11 octaves, 33 thirds.
constexpr int kMaxBands = 33;
constexpr double kBandTopFraction = 0.45;  // of the rate: the highest upper edge

// The bands of a set at a rate, lowest first (none below kMinRate's
// lowest band is ever left out; only the top ones are).
struct BandList {
    int count = 0;
    Band bands[kMaxBands];
};
BandList AllBands(BandSet set);
BandList BandsAt(BandSet set, int rate);

// Sums of one period (since the last Take) per band of a bank, in the
// bank's band order.
struct BandSums {
    int count = 0;
    double sum[kMaxBands] = {};       // of squared band outputs
    int64_t samples[kMaxBands] = {};  // summed, at each band's own rate
    // sum / samples, 0 when the band has no samples yet.
    double MeanSquare(int band) const;
};

// Second-order sections of one band filter at one rate.
struct BandSections {
    static constexpr int kMax = 4;
    struct Section {
        double b0 = 0.0;  // b1 = 0, b2 = -b0
        double a1 = 0.0;
        double a2 = 0.0;
    };
    int count = 0;
    Section sections[kMax];
};
// The design of `band` at `rate` (the rate its samples come at); no
// sections (count 0) unless 0 < lower < upper < rate / 2.
BandSections DesignBand(const Band& band, double rate);

// Two band filters of the same number of sections side by side, in
// transposed direct form II (band -1 marks an empty lane: coefficients 0,
// output 0): a plain form for callers of their own; the bank and
// BandFilter run the faster form above.
struct BandLanes {
    static constexpr int kMax = BandSections::kMax;
    int band[2] = {-1, -1};
    int sections = 0;
    double b0[kMax][2] = {};
    double a1[kMax][2] = {};
    double a2[kMax][2] = {};
    double s1[kMax][2] = {};  // transposed direct form II states
    double s2[kMax][2] = {};
    // Puts a design into `lane`.
    void Set(int lane, int bandIndex, const BandSections& design);
    void Clear();  // back to silence
};

// One band at the full rate.
class BandFilter {
public:
    // False (and the filter passing nothing: output 0) for a rate out of
    // kMinRate..kMaxRate or a band whose upper edge is above 0.45 of it.
    bool Design(const Band& band, int rate);
    // Back to silence.
    void Reset();
    // `count` samples from `in` to `out` (the same buffer or apart).
    void Process(const double* in, double* out, int64_t count);
    void Process(const float* in, double* out, int64_t count);

private:
    template <typename T>
    void Run(const T* in, double* out, int64_t count);
    template <int Sections, typename T>
    void RunSections(const T* in, double* out, int64_t count);
    int sections_ = 0;
    double gain_ = 0.0;  // the product of the sections' b0
    double a1_[BandSections::kMax] = {};
    double a2_[BandSections::kMax] = {};
    double x1_ = 0.0;  // the last two inputs
    double x2_ = 0.0;
    double y1_[BandSections::kMax] = {};  // each section's last two outputs
    double y2_[BandSections::kMax] = {};
};

class BandBank {
public:
    BandBank() = default;
    // Makes the filters of every band of `set` available at `rate` and
    // starts from silence. False (the bank then empty) for a rate out of
    // kMinRate..kMaxRate. `widest`: the most doubles the bank may put in
    // one vector register (8 AVX-512, 4 AVX2 with FMA, 2 SSE2); it takes
    // the lesser of that and what the processor has (a test compares them).
    static constexpr int kWidest = 8;
    bool Setup(BandSet set, int rate, int widest = kWidest);
    // The vector width Setup chose: 2, 4 or 8 doubles.
    int VectorWidth() const { return width_; }
    int Rate() const { return rate_; }
    BandSet Set() const { return set_; }
    int Bands() const { return bands_.count; }
    // Band i, lowest first (an empty Band for i out of 0..Bands()-1).
    const Band& BandAt(int i) const;
    // The rate band i runs at (the bank's rate / 2^stage).
    double BandRate(int i) const;

    // Mono samples, any number at a time.
    void Add(const float* samples, int64_t count);
    void Add(const double* samples, int64_t count);

    // The sums since the last Take (or Setup or Reset); the next period
    // starts.
    BandSums Take();
    // The sums so far, the period running on.
    const BandSums& Peek() const { return sums_; }

    // The filters delay and prolong what they pass. DelaySamples(i): the
    // input samples by which band i's output lags its input at the mid-band
    // frequency (the halving filters' delays and the band filter's group
    // delay there; 0.40 s for the 12.5 Hz third at 48 kHz, 5 ms at 1 kHz), so
    // a caller can place a band's periods that much later than the input's.
    int64_t DelaySamples(int i) const;
    // The input samples of silence after which every band's output has
    // fallen 100 dB below what the last input left in it (3.1 s for the
    // thirds down to 12.5 Hz, 1.5 s for the octaves, at 48 kHz).
    int64_t TailSamples() const;
    // At the end of a signal: feeds TailSamples() of silence whose outputs
    // add to the sums but not to the counts, so each band's sum holds all
    // that its filter made of the signal and sum / count stays the energy
    // per sample of the signal's own length. Feeding more afterwards counts
    // on as usual.
    void Flush();

    // Back to silence (the filters and the sums).
    void Reset();

private:
    static constexpr int kBlock = 256;
    static constexpr int kMaxStages = 12;  // 384 kHz down to the 12.5 Hz third
    static constexpr int kHalfTaps = 17;   // the half-band decimator: 2 x 17 + 1 taps
    static constexpr int kLanes = 8;
    // A part-filled vector per stage at most beyond the full ones.
    static constexpr int kMaxVectors = kMaxBands / kLanes + kMaxStages;
    static constexpr int kMaxSections = BandSections::kMax;
    // Lanes lane0..lane0 + width - 1 of a vector, run side by side in one
    // register (or two of half the width): `sections` those of the band
    // with most, `fewest` of the band with fewest.
    struct Run {
        int lane0 = 0;
        int width = 0;
        int sections = 0;
        int fewest = 0;
    };
    // Up to eight bands of one stage side by side; each section
    // (1 + c2 z^-2) / (1 + a1 z^-1 + a2 z^-2), c2 -1, or 0 with a1 = a2 = 0
    // for the sections a lane's band has not.
    struct Vector {
        int lanes = 0;  // bands in lanes 0..lanes-1
        int band[kLanes] = {-1, -1, -1, -1, -1, -1, -1, -1};
        int sections[kLanes] = {};
        int runs = 0;
        Run run[kLanes / 2];
        double gain2[kLanes] = {};  // the square of the product of the band's b0
        double c2[kMaxSections][kLanes] = {};
        double a1[kMaxSections][kLanes] = {};
        double a2[kMaxSections][kLanes] = {};
        double y1[kMaxSections][kLanes] = {};  // each section's last two outputs
        double y2[kMaxSections][kLanes] = {};
    };
    static constexpr int kSpare = 8;  // for the decimator's last vector of outputs
    static constexpr int kHalves = kHalfTaps + kBlock / 2 + kSpare;
    struct Stage {
        int firstVector = 0;  // this stage's vectors: firstVector..endVector-1
        int endVector = 0;
        int parity = 0;  // of the next input sample: the even ones go down
        int count = 0;   // samples waiting in input after the last two
        double input[2 + kBlock + kSpare] = {};
        // The input split by parity for the decimator: the last kHalfTaps
        // even samples (then the new ones) and as many odd ones.
        int evenAt = kHalfTaps;
        int oddAt = kHalfTaps;
        double even[kHalves] = {};
        double odd[kHalves] = {};
    };
    // Runs every stage whose samples are due (all that wait when `last`),
    // in vectors of up to Width doubles.
    template <int Width>
    void RunStages(bool last);
    void RunStagesAvx2(bool last);
    void RunStagesAvx512(bool last);
    template <int Sections, int Width, int Plain>
    static void RunVector(Vector& v, int lane0, const double* x, int count, double* sums);
    template <int Width>
    static void RunLanes(Vector& v, const Run& r, const double* x, int count, double* sums);
    template <int Width>
    void RunStage(int stage);
    template <typename T>
    void AddSamples(const T* samples, int64_t count);

    int rate_ = 0;
    BandSet set_ = BandSet::Third;
    BandList bands_;
    int stageOf_[kMaxBands] = {};
    int stages_ = 0;
    int vectors_ = 0;
    int width_ = 2;  // the widest vectors in use, doubles
    Vector vector_[kMaxVectors];
    Stage stage_[kMaxStages];
    double halfBand_[kHalfTaps + 1] = {};  // taps 0..kHalfTaps (the odd ones and the centre)
    BandSums sums_;
    bool counting_ = true;  // false while Flush feeds its silence
};

}  // namespace meter
