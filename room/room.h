// room: room acoustics from an impulse response, the parameters of
// ISO 3382-1 per band.
//
// AnalyseRoom takes one channel of an impulse response at its own rate and
// gives, for the octave bands 63 Hz to 8 kHz, the third-octave bands 50 Hz to
// 10 kHz (IEC 61260-1 class 1, meter/band_filters.h) and the broadband
// response A-weighted (the meter's own A weighting) and unweighted (Z), the
// band's Decay (decay.h): EDT, T20, T30, C50, C80, D50, Ts, the decay range
// each line took, and the flags where a band's range is short.
//
// Each band is filtered time-reversed: the response is reversed, filtered,
// and reversed back, so the filter's own ringing falls before the onset
// rather than onto the decay, which keeps it out of the short decays of the
// low bands (ISO 3382-1 allows it; the magnitude is the filter's own, the
// phase reversed). A filter run so starts from silence at the response's
// end: its band is analysed only up to where its impulse response has
// given 99 % of its energy (0.16 s before the end for the 50 Hz third,
// 3 ms for the 1 kHz octave), so the floor found there is the floor's.
// Every band, A included, takes the onset of the
// unfiltered response (its first sample 20 dB below its peak): the filters,
// run time-reversed, spread a band's energy ahead of the sound's arrival,
// where a band's own 20 dB point would find it, a few milliseconds early. A
// band whose upper edge lies above 0.45 of the rate is left out.
//
// A response is refused, with one line saying why, when it
//   - is silence (no sample reaches 1e-6 of full scale),
//   - is clipped (three samples in a row at its greatest magnitude, that
//     magnitude within 2^-15 of full scale or beyond it),
//   - is too short for the lowest band (less than kShortestSeconds, plus
//     the time the 50 Hz third's filter takes to settle, 0.16 s, from its
//     onset to its end),
//   - shows no decay (the unweighted response's peak stands less than
//     kEdtNeedDb over its noise: a steady tone, noise alone).
//
// May include room/, meter/ and measure/, and the standard library. Threads:
// none of its own; reentrant. Allocation: a copy of the response and each
// band's curve, once per analysis (offline, never the live path).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "room/decay.h"

namespace room {

enum class BandKind { Octave, Third, A, Z };

// From the onset to the end of the response, at least, s: four of the
// decay's first intervals in the lowest band (50 ms each, decay.h), the
// fewest its noise floor is found from, after its filter has settled.
constexpr double kShortestSeconds = 0.2;
// A peak below this is silence (full scale 1.0).
constexpr double kSilence = 1e-6;

struct BandResult {
    BandKind kind = BandKind::Z;
    std::string name;    // "63", "1k", "A", "Z"
    double midHz = 0.0;  // the band's exact mid frequency; 0 for A and Z
    Decay decay;
};

struct RoomAnalysis {
    bool ok = false;
    std::string error;  // when !ok: why the response was refused
    int rate = 0;
    std::vector<BandResult> bands;  // octaves, thirds, A, Z, in that order
};

RoomAnalysis AnalyseRoom(const double* response, int64_t count, int rate);

const char* KindName(BandKind kind);  // "octave", "third", "A", "Z"

}  // namespace room
