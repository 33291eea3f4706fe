// platform/pulse/outage.h: what the PulseAudio client does while its server
// is away: when to try again, and the two lines that tell the user (one as
// the server goes, one as it comes back). No library calls, so it is tested
// without a server.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {
namespace pulse {

// The longest server name the messages carry.
constexpr int kMaxServerName = 256;

class Outage {
public:
    // Between attempts to reach the server again; the pump sleeps this long.
    static constexpr int64_t kRetryMs = 2000;
    // How long the start waits for a server that took the connection.
    static constexpr int64_t kStartWaitMs = 3000;

    // The connection ended at nowMs. True when this begins an outage, so
    // that the caller says so once however often attempts fail.
    bool Begin(int64_t nowMs);
    bool Active() const { return active_; }
    // How long the pump may sleep before the next attempt; 0 when it is due.
    int64_t WaitMs(int64_t nowMs) const;
    // The attempt made at nowMs failed: the next comes kRetryMs later.
    void Failed(int64_t nowMs);
    // The server answers and the streams are open again. True when this ends
    // an outage, so that the caller says so once.
    bool End();

private:
    bool active_ = false;
    int64_t nextMs_ = 0;
};

// "kestrelan: lost the sound server (CAUSE); trying again every 2 s", without
// the parenthesis when cause is null or empty. Writes at most size bytes,
// always terminated, no newline.
void FormatLost(char* out, size_t size, const char* cause);
// "kestrelan: the sound server SERVER did not answer", the name
// escaped for the terminal (without it when server is null or empty), then
// "; trying again every 2 s" when `retrying`. Writes at most size bytes,
// always terminated, no newline.
void FormatSilent(char* out, size_t size, const char* server, bool retrying);
// "kestrelan: sound server back; capture and tone resumed", naming what was
// reopened: capture streams, playback streams (the tone), both or neither.
void FormatBack(char* out, size_t size, int captures, int playbacks);

}  // namespace pulse
}  // namespace platform
