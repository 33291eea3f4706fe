// What the sound level meter costs: one second of audio (a 2048-frame block
// at a time, as the window and the terminal meter feed it) at 44.1, 48 and
// 96 kHz, 16-bit stereo into the meter with its A, C and Z weightings, F
// and S time weightings, sums, extremes and percentiles. One iteration is
// one second of audio (rounded up to whole blocks), so the CPU column is the
// processor time per second of audio.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "meter/meter.h"

namespace {

void BM_MeterSecondOfAudio(benchmark::State& state) {
    const int rate = static_cast<int>(state.range(0));
    meter::MeterSetup setup;
    setup.rate = rate;
    setup.channels = 2;
    auto m = std::make_unique<meter::SoundLevelMeter>(setup);
    std::vector<int16_t> block(2 * 2048);
    for (size_t i = 0; i < block.size(); ++i) {
        block[i] = static_cast<int16_t>(8000.0 * std::sin(0.05 * static_cast<double>(i)));
    }
    const int blocks = (rate + 2047) / 2048;
    for (auto _ : state) {
        for (int b = 0; b < blocks; ++b) {
            m->Add(block.data(), 2048);
        }
        benchmark::DoNotOptimize(m->Interval());
    }
}
BENCHMARK(BM_MeterSecondOfAudio)->Arg(44100)->Arg(48000)->Arg(96000)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
