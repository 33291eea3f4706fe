// measure/system.h: a system measured from its reference and response.
//
// Measure takes the reference x (what went in) and the response y (what
// came back), both at `rate`, and gives:
//   - the delay of y against x: the peak of their cross-correlation (made
//     through one transform of both signals), refined between samples by
//     windowed-sinc interpolation of the correlation around its peak (the
//     correlation of band-limited signals is band-limited, so this finds a
//     fraction of a sample where a parabola through three points is biased
//     by the signals' spectrum), then taken out of y in the frequency
//     domain (a linear phase), whole samples and the fraction at once;
//   - the transfer function by the H1 estimator, H1 = Gxy / Gxx, with
//     Welch averaging: segments of `fft` samples (4096 to 65536), a periodic
//     Hann window, 75 % overlap (where the squared Hann windows sum to a
//     constant, so every instant of a sweep weighs the same); magnitude in
//     dB, phase in degrees wrapped to +-180 (the delay taken out), group
//     delay (-dphi/domega between the bins on either side, ms, the delay
//     taken out) and the coherence Gxy^2 / (Gxx Gyy) of each bin; bins where
//     the reference holds no power (100 dB below its strongest) are left out;
//   - the impulse response: from an exponential sweep, the response
//     deconvolved by the sweep's inverse filter (the regularised inverse of
//     the reference's spectrum: the time-reversed sweep with its envelope
//     falling 6 dB per octave, made exact for the sweep actually played), the
//     linear part cut from its harmonics, which lie L ln(k) before it; from
//     any other reference, the inverse transform of H1. It starts
//     kImpulseLeadS before the delay found;
//   - with a sweep, the harmonics 2 to 5 against the exciting frequency (the
//     k-th harmonic's response at k f over the linear one's at f, each a
//     power mean over 1/12 octave), and THD = sqrt(sum of their powers);
//   - fractional-octave smoothing of the magnitude (1/1 to 1/48) as a power
//     mean over the band f 2^(+-1/(2N)) (SmoothPower).
// The reference is recognised as an exponential sweep when the time at
// which each frequency appears in it (its group delay) follows
// t = t0 + L ln f; f1, f2 and L come from that fit.
#pragma once

#include <cstddef>
#include <vector>

namespace measure {

constexpr int kMinFft = 4096;
constexpr int kMaxFft = 65536;
constexpr int kDefaultFft = 16384;
constexpr int kFirstHarmonic = 2;
constexpr int kLastHarmonic = 5;
constexpr int kHarmonicCount = kLastHarmonic - kFirstHarmonic + 1;
constexpr double kImpulseLeadS = 0.001;
// The longest signal measured at once, frames (87 s at 48 kHz): its
// transforms take about 60 bytes per frame of the two signals together.
constexpr size_t kMaxFrames = size_t{1} << 22;
// Below this mean coherence over the bins the reference excites, the
// response is taken for one that is not the reference's.
constexpr double kUnrelatedCoherence = 0.2;

struct Settings {
    int fft = kDefaultFft;  // the Welch segment, samples
    int smoothing = 0;      // N of 1/N octave; 0: none
};

enum class Problem {
    None,
    TooShort,             // shorter than one segment
    TooLong,              // longer than kMaxFrames
    ReferenceNotANumber,  // a sample of the reference is NaN or infinite
    ResponseNotANumber,   // a sample of the response is NaN or infinite
    SilentReference,      // the reference holds no signal
    SilentResponse,       // the response holds no signal
    Unrelated,            // the response is not the reference's (coherence near 0)
};

struct TransferBin {
    double hz = 0.0;
    double magnitudeDb = 0.0;  // smoothed when asked
    double phaseDeg = 0.0;
    double groupDelayMs = 0.0;
    double coherence = 0.0;
};

// One row of the harmonics; NaN where the harmonic lies above the sweep.
struct HarmonicRow {
    double hz = 0.0;                      // the exciting frequency
    double levelDb[kHarmonicCount] = {};  // harmonics 2..5 against the fundamental
    double thdPercent = 0.0;
    double thdDb = 0.0;
};

struct SweepFound {
    bool found = false;
    double fromHz = 0.0;
    double toHz = 0.0;
    double seconds = 0.0;
    double rateL = 0.0;  // L, seconds
};

struct Measurement {
    Problem problem = Problem::None;
    int rate = 0;
    int fft = 0;
    int segments = 0;
    double delaySamples = 0.0;  // y lags x by this much (negative: y leads)
    double correlation = 0.0;   // the peak's normalised value, -1..1
    std::vector<TransferBin> transfer;
    std::vector<double> impulse;  // the linear impulse response
    int impulseLead = 0;          // its samples before the delay found
    SweepFound sweep;
    std::vector<HarmonicRow> distortion;  // with a sweep only
    // The summary: over 100 Hz to 10 kHz, the power mean of |H1| (dB) and the
    // mean coherence; THD at 1 kHz (% and dB; NaN without a sweep through
    // it); the response's RMS and peak, dBFS.
    double gainDb = 0.0;
    double coherence = 0.0;
    double thdAt1kPercent = 0.0;
    double thdAt1kDb = 0.0;
    double responseRmsDb = 0.0;
    double responsePeak = 0.0;
};

Measurement Measure(const std::vector<double>& reference, const std::vector<double>& response,
                    int rate, const Settings& settings);

// The power of each bin (bin k at k x binHz) as its mean over the band
// f 2^(+-1/(2 fraction)) around the bin's frequency, the bins whose
// centres lie in the band (at least the bin itself); bin 0 is left alone.
std::vector<double> SmoothPower(const std::vector<double>& power, double binHz, int fraction);

}  // namespace measure
