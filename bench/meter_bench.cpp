// What the sound level meter costs: one second of audio (a 2048-frame block
// at a time, as the window and the terminal meter feed it) at 44.1, 48 and
// 96 kHz, 16-bit stereo into the meter with its A, C and Z weightings, F
// and S time weightings, sums, extremes and percentiles. One iteration is
// one second of audio (rounded up to whole blocks), so the CPU column is the
// processor time per second of audio; with and without a microphone's
// correction filter before the weightings. Beside it, the octave and
// third-octave band bank and one full-rate band filter, one second of mono
// audio per iteration.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "meter/band_filters.h"
#include "meter/correction_filter.h"
#include "meter/meter.h"

namespace {

// A microphone's correction (a curve falling 6 dB to 10 Hz and 7.5 dB to
// 20 kHz), for the meter through its correction filter.
double MicrophoneDb(const void*, double hz) {
    const double octaves = std::log2(std::fmax(hz, 10.0) / 1000.0);
    return octaves < 0.0 ? 0.6 * -octaves : 1.7 * octaves;
}

// One second of stereo audio at the rate, fed in 2048-frame blocks, with or
// without the correction filter (designed once before the timing).
void FeedSecondsOfAudio(benchmark::State& state, bool corrected) {
    const int rate = static_cast<int>(state.range(0));
    meter::MeterSetup setup;
    setup.rate = rate;
    setup.channels = 2;
    auto m = std::make_unique<meter::SoundLevelMeter>(setup);
    auto filter = std::make_unique<meter::CorrectionFilter>();
    if (corrected) {
        filter->Design(rate, MicrophoneDb, nullptr);
        m->SetInputFilter(filter.get());
    }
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

void BM_MeterSecondOfAudio(benchmark::State& state) {
    FeedSecondsOfAudio(state, false);
}
BENCHMARK(BM_MeterSecondOfAudio)->Arg(44100)->Arg(48000)->Arg(96000)->Unit(benchmark::kMillisecond);

void BM_MeterSecondOfAudioCorrected(benchmark::State& state) {
    FeedSecondsOfAudio(state, true);
}
BENCHMARK(BM_MeterSecondOfAudioCorrected)
    ->Arg(44100)
    ->Arg(48000)
    ->Arg(96000)
    ->Unit(benchmark::kMillisecond);

// A 2048-sample block of a mono sine at a quarter of full scale.
std::vector<float> MonoBlock() {
    std::vector<float> block(2048);
    for (size_t i = 0; i < block.size(); ++i) {
        block[i] = static_cast<float>(0.25 * std::sin(0.05 * static_cast<double>(i)));
    }
    return block;
}

// One second of mono audio through every band of the set available at the
// rate (Arg 0: octaves, 1: thirds), in 2048-sample blocks.
void BM_BandBankSecondOfAudio(benchmark::State& state) {
    const int rate = static_cast<int>(state.range(0));
    const meter::BandSet set = state.range(1) == 0 ? meter::BandSet::Octave : meter::BandSet::Third;
    auto bank = std::make_unique<meter::BandBank>();
    bank->Setup(set, rate);
    const std::vector<float> block = MonoBlock();
    const int blocks = (rate + 2047) / 2048;
    for (auto _ : state) {
        for (int b = 0; b < blocks; ++b) {
            bank->Add(block.data(), 2048);
        }
        benchmark::DoNotOptimize(bank->Take());
    }
}
BENCHMARK(BM_BandBankSecondOfAudio)
    ->Args({44100, 0})
    ->Args({48000, 0})
    ->Args({96000, 0})
    ->Args({44100, 1})
    ->Args({48000, 1})
    ->Args({96000, 1})
    ->Unit(benchmark::kMillisecond);

// One second of mono audio through one full-rate band filter (Arg: the
// third's index in the list of all thirds: 10 is 125 Hz, 19 is 1 kHz), in
// 2048-sample blocks, as the room analysis filters a recording.
void BM_BandFilterSecondOfAudio(benchmark::State& state) {
    const int rate = 48000;
    meter::BandFilter filter;
    filter.Design(meter::AllBands(meter::BandSet::Third).bands[state.range(0)], rate);
    const std::vector<float> block = MonoBlock();
    std::vector<double> out(block.size());
    const int blocks = (rate + 2047) / 2048;
    for (auto _ : state) {
        for (int b = 0; b < blocks; ++b) {
            filter.Process(block.data(), out.data(), 2048);
        }
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_BandFilterSecondOfAudio)->Arg(10)->Arg(19)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
