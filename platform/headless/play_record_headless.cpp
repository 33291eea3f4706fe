// The headless PlayAndRecord: the script's system stands in for the chain.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/headless_play_record.h"
#include "platform/play_record.h"

namespace platform {

namespace {

std::mutex gLock;
headless::PlayRecordScript gScript;
int gCalls = 0;

}  // namespace

namespace headless {

void SetPlayRecord(const PlayRecordScript& script) {
    std::lock_guard<std::mutex> hold(gLock);
    gScript = script;
    gCalls = 0;
}

int PlayRecordCalls() {
    std::lock_guard<std::mutex> hold(gLock);
    return gCalls;
}

}  // namespace headless

PlayRecordResult PlayAndRecord(const PlayRecordRequest& r) {
    headless::PlayRecordScript script;
    {
        std::lock_guard<std::mutex> hold(gLock);
        ++gCalls;
        script = gScript;
    }
    PlayRecordResult result;
    if (script.noOutput) {
        result.failure = PlayRecordFailure::NoOutput;
        std::snprintf(result.error, sizeof result.error, "no output device (scripted)");
        return result;
    }
    if (script.noInput) {
        result.failure = PlayRecordFailure::NoInput;
        std::snprintf(result.error, sizeof result.error, "no input device (scripted)");
        return result;
    }
    const int64_t frames = r.recordFrames;
    std::vector<float> played(static_cast<size_t>(frames * r.playChannels), 0.0f);
    const int64_t n = r.playFrames < frames ? r.playFrames : frames;
    std::memcpy(played.data(), r.play, sizeof(float) * static_cast<size_t>(n * r.playChannels));
    std::memset(r.record, 0, sizeof(float) * static_cast<size_t>(frames * r.recordChannels));
    if (script.system) {
        script.system(played.data(), r.playChannels, r.record, r.recordChannels, frames, r.rate);
    } else {
        for (int64_t i = 0; i < frames; ++i) {
            for (int c = 0; c < r.recordChannels; ++c) {
                r.record[i * r.recordChannels + c] =
                    played[static_cast<size_t>(i * r.playChannels)];
            }
        }
    }
    // The streams' offset: the whole recording moved by it.
    const int64_t lag = std::max(-frames, std::min(frames, script.streamLag));
    const int64_t channels = r.recordChannels;
    if (lag > 0) {
        const int64_t keep = lag < frames ? frames - lag : 0;
        std::memmove(r.record + lag * channels, r.record,
                     sizeof(float) * static_cast<size_t>(keep * channels));
        std::memset(r.record, 0, sizeof(float) * static_cast<size_t>((frames - keep) * channels));
    } else if (lag < 0) {
        const int64_t keep = -lag < frames ? frames + lag : 0;
        std::memmove(r.record, r.record - lag * channels,
                     sizeof(float) * static_cast<size_t>(keep * channels));
        std::memset(r.record + keep * channels, 0,
                    sizeof(float) * static_cast<size_t>((frames - keep) * channels));
    }
    result.recordLag = script.streamLag;
    if (r.progress != nullptr) {
        r.progress(r.user, frames, frames);
    }
    result.recorded = frames;
    return result;
}

}  // namespace platform
