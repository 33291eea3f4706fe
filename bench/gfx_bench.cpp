// gfx benchmarks: the per-frame copies and fills against a plain memcpy of
// the 240 x 320 back buffer, and the menu pills.
//
//   build-<name>/bench/gfx_bench
// Targets: a full-screen mode 0 blit within 1.5 memcpy times; the eleven
// pills of a full menu within 20 memcpy times.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "gfx/gfx.h"

namespace {

constexpr int kWidth = 240;
constexpr int kHeight = 320;
constexpr size_t kBufferBytes = kWidth * kHeight * 2;  // 153,600
// The menu: eleven items 160 wide, 21 high (the last ones 19), 22 apart.
constexpr int kItems = 11;
// With these numbers the last item starts at 40 + 10 * 22 = 260 and ends at 279, and the right
// edge is 40 + 160 = 200, so the whole menu stays inside the 240 x 320 buffer.
constexpr int kItemLeft = 40;
constexpr int kItemTop = 40;
constexpr int kItemPitch = 22;
constexpr int kItemWidth = 160;

struct Setup {
    Setup() {
        BuildDistanceTable();
        OpenDisplay();
    }
};
// Constructed during static initialisation, before main runs a benchmark, so neither call is part
// of a measured time.
const Setup kSetup;

// The product wraps at 32 bits and the shift keeps its top 15, so neighbouring pixels differ
// widely and bit 15 stays clear: pixel 1 gets 20251, pixel 2 gets 7735. The dib must already be
// created, as its size bounds the loop.
void FillPattern(CDib& dib) {
    for (int i = 0; i < dib.m_Width * dib.m_Height; ++i)
        dib.m_Bits[i] = static_cast<uint16_t>(i * 2654435761u >> 17);
}

// The pill of a button rectangle as the button drawing computes it.
void DrawItem(CDib& target, int left, int top, int right, int bottom) {
    // Halving rounds down: a 160 x 21 item at (40, 40) gives r = 10, centre (50, 50) and a last
    // argument of 160 - 21 = 139; a height of 19 gives r = 9.
    const int r = (bottom - top) >> 1;
    DrawPill(target, left + r, top + r, r, (right - left) - (bottom - top));
}

void BM_Memcpy(benchmark::State& state) {
    std::vector<uint16_t> src(kBufferBytes / 2, 0x1234), dst(kBufferBytes / 2);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), kBufferBytes);
        // Keeps the compiler from dropping a copy whose result is never read.
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBufferBytes);
}
BENCHMARK(BM_Memcpy);

void BM_BlitFullScreenMode0(benchmark::State& state) {
    CDib src, dst;
    src.Create(kWidth, kHeight);
    dst.Create(kWidth, kHeight);
    FillPattern(src);
    for (auto _ : state) {
        Blit(dst, 0, 0, kWidth, kHeight, src, 0, 0, 0);
        benchmark::DoNotOptimize(dst.m_Bits);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBufferBytes);
}
BENCHMARK(BM_BlitFullScreenMode0);

// Differs from BM_BlitFullScreenMode0 only in the last Blit argument, so the two times compare
// directly.
void BM_BlitFullScreenKeyed(benchmark::State& state) {
    CDib src, dst;
    src.Create(kWidth, kHeight);
    dst.Create(kWidth, kHeight);
    FillPattern(src);
    for (auto _ : state) {
        Blit(dst, 0, 0, kWidth, kHeight, src, 0, 0, 1);
        benchmark::DoNotOptimize(dst.m_Bits);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_BlitFullScreenKeyed);

void BM_ShadeBoxFullScreen(benchmark::State& state) {
    CDib dst;
    dst.Create(kWidth, kHeight);
    // Filled once, untimed; each pass then starts from the pixels the previous one left.
    FillPattern(dst);
    for (auto _ : state) {
        ShadeBox(dst, 0, 0, kWidth, kHeight, 0);
        benchmark::DoNotOptimize(dst.m_Bits);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ShadeBoxFullScreen);

void BM_DrawPillMenuItem(benchmark::State& state) {
    CDib dst;
    dst.Create(kWidth, kHeight);
    FillPattern(dst);
    for (auto _ : state) {
        DrawItem(dst, kItemLeft, kItemTop, kItemLeft + kItemWidth, kItemTop + 21);
        benchmark::DoNotOptimize(dst.m_Bits);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_DrawPillMenuItem);

void BM_DrawPillElevenItems(benchmark::State& state) {
    CDib dst;
    dst.Create(kWidth, kHeight);
    FillPattern(dst);
    for (auto _ : state) {
        for (int i = 0; i < kItems; ++i) {
            const int top = kItemTop + i * kItemPitch;
            // Items 0 to 8 are 21 high, leaving one free row at a pitch of 22; items 9 and 10 are
            // 19.
            const int height = i < kItems - 2 ? 21 : 19;
            DrawItem(dst, kItemLeft, top, kItemLeft + kItemWidth, top + height);
        }
        benchmark::DoNotOptimize(dst.m_Bits);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_DrawPillElevenItems);

}  // namespace

// Defines main, so it must stay outside the unnamed namespace.
BENCHMARK_MAIN();
