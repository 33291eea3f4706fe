// The file analysis: the program's frames over a sound file, written out as
// a table and a picture.
#include "app/analyse/analyse.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "analysis/analysis.h"
#include "app/analyse/report_plot.h"
#include "app/analyse/spectrum_table.h"
#include "app/calibrate/calibrate_room.h"
#include "app/figure_file.h"
#include "app/meter/levels_table.h"
#include "app/mic.h"
#include "app/provenance.h"
#include "app/run_record.h"
#include "app/settings.h"
#include "app/settings_place.h"
#include "app/window/app.h"
#include "files/files.h"
#include "files/metadata.h"
#include "platform/platform.h"
#include "views/views.h"

namespace {

constexpr int kScreenWidth = 240;
constexpr int kScreenHeight = 320;
// The driven clock starts here, as if the program had run for 10 s, so the
// holds that start at tick 0 behave as they do live.
constexpr uint32_t kClockStartMs = 10000;
// Frames the first analysis needs: the four that fill the window and one
// that shifts it.
constexpr int64_t kFirstFrameFrames = 5 * kBlockFrames;
// Under the spectrograph's rows, the strip that carries its frequency axis.
constexpr int kAxisStripHeight = 18;

// The blocks handed to the window: silence before a short file, the file,
// and silence to complete the last block (and, for a short file, until the
// first analysis).
struct BlockStream {
    SoundFileReader* reader = nullptr;
    int64_t leadLeft = 0;
    bool fileEnded = false;
    bool analysedOnce = false;
    bool ended = false;
    bool failed = false;
};

bool ReadBlock(void* context, void* destination, uint32_t bytes) {
    BlockStream& s = *static_cast<BlockStream*>(context);
    auto* out = static_cast<int16_t*>(destination);
    const int frames = static_cast<int>(bytes / 4);
    if (s.ended || s.failed || (s.leadLeft == 0 && s.fileEnded && s.analysedOnce)) {
        s.ended = true;
        return false;
    }
    int pos = 0;
    if (s.leadLeft > 0) {
        const int n = s.leadLeft < frames ? static_cast<int>(s.leadLeft) : frames;
        std::memset(out, 0, sizeof(int16_t) * 2 * static_cast<size_t>(n));
        s.leadLeft -= n;
        pos = n;
    }
    if (!s.fileEnded && pos < frames) {
        const int got = s.reader->Read(out + 2 * pos, frames - pos);
        if (got < 0) {
            s.failed = true;
            return false;
        }
        pos += got;
        if (pos < frames) {
            s.fileEnded = true;
        }
    }
    if (pos == 0 && s.fileEnded && s.analysedOnce) {
        s.ended = true;  // the file ended with the last block
        return false;
    }
    std::memset(out + 2 * pos, 0, sizeof(int16_t) * 2 * static_cast<size_t>(frames - pos));
    return true;
}

// Silence put before a file too short for the first analysis: the file
// then sits in the middle of the first window (or, if it is longer than
// the window, fills its end).
int64_t LeadFrames(int64_t fileFrames) {
    if (fileFrames >= kFirstFrameFrames) {
        return 0;
    }
    if (fileFrames <= kWindowFrames) {
        return kBlockFrames + (kWindowFrames - fileFrames) / 2;
    }
    return kFirstFrameFrames - fileFrames;
}

void ApplyOptions(const AnalyseOptions& o) {
    if (o.scale >= 0) {
        Settings.scale = o.scale;
    }
    if (o.weighting >= 0) {
        Settings.weighting = o.weighting;
    }
    if (o.averaging >= 0) {
        Settings.averaging = o.averaging;
    }
    if (o.decay >= 0) {
        Settings.decay = o.decay;
    }
    if (o.monitor >= 0) {
        Settings.monitor = o.monitor;
    }
    if (o.hasGain) {
        Settings.gain = o.gain;
    }
    if (o.hasCalibration) {
        Settings.calibration = o.calibration;
    }
    Settings.pause = 0;
    Settings.tone = 0;
    Settings.splPanel = Settings.scale == kScaleSpl ? 1 : 0;
    Settings.spectroRestart = 1;
}

// The spectrograph picture's rows wait in an unnamed scratch file (in
// $TMPDIR) until the number of rows is known (the PNG header comes first).
class RowSpool {
public:
    ~RowSpool() {
        if (file_ != nullptr) {
            std::fclose(file_);
        }
    }
    // 0, or the errno value of the failure.
    int Open() {
        const int fd = platform::CreateScratchFile(folder_, sizeof folder_);
        if (fd < 0) {
            return errno;
        }
        file_ = fdopen(fd, "w+b");
        if (file_ == nullptr) {
            const int err = errno;
            close(fd);
            return err;
        }
        return 0;
    }
    // 0, or the errno value of the failed write.
    int Add(const uint16_t* image) {
        uint16_t row[kScreenWidth] = {};
        std::memcpy(row + kSpectrographLeft, image, sizeof(uint16_t) * kSpectrographWidth);
        ++rows_;
        errno = 0;
        if (std::fwrite(row, sizeof row, 1, file_) == 1) {
            return 0;
        }
        return errno != 0 ? errno : EIO;
    }
    // Where the rows are kept.
    const char* Folder() const { return folder_; }
    // Rows, then the frequency axis, into the picture.
    bool Write(PngWriter& png, FILE* stream, int* spoolError) {
        CDib strip;
        errno = 0;
        if (std::fflush(file_) != 0 || std::fseek(file_, 0, SEEK_SET) != 0) {
            *spoolError = errno != 0 ? errno : EIO;
            return false;
        }
        if (!strip.Create(kScreenWidth, kAxisStripHeight)) {
            return false;
        }
        strip.Clear(0);
        DrawSpectrographFrequencyAxis(strip, 0, Settings.displaySampleRate);
        bool ok = png.Begin(stream, kScreenWidth, static_cast<int>(rows_) + kAxisStripHeight);
        uint16_t row[kScreenWidth];
        for (int64_t r = 0; ok && r < rows_; ++r) {
            ok = std::fread(row, sizeof row, 1, file_) == 1 && png.WritePixels(row, kScreenWidth);
        }
        for (int y = 0; ok && y < kAxisStripHeight; ++y) {
            ok = png.WritePixels(strip.m_Bits + y * kScreenWidth, kScreenWidth);
        }
        return png.End() && ok;
    }
    int64_t Rows() const { return rows_; }

private:
    FILE* file_ = nullptr;
    int64_t rows_ = 0;
    char folder_[4096] = {};
};

// A signal that asks the analysis to stop (SIGINT, SIGTERM, SIGHUP), or
// SIGPIPE when the reader of standard output has gone: the frame loop ends,
// the temporary outputs are removed, and the signal is raised again with its
// default action, so that the caller sees how the program ended.
volatile std::sig_atomic_t gStopSignal = 0;
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

void OnStopSignal(int signal) {
    gStopSignal = signal;
}

void CatchStopSignals() {
    struct sigaction sa = {};
    sa.sa_handler = OnStopSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (const int signal : kStopSignals) {
        struct sigaction old = {};
        // One ignored by the caller (a background job's SIGINT) stays ignored.
        if (sigaction(signal, nullptr, &old) == 0 && old.sa_handler != SIG_IGN) {
            sigaction(signal, &sa, nullptr);
        }
    }
}

void EndByStopSignal() {
    const int signal = gStopSignal;
    if (signal == 0) {
        return;
    }
    struct sigaction sa = {};
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    sigaction(signal, &sa, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(signal);
}

// Text from the command line or a file name, with control characters shown
// as escapes, so that a name holding a newline or a terminal sequence still
// makes one plain line.
void PutEscaped(const char* text) {
    platform::WriteEscaped(stderr, text);
}

const char* OutputName(const char* target) {
    return std::strcmp(target, "-") == 0 ? "standard output" : target;
}

// One line on stderr: the file (or option) and what happened.
void Report(const char* name, const char* cause) {
    std::fputs("kestrelan: ", stderr);
    PutEscaped(OutputName(name));
    std::fputs(": ", stderr);
    PutEscaped(cause);
    std::fputc('\n', stderr);
}

int Failure(const char* name, const char* cause) {
    // A reader that has gone is said by the status alone, as for any program
    // ended by SIGPIPE.
    if (gStopSignal != SIGPIPE) {
        Report(name, cause);
    }
    return 1;
}

int Stopped(const char* input) {
    char cause[96];
    std::snprintf(cause, sizeof cause, "stopped by signal %d (%s); nothing written",
                  static_cast<int>(gStopSignal), strsignal(gStopSignal));
    return Failure(input, cause);
}

int WriteFailure(const char* name, int err) {
    char cause[128];
    std::snprintf(cause, sizeof cause, "write failed (%s)", std::strerror(err));
    return Failure(name, cause);
}

// The spool's folder and what went wrong there.
int SpoolFailure(const char* png, const char* what, const RowSpool& rows, int err) {
    char cause[4096 + 160];
    std::snprintf(cause, sizeof cause, "%s %s (%s)", what, rows.Folder(), std::strerror(err));
    return Failure(png, cause);
}

// The meter's table of the file: fed the file's own frames as the reader
// reads them (no conversion), those from --from to --to only, written to the
// --levels output row by row. Stereo measures both channels.
class FileLevels : public FileFrameTap, public LevelsSink {
public:
    bool Setup(const SoundFileReader& reader, const AnalyseOptions& o, FILE* out) {
        meter::MeterSetup setup;
        setup.rate = reader.FileRate();
        setup.channels = 2;
        setup.pick = PickForMonitor(Settings.monitor);
        setup.calibration = Settings.calibration;
        const SampleFormat format = reader.FileSampleFormat();
        setup.range = meter::RangeOfFormat(format.bits, format.floatingPoint);
        out_ = out;
        // The frames nearest --from and --to, and the rows' times theirs.
        skip_ = static_cast<int64_t>(std::llround(o.from * setup.rate));
        left_ =
            o.to >= 0.0 ? static_cast<int64_t>(std::llround(o.to * setup.rate)) - skip_ : INT64_MAX;
        offset_ = static_cast<double>(skip_) / setup.rate;
        if (!recorder_.Setup(setup, ChannelsForMonitor(Settings.monitor), o.interval, false,
                             o.bands, this)) {
            return false;
        }
        UseMicFilters(&recorder_);
        return true;
    }
    void Take(const float* stereo, int frames) override { Pass(stereo, frames); }
    void TakeInt16(const int16_t* stereo, int frames) override { Pass(stereo, frames); }
    // Nothing more is wanted from the file.
    bool Done() const { return left_ == 0; }
    const LevelsLayout& Layout() const { return recorder_.Layout(); }
    // The levels plot, when one is drawn, gets each row too.
    void AlsoTo(ReportPlot* plot) { plot_ = plot; }
    void Row(const LevelsRow& row) override {
        if (plot_ != nullptr) {
            LevelsRow shifted = row;
            shifted.endSeconds += offset_;
            plot_->AddLevelsRow(shifted, recorder_.Layout().channels);
        }
        char line[kLevelsLineSize];
        if (rows_ == 0 && !Write(line, FormatLevelsHeader(line, sizeof line, recorder_.Layout()))) {
            return;
        }
        ++rows_;
        LevelsRow shifted = row;
        shifted.endSeconds += offset_;
        Write(line, FormatLevelsRow(line, sizeof line, recorder_.Layout(), shifted));
    }
    // The last interval and the total; false when no frame was measured.
    bool Finish() {
        if (recorder_.Seconds() <= 0.0) {
            return false;
        }
        recorder_.Finish();
        return true;
    }
    // 0, or the errno of the first failed write.
    int WriteError() const { return writeError_; }

private:
    // The frames from --from to --to to the meter.
    template <typename Sample>
    void Pass(const Sample* stereo, int frames) {
        int64_t n = frames;
        if (skip_ > 0) {
            const int64_t skipped = skip_ < n ? skip_ : n;
            skip_ -= skipped;
            stereo += 2 * skipped;
            n -= skipped;
        }
        n = n < left_ ? n : left_;
        if (n > 0) {
            recorder_.Add(stereo, n);
            left_ -= n;
        }
    }
    bool Write(const char* line, int length) {
        if (writeError_ == 0 && std::fwrite(line, 1, static_cast<size_t>(length), out_) !=
                                    static_cast<size_t>(length)) {
            writeError_ = errno != 0 ? errno : EIO;
        }
        return writeError_ == 0;
    }

    LevelsRecorder recorder_;
    ReportPlot* plot_ = nullptr;
    FILE* out_ = nullptr;
    int64_t skip_ = 0;
    int64_t left_ = 0;
    double offset_ = 0.0;
    int64_t rows_ = 0;
    int writeError_ = 0;
};

// --levels alone (no frame wanted): the file at its own rate into the
// meter, with neither the analyser's window nor the resampler. 0, or the
// exit status of the failure.
int MeasureLevelsOnly(SoundFileReader& reader, FileLevels& levels, const AnalyseOptions& o) {
    while (!levels.Done()) {
        if (gStopSignal != 0) {
            return Stopped(o.input);
        }
        const int got = reader.ReadToTap();
        if (got < 0) {
            return Failure(o.input, reader.Error());
        }
        if (got == 0) {
            break;
        }
    }
    if (!levels.Finish()) {
        return Failure(o.input, "no sample lies between --from and --to");
    }
    if (levels.WriteError() != 0) {
        return WriteFailure(o.levels, levels.WriteError());
    }
    return 0;
}

}  // namespace

int RunAnalyseCommand(const AnalyseOptions& options) {
    CatchStopSignals();
    const int status = RunAnalyse(options);
    EndByStopSignal();  // after RunAnalyse has removed its temporary files
    return status;
}

namespace {

// The files a run writes, in the order they are checked against each other
// and published.
enum Slot { kCsv, kPng, kLevels, kPlot, kNpy, kCsvMeta, kLevelsMeta, kNpyMeta, kSlots };
const char* const kSlotNames[kSlots] = {
    "--csv", "--png",          "--levels",          "--plot",
    "--npy", "--csv metadata", "--levels metadata", "--npy metadata"};

struct Outputs {
    OutputFile file[kSlots];
    std::string target[kSlots];  // empty: not written
    bool Has(int slot) const { return !target[slot].empty(); }
    const char* Name(int slot) const { return target[slot].c_str(); }
};

SettingOrigins OriginsOf(const AnalyseOptions& o, const char* settingsFile, int load) {
    SettingOrigins origins;
    origins.settingsFile = settingsFile;
    origins.settingsRead = settingsFile != nullptr && load == 0;
    origins.scale = o.scale >= 0;
    origins.weighting = o.weighting >= 0;
    origins.averaging = o.averaging >= 0;
    origins.decay = o.decay >= 0;
    origins.gain = o.hasGain;
    origins.calibration = o.hasCalibration;
    origins.monitor = o.monitor >= 0;
    origins.mic = o.mic != nullptr;
    return origins;
}

// The npy matrix's axes, for its sidecar: the frames' times (regular, one
// block apart), the columns' frequencies and, in Stereo, the channels.
files::Json NpyAxes(int32_t scale, int64_t rows, double firstTime) {
    const SpectrumSpan span = SpectrumSpanOf(scale);
    files::Json axes = files::Json::object();
    files::Json shape = files::Json::array({rows, span.count});
    files::Json names = files::Json::array({"frame", span.bands ? "band" : "bin"});
    if (span.channels == 2) {
        shape.push_back(2);
        names.push_back("channel");
    }
    axes["shape"] = shape;
    axes["dims"] = names;
    axes["dtype"] = "float32";
    axes["unit"] = "dBFS";
    axes["time_s"] = files::Json{{"first", firstTime},
                                 {"step", static_cast<double>(kBlockFrames) / Analysis.sampleRate},
                                 {"count", rows},
                                 {"note", "the time of frame i is first + i x step"}};
    files::Json hz = files::Json::array();
    for (int i = 0; i < span.count; ++i) {
        hz.push_back(SpectrumColumnHz(scale, i));
    }
    axes[span.bands ? "band_centre_hz" : "bin_hz"] = std::move(hz);
    if (span.channels == 2) {
        axes["channel"] = files::Json::array({"left", "right"});
    }
    return axes;
}

}  // namespace

int RunAnalyse(const AnalyseOptions& o) {
    // Standard output closed by the caller (">&-"): an output "-" (or the
    // calibration value) has nowhere to go, and the next file opened would
    // take its number.
    const char* const named[] = {o.csv,  o.png, o.levels,
                                 o.plot, o.npy, o.calibrate ? "-" : nullptr};
    for (const char* out : named) {
        if (out != nullptr && std::strcmp(out, "-") == 0 && fcntl(STDOUT_FILENO, F_GETFD) == -1 &&
            errno == EBADF) {
            return Failure(out, "is closed");
        }
    }
    SoundFileReader reader;
    if (!reader.Open(o.input)) {
        return Failure(o.input, reader.Error());
    }
    if (reader.ChannelsDropped()) {
        char note[64];
        std::snprintf(note, sizeof note, "%d channels, the first two are analysed",
                      reader.FileChannels());
        Report(o.input, note);
    }

    // The settings file is only read, and a desktop folder that is missing is
    // not made: its file is then missing, as a file that was never saved.
    // --settings none reads no file at all.
    const bool noSettings = o.settings != nullptr && std::strcmp(o.settings, "none") == 0;
    App.settingsFile = noSettings ? nullptr : SettingsFileToRead(o.settings, o.desktop);
    if (App.settingsFile == nullptr && !noSettings) {
        return 1;
    }

    // The program as Init and Start set it up, without window or devices.
    Instance = platform::GetModuleHandle();
    BuildDistanceTable();
    OpenDisplay();
    App.Init();
    // Only a file that is not there reads as the defaults, and only when
    // none was named: the analysis never runs on settings it was not given.
    if (!noSettings && SettingsRefused(App.settingsLoad, o.settings != nullptr)) {
        char cause[128];
        std::snprintf(cause, sizeof cause, "the settings file cannot be read (%s)",
                      SettingsFileCause(App.settingsLoad));
        return Failure(App.settingsFile, cause);
    }
    if (!noSettings) {
        char clash[kMicErrorSize + 8400];
        if (!KeptMicHasItsPlace(App.settingsFile, o.mic, false, clash, sizeof clash)) {
            std::fprintf(stderr, "%s\n", clash);
            return 1;
        }
    }
    // A kept correction that cannot be used is refused as the settings file is.
    if (App.keptMicError[0] != '\0' && o.mic == nullptr) {
        std::fprintf(stderr, "%s\n", App.keptMicError);
        return 1;
    }
    // A calibration is "set" when it is not the program's own default.
    const bool calibrated =
        o.hasCalibration || Settings.calibration != AnalyzerSettings().calibration;
    ApplyOptions(o);
    ComputeWeighting(Settings.weighting);
    char micError[kMicErrorSize + 4160];
    if (!ApplyMicOption(o.mic, App.settingsFile, false, micError, sizeof micError)) {
        std::fprintf(stderr, "%s\n", micError);
        return 1;
    }
    if (o.calibrate) {
        return CalibrateFromRecording(reader, o);
    }
    SetSpectrumRange(o.fmin, o.fmax);
    LoadScreenParts();
    const bool spectrographPicture = o.png != nullptr && Settings.scale == kScaleSpectrograph;
    if (spectrographPicture && o.at >= 0.0) {
        return Failure("--at", "the spectrograph picture holds every frame, not one");
    }
    // The report plot.
    static ReportPlot report;
    plot::Format plotFormat = plot::Format::Png;
    const int plotWidth = o.plotWidth > 0 ? o.plotWidth : kFigureWidth;
    const int plotHeight = o.plotHeight > 0 ? o.plotHeight : kFigureHeight;
    const int channels = Settings.monitor == kMonitorStereo ? 2 : 1;
    if (o.plot != nullptr) {
        if (!plot::FormatOfName(o.plot, &plotFormat)) {
            return Failure(o.plot, "the plot's format comes from its name: .png, .svg or .pdf");
        }
        PlotRequest request;
        request.format = plotFormat;
        request.width = plotWidth;
        request.height = plotHeight;
        request.linearFrequency = o.linearFrequency;
        request.fmin = o.fmin;
        request.fmax = o.fmax;
        request.at = o.at;
        request.levels = o.levels != nullptr;
        request.calibrated = calibrated;
        const char* slash = std::strrchr(o.input, '/');
        request.source = slash != nullptr ? slash + 1 : o.input;
        const double seconds = static_cast<double>(reader.ExpectedFrames()) / Analysis.sampleRate;
        const double span = (o.to >= 0.0 && o.to < seconds ? o.to : seconds) - o.from;
        const int64_t expected =
            span > 0.0 ? static_cast<int64_t>(span * Analysis.sampleRate / kBlockFrames) + 1 : 1;
        std::string why;
        if (!report.Setup(request, Settings.scale, channels, expected, &why)) {
            return Failure("--plot", why.c_str());
        }
        const bool holdsEveryFrame =
            o.levels != nullptr || (Settings.scale != kScaleLinear && Settings.scale != kScaleLog &&
                                    Settings.scale != kScaleOctave &&
                                    Settings.scale != kScaleThird && Settings.scale != kScaleSixth);
        if (holdsEveryFrame && o.at >= 0.0) {
            return Failure("--at", "this plot holds every frame, not one");
        }
    }
    if (spectrographPicture) {
        // Every frame gives a row, the first one too.
        ResetSpectrograph();
        Settings.spectroRestart = 0;
    }
    CScreen& screen = App.screen;
    CDib picture;  // the screen at the frame --at
    bool pictureTaken = false;
    if (o.png != nullptr && (!screen.Create(kScreenWidth, kScreenHeight) ||
                             !picture.Create(kScreenWidth, kScreenHeight))) {
        return Failure(o.png, "out of memory");
    }

    // Every output is opened (under a temporary name) before the analysis,
    // so that one that cannot be is said before any work.
    Outputs out;  // on the stack: a failure removes every temporary file
    const char* const targets[kSlots] = {o.csv, o.png,   o.levels, o.plot,
                                         o.npy, nullptr, nullptr,  nullptr};
    for (int i = 0; i < kSlots; ++i) {
        out.target[i] = targets[i] != nullptr ? targets[i] : "";
    }
    out.target[kCsvMeta] = SidecarFor(o.csv, o.metadata);
    out.target[kLevelsMeta] = SidecarFor(o.levels, o.metadata);
    out.target[kNpyMeta] = SidecarFor(o.npy, nullptr);
    // What the outputs land on, however reached (a link, standard output
    // redirected onto a file): one written over the recording would destroy
    // it, and of two on one file only one would stay. Nothing is written yet.
    for (int i = 0; i < kSlots; ++i) {
        if (!out.Has(i)) {
            continue;
        }
        // The tables before their sidecars: one that lands on the input is
        // said as such before a sidecar beside it is tried.
        if (!out.file[i].Open(out.Name(i))) {
            return Failure(out.Name(i), out.file[i].Error());
        }
        if (out.file[i].LandsOn(o.input)) {
            return Failure(out.Name(i), "is the file being analysed");
        }
        // Nor may one replace a file the run has read: the settings file,
        // the kept correction, the --mic file.
        const OutputFile& file = out.file[i];
        const char* role = OwnFileRoleOf([&file](const char* f) { return file.LandsOn(f); },
                                         App.settingsFile, o.mic);
        if (role != nullptr) {
            char cause[96];
            std::snprintf(cause, sizeof cause, "is %s", role);
            return Failure(out.Name(i), cause);
        }
        for (int j = 0; j < i; ++j) {
            if (out.Has(j) && out.file[i].SamePlaceAs(out.file[j])) {
                char cause[64];
                std::snprintf(cause, sizeof cause, "is also the %s output", kSlotNames[j]);
                return Failure(out.Name(i), cause);
            }
        }
    }
    // What made the run, for the sidecars and the pictures' text chunks.
    files::Json record = RunRecord(OriginsOf(o, App.settingsFile, App.settingsLoad));
    record["source_file"] = nullptr;  // its size and CRC-32 once the file is read
    record["span_s"] =
        files::Json{{"from", o.from}, {"to", o.to >= 0.0 ? files::Json(o.to) : files::Json("end")}};
    if (o.fmin >= 0.0 || o.fmax >= 0.0) {
        record["frequency_range_hz"] =
            files::Json{{"min", o.fmin >= 0.0 ? files::Json(o.fmin) : files::Json()},
                        {"max", o.fmax >= 0.0 ? files::Json(o.fmax) : files::Json()}};
    }
    if (o.levels != nullptr) {
        record["levels_interval_s"] = o.interval;
    }
    // The meter holds its filters and histograms: kept off the stack.
    static FileLevels levels;
    if (o.levels != nullptr) {
        if (!levels.Setup(reader, o, out.file[kLevels].Stream())) {
            return Failure(o.input, "its sample rate is outside what the meter takes");
        }
        if (o.plot != nullptr) {
            levels.AlsoTo(&report);
        }
        reader.SetTap(&levels);
    }
    // With no frame wanted, the meter alone reads the file.
    const bool levelsOnly = o.levels != nullptr && o.csv == nullptr && o.png == nullptr &&
                            o.npy == nullptr && (o.plot == nullptr || report.OfLevels());
    RowSpool rows;
    NpyWriter npy;
    double firstTime = 0.0;
    double lastTime = 0.0;
    int spoolError = 0;
    if (levelsOnly) {
        const int status = MeasureLevelsOnly(reader, levels, o);
        if (status != 0) {
            return status;
        }
    } else {
        if (spectrographPicture) {
            const int err = rows.Open();
            if (err != 0) {
                return SpoolFailure(o.png, "cannot keep the picture's rows in", rows, err);
            }
        }

        BlockStream stream;
        stream.reader = &reader;
        const int64_t lead = LeadFrames(reader.ExpectedFrames());
        stream.leadLeft = lead;
        int64_t framesWritten = 0;
        static double npyRow[kMaxSpectrumLevels];
        FILE* const csvStream = o.csv != nullptr ? out.file[kCsv].Stream() : nullptr;
        while (spoolError == 0) {
            if (gStopSignal != 0) {
                return Stopped(o.input);
            }
            if (!UpdateSampleWindowFrom(ReadBlock, &stream)) {
                if (stream.failed || stream.ended) {
                    break;
                }
                continue;
            }
            stream.analysedOnce = true;
            const double time = NewestSampleTime(lead);
            if (o.to >= 0.0 && time > o.to) {
                break;
            }
            const int64_t clock = Samples.blocks * kBlockFrames * 1000 / Analysis.sampleRate;
            platform::DriveClock(kClockStartMs + static_cast<uint32_t>(clock));
            RunFrame(o.png != nullptr ? &screen : nullptr);
            if (time < o.from) {
                // The held readings move on as they would have on the screen.
                WriteSpectrumRow(nullptr, Settings.scale, time);
                continue;
            }
            // The header waits for the first row, so that a run with no frame
            // to write puts nothing on standard output.
            if (framesWritten == 0) {
                firstTime = time;
                if (o.csv != nullptr && !WriteSpectrumHeader(csvStream, Settings.scale)) {
                    return WriteFailure(o.csv, errno);
                }
                const SpectrumSpan span = SpectrumSpanOf(Settings.scale);
                const int shape[2] = {span.count, span.channels};
                if (o.npy != nullptr &&
                    !npy.Begin(out.file[kNpy].Stream(), shape, span.channels == 2 ? 2 : 1)) {
                    return Failure(o.npy, npy.Error());
                }
            }
            ++framesWritten;
            lastTime = time;
            // Without a table the row only moves the held readings on.
            if (!WriteSpectrumRow(csvStream, Settings.scale, time) && csvStream != nullptr) {
                return WriteFailure(o.csv, errno);
            }
            if (o.npy != nullptr) {
                SpectrumLevels(Settings.scale, npyRow);
                if (!npy.AddRow(npyRow)) {
                    return Failure(o.npy, npy.Error());
                }
            }
            if (o.plot != nullptr) {
                report.Frame(time);
            }
            if (spectrographPicture) {
                spoolError = rows.Add(SpectrographImage.m_Bits +
                                      (SpectrographImage.m_Height - 1) * SpectrographImage.m_Width);
            } else if (o.png != nullptr && !pictureTaken && o.at >= 0.0 && time >= o.at) {
                picture.CopyFrom(screen);
                pictureTaken = true;
            }
        }
        platform::ReleaseClock();
        if (stream.failed) {
            return Failure(o.input, reader.Error());
        }
        if (spoolError != 0) {
            return SpoolFailure(o.png, "no room for the picture's rows in", rows, spoolError);
        }
        if (framesWritten == 0) {
            return Failure(o.input, "no frame lies between --from and --to");
        }
        if (o.levels != nullptr) {
            if (!levels.Finish()) {
                return Failure(o.input, "no sample lies between --from and --to");
            }
            if (levels.WriteError() != 0) {
                return WriteFailure(o.levels, levels.WriteError());
            }
        }
    }
    if (o.at >= 0.0 && ((o.png != nullptr && !spectrographPicture && !pictureTaken) ||
                        (o.plot != nullptr && !report.HasFrame()))) {
        char cause[128];
        std::snprintf(cause, sizeof cause, "%g s lies after the last frame (%.3f s)", o.at,
                      lastTime);
        return Failure("--at", cause);
    }
    {
        std::string why;
        if (!AddSoundFileFacts(record, "source_file", o.input, reader, &why)) {
            return Failure(o.input, why.c_str());
        }
    }
    const std::string compact = files::CompactText(record);
    PngText texts[kMaxPngTexts];
    const int textCount = RunTexts(texts, compact);
    if (o.png != nullptr) {
        PngWriter writer;
        writer.SetTexts(texts, textCount);
        bool ok = false;
        if (spectrographPicture) {
            ok = rows.Write(writer, out.file[kPng].Stream(), &spoolError);
        } else {
            if (!pictureTaken) {
                picture.CopyFrom(screen);  // the last frame
            }
            ok = writer.Begin(out.file[kPng].Stream(), kScreenWidth, kScreenHeight);
            for (int y = 0; ok && y < kScreenHeight; ++y) {
                ok = writer.WritePixels(picture.m_Bits + y * kScreenWidth, kScreenWidth);
            }
            ok = writer.End() && ok;
        }
        if (!ok && spoolError != 0) {
            return SpoolFailure(o.png, "no room for the picture's rows in", rows, spoolError);
        }
        if (!ok) {
            return Failure(o.png, writer.Error()[0] != '\0' ? writer.Error() : "write failed");
        }
    }
    if (o.plot != nullptr) {
        std::string why;
        if (!WriteFigure(report.Figure(compact), plotFormat, plotWidth, plotHeight, out.file[kPlot],
                         texts, textCount, &why)) {
            return Failure(o.plot, why.c_str());
        }
    }
    if (o.npy != nullptr && !npy.End()) {
        return Failure(o.npy, npy.Error());
    }
    // The sidecars: the columns as the tables' headers have them.
    std::string why;
    if (out.Has(kCsvMeta) &&
        !WriteSidecar(out.file[kCsvMeta], o.csv, SpectrumColumns(Settings.scale), record, &why)) {
        return Failure(out.Name(kCsvMeta), why.c_str());
    }
    if (out.Has(kLevelsMeta) && !WriteSidecar(out.file[kLevelsMeta], o.levels,
                                              LevelsColumns(levels.Layout()), record, &why)) {
        return Failure(out.Name(kLevelsMeta), why.c_str());
    }
    if (out.Has(kNpyMeta)) {
        files::TableColumns columns = SpectrumColumns(Settings.scale);
        // The matrix holds the level columns only: not time_s, spl_db, peak_hz, peak_db.
        columns.erase(columns.begin());
        columns.resize(columns.size() - 3);
        files::Json metadata = files::TableMetadata(TableUrl(o.npy), columns, record);
        metadata["kestrelan:axes"] = NpyAxes(Settings.scale, npy.Rows(), firstTime);
        if (!files::WriteMetadata(out.file[kNpyMeta].Stream(), metadata)) {
            return WriteFailure(out.Name(kNpyMeta), errno);
        }
    }
    // Every output written out before any appears, and none when a signal
    // came while they were written.
    if (gStopSignal != 0) {
        return Stopped(o.input);
    }
    OutputFile* outputs[kSlots];
    int indices[kSlots];
    int count = 0;
    for (int i = 0; i < kSlots; ++i) {
        if (!out.Has(i)) {
            continue;
        }
        if (!out.file[i].Finish()) {
            return Failure(out.Name(i), out.file[i].Error());
        }
        indices[count] = i;
        outputs[count++] = &out.file[i];
    }
    if (gStopSignal != 0) {
        return Stopped(o.input);
    }
    // All appear, or none: a rename that fails takes back the others.
    if (!PublishTogether(outputs, count)) {
        for (int i = 0; i < count; ++i) {
            if (outputs[i]->Error()[0] != '\0') {
                return Failure(out.Name(indices[i]), outputs[i]->Error());
            }
        }
        return Failure(out.Name(indices[count - 1]), "could not be put in place");
    }
    return 0;
}
