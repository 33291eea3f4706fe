// One whole drawn frame per scale, as the per-frame update draws it: the
// background copy into the 240 x 320 back buffer, the view, the input level
// meter and the labels of the main buttons; against one memcpy of the
// 153600-byte back buffer in the same run. After the run the ratios are
// printed (the medians with --benchmark_repetitions, which a shared machine
// needs): the target is no frame above 10 memcpy-times.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "analysis/analysis.h"
#include "app/window/app.h"
#include "app/settings.h"
#include "platform/headless.h"
#include "platform/platform.h"
#include "views/views.h"

namespace {

constexpr int kWidth = 240;
constexpr int kHeight = 320;
constexpr size_t kBufferBytes = kWidth * kHeight * sizeof(uint16_t);  // 153600
constexpr double kTargetRatio = 10.0;

CScreen& Screen() {
    static CScreen screen;
    return screen;
}

// A spectrum with a noise floor and a few tones, powers to match.
void FillSpectrum(int slot, double shift) {
    uint32_t state = 12345u + static_cast<uint32_t>(slot);
    const double tones[] = {440.0 * shift, 1000.0, 3200.0 / shift, 10000.0};
    for (int j = 0; j < Analysis.binCount; ++j) {
        state = state * 1664525u + 1013904223u;
        const double f = j * Analysis.binWidth;
        double level = -78.0 - 12.0 * std::log10(1.0 + f / 200.0) + 6.0 * (state >> 8) / 16777216.0;
        for (double t : tones) {
            const double d = j - t / Analysis.binWidth;
            level = std::fmax(level, -20.0 - 6.0 * d * d);
        }
        Analysis.level[slot][j] = static_cast<float>(level);
        Analysis.power[slot][j] = static_cast<float>(std::pow(10.0, (level + 30.0) / 10.0));
    }
}

void SetUpOnce() {
    static bool done = false;
    if (done) {
        return;
    }
    done = true;
    platform::headless::Reset(10000);
    OpenDisplay();
    InitAnalysis();
    platform::ModuleHandle module = platform::GetModuleHandle();
    Font1.Load(module, "FONT1");
    Font2.Load(module, "FONT2");
    Font3.Load(module, "FONT3");
    ButtonFont.Load(module, "BUTTONFONT");
    UseViewResources(ViewResources{&Font1, &Font2, &Font3, &SpectrographImage});
    UseButtonFont(&ButtonFont);
    Background.LoadFromResource(module, "METER");
    Screen().Create(kWidth, kHeight);
    UpdateLabels();
    CreateMainButtons();
    FillSpectrum(0, 1.0);
    FillSpectrum(1, 1.5);
    for (int i = 0; i < kWindowFrames; ++i) {
        const double t = i / 44100.0;
        Samples.frames[2 * i] = static_cast<int16_t>(9000.0 * std::sin(2 * M_PI * 1000.0 * t));
        Samples.frames[2 * i + 1] = static_cast<int16_t>(4000.0 * std::sin(2 * M_PI * 250.0 * t));
    }
    ResetSpectrograph();
}

struct FrameCase {
    const char* name;
    int32_t scale;
    int channels;
    double magnification;
    int viewOffset;
};

const FrameCase kCases[] = {
    {"Linear", kScaleLinear, 1, 1.0, 0},
    {"Linear/stereo", kScaleLinear, 2, 1.0, 0},
    {"Linear/x250", kScaleLinear, 1, 250.0, 0},
    {"Log", kScaleLog, 1, 1.0, 0},
    {"Log/stereo", kScaleLog, 2, 1.0, 0},
    {"Log/x250", kScaleLog, 1, 250.0, 0},
    {"Log/x250@1", kScaleLog, 1, 250.0, 1},
    {"Octave", kScaleOctave, 1, 1.0, 0},
    {"Octave/stereo", kScaleOctave, 2, 1.0, 0},
    {"Third", kScaleThird, 1, 1.0, 0},
    {"Third/stereo", kScaleThird, 2, 1.0, 0},
    {"Sixth", kScaleSixth, 1, 1.0, 0},
    {"Sixth/stereo", kScaleSixth, 2, 1.0, 0},
    {"Sample", kScaleSample, 1, 1.0, 0},
    {"Sample/stereo", kScaleSample, 2, 1.0, 0},
    {"Spectrograph", kScaleSpectrograph, 1, 1.0, 0},
    {"Spectrograph/x250", kScaleSpectrograph, 1, 250.0, 0},
    {"SPL", kScaleSpl, 1, 1.0, 0},
};

void BM_Memcpy(benchmark::State& state) {
    SetUpOnce();
    std::vector<uint16_t> source(kBufferBytes / 2, 0x1234);
    CScreen& screen = Screen();
    for (auto _ : state) {
        std::memcpy(screen.m_Bits, source.data(), kBufferBytes);
        benchmark::DoNotOptimize(screen.m_Bits);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBufferBytes);
}

// Times `body` per iteration, and beside it one memcpy of a back buffer
// between two other buffers. Counters: x_memcpy, the ratio of the total
// times, and x_memcpy_min, the ratio of the fastest iteration of each, which
// leaves out the preemptions and cache refills that other work on a shared
// machine adds.
template <typename Body>
void MeasureAgainstMemcpy(benchmark::State& state, Body body) {
    using Clock = std::chrono::steady_clock;
    static std::vector<uint16_t> from(kBufferBytes / 2, 0x4321);
    static std::vector<uint16_t> to(kBufferBytes / 2, 0);
    double bodySeconds = 0.0;
    double memcpySeconds = 0.0;
    double bodyFastest = 1e9;
    double memcpyFastest = 1e9;
    for (auto _ : state) {
        const Clock::time_point t0 = Clock::now();
        std::memcpy(to.data(), from.data(), kBufferBytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
        const Clock::time_point t1 = Clock::now();
        body();
        benchmark::ClobberMemory();
        const Clock::time_point t2 = Clock::now();
        const double b = std::chrono::duration<double>(t2 - t1).count();
        const double m = std::chrono::duration<double>(t1 - t0).count();
        memcpySeconds += m;
        bodySeconds += b;
        bodyFastest = b < bodyFastest ? b : bodyFastest;
        memcpyFastest = m < memcpyFastest ? m : memcpyFastest;
        state.SetIterationTime(b);
    }
    state.counters["x_memcpy"] = memcpySeconds > 0.0 ? bodySeconds / memcpySeconds : 0.0;
    state.counters["x_memcpy_min"] = memcpyFastest > 0.0 ? bodyFastest / memcpyFastest : 0.0;
}

// What the frames are drawn with: the case's scale, the trace on.
ViewSettings gView;

void Prepare(const FrameCase& c) {
    SetUpOnce();
    gView = ViewSettings{};
    gView.scale = c.scale;
    gView.splPanel = c.scale == kScaleSpl ? 1 : 0;
    gView.trace = 1;
    gView.pause = 0;
    Analysis.channelCount = c.channels;
    Analysis.channelColor[0] = PackColor(0, 255, 0);
    Analysis.channelColor[1] = PackColor(0, 255, 255);
    Navigation.magnification = c.magnification;
    Navigation.viewOffset = c.viewOffset;
}

// One whole frame as the per-frame update draws it.
void BM_Frame(benchmark::State& state, const FrameCase& c) {
    Prepare(c);
    CScreen& screen = Screen();
    uint32_t now = 20000;
    MeasureAgainstMemcpy(state, [&] {
        platform::headless::SetTime(now);
        now += 46;
        std::memcpy(screen.m_Bits, Background.m_Bits, kBufferBytes);
        DrawViewForScale(screen, gView);
        DrawInputLevelMeter(screen);
        MainButtons.DrawButtons(screen);
        benchmark::DoNotOptimize(screen.m_Bits);
    });
}

// The parts of a frame on their own, each drawn over the last frame: the
// view, the level meter, the button labels.
enum class Part { kView, kMeter, kButtons };

void BM_Part(benchmark::State& state, const FrameCase& c, Part part) {
    Prepare(c);
    CScreen& screen = Screen();
    uint32_t now = 20000;
    MeasureAgainstMemcpy(state, [&] {
        platform::headless::SetTime(now);
        now += 46;
        switch (part) {
            case Part::kView:
                DrawViewForScale(screen, gView);
                break;
            case Part::kMeter:
                DrawInputLevelMeter(screen);
                break;
            case Part::kButtons:
                MainButtons.DrawButtons(screen);
                break;
        }
        benchmark::DoNotOptimize(screen.m_Bits);
    });
}

// Prints as usual, and keeps for each benchmark its time per iteration and
// its interleaved memcpy ratio (medians when repeated).
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
            if (!(median || single) || run.iterations <= 0) {
                continue;
            }
            const std::string name = run.run_name.function_name;
            if (results_.find(name) == results_.end()) {
                order_.push_back(name);
            }
            Result& r = results_[name];
            r.seconds = run.GetAdjustedRealTime() * 1e-9;  // time unit: ns
            auto ratio = run.counters.find("x_memcpy");
            r.interleaved = ratio != run.counters.end() ? ratio->second.value : 0.0;
            auto fastest = run.counters.find("x_memcpy_min");
            r.fastest = fastest != run.counters.end() ? fastest->second.value : 0.0;
        }
    }
    // Returns the number of whole frames over the target.
    int PrintRatios() const {
        auto memcpy = results_.find("BM_Memcpy");
        const double reference = memcpy != results_.end() ? memcpy->second.seconds : 0.0;
        std::printf(
            "\nIn memcpy-times of the %zu-byte back buffer; BM_Memcpy took %.2f us.\n"
            "fastest: the fastest iteration against the fastest memcpy timed beside it, the\n"
            "cost without interference, judged against the target (%.0f) for whole frames;\n"
            "interleaved: the totals of the same; separate: the time against BM_Memcpy.\n",
            kBufferBytes, reference * 1e6, kTargetRatio);
        std::printf("  %-32s %8s %11s %9s %10s\n", "", "fastest", "interleaved", "separate",
                    "time");
        int over = 0;
        for (const std::string& name : order_) {
            if (name == "BM_Memcpy") {
                continue;
            }
            const Result& r = results_.at(name);
            const bool whole = name.rfind("BM_Frame/", 0) == 0;
            const bool late = whole && r.fastest > kTargetRatio;
            over += late ? 1 : 0;
            std::printf("  %-32s %8.2f %11.2f %9.2f %7.2f us%s\n", name.c_str(), r.fastest,
                        r.interleaved, reference > 0.0 ? r.seconds / reference : 0.0,
                        r.seconds * 1e6, late ? "  OVER" : "");
        }
        return over;
    }

private:
    struct Result {
        double seconds = 0.0;
        double interleaved = 0.0;
        double fastest = 0.0;
    };
    std::map<std::string, Result> results_;
    std::vector<std::string> order_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::RegisterBenchmark("BM_Memcpy", BM_Memcpy);
    for (const FrameCase& c : kCases) {
        benchmark::RegisterBenchmark((std::string("BM_Frame/") + c.name).c_str(),
                                     [&c](benchmark::State& s) { BM_Frame(s, c); })
            ->UseManualTime();
    }
    for (const FrameCase& c : kCases) {
        benchmark::RegisterBenchmark((std::string("BM_ViewOnly/") + c.name).c_str(),
                                     [&c](benchmark::State& s) { BM_Part(s, c, Part::kView); })
            ->UseManualTime();
    }
    benchmark::RegisterBenchmark("BM_MeterOnly", [](benchmark::State& s) {
        BM_Part(s, kCases[0], Part::kMeter);
    })->UseManualTime();
    benchmark::RegisterBenchmark("BM_ButtonLabelsOnly", [](benchmark::State& s) {
        BM_Part(s, kCases[0], Part::kButtons);
    })->UseManualTime();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
