// The room's parameters per band: the response checked, each band filtered
// time-reversed, squared, and its decay analysed.
#include "room/room.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "meter/band_filters.h"
#include "meter/meter.h"

namespace room {

namespace {

constexpr int kClippedRun = 3;
// The bands of the table: octaves 63 Hz to 8 kHz, thirds 50 Hz to 10 kHz.
constexpr int kLowestOctave = -4;
constexpr int kHighestOctave = 3;
constexpr int kLowestThird = -13;
constexpr int kHighestThird = 10;
// A greatest magnitude this close to full scale (or beyond it) is the
// converter's or the file's limit.
constexpr double kFullScale = 1.0 - 1.0 / 32768.0;

std::string Say(const char* format, double a = 0.0, double b = 0.0) {
    char line[200];
    std::snprintf(line, sizeof line, format, a, b);
    return line;
}

// Three samples in a row at the greatest magnitude, near full scale.
int64_t ClippedSamples(const double* x, int64_t count, double greatest) {
    if (greatest < kFullScale) {
        return 0;
    }
    const double limit = greatest * (1.0 - 1.0 / 32768.0);
    int64_t clipped = 0;
    int64_t run = 0;
    for (int64_t i = 0; i < count; ++i) {
        run = std::fabs(x[i]) >= limit && (run == 0 || (x[i] > 0.0) == (x[i - 1] > 0.0)) ? run + 1
                                                                                         : 0;
        if (run == kClippedRun) {
            clipped += kClippedRun;
        } else if (run > kClippedRun) {
            ++clipped;
        }
    }
    return clipped;
}

// A filter run time-reversed starts from silence at the response's end:
// until its impulse response holds all but this share of its energy, the
// noise there stands below its steady level (0.04 dB at that point, far
// more before it), and a band's noise floor found there would be too low.
constexpr double kUnsettledShare = 0.01;

// The samples a filter, run from silence, takes to settle: `filter(x, n)`
// filters n samples in place; `most` bounds its impulse response's length.
template <typename Filter>
int64_t SettlingSamples(Filter&& filter, int64_t most) {
    std::vector<double> h(static_cast<size_t>(most), 0.0);
    h[0] = 1.0;
    filter(h.data(), most);
    double total = 0.0;
    for (const double v : h) {
        total += v * v;
    }
    double sum = 0.0;
    for (int64_t i = 0; i < most; ++i) {
        sum += h[static_cast<size_t>(i)] * h[static_cast<size_t>(i)];
        if (sum >= (1.0 - kUnsettledShare) * total) {
            return i + 1;
        }
    }
    return most;
}

// A band filter's settling: ten times the reciprocal of its bandwidth
// holds its impulse response (99 % of the energy comes within about 1.8).
int64_t BandSettling(const meter::Band& band, int rate) {
    meter::BandFilter filter;
    filter.Design(band, rate);
    const int64_t most = std::max<int64_t>(
        16, std::llround(10.0 / (band.upper - band.lower) * static_cast<double>(rate)));
    return SettlingSamples([&](double* x, int64_t n) { filter.Process(x, x, n); }, most);
}

void Square(std::vector<double>& x) {
    for (double& v : x) {
        v *= v;
    }
}

}  // namespace

const char* KindName(BandKind kind) {
    switch (kind) {
        case BandKind::Octave:
            return "octave";
        case BandKind::Third:
            return "third";
        case BandKind::A:
            return "A";
        case BandKind::Z:
            break;
    }
    return "Z";
}

RoomAnalysis AnalyseRoom(const double* response, int64_t count, int rate) {
    RoomAnalysis result;
    result.rate = rate;
    if (rate < meter::kMinRate || rate > meter::kMaxRate) {
        result.error = Say("has a rate of %.0f Hz; the analysis takes 8000 to 384000 Hz", rate);
        return result;
    }
    double greatest = 0.0;
    for (int64_t i = 0; i < count; ++i) {
        if (!std::isfinite(response[i])) {
            result.error = "holds samples that are not numbers";
            return result;
        }
        greatest = std::max(greatest, std::fabs(response[i]));
    }
    if (count <= 0 || greatest < kSilence) {
        result.error = "holds only silence, no impulse response";
        return result;
    }
    const int64_t clipped = ClippedSamples(response, count, greatest);
    if (clipped > 0) {
        result.error =
            Say("is clipped (%.0f samples at full scale): record it again at a lower level",
                static_cast<double>(clipped));
        return result;
    }
    std::vector<double> work(response, response + count);
    Square(work);
    DecaySetup setup;
    setup.rate = rate;
    Decay z = AnalyseDecay(work.data(), count, setup);
    // The lowest band, the 50 Hz third, needs kShortestSeconds of its own
    // after its filter has settled.
    const meter::BandList thirds = meter::BandsAt(meter::BandSet::Third, rate);
    double lowestSettlingS = 0.0;
    for (int i = 0; i < thirds.count; ++i) {
        if (thirds.bands[i].index == kLowestThird) {
            lowestSettlingS = static_cast<double>(BandSettling(thirds.bands[i], rate)) / rate;
        }
    }
    const double after = static_cast<double>(count - z.onset) / rate;
    if (after < kShortestSeconds + lowestSettlingS) {
        result.error =
            Say("is too short: %.3f s from its onset to its end, the 50 Hz band needs %.2f s",
                after, kShortestSeconds + lowestSettlingS);
        return result;
    }
    if (!z.decays) {
        result.error =
            "shows no decay: its level does not fall from its peak over 10 ms intervals towards a "
            "floor (a steady tone, noise or a lone click is no room's impulse response)";
        return result;
    }
    if (z.peakToNoiseDb < kEdtNeedDb) {
        result.error =
            Say("shows no decay: its peak stands only %.1f dB over its noise, an impulse response "
                "%.0f dB or more",
                z.peakToNoiseDb, kEdtNeedDb);
        return result;
    }
    // The bands, each filtered time-reversed: the response reversed once,
    // each band's output reversed back.
    std::vector<double> reversed(response, response + count);
    std::reverse(reversed.begin(), reversed.end());
    struct Set {
        meter::BandSet set;
        BandKind kind;
        int lowest, highest;  // x in fm = 1000 G^(x/b)
    };
    for (const Set s :
         {Set{meter::BandSet::Octave, BandKind::Octave, kLowestOctave, kHighestOctave},
          Set{meter::BandSet::Third, BandKind::Third, kLowestThird, kHighestThird}}) {
        const meter::BandList list = meter::BandsAt(s.set, rate);
        for (int i = 0; i < list.count; ++i) {
            const meter::Band& band = list.bands[i];
            if (band.index < s.lowest || band.index > s.highest) {
                continue;
            }
            meter::BandFilter filter;
            filter.Design(band, rate);
            work.resize(static_cast<size_t>(count));
            filter.Process(reversed.data(), work.data(), count);
            std::reverse(work.begin(), work.end());
            Square(work);
            BandResult r;
            r.kind = s.kind;
            r.name = band.name;
            r.midHz = band.centre;
            DecaySetup bandSetup = setup;
            bandSetup.bandHz = band.centre;
            bandSetup.onset = z.onset;
            // Up to where the filter, run from the end, has settled.
            const int64_t settled = count - BandSettling(band, rate);
            r.decay = AnalyseDecay(work.data(), settled, bandSetup);
            result.bands.push_back(std::move(r));
        }
    }
    // The A weighting, time-reversed as the bands are.
    work = reversed;
    meter::WeightingFilter weighting;
    weighting.Setup(rate, meter::Weighting::A);
    const int64_t aSettling = SettlingSamples(
        [&](double* x, int64_t n) { weighting.Process(x, n); }, std::max<int64_t>(16, rate / 5));
    weighting.Reset();
    weighting.Process(work.data(), count);
    std::reverse(work.begin(), work.end());
    Square(work);
    BandResult a;
    a.kind = BandKind::A;
    a.name = "A";
    DecaySetup aSetup = setup;
    aSetup.onset = z.onset;
    a.decay = AnalyseDecay(work.data(), count - aSettling, aSetup);
    result.bands.push_back(std::move(a));
    BandResult zBand;
    zBand.kind = BandKind::Z;
    zBand.name = "Z";
    zBand.decay = std::move(z);
    result.bands.push_back(std::move(zBand));
    result.ok = true;
    return result;
}

}  // namespace room
