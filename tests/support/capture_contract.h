// tests/support/capture_contract.h: what every wave-input device promises
// about its buffer queue, as one table of cases run against each device
// (headless, SDL, PulseAudio) through the platform's WaveIn calls.
//
// A case adds buffers, starts and stops the device, makes whole chunks of
// bytes arrive through the device's own source and checks which buffers
// come back, in which order, with which bytes: as MM_WIM_DATA on the test's
// thread, or (every case again) handed to a procedure on the device's thread
// (WaveInOpenWithProc). Each device's test supplies a CaptureSource that makes the bytes
// arrive: fed to the headless device, written to the file SDL's disk driver
// reads, written to the pipe a private PulseAudio server's source reads.
// Allocates freely; for tests only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace contract {

// Bytes per chunk: what one SDL callback or one PulseAudio fragment carries
// at 44 100 Hz stereo 16-bit (2048 frames).
constexpr uint32_t kChunk = 8192;

class CaptureSource {
public:
    virtual ~CaptureSource() = default;
    // Makes the bytes arrive at the device's source; Deliver then waits
    // until the device has handled all of them.
    virtual bool Push(const uint8_t* bytes, size_t count) = 0;
    // Called after the final reset, before the device is closed.
    virtual void BeforeClose() {}
};

enum class Op {
    kAdd,     // buffers first..last are accepted
    kRefuse,  // buffers first..last are refused
    kStart,
    kStop,
    kReset,
    kDeliver,  // `chunks` chunks arrive (numbered from 0 over the whole case)
    kBack,     // buffers first..last come back in turn, each with `chunks`
               // chunks recorded, consecutive from chunk number `from`
    kNothing,  // no buffer is waiting to come back
};

struct Step {
    Op op;
    int first = 0;
    int last = 0;
    int chunks = 0;
    int from = 0;
};

struct Case {
    std::string name;
    int buffers;       // buffers of the case
    int bufferChunks;  // chunks per buffer
    std::vector<Step> steps;
    bool toProc = false;  // opened with WaveInOpenWithProc
};

const std::vector<Case>& Cases();

// Runs one case on device 0 at 44 100 Hz stereo 16-bit, with the calling
// thread or a procedure as receiver; reports failures through GoogleTest.
void Run(const Case& c, CaptureSource& source);

// For readable parameter names and messages.
inline void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}
struct CaseName {
    template <class ParamInfo>
    std::string operator()(const ParamInfo& info) const {
        return info.param.name;
    }
};

}  // namespace contract
