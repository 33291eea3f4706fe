// Wave input on a PulseAudio server (platform/pulse/pulse.h) or, where none
// is there or SDL_AUDIODRIVER names another driver, on SDL2's audio capture.
// A server that takes the connection and does not answer is no device at
// all: SDL's audio, which would wait for the same server again, is not
// tried (ChooseSoundRoute). Once it answers (the PulseAudio client's
// reconnect loop reaches it), its sources are the devices.
// Each device is opened with exactly the requested format (no changes
// allowed). The capture callback fills the buffer queue
// (platform/common/capture_queue.h); the buffers a round filled are posted to
// the receiving thread as MM_WIM_DATA, in queue order, when the round ends;
// on a PulseAudio server, whose fragments hold two buffers, at the buffers'
// own pace: the first when the round ends, the next one buffer's worth of
// audio later, from a round the device asks the client for.
// The device runs from the first start on; while stopped, the queue discards
// what the callback is given.
//
// A device chosen by name (WaveInChooseDevice) is the only one, number 0.
//
// A capture device that disappears either stops calling back or delivers
// silence; neither needs handling here, and every call still works on the
// handle until it is closed. When the PulseAudio server itself goes away and
// comes back, the client reopens the stream under the same pulse::Stream
// with the same callbacks: the queue sees only a gap, its buffers stay
// queued and fill again.
//
// Lock order: SDL's device lock or the PulseAudio client's lock (held around
// the callback), then ours. We never call into either while holding ours.
#include <SDL.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/common/capture_queue.h"
#include "platform/platform.h"
#include "platform/pulse/outage.h"
#include "platform/pulse/pulse.h"
#include "platform/sdl/sdl_detail.h"

namespace platform {

namespace {

// One device callback per 2048 frames (a whole capture buffer): few wake-ups.
constexpr int kCallbackFrames = 2048;
// On a PulseAudio server, fragments of two such blocks: the server wakes for
// this stream half as often; the blocks of a fragment are posted at their
// own pace (CaptureQueue::TakeDue), the second one block after the first.
constexpr int kFragmentBlocks = 2;

std::mutex& InitMutex() {
    static std::mutex mutex;
    return mutex;
}

// Each open device and each device count holds one reference on SDL's audio
// subsystem, so the subsystem stays up exactly as long as we use it.
bool AcquireAudio() {
    sdl::QuietAudioLibraries();
    std::lock_guard<std::mutex> guard(InitMutex());
    return SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
}

void ReleaseAudio() {
    std::lock_guard<std::mutex> guard(InitMutex());
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool SdlFormat(const WaveFormat& format, SDL_AudioFormat* out) {
    if (format.formatTag != WAVE_FORMAT_PCM) {
        return false;
    }
    if (format.channels != 1 && format.channels != 2) {
        return false;
    }
    if (format.bitsPerSample == 8) {
        *out = AUDIO_U8;
    } else if (format.bitsPerSample == 16) {
        *out = AUDIO_S16LSB;
    } else {
        return false;
    }
    switch (format.samplesPerSec) {
        case 8000:
        case 11025:
        case 22050:
        case 44100:
            return true;
        default:
            return false;
    }
}

// The device chosen by name; empty: every device, by number. Written once,
// before any device is opened.
char gChosen[kMaxDeviceName] = {};

bool Chosen() {
    return gChosen[0] != '\0';
}

void DiscardCapture(void*, Uint8*, int) {}

// The server's sources as last listed (main thread); kilobytes, so not on
// the caller's stack.
constexpr int kListedSources = 64;
pulse::Source gSources[kListedSources];

// SDL's capture devices that record the format, the default first.
int ListSdlDevices(const SDL_AudioSpec& want, WaveInDevice* out, int max) {
    if (!AcquireAudio()) {
        return 0;
    }
    char* defaultName = nullptr;
#if SDL_VERSION_ATLEAST(2, 24, 0)
    SDL_AudioSpec defaultSpec;
    if (SDL_GetDefaultAudioInfo(&defaultName, &defaultSpec, 1) != 0) {
        defaultName = nullptr;  // this driver cannot tell
    }
#endif
    int written = 0;
    const int count = SDL_GetNumAudioDevices(1);
    for (int i = 0; i < count && written < max; ++i) {
        const char* name = SDL_GetAudioDeviceName(i, 1);
        if (name == nullptr || std::strlen(name) >= static_cast<size_t>(kMaxDeviceName)) {
            continue;
        }
        SDL_AudioSpec have;
        const SDL_AudioDeviceID id = SDL_OpenAudioDevice(name, 1, &want, &have, 0);
        if (id == 0) {
            continue;
        }
        SDL_CloseAudioDevice(id);
        WaveInDevice& d = out[written++];
        std::memcpy(d.name, name, std::strlen(name) + 1);
        d.isDefault = defaultName != nullptr && std::strcmp(name, defaultName) == 0;
        if (d.isDefault && written > 1) {
            const WaveInDevice found = d;
            std::memmove(out + 1, out, sizeof(WaveInDevice) * static_cast<size_t>(written - 1));
            out[0] = found;
        }
    }
    SDL_free(defaultName);
    ReleaseAudio();
    return written;
}

}  // namespace

namespace sdl {

SoundRoute ChooseSoundRoute(bool say) {
    const pulse::Server server = pulse::Decide(&ServeWindowWhileWaiting);
    if (server == pulse::Server::kAnswers) {
        return SoundRoute::kPulse;
    }
    if (server == pulse::Server::kNone) {
        return SoundRoute::kSdl;
    }
    static std::atomic<bool> said{false};
    if (say && !said.exchange(true)) {
        char line[pulse::kMaxServerName * 4 + 96];
        pulse::FormatSilent(line, sizeof line, pulse::SilentServerName(), true);
        std::fprintf(stderr, "%s\n", line);
        std::fflush(stderr);
    }
    return SoundRoute::kSilent;
}

}  // namespace sdl

bool SilentSoundServer(char* line, size_t size) {
    if (sdl::ChooseSoundRoute(false) != sdl::SoundRoute::kSilent) {
        return false;
    }
    pulse::FormatSilent(line, size, pulse::SilentServerName(), false);
    return true;
}

void DescribeCaptureSearch(char* out, size_t size) {
    if (out == nullptr || size == 0) {
        return;
    }
    out[0] = '\0';
    const sdl::SoundRoute route = sdl::ChooseSoundRoute(false);
    if (route == sdl::SoundRoute::kSilent) {
        char line[pulse::kMaxServerName * 4 + 96];
        pulse::FormatSilent(line, sizeof line, pulse::SilentServerName(), false);
        std::snprintf(out, size, "%s", line + std::strlen("kestrelan: "));
        return;
    }
    char address[pulse::kMaxServerName];
    pulse::ServerAddress(address, sizeof address);
    char escaped[pulse::kMaxServerName * 4];
    EscapeText(escaped, sizeof escaped, address[0] != '\0' ? address : "its default place");
    if (route == sdl::SoundRoute::kPulse) {
        const uint32_t sources = pulse::SourceCount();
        if (sources == 0) {
            std::snprintf(out, size, "the sound server at %s offers none", escaped);
        } else {
            std::snprintf(out, size, "the sound server at %s offers %u, %s", escaped, sources,
                          sources == 1 ? "which does not open" : "none of which opens");
        }
        return;
    }
    char server[sizeof escaped + 64] = {};
    if (pulse::DriverAllowsPulse()) {
        std::snprintf(server, sizeof server, "no sound server answers at %s, and ", escaped);
    }
    if (!AcquireAudio()) {
        std::snprintf(out, size, "%sSDL's audio cannot start (%s)", server, SDL_GetError());
        return;
    }
    const char* driver = SDL_GetCurrentAudioDriver();
    char name[64];
    EscapeText(name, sizeof name, driver != nullptr ? driver : "none");
    const int devices = SDL_GetNumAudioDevices(1);
    if (devices <= 0) {
        std::snprintf(out, size, "%sSDL's audio driver %s offers none", server, name);
    } else {
        std::snprintf(out, size, "%sSDL's audio driver %s offers %d, %s", server, name, devices,
                      devices == 1 ? "which does not open" : "none of which opens");
    }
    ReleaseAudio();
}

uint32_t SoundServerReturns() {
    return pulse::Returns();
}

bool WaveInChosenGone() {
    return Chosen() && pulse::SourcesLost() > 0;
}

int WaveInListDevices(const WaveFormat& format, WaveInDevice* out, int max) {
    SDL_AudioFormat sdlFormat = 0;
    if (out == nullptr || max <= 0 || !SdlFormat(format, &sdlFormat)) {
        return 0;
    }
    const sdl::SoundRoute route = sdl::ChooseSoundRoute(false);
    if (route == sdl::SoundRoute::kSilent) {
        return 0;
    }
    if (route == sdl::SoundRoute::kPulse) {
        // The server converts every source to any of these formats.
        const int count = pulse::ListSources(gSources, max < kListedSources ? max : kListedSources);
        for (int k = 0; k < count; ++k) {
            std::memcpy(out[k].name, gSources[k].name, kMaxDeviceName);
            out[k].isDefault = gSources[k].isDefault;
        }
        return count;
    }
    SDL_AudioSpec want;
    std::memset(&want, 0, sizeof want);
    want.freq = static_cast<int>(format.samplesPerSec);
    want.format = sdlFormat;
    want.channels = static_cast<Uint8>(format.channels);
    want.samples = kCallbackFrames;
    want.callback = &DiscardCapture;
    return ListSdlDevices(want, out, max);
}

bool WaveInChooseDevice(const char* name) {
    if (name == nullptr || name[0] == '\0' ||
        std::strlen(name) >= static_cast<size_t>(kMaxDeviceName)) {
        return false;
    }
    bool found = false;
    const sdl::SoundRoute route = sdl::ChooseSoundRoute(false);
    if (route == sdl::SoundRoute::kPulse) {
        const int count = pulse::ListSources(gSources, kListedSources);
        for (int k = 0; k < count && !found; ++k) {
            found = std::strcmp(gSources[k].name, name) == 0;
        }
    } else if (route == sdl::SoundRoute::kSdl && AcquireAudio()) {
        const int count = SDL_GetNumAudioDevices(1);
        for (int i = 0; i < count && !found; ++i) {
            const char* device = SDL_GetAudioDeviceName(i, 1);
            found = device != nullptr && std::strcmp(device, name) == 0;
        }
        ReleaseAudio();
    }
    if (found) {
        std::memcpy(gChosen, name, std::strlen(name) + 1);
    }
    return found;
}

struct WaveIn {
    std::mutex mutex;  // guards the queue and roundBytes
    // Held while paced buffers are taken and posted, by the client's thread
    // or the main thread, so that they are posted in order.
    std::mutex posting;
    SDL_AudioDeviceID device = 0;
    pulse::Stream* stream = nullptr;  // instead of `device` on PulseAudio
    detail::DoneReceiver receiver;
    bool unpaused = false;
    detail::CaptureQueue queue;
    size_t roundBytes = 0;               // delivered in the round not yet ended
    size_t heldBytes = 0;                // of rounds whose buffers wait to be posted
    std::atomic<uint64_t> delivered{0};  // bytes of the rounds that ended
    uint32_t bytesPerSecond = 0;         // of the format

    // SDL's callback is a round of its own.
    static void Callback(void* userdata, Uint8* stream, int len) {
        if (len > 0) {
            DeliverInRound(userdata, stream, static_cast<size_t>(len));
            EndRound(userdata);
        }
    }

    // The buffers a round fills are posted together when it ends, once the
    // mutex is released: the receiver wakes once for all of them and does
    // not block on the mutex when it hands them back.
    static void DeliverInRound(void* userdata, const uint8_t* stream, size_t len) {
        WaveIn* self = static_cast<WaveIn*>(userdata);
        std::lock_guard<std::mutex> guard(self->mutex);
        self->queue.Fill(stream, len);
        self->roundBytes += len;
    }

    static void EndRound(void* userdata) {
        WaveIn* self = static_cast<WaveIn*>(userdata);
        size_t bytes = 0;
        {
            detail::DonePosting posting(self->receiver);  // after the unlock
            std::lock_guard<std::mutex> guard(self->mutex);
            posting.count = self->queue.TakeDone(posting.headers);
            bytes = self->roundBytes;
            self->roundBytes = 0;
        }
        self->delivered.fetch_add(bytes, std::memory_order_release);
    }

    // A PulseAudio round: its done buffers are posted at their own pace. The
    // one kept back is taken by the main thread at its time (TakeHeld), or,
    // where the main thread does not serve timed work, in a round the client
    // is asked for then. Its bytes count as delivered once every buffer they
    // filled has been posted.
    static void EndPacedRound(void* userdata) {
        WaveIn* self = static_cast<WaveIn*>(userdata);
        const int64_t now = detail::SteadyUs();
        int64_t due = -1;
        bool timed = false;
        self->PostDue(now, &due, &timed, [self, now](int64_t at, bool anyPosted) {
            if (at < 0) {
                detail::SetMainDueIn(-1, nullptr, self);
            } else if (!detail::SetMainDueIn(at - now, &WaveIn::TakeHeld, self)) {
                return false;  // timed by the client, below
            } else if (!anyPosted) {
                WakeMainThread();  // a wait begun before looks at the new time
            }
            return true;
        });
        if (due >= 0 && !timed) {
            pulse::RoundAgainIn(self->stream, due - now);
        }
    }

    // The main thread, at the held buffer's time.
    static void TakeHeld(void* userdata) {
        WaveIn* self = static_cast<WaveIn*>(userdata);
        int64_t due = -1;
        bool timed = false;
        const int64_t now = detail::SteadyUs();
        self->PostDue(now, &due, &timed, [self, now](int64_t at, bool) {
            if (at >= 0) {
                detail::SetMainDueIn(at - now, &WaveIn::TakeHeld, self);
            }
            return true;
        });
    }

    // Posts, in order, the buffers due at `now` and tells `schedule` when the
    // next one is due (-1: none kept back) and whether any went, before they
    // go; *due is that time, *timed whether `schedule` took it on. The bytes
    // of the rounds whose buffers have all gone count as delivered once
    // posted.
    template <typename Schedule>
    void PostDue(int64_t now, int64_t* due, bool* timed, Schedule schedule) {
        std::lock_guard<std::mutex> order(posting);
        size_t bytes = 0;
        {
            detail::DonePosting done(receiver);  // after the unlock
            std::lock_guard<std::mutex> guard(mutex);
            done.count = queue.TakeDue(now, bytesPerSecond, done.headers);
            heldBytes += roundBytes;
            roundBytes = 0;
            *due = queue.NextDueUs();
            if (*due < 0) {
                bytes = heldBytes;
                heldBytes = 0;
            }
            *timed = schedule(*due, done.count > 0);
        }
        delivered.fetch_add(bytes, std::memory_order_release);
    }
};

uint32_t WaveInGetNumDevs() {
    const sdl::SoundRoute route = sdl::ChooseSoundRoute(true);
    if (route == sdl::SoundRoute::kSilent) {
        return 0;
    }
    if (Chosen()) {
        return 1;  // it was there when chosen; opening it says whether it still is
    }
    if (route == sdl::SoundRoute::kPulse) {
        return pulse::SourceCount();
    }
    if (!AcquireAudio()) {
        return 0;
    }
    const int count = SDL_GetNumAudioDevices(1);
    ReleaseAudio();
    return count > 0 ? static_cast<uint32_t>(count) : 0;
}

bool detail::OpenWaveIn(WaveInHandle* out, uint32_t index, const WaveFormat& format,
                        const DoneReceiver& receiver) {
    if (out == nullptr) {
        return false;
    }
    *out = nullptr;
    SDL_AudioFormat sdlFormat = 0;
    if (!SdlFormat(format, &sdlFormat) || (Chosen() && index != 0)) {
        return false;
    }
    const sdl::SoundRoute route = sdl::ChooseSoundRoute(true);
    if (route == sdl::SoundRoute::kSilent) {
        return false;
    }
    if (route == sdl::SoundRoute::kPulse) {
        WaveIn* device = new WaveIn;
        device->receiver = receiver;
        device->bytesPerSecond = format.samplesPerSec * format.channels *
                                 static_cast<uint32_t>(format.bitsPerSample / 8);
        const size_t fragment = static_cast<size_t>(kFragmentBlocks) * kCallbackFrames *
                                format.channels * (format.bitsPerSample / 8);
        device->stream =
            Chosen() ? pulse::OpenCaptureFrom(
                           gChosen, format.samplesPerSec, format.channels, format.bitsPerSample,
                           fragment, &WaveIn::DeliverInRound, &WaveIn::EndPacedRound, device)
                     : pulse::OpenCapture(index, format.samplesPerSec, format.channels,
                                          format.bitsPerSample, fragment, &WaveIn::DeliverInRound,
                                          &WaveIn::EndPacedRound, device);
        if (device->stream == nullptr) {
            delete device;
            return false;
        }
        *out = device;  // corked until the first WaveInStart
        return true;
    }
    if (!AcquireAudio()) {
        return false;
    }
    const char* name = gChosen;
    if (!Chosen()) {
        const int count = SDL_GetNumAudioDevices(1);
        if (count <= 0 || index >= static_cast<uint32_t>(count)) {
            ReleaseAudio();
            return false;
        }
        name = SDL_GetAudioDeviceName(static_cast<int>(index), 1);
    }

    WaveIn* device = new WaveIn;
    device->receiver = receiver;
    SDL_AudioSpec want;
    SDL_AudioSpec have;
    std::memset(&want, 0, sizeof(want));
    std::memset(&have, 0, sizeof(have));
    want.freq = static_cast<int>(format.samplesPerSec);
    want.format = sdlFormat;
    want.channels = static_cast<Uint8>(format.channels);
    want.samples = kCallbackFrames;
    want.callback = &WaveIn::Callback;
    want.userdata = device;
    // allowed_changes 0: SDL converts to exactly this format or fails.
    device->device = SDL_OpenAudioDevice(name, 1, &want, &have, 0);
    if (device->device == 0) {
        delete device;
        ReleaseAudio();
        return false;
    }
    // The device stays paused until the first WaveInStart, so recording
    // begins with the first frames the device captures after it.
    *out = device;
    return true;
}

bool WaveInPrepareHeader(WaveInHandle device, WaveHeader* header) {
    if (device == nullptr) {
        return false;
    }
    std::lock_guard<std::mutex> guard(device->mutex);
    return detail::CaptureQueue::Prepare(header);
}

bool WaveInUnprepareHeader(WaveInHandle device, WaveHeader* header) {
    if (device == nullptr) {
        return false;
    }
    std::lock_guard<std::mutex> guard(device->mutex);
    return device->queue.Unprepare(header);
}

bool WaveInAddBuffer(WaveInHandle device, WaveHeader* header) {
    if (device == nullptr) {
        return false;
    }
    std::lock_guard<std::mutex> guard(device->mutex);
    return device->queue.Add(header);
}

bool WaveInStart(WaveInHandle device) {
    if (device == nullptr) {
        return false;
    }
    bool unpause = false;
    {
        std::lock_guard<std::mutex> guard(device->mutex);
        device->queue.Start();
        unpause = !device->unpaused;
        device->unpaused = true;
    }
    // Outside our mutex: pausing takes SDL's device lock, which the callback
    // holds while it takes ours. Once running, the device is never paused
    // again; stopping only makes the callback discard what it gets.
    if (unpause && device->stream != nullptr) {
        pulse::Uncork(device->stream);
    } else if (unpause) {
        SDL_PauseAudioDevice(device->device, 0);
    }
    return true;
}

bool WaveInStop(WaveInHandle device) {
    if (device == nullptr) {
        return false;
    }
    std::lock_guard<std::mutex> guard(device->mutex);
    device->queue.Stop();
    return true;
}

bool WaveInReset(WaveInHandle device) {
    if (device == nullptr) {
        return false;
    }
    detail::DonePosting posting(device->receiver);  // after the unlock
    std::lock_guard<std::mutex> guard(device->mutex);
    device->queue.Reset();  // the partly filled buffer keeps its byte count
    posting.count = device->queue.TakeDone(posting.headers);
    return true;
}

bool WaveInClose(WaveInHandle device) {
    if (device == nullptr) {
        return false;
    }
    {
        std::lock_guard<std::mutex> guard(device->mutex);
        if (device->queue.Queued() > 0) {
            return false;  // buffers still queued: reset first
        }
    }
    if (device->stream != nullptr) {
        pulse::Close(device->stream);  // no callback runs after this
        detail::ClearMainDue(device);  // nor the main thread's TakeHeld
        delete device;
        return true;
    }
    SDL_CloseAudioDevice(device->device);  // waits for the callback to end
    delete device;
    ReleaseAudio();
    return true;
}

namespace detail {
uint64_t WaveInBytesDelivered(WaveInHandle device) {
    return device != nullptr ? device->delivered.load(std::memory_order_acquire) : 0;
}
}  // namespace detail

}  // namespace platform
