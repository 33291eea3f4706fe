// PlayAndRecord on a PulseAudio server, through libpulse's simple API: one
// blocking stream each way, each on a thread of its own, so neither waits
// for the other. Both threads work on buffers of their own (shared with
// this call, not the caller's), so a server that stops answering mid-run
// leaves a thread blocked on nothing the caller owns; the call then gives
// up after its deadline.
//
// Where the two streams stand against each other comes from their timing:
// after each read, the frame captured at that moment is the one after what
// is read plus what the stream's latency says is still on its way; after
// each write, the last frame written is heard after the playback stream's
// latency. Each gives the clock time of the stream's frame 0; the means
// over the later half of the run (where the server has settled the
// streams) give the lag.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "platform/play_record.h"

#if defined(KESTRELAN_HAVE_PULSE_SIMPLE)
#include <pulse/error.h>
#include <pulse/simple.h>
#endif

namespace platform {

#if defined(KESTRELAN_HAVE_PULSE_SIMPLE)

namespace {

// Frames moved per read or write: about 20 ms.
constexpr int kChunkMs = 20;
// The playback stream's target latency and the recording's fragment (the
// recording's latency reports are about as coarse as its fragment).
constexpr int kPlayLatencyMs = 100;
constexpr int kRecordFragmentMs = 10;
// Beyond the recording's own length, how long the run may take.
constexpr int kSlackMs = 15000;
constexpr int kProgressMs = 250;
double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The mean of the later half of the estimates: a stream's timing is
// settled only after its first second or so (the server fills the
// playback buffer before it starts, and may hand the recording a first
// block at once before its latency report catches up), and a recording's
// latency report swings by about its fragment from read to read, around
// the true value. NaN without any.
double MeanTime(const std::vector<double>& times, int count) {
    if (count <= 0) {
        return std::nan("");
    }
    double sum = 0.0;
    for (int i = count / 2; i < count; ++i) {
        sum += times[static_cast<size_t>(i)] - times[static_cast<size_t>(count / 2)];
    }
    return times[static_cast<size_t>(count / 2)] + sum / (count - count / 2);
}

struct Run {
    std::vector<float> play;
    int playChannels = 1;
    int64_t playFrames = 0;
    std::vector<float> record;
    int recordChannels = 1;
    int64_t recordFrames = 0;
    int chunk = 0;
    pa_simple* out = nullptr;
    pa_simple* in = nullptr;
    std::atomic<int64_t> recorded{0};
    std::atomic<bool> recordDone{false};
    std::atomic<bool> playDone{false};
    std::atomic<int> playError{0};
    std::atomic<int> recordError{0};
    int rate = 0;
    // The clock time (s) of each stream's frame 0, one estimate per chunk.
    std::vector<double> recordStart;
    int recordStarts = 0;
    std::vector<double> playStart;
    int playStarts = 0;
};

void RecordLoop(std::shared_ptr<Run> run) {
    const int channels = run->recordChannels;
    int64_t at = 0;
    while (at < run->recordFrames) {
        const int64_t n = run->recordFrames - at < run->chunk ? run->recordFrames - at : run->chunk;
        int error = 0;
        if (pa_simple_read(run->in, run->record.data() + at * channels,
                           sizeof(float) * static_cast<size_t>(n * channels), &error) < 0) {
            run->recordError = error != 0 ? error : PA_ERR_UNKNOWN;
            break;
        }
        at += n;
        const double now = Now();
        const pa_usec_t latency = pa_simple_get_latency(run->in, &error);
        if (latency != static_cast<pa_usec_t>(-1) &&
            run->recordStarts < static_cast<int>(run->recordStart.size())) {
            run->recordStart[static_cast<size_t>(run->recordStarts++)] =
                now - static_cast<double>(at) / run->rate - static_cast<double>(latency) * 1e-6;
        }
        run->recorded = at;
    }
    run->recordDone = true;
}

void PlayLoop(std::shared_ptr<Run> run) {
    const int channels = run->playChannels;
    // Nothing plays before the recording holds its first frames, so the
    // response never starts ahead of it (at most a second's wait).
    for (int waited = 0; run->recorded == 0 && !run->recordDone && waited < 1000; ++waited) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::vector<float> silence(static_cast<size_t>(run->chunk * channels), 0.0f);
    int64_t at = 0;
    while (!run->recordDone) {
        const float* from = silence.data();
        int64_t n = run->chunk;
        if (at < run->playFrames) {
            n = run->playFrames - at < run->chunk ? run->playFrames - at : run->chunk;
            from = run->play.data() + at * channels;
        }
        int error = 0;
        if (pa_simple_write(run->out, from, sizeof(float) * static_cast<size_t>(n * channels),
                            &error) < 0) {
            run->playError = error != 0 ? error : PA_ERR_UNKNOWN;
            break;
        }
        at += n;
        const double now = Now();
        const pa_usec_t latency = pa_simple_get_latency(run->out, &error);
        if (latency != static_cast<pa_usec_t>(-1) &&
            run->playStarts < static_cast<int>(run->playStart.size())) {
            run->playStart[static_cast<size_t>(run->playStarts++)] =
                now + static_cast<double>(latency) * 1e-6 - static_cast<double>(at) / run->rate;
        }
    }
    run->playDone = true;
}

pa_simple* OpenStream(pa_stream_direction_t direction, const char* device, int rate, int channels,
                      int* error) {
    pa_sample_spec spec;
    spec.format = PA_SAMPLE_FLOAT32LE;
    spec.rate = static_cast<uint32_t>(rate);
    spec.channels = static_cast<uint8_t>(channels);
    const uint32_t frameBytes = static_cast<uint32_t>(channels) * 4;
    pa_buffer_attr attr;
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.prebuf = static_cast<uint32_t>(-1);
    attr.minreq = static_cast<uint32_t>(-1);
    attr.tlength = static_cast<uint32_t>(rate * kPlayLatencyMs / 1000) * frameBytes;
    attr.fragsize = static_cast<uint32_t>(rate * kRecordFragmentMs / 1000) * frameBytes;
    return pa_simple_new(
        nullptr, "kestrelan", direction, device,
        direction == PA_STREAM_PLAYBACK ? "measurement stimulus" : "measurement response", &spec,
        nullptr, &attr, error);
}

}  // namespace

PlayRecordResult PlayAndRecord(const PlayRecordRequest& r) {
    PlayRecordResult result;
    auto run = std::make_shared<Run>();
    run->playChannels = r.playChannels;
    run->playFrames = r.playFrames;
    run->play.assign(r.play, r.play + r.playFrames * r.playChannels);
    run->recordChannels = r.recordChannels;
    run->recordFrames = r.recordFrames;
    run->record.assign(static_cast<size_t>(r.recordFrames * r.recordChannels), 0.0f);
    run->chunk = r.rate * kChunkMs / 1000;
    run->rate = r.rate;
    const size_t chunks = static_cast<size_t>(r.recordFrames / run->chunk + 2);
    run->recordStart.assign(chunks, 0.0);
    // The player writes silence until the recording ends: a few chunks more.
    run->playStart.assign(chunks + 64, 0.0);
    int error = 0;
    // The output first, so a machine without a sound server says there is
    // nothing to play on.
    run->out = OpenStream(PA_STREAM_PLAYBACK, nullptr, r.rate, r.playChannels, &error);
    if (run->out == nullptr) {
        result.failure = PlayRecordFailure::NoOutput;
        std::snprintf(result.error, sizeof result.error, "no output device (%s)",
                      pa_strerror(error));
        return result;
    }
    run->in = OpenStream(PA_STREAM_RECORD, r.source, r.rate, r.recordChannels, &error);
    if (run->in == nullptr) {
        pa_simple_free(run->out);
        result.failure = PlayRecordFailure::NoInput;
        std::snprintf(result.error, sizeof result.error, "no input device (%s)",
                      pa_strerror(error));
        return result;
    }
    std::thread recorder(RecordLoop, run);
    std::thread player(PlayLoop, run);
    const auto start = std::chrono::steady_clock::now();
    const auto deadline =
        start + std::chrono::milliseconds(r.recordFrames * 1000 / r.rate + kSlackMs);
    while (!run->recordDone || !run->playDone) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kProgressMs));
        if (r.progress != nullptr) {
            r.progress(r.user, run->recorded, r.recordFrames);
        }
        if (std::chrono::steady_clock::now() > deadline) {
            // A server that stopped answering: the threads keep only `run`.
            recorder.detach();
            player.detach();
            result.failure = PlayRecordFailure::Broken;
            std::snprintf(result.error, sizeof result.error,
                          "the sound server stopped answering after %.1f s of %.1f s",
                          static_cast<double>(run->recorded) / r.rate,
                          static_cast<double>(r.recordFrames) / r.rate);
            return result;
        }
    }
    recorder.join();
    player.join();
    pa_simple_flush(run->out, nullptr);
    pa_simple_free(run->out);
    pa_simple_free(run->in);
    if (run->recordError != 0 || run->playError != 0) {
        result.failure = PlayRecordFailure::Broken;
        std::snprintf(result.error, sizeof result.error, "the %s stream failed (%s)",
                      run->recordError != 0 ? "recording" : "playback",
                      pa_strerror(run->recordError != 0 ? run->recordError : run->playError));
        return result;
    }
    std::memcpy(r.record, run->record.data(), sizeof(float) * run->record.size());
    result.recorded = r.recordFrames;
    const double lag = (MeanTime(run->playStart, run->playStarts) -
                        MeanTime(run->recordStart, run->recordStarts)) *
                       r.rate;
    result.recordLag = std::isfinite(lag) ? static_cast<int64_t>(std::llround(lag)) : 0;
    return result;
}

#else

PlayRecordResult PlayAndRecord(const PlayRecordRequest&) {
    PlayRecordResult result;
    result.failure = PlayRecordFailure::NoOutput;
    std::snprintf(result.error, sizeof result.error,
                  "no output device (built without PulseAudio's simple API)");
    return result;
}

#endif

}  // namespace platform
