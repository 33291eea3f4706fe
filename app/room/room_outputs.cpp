// The room's picture and its table's sidecar record.
#include "app/room/room_outputs.h"

#include <algorithm>
#include <cmath>

#include "app/command_line.h"

namespace {

std::string BandLabel(const room::BandResult& b) {
    if (b.kind == room::BandKind::A || b.kind == room::BandKind::Z) {
        return b.name;
    }
    return b.name + " Hz";
}

// The line's ends over the range it took, in (s, dB) from the onset.
plot::Series FitLine(const room::DecayFit& fit, int color) {
    plot::Series line;
    line.color = color;
    line.width = 3.0;
    for (double level : {fit.topDb, fit.bottomDb}) {
        line.x.push_back((level - fit.interceptDb) / fit.slopeDbPerS);
        line.y.push_back(level);
    }
    return line;
}

}  // namespace

plot::Figure RoomFigure(const room::RoomAnalysis& a, const char* input) {
    plot::Figure figure;
    figure.title = "Room acoustics (ISO 3382-1)";
    figure.subtitle = std::string(input) + ", " + std::to_string(a.rate) +
                      " Hz; lines: octaves, dots: thirds, crosses: from a short range";
    figure.description =
        "Decay curves per octave band with their T30 lines; EDT, T20, T30, C50 "
        "and C80 against frequency";

    // The decay curves.
    plot::Panel decay;
    decay.weight = 2.0;
    decay.x.title = "Time from the onset (s)";
    decay.y.title = "Decay (dB)";
    double longest = 0.1;
    double deepest = -40.0;
    int color = 0;
    for (const room::BandResult& b : a.bands) {
        if (b.kind == room::BandKind::Third || b.kind == room::BandKind::A || !b.decay.decays) {
            continue;
        }
        const room::Decay& d = b.decay;
        plot::Series curve;
        curve.name = BandLabel(b);
        curve.color = color;
        for (size_t i = 0; i < d.curveDb.size(); ++i) {
            curve.x.push_back(static_cast<double>(i) * d.curveStepS);
            curve.y.push_back(d.curveDb[i]);
        }
        longest = std::max(longest, d.truncationS);
        deepest = std::min(deepest, -d.peakToNoiseDb);
        decay.series.push_back(std::move(curve));
        const room::DecayFit& fit = std::isfinite(d.t30.seconds) ? d.t30 : d.t20;
        if (std::isfinite(fit.seconds)) {
            decay.series.push_back(FitLine(fit, color));
        }
        ++color;
    }
    decay.x.min = 0.0;
    decay.x.max = longest;
    decay.y.min = std::max(-100.0, 10.0 * std::floor(deepest / 10.0));
    decay.y.max = 0.0;

    // The figures against frequency.
    plot::Panel times;
    times.x.scale = plot::Scale::Log;
    times.x.style = plot::TickStyle::Frequency;
    times.x.min = 40.0;
    times.x.max = 12500.0;
    times.x.title = "Frequency (Hz)";
    times.y.title = "Time (s)";
    plot::Panel clarity = times;
    clarity.y.title = "Clarity (dB)";
    struct Figure {
        const char* name;
        double (*value)(const room::Decay&);
        bool (*shortRange)(const room::Decay&);
        plot::Panel* panel;
    };
    const Figure figures[] = {
        {"EDT", [](const room::Decay& d) { return d.edt.seconds; },
         [](const room::Decay& d) { return d.edt.shortRange; }, &times},
        {"T20", [](const room::Decay& d) { return d.t20.seconds; },
         [](const room::Decay& d) { return d.t20.shortRange; }, &times},
        {"T30", [](const room::Decay& d) { return d.t30.seconds; },
         [](const room::Decay& d) { return d.t30.shortRange; }, &times},
        {"C50", [](const room::Decay& d) { return d.c50Db; },
         [](const room::Decay&) { return false; }, &clarity},
        {"C80", [](const room::Decay& d) { return d.c80Db; },
         [](const room::Decay&) { return false; }, &clarity},
    };
    double highest = 0.5;
    double clarityLow = -5.0, clarityHigh = 5.0;
    int index = 0;
    for (const Figure& f : figures) {
        plot::Series octaves, thirds, shortRange;
        // The octaves' line names the figure; the thirds' marks share its
        // colour.
        octaves.name = f.name;
        octaves.width = 3.0;  // seen between the thirds' dots
        thirds.kind = plot::SeriesKind::Markers;
        shortRange.kind = plot::SeriesKind::Markers;
        shortRange.marker = plot::Marker::Cross;
        shortRange.name = std::string(f.name) + ", short range";
        octaves.color = thirds.color = shortRange.color = index++;
        for (const room::BandResult& b : a.bands) {
            const double v = f.value(b.decay);
            if (b.midHz <= 0.0 || !std::isfinite(v)) {
                continue;
            }
            plot::Series& s = f.shortRange(b.decay)              ? shortRange
                              : b.kind == room::BandKind::Octave ? octaves
                                                                 : thirds;
            s.x.push_back(b.midHz);
            s.y.push_back(v);
            if (f.panel == &times) {
                highest = std::max(highest, v);
            } else {
                clarityLow = std::min(clarityLow, v);
                clarityHigh = std::max(clarityHigh, v);
            }
        }
        for (plot::Series* s : {&octaves, &thirds, &shortRange}) {
            if (!s->x.empty()) {
                f.panel->series.push_back(std::move(*s));
            }
        }
    }
    times.y.min = 0.0;
    times.y.max = 1.15 * highest;
    clarity.y.min = 5.0 * std::floor(clarityLow / 5.0);
    clarity.y.max = 5.0 * std::ceil(clarityHigh / 5.0);
    figure.panels = {std::move(decay), std::move(times), std::move(clarity)};
    return figure;
}

files::Json RoomMethod() {
    files::Json m = files::Json::object();
    m["standard"] = "ISO 3382-1";
    m["bands"] =
        "octaves 63 Hz to 8 kHz and thirds 50 Hz to 10 kHz (IEC 61260-1 class 1 "
        "Butterworth band passes, meter/band_filters.h), A (the meter's A weighting) "
        "and Z; bands above 0.45 of the rate left out";
    m["band_filtering"] =
        "time-reversed: the response reversed, filtered, reversed back; each band analysed up "
        "to where its filter, starting at the response's end, has settled (99 % of its impulse "
        "response's energy)";
    m["onset"] = "first sample 20 dB below the peak of the unfiltered response, for every band";
    m["noise_floor"] =
        "Lundeby's iteration: intervals of 10 to 50 ms (4 periods of the band), then 5 per "
        "10 dB of decay (2 periods of the band at least); noise from 10 dB of decay past the "
        "crossing, at least the last tenth; late decay fitted from 25 to 5 dB above the noise; "
        "at most 5 rounds, until the crossing moves by less than an interval; a late line "
        "meeting the noise only past the response's end refused, the line before it kept";
    m["decay_curve"] =
        "Schroeder's backward integration from the crossing, the noise's mean "
        "energy taken off each sample, the late decay's energy beyond the "
        "crossing added (compensation)";
    m["fits"] = files::Json{{"EDT_db", {0.0, -10.0}},
                            {"T20_db", {-5.0, -25.0}},
                            {"T30_db", {-5.0, -35.0}},
                            {"method", "least squares over every sample of the range"}};
    m["range_margin_db"] = room::kNoiseMarginDb;
    m["peak_to_noise_needed_db"] = files::Json{
        {"EDT", room::kEdtNeedDb}, {"T20", room::kT20NeedDb}, {"T30", room::kT30NeedDb}};
    m["least_range_db"] = room::kLeastRangeDb;
    m["flags"] =
        "short: the band's peak-to-noise ratio gives less than the figure's range 10 dB "
        "above the noise; the figure, if any, is fitted over the range it had";
    m["energy_ratios"] =
        "C50, C80, D50, Ts from the onset, integrals to the crossing with the "
        "compensation";
    return m;
}

bool RoomRecord(const room::RoomAnalysis& a, const char* input, const char* channel,
                files::Json* record, std::string* error) {
    files::Json r = files::Json::object();
    r["program"] = kVersionText;
    r["time_utc"] = files::UtcNow();
    files::FileFacts facts;
    if (!files::ReadFileFacts(input, &facts, error)) {
        return false;
    }
    r["impulse_response"] = files::FileFactsJson(facts);
    r["rate_hz"] = a.rate;
    r["channel"] = channel;
    r["method"] = RoomMethod();
    *record = std::move(r);
    return true;
}
