// What one wake-up of a sleeping thread costs in processor time, the floor
// under every pass of the frame loop and every round of the audio pump:
// woken by a timer of its own (poll with a timeout, as the frame loop
// waits), or woken by another thread that is awake anyway (a condition
// variable, as the pump is now started by the frame loop). The figure is
// the woken thread's own CPU time per wake-up, "cpu_us_per_wake".
#include <benchmark/benchmark.h>
#include <poll.h>
#include <time.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

constexpr int kPeriodMs = 31;  // about one frame

double ThreadCpuUs() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

void BM_WakeByOwnTimer(benchmark::State& state) {
    double cpu = 0.0;
    for (auto _ : state) {
        const double before = ThreadCpuUs();
        poll(nullptr, 0, kPeriodMs);
        cpu += ThreadCpuUs() - before;
    }
    state.counters["cpu_us_per_wake"] = cpu / static_cast<double>(state.iterations());
}

void BM_WakeByAnotherThread(benchmark::State& state) {
    std::mutex m;
    std::condition_variable cv;
    int asked = 0;
    bool done = false;
    double cpu = 0.0;
    int wakes = 0;
    std::thread sleeper([&] {
        std::unique_lock<std::mutex> lock(m);
        int seen = 0;
        const double start = ThreadCpuUs();
        while (!done) {
            // With a backstop timeout, as the pump has; it never runs out.
            cv.wait_for(lock, std::chrono::milliseconds(150),
                        [&] { return asked != seen || done; });
            if (asked != seen) {
                seen = asked;
                ++wakes;
            }
        }
        cpu = ThreadCpuUs() - start;
    });
    for (auto _ : state) {
        poll(nullptr, 0, kPeriodMs);
        {
            std::lock_guard<std::mutex> lock(m);
            ++asked;
        }
        cv.notify_one();
    }
    {
        std::lock_guard<std::mutex> lock(m);
        done = true;
    }
    cv.notify_one();
    sleeper.join();
    state.counters["cpu_us_per_wake"] = wakes > 0 ? cpu / wakes : 0.0;
}

}  // namespace

BENCHMARK(BM_WakeByOwnTimer)->Iterations(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WakeByAnotherThread)->Iterations(100)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
