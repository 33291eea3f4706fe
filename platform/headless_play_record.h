// platform/headless_play_record.h: what a test makes of the headless
// PlayAndRecord (platform/play_record.h).
//
// The headless backend plays nothing and records what the script's system
// makes of the played signal: the system is called once, with the whole
// played signal (its frames, then silence to the recording's length) and
// the record buffer to fill. A test can also take away the output or the
// input device. Thread-safe; the script stays until the next SetPlayRecord.
#pragma once

#include <cstdint>
#include <functional>

namespace platform {
namespace headless {

struct PlayRecordScript {
    bool noOutput = false;
    bool noInput = false;
    // played: `frames` frames of playChannels; record: `frames` frames of
    // recordChannels, zeroed before the call. Null: the input hears the
    // output unchanged (every recorded channel the first played one).
    std::function<void(const float* played, int playChannels, float* record, int recordChannels,
                       int64_t frames, int rate)>
        system;
    // How far apart the two streams start, as a sound server's unlocked
    // streams do: what the system makes of the played frame 0 lands this
    // many frames later in the recording (negative: earlier, the frames
    // before the recording's start lost), and the result's recordLag says so.
    int64_t streamLag = 0;
};

void SetPlayRecord(const PlayRecordScript& script);
// The requests PlayAndRecord has had since the last SetPlayRecord.
int PlayRecordCalls();

}  // namespace headless
}  // namespace platform
