// The PulseAudio client's outage bookkeeping (outage.h).
#include "platform/pulse/outage.h"

#include <cstdio>

#include "platform/platform.h"

namespace platform {
namespace pulse {

bool Outage::Begin(int64_t nowMs) {
    if (active_) {
        return false;
    }
    active_ = true;
    nextMs_ = nowMs + kRetryMs;  // a server that is restarting needs a moment
    return true;
}

int64_t Outage::WaitMs(int64_t nowMs) const {
    if (!active_ || nowMs >= nextMs_) {
        return 0;
    }
    const int64_t wait = nextMs_ - nowMs;
    return wait < kRetryMs ? wait : kRetryMs;
}

void Outage::Failed(int64_t nowMs) {
    nextMs_ = nowMs + kRetryMs;
}

bool Outage::End() {
    const bool was = active_;
    active_ = false;
    return was;
}

void FormatLost(char* out, size_t size, const char* cause) {
    if (out == nullptr || size == 0) {
        return;
    }
    const long seconds = static_cast<long>((Outage::kRetryMs + 500) / 1000);
    if (cause != nullptr && cause[0] != '\0') {
        std::snprintf(out, size, "kestrelan: lost the sound server (%s); trying again every %ld s",
                      cause, seconds);
    } else {
        std::snprintf(out, size, "kestrelan: lost the sound server; trying again every %ld s",
                      seconds);
    }
}

void FormatSilent(char* out, size_t size, const char* server, bool retrying) {
    if (out == nullptr || size == 0) {
        return;
    }
    char name[kMaxServerName * 4 + 2];
    name[0] = '\0';
    if (server != nullptr && server[0] != '\0') {
        name[0] = ' ';
        EscapeText(name + 1, sizeof name - 1, server);
    }
    const long retry = static_cast<long>((Outage::kRetryMs + 500) / 1000);
    char tail[48] = "";
    if (retrying) {
        std::snprintf(tail, sizeof tail, "; trying again every %ld s", retry);
    }
    std::snprintf(out, size, "kestrelan: the sound server%s did not answer%s", name, tail);
}

void FormatBack(char* out, size_t size, int captures, int playbacks) {
    if (out == nullptr || size == 0) {
        return;
    }
    const char* what = captures > 0 && playbacks > 0 ? "; capture and tone resumed"
                       : captures > 0                ? "; capture resumed"
                       : playbacks > 0               ? "; tone resumed"
                                                     : "";
    std::snprintf(out, size, "kestrelan: sound server back%s", what);
}

}  // namespace pulse
}  // namespace platform
