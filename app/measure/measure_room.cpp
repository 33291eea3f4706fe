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

#include "files/files.h"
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
// out, then published together.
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
        OutputFile* files[8];
        const char* names[8];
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

// What a problem of the measurement says, for the response's name.
const char* ProblemText(measure::Problem p, int fft, char* buffer, size_t size) {
    switch (p) {
        case measure::Problem::TooShort:
            std::snprintf(buffer, size, "too short for one segment of --fft %d samples", fft);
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

// Writes the tables and the impulse response of a measurement into their
// opened outputs (null names are skipped); 0 or 1 having said why.
int WriteResults(const measure::Measurement& m, Output& csv, Output& ir, Output& distortion) {
    if (csv.name != nullptr && !WriteTransfer(csv.file.Stream(), m)) {
        return WriteFailure(csv.name, errno);
    }
    if (ir.name != nullptr && !WriteImpulse(ir.file.Stream(), m)) {
        return WriteFailure(ir.name, errno);
    }
    if (distortion.name != nullptr && !WriteDistortion(distortion.file.Stream(), m)) {
        return WriteFailure(distortion.name, errno);
    }
    return 0;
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
    OutputFile out;
    if (!out.Open(o.output)) {
        return Fail(o.output, out.Error());
    }
    if (!WriteFloatWav(out.Stream(), RateOf(o), 1, signal.data(),
                       static_cast<int64_t>(signal.size()))) {
        return WriteFailure(o.output, errno);
    }
    if (!out.Commit()) {
        return Fail(o.output, out.Error());
    }
    return 0;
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
    Output outputs[3];
    outputs[0].name = o.csv;
    outputs[1].name = o.ir;
    outputs[2].name = o.distortion;
    const char* inputs[2] = {o.response, inFile ? nullptr : o.reference};
    Outputs set;
    if (!set.Open(outputs, 3, inputs, 2)) {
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
    const int status = WriteResults(m, outputs[0], outputs[1], outputs[2]);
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
    // What is played (and, without a loopback channel, the reference).
    stimulus.insert(stimulus.begin(), static_cast<size_t>(kPlayLeadS * rate), 0.0f);
    const std::string prefix = o.prefix;
    const std::string names[4] = {prefix + "-transfer.csv", prefix + "-ir.wav",
                                  prefix + "-distortion.csv", prefix + "-response.wav"};
    Output outputs[4];
    for (int i = 0; i < 4; ++i) {
        outputs[i].name = names[i].c_str();
    }
    if (o.stimulus == kStimulusPink) {
        outputs[2].name = nullptr;  // harmonics come from a sweep only
    }
    Outputs set;
    if (!set.Open(outputs, 4, nullptr, 0)) {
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
    int status = WriteResults(m, outputs[0], outputs[1], outputs[2]);
    if (status != 0) {
        return status;
    }
    if (!WriteFloatWav(outputs[3].file.Stream(), rate, channels, recording.data(),
                       request.recordFrames)) {
        return WriteFailure(outputs[3].name, errno);
    }
    if (set.Publish() != 0) {
        return 1;
    }
    Summary(stdout, m);
    return 0;
}
