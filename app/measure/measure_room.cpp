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
#include "app/measure/measure_outputs.h"
#include "app/room/room_outputs.h"
#include "app/room/room_table.h"
#include "app/run_record.h"
#include "files/files.h"
#include "files/metadata.h"
#include "measure/measure.h"
#include "platform/platform.h"
#include "platform/play_record.h"

// The outputs and the failing line are the measurement's own helpers.
using namespace measure_room;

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

// --- the settings of a run ------------------------------------------------------

int RateOf(const MeasureOptions& o) {
    return o.rate > 0 ? o.rate : kDefaultRate;
}
int FftOf(const MeasureOptions& o) {
    return o.fft > 0 ? o.fft : measure::kDefaultFft;
}

// The stimulus the options ask for, at most `maxFrames` long (what can be
// measured at once); false with the cause when the band does not fit the
// rate or the duration is longer, before anything is made.
bool MakeStimulus(const MeasureOptions& o, size_t maxFrames, std::vector<float>* out,
                  const char** why) {
    const int rate = RateOf(o);
    static char longer[160];
    if ((o.duration > 0.0 ? o.duration : kDefaultSeconds) * rate > static_cast<double>(maxFrames)) {
        std::snprintf(longer, sizeof longer,
                      "--duration: at most %.1f s can be measured at once at %d Hz",
                      std::floor(10.0 * static_cast<double>(maxFrames) / rate) / 10.0, rate);
        *why = longer;
        return false;
    }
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

// Takes the file's own frames as the reader passes them (stereo floats at
// its rate), up to one frame more than can be measured.
class Collect : public FileFrameTap {
public:
    explicit Collect(std::vector<float>* stereo) : stereo_(stereo) {}
    void Take(const float* stereo, int frames) override {
        if (stereo_->size() <= 2 * measure::kMaxFrames) {
            stereo_->insert(stereo_->end(), stereo, stereo + 2 * frames);
        }
    }

private:
    std::vector<float>* stereo_;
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
    const bool known = reader.ExpectedFrames() != INT64_MAX;
    if (known && reader.FileFrames() > static_cast<int64_t>(measure::kMaxFrames)) {
        std::snprintf(why, size, "too long: at most %zu frames are measured at once",
                      measure::kMaxFrames);
        return false;
    }
    if (known) {
        s->stereo.reserve(2 * static_cast<size_t>(reader.FileFrames()));
    }
    Collect collect(&s->stereo);
    reader.SetTap(&collect);
    for (;;) {
        const int got = reader.ReadToTap();
        if (got < 0) {
            std::snprintf(why, size, "%s", reader.Error());
            return false;
        }
        if (s->stereo.size() > 2 * measure::kMaxFrames) {
            std::snprintf(why, size, "too long: at most %zu frames are measured at once",
                          measure::kMaxFrames);
            return false;
        }
        if (got == 0) {
            return true;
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

// --- the live run -----------------------------------------------------------------

// The played signal as the recording's clock sees it: frame i of the
// result is what the output played when the input captured its frame i
// (`lag` frames later in the recording; negative: earlier), `frames` long,
// so that what lies between it and the recording is the chain's own delay.
std::vector<double> AlignedStimulus(const std::vector<float>& played, int64_t lag, int64_t frames) {
    std::vector<double> x(static_cast<size_t>(frames), 0.0);
    for (int64_t i = std::max<int64_t>(0, lag); i < frames; ++i) {
        const int64_t from = i - lag;
        if (from >= static_cast<int64_t>(played.size())) {
            break;
        }
        x[static_cast<size_t>(i)] = played[static_cast<size_t>(from)];
    }
    return x;
}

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
    if (!MakeStimulus(o, measure::kMaxFrames, &signal, &why)) {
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
        std::string why;
        if (!WriteSidecar(outputs[1].file, o.output, none, run, &why)) {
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
        return Fail((m.problem == measure::Problem::SilentReference ||
                     m.problem == measure::Problem::ReferenceNotANumber) &&
                            !inFile
                        ? o.reference
                        : o.response,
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
    const size_t extra = static_cast<size_t>((kPlayLeadS + kRecordTailS) * RateOf(o));
    if (!MakeStimulus(o, measure::kMaxFrames - extra, &stimulus, &problem)) {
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
    // The measurement's outputs, then (--room OUT) the room acoustics' table
    // and its sidecar, published with them.
    constexpr int kRoomTable = kSlots;
    constexpr int kRoomSidecar = kSlots + 1;
    Output outputs[kSlots + 2];
    for (int i : {kCsv, kIr, kDistortion, kPlot, kResponse}) {
        outputs[i].name = names[i].c_str();
    }
    if (o.stimulus == kStimulusPink) {
        outputs[kDistortion].name = nullptr;  // harmonics come from a sweep only
    }
    std::string sidecars[2];
    NameSidecars(outputs, sidecars);
    const std::string roomSidecar = o.room != nullptr ? files::SidecarName(o.room) : "";
    outputs[kRoomTable].name = o.room;
    outputs[kRoomSidecar].name =
        o.room != nullptr && std::strcmp(o.room, "-") != 0 ? roomSidecar.c_str() : nullptr;
    Outputs set;
    if (!set.Open(outputs, kSlots + 2, nullptr, 0)) {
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
        x = AlignedStimulus(stimulus, played.recordLag, request.recordFrames);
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
        o.referenceChannel < 0
            ? "the played signal, aligned to the recording by the streams' timing"
            : (o.referenceChannel == 0 ? "the left input" : "the right input");
    if (o.referenceChannel < 0) {
        stimulusRecord["stream_lag_frames"] = played.recordLag;
    }
    run["stimulus"] = stimulusRecord;
    // The room acoustics of the impulse response measured, refused as --room
    // refuses a file.
    room::RoomAnalysis roomAnalysis;
    if (o.room != nullptr) {
        roomAnalysis =
            room::AnalyseRoom(m.impulse.data(), static_cast<int64_t>(m.impulse.size()), rate);
        if (!roomAnalysis.ok) {
            const std::string cause = "the impulse response measured " + roomAnalysis.error;
            return Fail("--room", cause.c_str());
        }
    }
    int status = WriteResults(m, outputs, run, o.prefix);
    if (status != 0) {
        return status;
    }
    if (o.room != nullptr) {
        if (!WriteRoomTable(outputs[kRoomTable].file.Stream(), roomAnalysis)) {
            return WriteFailure(o.room, errno);
        }
        files::Json roomRun = run;
        roomRun["room_acoustics"] = RoomMethod();
        std::string cause;
        if (outputs[kRoomSidecar].name != nullptr &&
            !WriteSidecar(outputs[kRoomSidecar].file, o.room, RoomTableColumns(), roomRun,
                          &cause)) {
            return WriteFailure(outputs[kRoomSidecar].name, errno);
        }
    }
    if (!WriteFloatWav(outputs[kResponse].file.Stream(), rate, channels, recording.data(),
                       request.recordFrames)) {
        return WriteFailure(outputs[kResponse].name, errno);
    }
    if (set.Publish() != 0) {
        return 1;
    }
    // The room's table on standard output leaves the summary to stderr.
    Summary(set.AnyToStdout() ? stderr : stdout, m);
    return 0;
}
