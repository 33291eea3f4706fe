// Presentation benchmark: the 240 x 320 picture into a 32-bit display image
// at zooms 1 to 4, as both presentation paths of the program convert it
// (every row changed; nothing changed), against a plain memcpy of the
// 153600-byte picture. After the run the cost of each zoom is printed as a
// multiple of zoom 1 (medians with --benchmark_repetitions, which a shared
// machine needs): the target is a fully changed picture at zoom 3 within
// 4 times zoom 1.
//
//   build/bench/present_bench --benchmark_repetitions=5
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/picture.h"

namespace {

constexpr int kWidth = 240;
constexpr int kHeight = 320;
constexpr size_t kPitch = kWidth * 2;
constexpr size_t kPictureBytes = kPitch * kHeight;  // 153,600
constexpr double kTargetZoom3 = 4.0;

struct Pictures {
    std::vector<uint16_t> a, b;
    Pictures() : a(kWidth * kHeight), b(kWidth * kHeight) {
        for (size_t i = 0; i < a.size(); ++i) {
            a[i] = static_cast<uint16_t>((i * 2654435761u >> 17) & 0x7FFF);
            b[i] = static_cast<uint16_t>(a[i] ^ 0x0421);  // every pixel differs
        }
    }
};
const Pictures& Inputs() {
    static const Pictures pictures;
    return pictures;
}

struct Image {
    std::vector<uint32_t> pixels;
    platform::ImageTarget target;
    explicit Image(int zoom) : pixels(static_cast<size_t>(kWidth * zoom) * kHeight * zoom) {
        target.pixels = reinterpret_cast<uint8_t*>(pixels.data());
        target.width = kWidth * zoom;
        target.height = kHeight * zoom;
        target.pitch = static_cast<size_t>(target.width) * 4;
        target.order = platform::PixelOrder::kXrgb;
    }
};

// Every row differs from the picture converted before it.
void BM_PresentChanged(benchmark::State& state) {
    const int zoom = static_cast<int>(state.range(0));
    Image image(zoom);
    platform::PictureConverter converter;
    const Pictures& in = Inputs();
    bool flip = false;
    for (auto _ : state) {
        const std::vector<uint16_t>& picture = flip ? in.b : in.a;
        flip = !flip;
        platform::ImageSpan span =
            converter.Convert(picture.data(), kWidth, kHeight, kPitch, false, image.target, zoom);
        benchmark::DoNotOptimize(span);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kPictureBytes);
}
BENCHMARK(BM_PresentChanged)->DenseRange(1, 4)->ArgName("zoom");

// The same picture again: every row is compared and none converted.
void BM_PresentUnchanged(benchmark::State& state) {
    const int zoom = static_cast<int>(state.range(0));
    Image image(zoom);
    platform::PictureConverter converter;
    const Pictures& in = Inputs();
    converter.Convert(in.a.data(), kWidth, kHeight, kPitch, false, image.target, zoom);
    for (auto _ : state) {
        platform::ImageSpan span =
            converter.Convert(in.a.data(), kWidth, kHeight, kPitch, false, image.target, zoom);
        benchmark::DoNotOptimize(span);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PresentUnchanged)->DenseRange(1, 4)->ArgName("zoom");

void BM_Memcpy(benchmark::State& state) {
    std::vector<uint16_t> dst(kWidth * kHeight);
    const Pictures& in = Inputs();
    for (auto _ : state) {
        std::memcpy(dst.data(), in.a.data(), kPictureBytes);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kPictureBytes);
}
BENCHMARK(BM_Memcpy);

// Keeps each run's time (the median when repetitions are asked for) and
// prints the zooms against zoom 1 at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const bool aggregate = run.run_type == Run::RT_Aggregate;
            if (aggregate && run.aggregate_name != "median") {
                continue;
            }
            std::string name = run.benchmark_name();
            const size_t cut = name.find("_median");
            if (cut != std::string::npos) {
                name.erase(cut);
            }
            if (aggregate || times_.count(name) == 0) {
                times_[name] = run.GetAdjustedRealTime();
            }
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        bool ok = true;
        for (const char* kind : {"BM_PresentChanged", "BM_PresentUnchanged"}) {
            const std::string base = std::string(kind) + "/zoom:1";
            if (times_.count(base) == 0 || times_[base] <= 0) {
                continue;
            }
            for (int zoom = 1; zoom <= 4; ++zoom) {
                const std::string name = std::string(kind) + "/zoom:" + std::to_string(zoom);
                if (times_.count(name) == 0) {
                    continue;
                }
                const double ratio = times_[name] / times_[base];
                std::printf("%-28s %8.1f us  %5.2f x zoom 1\n", name.c_str(), times_[name] / 1000.0,
                            ratio);
                if (zoom == 3 && std::string(kind) == "BM_PresentChanged" && ratio > kTargetZoom3) {
                    ok = false;
                }
            }
        }
        std::printf("target (changed picture at zoom 3 within %.0f x zoom 1): %s\n", kTargetZoom3,
                    ok ? "met" : "MISSED");
    }

private:
    std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
