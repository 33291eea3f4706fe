// The room's parameters per band: the response checked, each band filtered
// time-reversed, squared, and its decay analysed.
#include "room/room.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "meter/meter.h"

namespace room {

namespace {

constexpr int kClippedRun = 3;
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

// Time-reversed: reversed, filtered forward, reversed back.
template <typename Filter>
void FilterReversed(std::vector<double>& x, Filter&& filter) {
    std::reverse(x.begin(), x.end());
    filter(x.data(), static_cast<int64_t>(x.size()));
    std::reverse(x.begin(), x.end());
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
    const double after = static_cast<double>(count - z.onset) / rate;
    if (after < kShortestSeconds) {
        result.error =
            Say("is too short: %.3f s from its onset to its end, the 50 Hz band needs %.1f s",
                after, kShortestSeconds);
        return result;
    }
    if (!z.decays) {
        result.error =
            "shows no decay: its level never falls away from its peak (a steady tone or "
            "noise is no impulse response)";
        return result;
    }
    if (z.peakToNoiseDb < kEdtNeedDb) {
        result.error =
            Say("shows no decay: its peak stands only %.1f dB over its noise, an impulse response "
                "%.0f dB or more",
                z.peakToNoiseDb, kEdtNeedDb);
        return result;
    }
    // The A weighting, time-reversed as the bands are.
    work.assign(response, response + count);
    meter::WeightingFilter weighting;
    weighting.Setup(rate, meter::Weighting::A);
    FilterReversed(work, [&](double* x, int64_t n) { weighting.Process(x, n); });
    Square(work);
    BandResult a;
    a.kind = BandKind::A;
    a.name = "A";
    a.decay = AnalyseDecay(work.data(), count, setup);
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
