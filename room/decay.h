// room/decay.h: one band's decay, from its squared impulse response.
//
// AnalyseDecay takes the squared samples of one band (or of the broadband
// response) and finds, in this order:
//   - the onset: the first sample whose energy reaches 20 dB below the
//     greatest one (unless the caller gives it: a band takes the onset of
//     the unfiltered response);
//   - the noise floor and the point where the decay meets it, by Lundeby's
//     iteration (Lundeby, Vigran, Bietz, Vorlaender, Acustica 81, 1995):
//       1. the energy averaged over intervals of 10 to 50 ms (longer in the
//          low bands), the noise taken from the last tenth of the response;
//       2. a line fitted to the interval levels from the peak down to 10 dB
//          above the noise; where it meets the noise is the first crossing;
//       3. intervals made so that 10 dB of decay spans five of them; the
//          noise taken again from 10 dB of decay past the crossing (at least
//          the last tenth of the response); the late decay fitted from 25 dB
//          down to 5 dB above the noise; the crossing found again;
//       4. step 3 repeated until the crossing moves by less than an interval
//          (at most five times); a late line that would meet the noise only
//          past the end of the response is refused, the line before it
//          standing (a narrow band's few intervals of random swings can
//          fit a nearly flat line);
//   - the decay curve by Schroeder's backward integration from the crossing,
//     with the energy the late decay's line would still have carried after
//     it added in (the compensation), in dB against its value at the onset;
//   - EDT, T20 and T30: least-squares lines through the curve from 0 to
//     -10 dB, -5 to -25 dB and -5 to -35 dB, times 6, 3 and 2 (60 dB over the
//     slope). A line's bottom stays 10 dB above the noise: the band's peak
//     must stand 20, 35 and 45 dB above its noise for the full ranges. A band
//     short of that fits what range it has (its bottom 10 dB above the noise)
//     and is flagged; with less than 5 dB of range it has no value;
//   - C50, C80, D50 and Ts from the onset, the integrals running to the
//     crossing plus the compensation.
// The peak-to-noise ratio compares the greatest interval level (the
// intervals of step 3) with the noise's mean square.
//
// Threads: none of its own; reentrant. Allocation: the curve's buffers, once
// per call (an offline analysis, never the live path).
#pragma once

#include <cstdint>
#include <limits>
#include <vector>

namespace room {

// The peak-to-noise ratios the full decay ranges need, dB (each range's
// bottom 10 dB above the noise).
constexpr double kEdtNeedDb = 20.0;
constexpr double kT20NeedDb = 35.0;
constexpr double kT30NeedDb = 45.0;
// The margin kept between a fit's bottom and the noise, dB.
constexpr double kNoiseMarginDb = 10.0;
// A fit over less than this range gives no value, dB.
constexpr double kLeastRangeDb = 5.0;

constexpr double kNoValue = std::numeric_limits<double>::quiet_NaN();

struct DecaySetup {
    int rate = 48000;     // Hz
    double bandHz = 0.0;  // the band's mid frequency; 0 for the broadband response
    int64_t onset = -1;   // the onset's sample when the caller has it; -1: found here
};

// One least-squares line through the decay curve.
struct DecayFit {
    double seconds = kNoValue;  // 60 dB over the line's slope; NaN: none
    double topDb = 0.0;         // the curve's levels the line ran between
    double bottomDb = 0.0;
    double rangeDb = 0.0;      // topDb - bottomDb: the decay range it took
    bool shortRange = true;    // less than the standard's range for this figure
    double slopeDbPerS = 0.0;  // the line: level = interceptDb + slopeDbPerS * t,
    double interceptDb = 0.0;  // t in seconds from the onset
};

struct Decay {
    bool decays = false;          // false: no decay was found; nothing else holds
    int64_t onset = 0;            // the onset's sample
    double truncationS = 0.0;     // from the onset to the crossing with the noise, s
    double peakToNoiseDb = 0.0;   // the greatest interval level over the noise
    double compensationDb = 0.0;  // the compensation's share of the whole energy, dB
    int iterations = 0;           // of Lundeby's step 3
    DecayFit edt, t20, t30;
    double c50Db = kNoValue;
    double c80Db = kNoValue;
    double d50 = kNoValue;  // 0 to 1
    double tsS = kNoValue;  // centre time, s
    // The decay curve from the onset to the crossing, one level a
    // curveStepS (dB, 0 at the onset).
    std::vector<float> curveDb;
    double curveStepS = 0.001;
};

Decay AnalyseDecay(const double* energy, int64_t count, const DecaySetup& setup);

}  // namespace room
