// platform/play_record.h: play a signal and record the input at the same
// time, for measuring a system (the program's stimulus goes out, the
// response comes back).
//
// PlayAndRecord opens a recording stream on the capture device (`source`,
// null for the default) and a playback stream on the default output, both
// at `rate` with 32-bit float samples, starts the recording first, then
// plays `play` (its frames, then silence) until `record` holds
// `recordFrames` frames. The two streams are not locked together; the
// result says where they stand against each other: `recordLag` is the frame
// of the recording that holds the played frame 0 when the chain between
// output and input adds no delay of its own (from the streams' timing: the
// moment each frame read was captured and each frame written is heard, as
// the server reports them). Shifting the played signal by it leaves the
// chain's own delay between the two.
// `progress`, when given, is called on the calling thread every few tenths
// of a second with the frames recorded so far.
//
// Blocks the calling thread for the whole run (the recording's length plus
// the time to open and close the streams); runs no callback on another
// thread. Allocates its stream buffers when it starts. Backends: the
// desktop's talks to PulseAudio (or PipeWire's pulse server); headless
// plays the script a test sets (platform/headless_play_record.h).
#pragma once

#include <cstdint>

namespace platform {

struct PlayRecordRequest {
    int rate = 48000;             // Hz
    const float* play = nullptr;  // interleaved, playChannels per frame
    int64_t playFrames = 0;
    int playChannels = 1;
    float* record = nullptr;  // interleaved, recordChannels per frame
    int64_t recordFrames = 0;
    int recordChannels = 1;
    const char* source = nullptr;  // capture device name; null: the default
    void (*progress)(void* user, int64_t recorded, int64_t total) = nullptr;
    void* user = nullptr;
};

enum class PlayRecordFailure {
    None,
    NoOutput,  // no playback stream could be opened
    NoInput,   // no recording stream could be opened
    Broken,    // a stream failed while it ran
};

constexpr int kPlayRecordErrorSize = 256;
struct PlayRecordResult {
    PlayRecordFailure failure = PlayRecordFailure::None;
    int64_t recorded = 0;                   // frames in record
    int64_t recordLag = 0;                  // see above; may be negative
    char error[kPlayRecordErrorSize] = {};  // the cause, when failure is not None
};

PlayRecordResult PlayAndRecord(const PlayRecordRequest& request);

}  // namespace platform
