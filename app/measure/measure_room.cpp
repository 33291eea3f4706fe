// The measurement's rooms: the stimulus written, a system measured from
// files, and measured live through the sound server.
#include "app/measure/measure_room.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/figure_file.h"
#include "files/files.h"
#include "files/metadata.h"
#include "files/table_columns.h"
#include "measure/measure.h"
#include "platform/platform.h"
#include "platform/play_record.h"

namespace {

constexpr int kDefaultRate = 48000;
constexpr double kDefaultSeconds = 10.0;
constexpr double kDefaultFromHz = 20.0;
constexpr double kDefaultToHz = 20000.0;
// The live run records this much beyond the stimulus: the chain's latency
// and the system's own tail.
constexpr double kRecordTailS = 1.5;
// Silence played ahead of the stimulus, so the recording, which the server
// starts a little after it is asked to, holds all of it.
constexpr double kPlayLeadS = 0.5;
// A response whose RMS lies below this (dBFS) never came back.
constexpr double kMutedDb = -90.0;
// A sample this close to full scale counts as clipped.
constexpr float kClipLevel = 0.999f;
constexpr int kReadFrames = 8192;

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

// --- the settings of a run ------------------------------------------------------

int RateOf(const MeasureOptions& o) {
    return o.rate > 0 ? o.rate : kDefaultRate;
}
int FftOf(const MeasureOptions& o) {
    return o.fft > 0 ? o.fft : measure::kDefaultFft;
}

// The stimulus the options ask for; false with the cause when the band does
// not fit the rate.
bool MakeStimulus(const MeasureOptions& o, std::vector<float>* out, const char** why) {
    const int rate = RateOf(o);
    const double from = o.fromHz > 0.0 ? o.fromHz : kDefaultFromHz;
    double to = o.toHz > 0.0 ? o.toHz : kDefaultToHz;
    // The default top stays clear of the Nyquist frequency of a low rate.
    if (o.toHz <= 0.0 && to > 0.475 * rate) {
        to = 0.475 * rate;
    }
    if (to >= 0.5 * rate) {
        *why = "--to-hz: lies at or above half the rate";
        return false;
    }
    if (from >= to) {
        *why = "--from-hz: lies at or above --to-hz";
        return false;
    }
    const double seconds = o.duration > 0.0 ? o.duration : kDefaultSeconds;
    if (o.stimulus == kStimulusPink) {
        measure::PinkNoise p;
        p.rate = rate;
        p.fromHz = from;
        p.toHz = to;
        p.seconds = seconds;
        p.period = FftOf(o);
        *out = measure::MakePinkNoise(p);
    } else {
        measure::Sweep s;
        s.rate = rate;
        s.fromHz = from;
        s.toHz = to;
        s.seconds = seconds;
        *out = measure::MakeSweep(s);
    }
    return true;
}

// --- reading ----------------------------------------------------------------------

struct Signal {
    std::vector<float> stereo;  // frames of two
    int rate = 0;
    int channels = 0;
};

// The whole file at its own rate; false with the cause.
bool ReadWhole(const char* path, Signal* s, char* why, size_t size) {
    SoundFileReader reader;
    if (!reader.Open(path)) {
        std::snprintf(why, size, "%s", reader.Error());
        return false;
    }
    s->rate = reader.FileRate();
    s->channels = reader.FileChannels();
    // Refused before it is read, whatever its length costs.
    if (reader.FileFrames() > static_cast<int64_t>(measure::kMaxFrames) &&
        reader.ExpectedFrames() != INT64_MAX) {
        std::snprintf(why, size, "too long: at most %zu frames are measured at once",
                      measure::kMaxFrames);
        return false;
    }
    std::vector<float> block(2 * kReadFrames);
    for (;;) {
        const int got = reader.ReadNative(block.data(), kReadFrames);
        if (got < 0) {
            std::snprintf(why, size, "%s", reader.Error());
            return false;
        }
        if (got == 0) {
            return true;
        }
        s->stereo.insert(s->stereo.end(), block.begin(), block.begin() + 2 * got);
        if (s->stereo.size() > 2 * measure::kMaxFrames) {
            std::snprintf(why, size, "too long: at most %zu frames are measured at once",
                          measure::kMaxFrames);
            return false;
        }
    }
}

std::vector<double> Channel(const std::vector<float>& interleaved, int channels, int which) {
    const size_t frames = interleaved.size() / static_cast<size_t>(channels);
    std::vector<double> out(frames);
    for (size_t i = 0; i < frames; ++i) {
        out[i] = interleaved[i * static_cast<size_t>(channels) + static_cast<size_t>(which)];
    }
    return out;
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
        {"h2_db", "Second harmonic against the fundamental", "double", "dB"},
        {"h3_db", "Third harmonic against the fundamental", "double", "dB"},
        {"h4_db", "Fourth harmonic against the fundamental", "double", "dB"},
        {"h5_db", "Fifth harmonic against the fundamental", "double", "dB"},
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

bool WriteTransfer(FILE* out, const measure::Measurement& m) {
    if (!WriteHeader(out, TransferColumns())) {
        return false;
    }
    for (const measure::TransferBin& b : m.transfer) {
        if (std::fprintf(out, "%.4f,%.4f,%.3f,%.4f,%.6f\n", b.hz, b.magnitudeDb, b.phaseDeg,
                         b.groupDelayMs, b.coherence) < 0) {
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
        if (std::fprintf(out, "%.3f", row.hz) < 0) {
            return false;
        }
        for (double level : row.levelDb) {
            if ((std::isnan(level) ? std::fputs(",nan", out) : std::fprintf(out, ",%.3f", level)) <
                0) {
                return false;
            }
        }
        if (std::fprintf(out, ",%.5f,%.3f\n", row.thdPercent, row.thdDb) < 0) {
            return false;
        }
    }
    return true;
}

bool WriteImpulse(FILE* out, const measure::Measurement& m) {
    std::vector<float> samples(m.impulse.begin(), m.impulse.end());
    return WriteFloatWav(out, m.rate, 1, samples.data(), static_cast<int64_t>(samples.size()));
}

// The outputs of a run: each opened before anything is measured, written
// out, then published together. A table's sidecar is an output of its own.
constexpr int kMaxOutputs = 12;
struct Output {
    const char* name = nullptr;
    OutputFile file;
};

class Outputs {
public:
    // False (having said why) when one cannot be opened, would land on an
    // input or on another output.
    bool Open(Output* outputs, int count, const char* const* inputs, int inputCount) {
        outputs_ = outputs;
        count_ = count;
        for (int i = 0; i < count; ++i) {
            Output& o = outputs[i];
            if (o.name == nullptr) {
                continue;
            }
            if (!o.file.Open(o.name)) {
                Fail(o.name, o.file.Error());
                return false;
            }
            for (int k = 0; k < inputCount; ++k) {
                if (inputs[k] != nullptr && o.file.LandsOn(inputs[k])) {
                    Fail(o.name, "is a file being measured");
                    return false;
                }
            }
            for (int k = 0; k < i; ++k) {
                if (outputs[k].name != nullptr && o.file.SamePlaceAs(outputs[k].file)) {
                    char cause[160];
                    std::snprintf(cause, sizeof cause, "is also the output %s", outputs[k].name);
                    Fail(o.name, cause);
                    return false;
                }
            }
        }
        return true;
    }
    bool AnyToStdout() const {
        for (int i = 0; i < count_; ++i) {
            if (outputs_[i].name != nullptr && std::strcmp(outputs_[i].name, "-") == 0) {
                return true;
            }
        }
        return false;
    }
    // Finishes and publishes every output; 0, or 1 having said why.
    int Publish() {
        OutputFile* files[kMaxOutputs];
        const char* names[kMaxOutputs];
        int n = 0;
        for (int i = 0; i < count_; ++i) {
            if (outputs_[i].name == nullptr) {
                continue;
            }
            if (!outputs_[i].file.Finish()) {
                return Fail(outputs_[i].name, outputs_[i].file.Error());
            }
            files[n] = &outputs_[i].file;
            names[n++] = outputs_[i].name;
        }
        if (n > 0 && !PublishTogether(files, n)) {
            for (int i = 0; i < n; ++i) {
                if (files[i]->Error()[0] != '\0') {
                    return Fail(names[i], files[i]->Error());
                }
            }
            return Fail(names[n - 1], "could not be put in place");
        }
        return 0;
    }

private:
    Output* outputs_ = nullptr;
    int count_ = 0;
};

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

// The last part of a path: how a sidecar beside its table names it.
std::string LastPart(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

bool WriteSidecar(Output& sidecar, const char* table, const files::TableColumns& columns,
                  const files::Json& run) {
    return files::WriteMetadata(sidecar.file.Stream(),
                                files::TableMetadata(LastPart(table), columns, run));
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

// The outputs of a measurement, in this order in its Output array (a null
// name is an output not asked for).
enum Slot { kCsv, kIr, kDistortion, kPlot, kCsvSidecar, kDistortionSidecar, kResponse, kSlots };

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

// --- the live run -----------------------------------------------------------------

void ShowProgress(void* user, int64_t recorded, int64_t total) {
    const int rate = *static_cast<const int*>(user);
    std::fprintf(stderr, "\rkestrelan: measuring: %.1f of %.1f s recorded",
                 static_cast<double>(recorded) / rate, static_cast<double>(total) / rate);
    std::fflush(stderr);
}

}  // namespace

int RunStimulusCommand(const MeasureOptions& o) {
    if (o.output == nullptr) {
        return Fail("--stimulus", "no output file given (kestrelan --stimulus sweep OUT.wav)");
    }
    std::vector<float> signal;
    const char* why = nullptr;
    if (!MakeStimulus(o, &signal, &why)) {
        return Fail(o.output, why);
    }
    // The file, and beside it (not for standard output) its parameters.
    Output outputs[2];
    outputs[0].name = o.output;
    const std::string sidecar = files::SidecarName(o.output);
    if (std::strcmp(o.output, "-") != 0) {
        outputs[1].name = sidecar.c_str();
    }
    Outputs set;
    if (!set.Open(outputs, 2, nullptr, 0)) {
        return 1;
    }
    if (!WriteFloatWav(outputs[0].file.Stream(), RateOf(o), 1, signal.data(),
                       static_cast<int64_t>(signal.size()))) {
        return WriteFailure(o.output, errno);
    }
    if (outputs[1].name != nullptr) {
        files::Json run = files::Json::object();
        run["program"] = kVersionText;
        run["room"] = "stimulus";
        run["time_utc"] = files::UtcNow();
        files::Json p = files::Json::object();
        const bool pink = o.stimulus == kStimulusPink;
        p["kind"] = pink ? "pink noise, periodic" : "exponential sweep";
        p["rate_hz"] = RateOf(o);
        p["seconds"] = o.duration > 0.0 ? o.duration : kDefaultSeconds;
        p["frames"] = signal.size();
        p["from_hz"] = o.fromHz > 0.0 ? o.fromHz : kDefaultFromHz;
        p["to_hz"] = o.toHz > 0.0 ? o.toHz : std::min(kDefaultToHz, 0.475 * RateOf(o));
        if (pink) {
            p["period_samples"] = FftOf(o);
            p["rms_dbfs"] = 20.0 * std::log10(measure::kNoiseRms);
        } else {
            const double seconds = p["seconds"].get<double>();
            p["L_s"] = seconds / std::log(p["to_hz"].get<double>() / p["from_hz"].get<double>());
            p["formula"] = "x(t) = A sin(2 pi f1 L (exp(t / L) - 1)), L = T / ln(f2 / f1)";
            p["peak_dbfs"] = 20.0 * std::log10(measure::kSweepAmplitude);
            p["fade_in_s"] = std::min(measure::kSweepFadeInS, 0.1 * seconds);
            p["fade_out_s"] = std::min(measure::kSweepFadeOutS, 0.1 * seconds);
        }
        run["stimulus"] = p;
        const files::TableColumns none;
        if (!files::WriteMetadata(outputs[1].file.Stream(),
                                  files::TableMetadata(LastPart(o.output), none, run))) {
            return WriteFailure(outputs[1].name, errno);
        }
    }
    return set.Publish();
}

int RunTransferCommand(const MeasureOptions& o) {
    if (o.response == nullptr) {
        return Fail("--transfer", "no response file given");
    }
    if (o.reference == nullptr) {
        return Fail("--transfer", "no --reference given (a file, or left|right of one file)");
    }
    const bool inFile =
        std::strcmp(o.reference, "left") == 0 || std::strcmp(o.reference, "right") == 0;
    char why[320];
    Signal response;
    if (!ReadWhole(o.response, &response, why, sizeof why)) {
        return Fail(o.response, why);
    }
    std::vector<double> x;
    std::vector<double> y;
    if (inFile) {
        if (response.channels < 2) {
            return Fail(o.response, "has one channel: --reference left|right needs two");
        }
        const int ref = std::strcmp(o.reference, "left") == 0 ? 0 : 1;
        x = Channel(response.stereo, 2, ref);
        y = Channel(response.stereo, 2, 1 - ref);
    } else {
        Signal reference;
        if (!ReadWhole(o.reference, &reference, why, sizeof why)) {
            return Fail(o.reference, why);
        }
        if (reference.rate != response.rate) {
            std::snprintf(why, sizeof why, "its rate (%d Hz) differs from the reference's (%d Hz)",
                          response.rate, reference.rate);
            return Fail(o.response, why);
        }
        x = Channel(reference.stereo, 2, 0);
        y = Channel(response.stereo, 2, 0);
    }
    if (!PlotNameKnown(o.plot)) {
        return Fail(o.plot, "--plot: the name must end in .png, .svg or .pdf");
    }
    Output outputs[kSlots];
    outputs[kCsv].name = o.csv;
    outputs[kIr].name = o.ir;
    outputs[kDistortion].name = o.distortion;
    outputs[kPlot].name = o.plot;
    std::string sidecars[2];
    NameSidecars(outputs, sidecars);
    const char* inputs[2] = {o.response, inFile ? nullptr : o.reference};
    Outputs set;
    if (!set.Open(outputs, kSlots, inputs, 2)) {
        return 1;
    }
    measure::Settings settings;
    settings.fft = FftOf(o);
    settings.smoothing = o.smoothing;
    const measure::Measurement m = measure::Measure(x, y, response.rate, settings);
    if (m.problem != measure::Problem::None) {
        return Fail(
            m.problem == measure::Problem::SilentReference && !inFile ? o.reference : o.response,
            ProblemText(m.problem, settings.fft, why, sizeof why));
    }
    if (o.distortion != nullptr && !m.sweep.found) {
        return Fail("--distortion", "the reference is not an exponential sweep");
    }
    files::Json run = RunRecord("transfer", m, o.smoothing);
    // The files read, with their checksums, for the sidecars and the figure.
    if (outputs[kCsvSidecar].name != nullptr || outputs[kDistortionSidecar].name != nullptr ||
        outputs[kPlot].name != nullptr) {
        files::Json read = files::Json::array();
        read.push_back(FileRecord(o.response));
        if (!inFile) {
            read.push_back(FileRecord(o.reference));
        }
        run["files"] = read;
    }
    run["reference_is"] = inFile
                              ? std::string("the ") + o.reference + " channel of the response file"
                              : std::string("the file ") + o.reference;
    const std::string subtitle = std::string(o.response) + " against " + o.reference;
    const int status = WriteResults(m, outputs, run, subtitle.c_str());
    if (status != 0) {
        return status;
    }
    if (set.Publish() != 0) {
        return 1;
    }
    Summary(set.AnyToStdout() ? stderr : stdout, m);
    return 0;
}

int RunMeasureCommand(const MeasureOptions& o) {
    if (o.prefix == nullptr || o.prefix[0] == '\0') {
        return Fail("--measure", "no --out PREFIX given for the results");
    }
    std::vector<float> stimulus;
    const char* problem = nullptr;
    if (!MakeStimulus(o, &stimulus, &problem)) {
        return Fail("--measure", problem);
    }
    const int rate = RateOf(o);
    if (stimulus.size() + static_cast<size_t>((kPlayLeadS + kRecordTailS) * rate) >
        measure::kMaxFrames) {
        char why[160];
        std::snprintf(why, sizeof why, "at most %.0f s can be measured at %d Hz",
                      static_cast<double>(measure::kMaxFrames) / rate - kPlayLeadS - kRecordTailS,
                      rate);
        return Fail("--duration", why);
    }
    // What is played (and, without a loopback channel, the reference).
    stimulus.insert(stimulus.begin(), static_cast<size_t>(kPlayLeadS * rate), 0.0f);
    const std::string prefix = o.prefix;
    const std::string names[kSlots] = {prefix + "-transfer.csv",
                                       prefix + "-ir.wav",
                                       prefix + "-distortion.csv",
                                       prefix + "-plot.png",
                                       "",
                                       "",
                                       prefix + "-response.wav"};
    Output outputs[kSlots];
    for (int i : {kCsv, kIr, kDistortion, kPlot, kResponse}) {
        outputs[i].name = names[i].c_str();
    }
    if (o.stimulus == kStimulusPink) {
        outputs[kDistortion].name = nullptr;  // harmonics come from a sweep only
    }
    std::string sidecars[2];
    NameSidecars(outputs, sidecars);
    Outputs set;
    if (!set.Open(outputs, kSlots, nullptr, 0)) {
        return 1;
    }
    // The recording: the response, and the loopback's reference channel.
    const int channels = o.referenceChannel >= 0 ? 2 : 1;
    platform::PlayRecordRequest request;
    request.rate = rate;
    request.play = stimulus.data();
    request.playFrames = static_cast<int64_t>(stimulus.size());
    request.playChannels = 1;
    request.recordFrames = request.playFrames + static_cast<int64_t>(kRecordTailS * rate);
    std::vector<float> recording(static_cast<size_t>(request.recordFrames * channels));
    request.record = recording.data();
    request.recordChannels = channels;
    request.source = o.device;
    // The progress line on a terminal only, and taken away at the end, so
    // that what stays is the one line of the result (a log keeps only that).
    int progressRate = rate;
    const bool terminal = isatty(STDERR_FILENO) == 1;
    request.progress = terminal ? ShowProgress : nullptr;
    request.user = &progressRate;
    const platform::PlayRecordResult played = platform::PlayAndRecord(request);
    if (terminal) {
        std::fprintf(stderr, "\r%60s\r", "");
    }
    if (played.failure != platform::PlayRecordFailure::None) {
        return Fail("--measure", played.error);
    }
    // What came back: clipped, or nothing at all.
    const int responseChannel = o.referenceChannel == 0 ? 1 : 0;
    int64_t clipped = 0;
    double sum = 0.0;
    for (int64_t i = 0; i < request.recordFrames; ++i) {
        for (int c = 0; c < channels; ++c) {
            clipped += std::fabs(recording[static_cast<size_t>(i * channels + c)]) >= kClipLevel;
        }
        const double v = recording[static_cast<size_t>(i * channels + responseChannel)];
        sum += v * v;
    }
    char why[320];
    if (clipped > 0) {
        std::snprintf(why, sizeof why,
                      "the signal comes back clipped (%lld samples at full scale): turn the "
                      "chain's level down",
                      static_cast<long long>(clipped));
        return Fail("--measure", why);
    }
    const double rmsDb = 10.0 * std::log10(std::max(sum / request.recordFrames, 1e-30));
    if (rmsDb < kMutedDb) {
        std::snprintf(why, sizeof why,
                      "the signal does not come back (the response is at %.0f dBFS): is the "
                      "chain muted or not connected?",
                      rmsDb < -300.0 ? -300.0 : rmsDb);
        return Fail("--measure", why);
    }
    std::vector<double> x;
    if (o.referenceChannel >= 0) {
        x = Channel(recording, channels, o.referenceChannel);
    } else {
        x.assign(stimulus.begin(), stimulus.end());
    }
    const std::vector<double> y = Channel(recording, channels, responseChannel);
    measure::Settings settings;
    settings.fft = FftOf(o);
    const measure::Measurement m = measure::Measure(x, y, rate, settings);
    if (m.problem == measure::Problem::Unrelated) {
        return Fail("--measure",
                    "the signal does not come back: what was recorded is not the stimulus "
                    "(is the input the output's loop?)");
    }
    if (m.problem != measure::Problem::None) {
        return Fail("--measure", ProblemText(m.problem, settings.fft, why, sizeof why));
    }
    files::Json run = RunRecord("measure", m, 0);
    files::Json stimulusRecord = files::Json::object();
    stimulusRecord["kind"] = o.stimulus == kStimulusPink ? "pink noise" : "exponential sweep";
    stimulusRecord["seconds"] = o.duration > 0.0 ? o.duration : kDefaultSeconds;
    stimulusRecord["lead_s"] = kPlayLeadS;
    stimulusRecord["from_hz"] = o.fromHz > 0.0 ? o.fromHz : kDefaultFromHz;
    stimulusRecord["to_hz"] = o.toHz > 0.0 ? o.toHz : std::min(kDefaultToHz, 0.475 * rate);
    stimulusRecord["device"] = o.device != nullptr ? o.device : "(the default input)";
    stimulusRecord["reference"] =
        o.referenceChannel < 0 ? "the played signal"
                               : (o.referenceChannel == 0 ? "the left input" : "the right input");
    run["stimulus"] = stimulusRecord;
    int status = WriteResults(m, outputs, run, o.prefix);
    if (status != 0) {
        return status;
    }
    if (!WriteFloatWav(outputs[kResponse].file.Stream(), rate, channels, recording.data(),
                       request.recordFrames)) {
        return WriteFailure(outputs[kResponse].name, errno);
    }
    if (set.Publish() != 0) {
        return 1;
    }
    Summary(stdout, m);
    return 0;
}
