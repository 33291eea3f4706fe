// The measurement's outputs: the tables and their sidecars, the impulse
// response, the figure, the summary line and the failing line.
#include "app/measure/measure_outputs.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <vector>

#include "app/command_line.h"
#include "app/figure_file.h"
#include "app/run_record.h"
#include "files/files.h"
#include "files/table_columns.h"
#include "platform/platform.h"
#include "plot/plot.h"

namespace measure_room {

// --- messages ---------------------------------------------------------------

const char* OutputName(const char* target) {
    return std::strcmp(target, "-") == 0 ? "standard output" : target;
}

// One line on stderr: the file (or option) and what happened.
int Fail(const char* name, const char* cause) {
    std::fputs("kestrelan: ", stderr);
    platform::WriteEscaped(stderr, OutputName(name));
    std::fputs(": ", stderr);
    platform::WriteEscaped(stderr, cause);
    std::fputc('\n', stderr);
    return 1;
}

int WriteFailure(const char* name, int err) {
    char cause[128];
    std::snprintf(cause, sizeof cause, "write failed (%s)", std::strerror(err != 0 ? err : EIO));
    return Fail(name, cause);
}

// --- writing ----------------------------------------------------------------------

const files::TableColumns& TransferColumns() {
    static const files::TableColumns columns = {
        {"freq_hz", "Frequency", "double", "Hz"},
        {"magnitude_db", "Magnitude of the transfer function (H1)", "double", "dB"},
        {"phase_deg", "Phase, the delay taken out", "double", "deg"},
        {"group_delay_ms", "Group delay, the delay taken out", "double", "ms"},
        {"coherence", "Coherence", "double", ""},
    };
    return columns;
}

const files::TableColumns& DistortionColumns() {
    static const files::TableColumns columns = {
        {"freq_hz", "Exciting frequency", "double", "Hz"},
        {"h2_db", "Second harmonic against the fundamental (empty above the sweep)", "double",
         "dB"},
        {"h3_db", "Third harmonic against the fundamental (empty above the sweep)", "double", "dB"},
        {"h4_db", "Fourth harmonic against the fundamental (empty above the sweep)", "double",
         "dB"},
        {"h5_db", "Fifth harmonic against the fundamental (empty above the sweep)", "double", "dB"},
        {"thd_percent", "Total harmonic distortion (2 to 5)", "double", "%"},
        {"thd_db", "Total harmonic distortion (2 to 5)", "double", "dB"},
    };
    return columns;
}

bool WriteHeader(FILE* out, const files::TableColumns& columns) {
    for (size_t i = 0; i < columns.size(); ++i) {
        if (std::fprintf(out, "%s%s", i == 0 ? "" : ",", columns[i].name.c_str()) < 0) {
            return false;
        }
    }
    return std::fputc('\n', out) != EOF;
}

// One field of a row, after a comma unless it is the first: a value
// without one (a harmonic above the sweep's end, a level of nothing) is
// an empty field, never "nan" or "inf".
bool PutField(FILE* out, const char* format, double value, bool first = false) {
    if (!first && std::fputc(',', out) == EOF) {
        return false;
    }
    return !std::isfinite(value) || std::fprintf(out, format, value) >= 0;
}

bool WriteTransfer(FILE* out, const measure::Measurement& m) {
    if (!WriteHeader(out, TransferColumns())) {
        return false;
    }
    for (const measure::TransferBin& b : m.transfer) {
        if (!PutField(out, "%.4f", b.hz, true) || !PutField(out, "%.4f", b.magnitudeDb) ||
            !PutField(out, "%.3f", b.phaseDeg) || !PutField(out, "%.4f", b.groupDelayMs) ||
            !PutField(out, "%.6f", b.coherence) || std::fputc('\n', out) == EOF) {
            return false;
        }
    }
    return true;
}

bool WriteDistortion(FILE* out, const measure::Measurement& m) {
    if (!WriteHeader(out, DistortionColumns())) {
        return false;
    }
    for (const measure::HarmonicRow& row : m.distortion) {
        if (!PutField(out, "%.3f", row.hz, true)) {
            return false;
        }
        for (double level : row.levelDb) {
            if (!PutField(out, "%.3f", level)) {
                return false;
            }
        }
        if (!PutField(out, "%.5f", row.thdPercent) || !PutField(out, "%.3f", row.thdDb) ||
            std::fputc('\n', out) == EOF) {
            return false;
        }
    }
    return true;
}

bool WriteImpulse(FILE* out, const measure::Measurement& m) {
    std::vector<float> samples(m.impulse.begin(), m.impulse.end());
    return WriteFloatWav(out, m.rate, 1, samples.data(), static_cast<int64_t>(samples.size()));
}

// --- the run's record, the sidecars and the figure -------------------------------

const char* SmoothingText(int n) {
    static char text[16];
    if (n <= 0) {
        return "none";
    }
    std::snprintf(text, sizeof text, "1/%d", n);
    return text;
}

// How the measurement was made and what it found, for every sidecar and the
// figure's text chunk.
files::Json RunRecord(const char* room, const measure::Measurement& m, int smoothing) {
    files::Json run = files::Json::object();
    run["program"] = kVersionText;
    run["room"] = room;
    run["time_utc"] = files::UtcNow();
    run["rate_hz"] = m.rate;
    files::Json settings = files::Json::object();
    settings["estimator"] = "H1 = Gxy / Gxx, Welch averaging";
    settings["fft"] = m.fft;
    settings["window"] = "Hann (periodic)";
    settings["overlap"] = 0.75;
    settings["segments"] = m.segments;
    settings["smoothing"] = SmoothingText(smoothing);
    run["settings"] = settings;
    files::Json delay = files::Json::object();
    delay["samples"] = m.delaySamples;
    delay["ms"] = 1000.0 * m.delaySamples / m.rate;
    delay["correlation"] = m.correlation;
    delay["method"] =
        "cross-correlation peak, windowed-sinc interpolation; taken out before the rest";
    run["delay"] = delay;
    files::Json sweep = files::Json::object();
    sweep["exponential_sweep"] = m.sweep.found;
    if (m.sweep.found) {
        sweep["from_hz"] = m.sweep.fromHz;
        sweep["to_hz"] = m.sweep.toHz;
        sweep["seconds"] = m.sweep.seconds;
        sweep["L_s"] = m.sweep.rateL;
    }
    run["reference"] = sweep;
    files::Json summary = files::Json::object();
    summary["gain_db_100hz_10khz"] = m.gainDb;
    summary["coherence_100hz_10khz"] = m.coherence;
    summary["thd_percent_1khz"] = m.thdAt1kPercent;
    summary["response_rms_dbfs"] = m.responseRmsDb;
    run["summary"] = summary;
    return run;
}

// A file read, for the record; a file that can no longer be read is named
// with the cause.
files::Json FileRecord(const char* path) {
    files::FileFacts facts;
    std::string error;
    if (!files::ReadFileFacts(path, &facts, &error)) {
        files::Json j = files::Json::object();
        j["name"] = path;
        j["error"] = error;
        return j;
    }
    return files::FileFactsJson(facts);
}

bool WriteSidecar(Output& sidecar, const char* table, const files::TableColumns& columns,
                  const files::Json& run) {
    std::string why;
    return ::WriteSidecar(sidecar.file, table, columns, run, &why);
}

plot::Series Line(const std::vector<double>& x, const std::vector<double>& y, const char* name,
                  int color) {
    plot::Series s;
    s.x = x;
    s.y = y;
    s.name = name;
    s.color = color;
    return s;
}

plot::Axis FrequencyAxis(const measure::Measurement& m) {
    plot::Axis a;
    a.scale = plot::Scale::Log;
    a.min = 20.0;
    a.max = std::min(20000.0, m.rate / 2.0);
    a.title = "Frequency (Hz)";
    a.style = plot::TickStyle::Frequency;
    return a;
}

plot::Axis ValueAxis(double low, double high, const char* title) {
    plot::Axis a;
    a.min = low;
    a.max = high;
    a.title = title;
    return a;
}

// The magnitude, phase and coherence against frequency, the impulse
// response, and the harmonics with a sweep.
plot::Figure MeasurementFigure(const measure::Measurement& m, const char* subtitle) {
    plot::Figure f;
    f.title = "Transfer function, impulse response and distortion";
    f.subtitle = subtitle;
    f.description = "kestrelan measurement";
    std::vector<double> hz, db, deg, coh;
    double low = 1e9, high = -1e9;
    for (const measure::TransferBin& b : m.transfer) {
        hz.push_back(b.hz);
        db.push_back(b.magnitudeDb);
        deg.push_back(b.phaseDeg);
        coh.push_back(b.coherence);
        if (b.hz >= 20.0 && b.hz <= 20000.0) {
            low = std::min(low, b.magnitudeDb);
            high = std::max(high, b.magnitudeDb);
        }
    }
    if (low > high) {
        low = -1.0;
        high = 1.0;
    }
    plot::Panel magnitude;
    magnitude.x = FrequencyAxis(m);
    magnitude.y = ValueAxis(std::floor(low / 6.0) * 6.0 - 6.0, std::ceil(high / 6.0) * 6.0 + 6.0,
                            "Magnitude (dB)");
    magnitude.series.push_back(Line(hz, db, "", 0));
    magnitude.weight = 1.4;
    plot::Panel phase;
    phase.x = FrequencyAxis(m);
    phase.y = ValueAxis(-180.0, 180.0, "Phase (deg)");
    phase.series.push_back(Line(hz, deg, "", 1));
    plot::Panel coherence;
    coherence.x = FrequencyAxis(m);
    coherence.y = ValueAxis(0.0, 1.0, "Coherence");
    coherence.y.ticks = {{0.0, "0"}, {0.5, "0.5"}, {0.9, ""}, {0.99, ""}, {1.0, "1"}};
    coherence.series.push_back(Line(hz, coh, "", 2));
    coherence.weight = 0.7;
    f.panels = {magnitude, phase, coherence};
    // The impulse response's first 50 ms (or all of it), in ms from the delay.
    plot::Panel ir;
    std::vector<double> t, v;
    double peak = 1e-12;
    const size_t shown =
        std::min(m.impulse.size(), static_cast<size_t>(0.05 * m.rate + m.impulseLead));
    for (size_t i = 0; i < shown; ++i) {
        t.push_back(1000.0 * (static_cast<double>(i) - m.impulseLead) / m.rate);
        v.push_back(m.impulse[i]);
        peak = std::max(peak, std::fabs(m.impulse[i]));
    }
    ir.x = ValueAxis(t.empty() ? 0.0 : t.front(), t.empty() ? 1.0 : t.back(),
                     "Time from the delay found (ms)");
    ir.y = ValueAxis(-1.1 * peak, 1.1 * peak, "Impulse resp.");
    ir.series.push_back(Line(t, v, "", 3));
    f.panels.push_back(ir);
    if (!m.distortion.empty()) {
        plot::Panel harmonics;
        harmonics.x = FrequencyAxis(m);
        harmonics.y = ValueAxis(-120.0, 0.0, "Harmonics (dB)");
        for (double v = -120.0; v <= 0.0; v += 20.0) {
            char label[8];
            std::snprintf(label, sizeof label, "%.0f", v);
            harmonics.y.ticks.push_back({v, std::fmod(v, 40.0) == 0.0 ? label : ""});
        }
        static const char* const kNames[] = {"2nd", "3rd", "4th", "5th"};
        for (int k = 0; k < measure::kHarmonicCount; ++k) {
            std::vector<double> x, y;
            for (const measure::HarmonicRow& row : m.distortion) {
                if (!std::isnan(row.levelDb[k])) {
                    x.push_back(row.hz);
                    y.push_back(std::max(-120.0, row.levelDb[k]));
                }
            }
            harmonics.series.push_back(Line(x, y, kNames[k], 4 + k));
        }
        std::vector<double> x, y;
        for (const measure::HarmonicRow& row : m.distortion) {
            x.push_back(row.hz);
            y.push_back(std::max(-120.0, row.thdDb));
        }
        harmonics.series.push_back(Line(x, y, "THD", 0));
        f.panels.push_back(harmonics);
    }
    return f;
}

// The figure into its opened output; 0 or 1 having said why.
int WritePlot(Output& out, const measure::Measurement& m, const char* subtitle,
              const files::Json& run) {
    plot::Format format = plot::Format::Png;
    plot::FormatOfName(out.name, &format);
    const std::string record = files::CompactText(run);
    const PngText texts[] = {{"Software", kVersionText}, {"Kestrelan measurement", record.c_str()}};
    std::string error;
    // Five panels: taller than the other rooms' figures.
    if (!WriteFigure(MeasurementFigure(m, subtitle), format, kFigureWidth, 2 * kFigureHeight,
                     out.file, texts, 2, &error)) {
        return Fail(out.name, error.c_str());
    }
    return 0;
}

// What a problem of the measurement says, for the response's name.
const char* ProblemText(measure::Problem p, int fft, char* buffer, size_t size) {
    switch (p) {
        case measure::Problem::TooShort:
            std::snprintf(buffer, size, "too short for one segment of --fft %d samples", fft);
            return buffer;
        case measure::Problem::TooLong:
            std::snprintf(buffer, size, "too long: at most %zu frames are measured at once",
                          measure::kMaxFrames);
            return buffer;
        case measure::Problem::ReferenceNotANumber:
            return "the reference holds samples that are not numbers (NaN or infinity)";
        case measure::Problem::ResponseNotANumber:
            return "the response holds samples that are not numbers (NaN or infinity)";
        case measure::Problem::SilentReference:
            return "the reference is silent";
        case measure::Problem::SilentResponse:
            return "the response is silent";
        case measure::Problem::Unrelated:
            std::snprintf(buffer, size,
                          "the response is not the reference's (coherence below %.1f everywhere)",
                          measure::kUnrelatedCoherence);
            return buffer;
        case measure::Problem::None:
            break;
    }
    return "";
}

// The summary line: delay, gain and coherence over 100 Hz to 10 kHz, THD at
// 1 kHz (with a sweep through it), the response's level.
void Summary(FILE* to, const measure::Measurement& m) {
    std::fprintf(to, "delay %.3f ms (%.2f samples at %d Hz), gain %+.2f dB, coherence %.4f",
                 1000.0 * m.delaySamples / m.rate, m.delaySamples, m.rate, m.gainDb, m.coherence);
    std::fprintf(to, " (100 Hz to 10 kHz)");
    if (!std::isnan(m.thdAt1kPercent)) {
        std::fprintf(to, ", THD %.3f %% (%.1f dB) at 1 kHz", m.thdAt1kPercent, m.thdAt1kDb);
    }
    std::fprintf(to, ", response %.1f dBFS RMS", m.responseRmsDb);
    if (m.correlation < 0.0) {
        std::fprintf(to, ", polarity inverted");
    }
    std::fputc('\n', to);
}

// The sidecars of the tables asked for (not of standard output).
void NameSidecars(Output* o, std::string* names) {
    const int tables[2] = {kCsv, kDistortion};
    const int sidecars[2] = {kCsvSidecar, kDistortionSidecar};
    for (int i = 0; i < 2; ++i) {
        const char* table = o[tables[i]].name;
        if (table != nullptr && std::strcmp(table, "-") != 0) {
            names[i] = files::SidecarName(table);
            o[sidecars[i]].name = names[i].c_str();
        }
    }
}

// Writes the tables, their sidecars, the impulse response and the figure
// into their opened outputs; 0 or 1 having said why.
int WriteResults(const measure::Measurement& m, Output* o, const files::Json& run,
                 const char* subtitle) {
    if (o[kCsv].name != nullptr && !WriteTransfer(o[kCsv].file.Stream(), m)) {
        return WriteFailure(o[kCsv].name, errno);
    }
    if (o[kIr].name != nullptr && !WriteImpulse(o[kIr].file.Stream(), m)) {
        return WriteFailure(o[kIr].name, errno);
    }
    if (o[kDistortion].name != nullptr && !WriteDistortion(o[kDistortion].file.Stream(), m)) {
        return WriteFailure(o[kDistortion].name, errno);
    }
    if (o[kCsvSidecar].name != nullptr &&
        !WriteSidecar(o[kCsvSidecar], o[kCsv].name, TransferColumns(), run)) {
        return WriteFailure(o[kCsvSidecar].name, errno);
    }
    if (o[kDistortionSidecar].name != nullptr &&
        !WriteSidecar(o[kDistortionSidecar], o[kDistortion].name, DistortionColumns(), run)) {
        return WriteFailure(o[kDistortionSidecar].name, errno);
    }
    if (o[kPlot].name != nullptr) {
        return WritePlot(o[kPlot], m, subtitle, run);
    }
    return 0;
}

// A --plot name must say its format.
bool PlotNameKnown(const char* name) {
    plot::Format format;
    return name == nullptr || plot::FormatOfName(name, &format);
}

}  // namespace measure_room
