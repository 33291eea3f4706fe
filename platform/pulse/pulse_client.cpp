// The PulseAudio client behind pulse.h: one main loop and one
// context, shared by every open stream and connected while any stream (or a
// device count) uses it. A pump thread of ours runs the loop: it wakes once
// a tick, takes every capture fragment and playback request that arrived
// meanwhile, and sleeps again, instead of waking for each packet.
#include "platform/pulse/pulse.h"

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#if defined(KESTRELAN_HAVE_PULSE)
#include <pulse/pulseaudio.h>
#endif

namespace platform {
namespace pulse {

namespace {

// SDL_AUDIODRIVER picks the driver for SDL's audio; when it names another
// driver than PulseAudio (the disk or dummy driver in tests, ALSA by
// choice), SDL's audio is used. Only the first name of a list counts.
bool DriverAllowsPulse() {
    const char* driver = std::getenv("SDL_AUDIODRIVER");
    if (driver == nullptr || driver[0] == '\0') {
        return true;
    }
    const size_t n = std::strcspn(driver, ",");
    return (n == 10 && std::strncmp(driver, "pulseaudio", n) == 0) ||
           (n == 5 && std::strncmp(driver, "pulse", n) == 0);
}

}  // namespace

#if defined(KESTRELAN_HAVE_PULSE)

struct Stream {
    pa_stream* stream = nullptr;
    CaptureCallback capture = nullptr;
    PlaybackCallback playback = nullptr;
    RoundCallback roundEnd = nullptr;
    void* userdata = nullptr;
    bool took = false;  // captured data in the current round
};

namespace {

constexpr int kMaxSources = 32;
constexpr int kMaxCaptures = 8;
constexpr int kMaxName = kMaxSourceName;
// The pump's period: a little under two 2048-frame fragments at 44 100 Hz,
// so each wake-up finds about two fragments of input and two requests. The
// capture thread then takes both blocks in one wake-up too; the frames still
// come one per block, 31 ms apart.
constexpr int kTickMs = 90;
// A timer that runs out costs several times what a wake-up from another
// thread costs, so the main thread, which wakes for its frames anyway, starts
// each round once a tick has passed (NudgePump). The pump's own timer is the
// backstop for when the main thread is busy elsewhere.
constexpr int kBackstopMs = 150;
// How long a request to the server may take before it counts as failed.
constexpr int kAnswerMs = 5000;

// The client: created by the first Acquire, destroyed by the last Release.
// `life` serialises Acquire and Release; `mutex` guards every call into
// libpulse, the loop itself and `quit`.
struct Client {
    std::mutex life;
    int users = 0;
    std::mutex mutex;
    std::condition_variable wake;
    bool quit = false;
    pa_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    Stream* captures[kMaxCaptures] = {};  // open capture streams, for roundEnd
    std::thread pump;
    bool nudged = false;               // with `mutex`: a round is asked for
    std::atomic<bool> pumping{false};  // the pump thread runs
    std::atomic<int64_t> roundAt{0};   // when the last round began, in ms
    bool decided = false;
    bool available = false;
};

// Never destroyed: streams of program-wide objects are closed by their
// destructors at exit, after function-local statics would already be gone.
Client& TheClient() {
    static Client* client = new Client;
    return *client;
}

// With `mutex` held: dispatches everything that is waiting, without
// blocking. A bounded number of rounds, so a flood cannot hold the lock.
void Drain(Client& client) {
    for (int round = 0; round < 64; ++round) {
        if (pa_mainloop_iterate(client.loop, 0, nullptr) <= 0) {
            break;
        }
    }
    for (Stream* s : client.captures) {
        if (s != nullptr && s->took) {
            s->took = false;
            if (s->roundEnd != nullptr) {
                s->roundEnd(s->userdata);
            }
        }
    }
}

// With `mutex` held: one round that waits at most 100 ms for the server.
// False once `deadline` has passed.
bool Step(Client& client, std::chrono::steady_clock::time_point deadline) {
    if (std::chrono::steady_clock::now() >= deadline) {
        return false;
    }
    if (pa_mainloop_prepare(client.loop, 100000) < 0) {
        return false;
    }
    pa_mainloop_poll(client.loop);
    pa_mainloop_dispatch(client.loop);
    return true;
}

std::chrono::steady_clock::time_point AnswerDeadline() {
    return std::chrono::steady_clock::now() + std::chrono::milliseconds(kAnswerMs);
}

// With `mutex` held: steps the loop until state() is 1 (ready: true), -1
// (failed: false), or the server has taken too long (false).
template <typename StateFn>
bool AwaitReady(Client& client, StateFn state) {
    const auto deadline = AnswerDeadline();
    for (;;) {
        const int now = state();
        if (now != 0) {
            return now > 0;
        }
        if (!Step(client, deadline)) {
            return false;
        }
    }
}

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The pump: the only thread that reads the server's socket while streams
// are open. It sleeps until the main thread asks for the next round, a tick
// after the last (NudgePump), or until the backstop runs out, so fragments
// and requests that arrive meanwhile are taken together in one wake-up.
void Pump(Client* client) {
    std::unique_lock<std::mutex> lock(client->mutex);
    while (!client->quit) {
        client->roundAt.store(NowMs(), std::memory_order_relaxed);
        Drain(*client);
        client->nudged = false;
        client->wake.wait_for(lock, std::chrono::milliseconds(kBackstopMs),
                              [client] { return client->quit || client->nudged; });
    }
}

// With `life` held and no pump running.
void Teardown(Client& client) {
    if (client.context != nullptr) {
        pa_context_disconnect(client.context);
        pa_context_unref(client.context);
        client.context = nullptr;
    }
    if (client.loop != nullptr) {
        pa_mainloop_free(client.loop);
        client.loop = nullptr;
    }
}

// Connects (or shares the connection). False when no server answers or the
// connection has failed since; the caller then holds no reference.
bool Acquire() {
    Client& client = TheClient();
    std::lock_guard<std::mutex> life(client.life);
    if (client.users > 0) {
        std::lock_guard<std::mutex> guard(client.mutex);
        if (pa_context_get_state(client.context) != PA_CONTEXT_READY) {
            return false;
        }
        ++client.users;
        return true;
    }
    client.loop = pa_mainloop_new();
    if (client.loop == nullptr) {
        return false;
    }
    pa_proplist* props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "Kestrelan");
    pa_proplist_sets(props, PA_PROP_APPLICATION_ICON_NAME, "kestrelan");
    client.context =
        pa_context_new_with_proplist(pa_mainloop_get_api(client.loop), "Kestrelan", props);
    pa_proplist_free(props);
    bool ready = false;
    if (client.context != nullptr &&
        pa_context_connect(client.context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
        std::lock_guard<std::mutex> guard(client.mutex);
        ready = AwaitReady(client, [&client] {
            const pa_context_state_t state = pa_context_get_state(client.context);
            return state == PA_CONTEXT_READY ? 1 : PA_CONTEXT_IS_GOOD(state) ? 0 : -1;
        });
    }
    if (!ready) {
        Teardown(client);
        return false;
    }
    client.quit = false;
    client.roundAt.store(NowMs(), std::memory_order_relaxed);
    client.pumping.store(true, std::memory_order_relaxed);
    client.pump = std::thread(&Pump, &client);
    pthread_setname_np(client.pump.native_handle(), "audio");
    client.users = 1;
    return true;
}

void Release() {
    Client& client = TheClient();
    std::lock_guard<std::mutex> life(client.life);
    if (client.users <= 0 || --client.users > 0) {
        return;
    }
    {
        std::lock_guard<std::mutex> guard(client.mutex);
        client.quit = true;
    }
    client.wake.notify_all();
    client.pump.join();
    client.pumping.store(false, std::memory_order_relaxed);
    Teardown(client);
}

// With `mutex` held: runs the operation to its end, or until the server
// has not answered in time.
void Finish(Client& client, pa_operation* operation) {
    if (operation == nullptr) {
        return;
    }
    const auto deadline = AnswerDeadline();
    while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING && Step(client, deadline)) {
    }
    if (pa_operation_get_state(operation) == PA_OPERATION_RUNNING) {
        pa_operation_cancel(operation);  // no callback after this
    }
    pa_operation_unref(operation);
}

// The capture sources in the order of our device indices; entry 0 is the
// default source and has an empty name (a stream without a device name
// follows the default). Monitors of outputs are listed only when asked for.
// PipeWire's server names its default "@DEFAULT_SOURCE@" until its session
// manager has chosen one; a default that is not among the sources is none.
struct SourceList {
    char names[kMaxSources][kMaxName];
    bool monitor[kMaxSources];
    int count = 0;
    bool withMonitors = false;
    bool haveDefault = false;
    bool defaultListed = false;  // the server listed a source of that name
    char defaultName[kMaxName];
};

void OnServerInfo(pa_context*, const pa_server_info* info, void* userdata) {
    SourceList* list = static_cast<SourceList*>(userdata);
    if (info != nullptr && info->default_source_name != nullptr &&
        info->default_source_name[0] != '\0') {
        std::strncpy(list->defaultName, info->default_source_name, kMaxName - 1);
        list->defaultName[kMaxName - 1] = '\0';
        list->haveDefault = true;
    }
}

void OnSourceInfo(pa_context*, const pa_source_info* info, int eol, void* userdata) {
    SourceList* list = static_cast<SourceList*>(userdata);
    if (eol != 0 || info == nullptr || info->name == nullptr ||
        std::strlen(info->name) >= kMaxName) {
        return;
    }
    if (list->haveDefault && std::strcmp(info->name, list->defaultName) == 0) {
        list->defaultListed = true;
        return;
    }
    if (list->count >= kMaxSources) {
        return;
    }
    const bool monitor = info->monitor_of_sink != PA_INVALID_INDEX;
    if (monitor && !list->withMonitors) {
        return;
    }
    std::memcpy(list->names[list->count], info->name, std::strlen(info->name) + 1);
    list->monitor[list->count] = monitor;
    ++list->count;
}

// With a reference held and the list's lock taken: lists the sources and
// returns their number.
int FillSourceList(SourceList& list, bool withMonitors) {
    Client& client = TheClient();
    std::lock_guard<std::mutex> guard(client.mutex);
    list.count = 0;
    list.withMonitors = withMonitors;
    list.haveDefault = false;
    list.defaultListed = false;
    list.defaultName[0] = '\0';
    Finish(client, pa_context_get_server_info(client.context, &OnServerInfo, &list));
    if (list.haveDefault) {
        list.names[0][0] = '\0';
        list.monitor[0] = false;
        list.count = 1;
    }
    Finish(client, pa_context_get_source_info_list(client.context, &OnSourceInfo, &list));
    if (list.haveDefault && !list.defaultListed) {
        list.haveDefault = false;
        const size_t rest = static_cast<size_t>(--list.count);
        std::memmove(list.names[0], list.names[1], sizeof list.names[0] * rest);
        std::memmove(list.monitor, list.monitor + 1, sizeof list.monitor[0] * rest);
    }
    return list.count;
}

// The one list (a few kilobytes: not on the caller's stack) and its lock.
SourceList& TheSourceList() {
    static SourceList list;
    return list;
}
std::mutex& SourceListMutex() {
    static std::mutex mutex;
    return mutex;
}

// With a reference held: lists the sources and returns their number; the
// name of source `index` goes to name (kMaxName bytes) when it exists.
int LookUpSource(uint32_t index, char* name) {
    std::lock_guard<std::mutex> guard(SourceListMutex());
    SourceList& list = TheSourceList();
    FillSourceList(list, false);
    if (name != nullptr && index < static_cast<uint32_t>(list.count)) {
        std::memcpy(name, list.names[index], kMaxName);
    }
    return list.count;
}

// Capture holes (data the server lost) arrive as silence.
const uint8_t kSilence[4096] = {};

void OnRead(pa_stream* stream, size_t, void* userdata) {
    Stream* self = static_cast<Stream*>(userdata);
    for (;;) {
        const void* data = nullptr;
        size_t n = 0;
        if (pa_stream_peek(stream, &data, &n) < 0 || n == 0) {
            return;
        }
        self->took = true;
        if (data != nullptr) {
            self->capture(self->userdata, static_cast<const uint8_t*>(data), n);
        } else {
            for (size_t left = n; left > 0;) {
                const size_t k = left < sizeof(kSilence) ? left : sizeof(kSilence);
                self->capture(self->userdata, kSilence, k);
                left -= k;
            }
        }
        pa_stream_drop(stream);
    }
}

void OnWrite(pa_stream* stream, size_t nbytes, void* userdata) {
    Stream* self = static_cast<Stream*>(userdata);
    while (nbytes > 0) {
        void* buffer = nullptr;
        size_t n = nbytes;
        if (pa_stream_begin_write(stream, &buffer, &n) < 0 || buffer == nullptr || n == 0) {
            return;
        }
        n = n < nbytes ? n : nbytes;
        self->playback(self->userdata, static_cast<uint8_t*>(buffer), n);
        if (pa_stream_write(stream, buffer, n, nullptr, 0, PA_SEEK_RELATIVE) < 0) {
            return;
        }
        nbytes -= n;
    }
}

// With `mutex` held: stops every callback and lets the stream go; the
// server hears of it at once.
void DropStream(Client& client, pa_stream* stream) {
    pa_stream_set_read_callback(stream, nullptr, nullptr);
    pa_stream_set_write_callback(stream, nullptr, nullptr);
    pa_stream_disconnect(stream);
    pa_stream_unref(stream);
    Drain(client);
}

// Creates and connects the stream of `self` and waits until it is ready;
// with a reference held.
bool Connect(Stream* self, bool record, const char* device, const pa_sample_spec& sampleFormat,
             const pa_buffer_attr& attr, pa_stream_flags_t flags) {
    Client& client = TheClient();
    std::lock_guard<std::mutex> guard(client.mutex);
    self->stream = pa_stream_new(client.context, record ? "Analyser input" : "Test tone",
                                 &sampleFormat, nullptr);
    if (self->stream == nullptr) {
        return false;
    }
    int result = 0;
    if (record) {
        pa_stream_set_read_callback(self->stream, &OnRead, self);
        result = pa_stream_connect_record(self->stream, device, &attr, flags);
    } else {
        pa_stream_set_write_callback(self->stream, &OnWrite, self);
        result = pa_stream_connect_playback(self->stream, device, &attr, flags, nullptr, nullptr);
    }
    const bool ready = result >= 0 && AwaitReady(client, [self] {
                           const pa_stream_state_t state = pa_stream_get_state(self->stream);
                           return state == PA_STREAM_READY ? 1 : PA_STREAM_IS_GOOD(state) ? 0 : -1;
                       });
    if (!ready) {
        DropStream(client, self->stream);
        self->stream = nullptr;
    }
    return ready;
}

}  // namespace

void NudgePump() {
    Client& client = TheClient();
    if (!client.pumping.load(std::memory_order_relaxed) ||
        NowMs() - client.roundAt.load(std::memory_order_relaxed) < kTickMs) {
        return;
    }
    // Never waits: while the pump or a caller is inside the library, the
    // next pass asks again, and the backstop is there all the same.
    std::unique_lock<std::mutex> lock(client.mutex, std::try_to_lock);
    if (!lock.owns_lock() || client.nudged) {
        return;
    }
    client.nudged = true;
    lock.unlock();
    client.wake.notify_one();
}

bool Available() {
    Client& client = TheClient();
    {
        std::lock_guard<std::mutex> life(client.life);
        if (client.decided) {
            return client.available;
        }
    }
    const bool available = DriverAllowsPulse() && Acquire();
    if (available) {
        Release();
    }
    std::lock_guard<std::mutex> life(client.life);
    client.decided = true;
    client.available = available;
    return available;
}

uint32_t SourceCount() {
    if (!Acquire()) {
        return 0;
    }
    const int count = LookUpSource(0, nullptr);
    Release();
    return static_cast<uint32_t>(count);
}

int ListSources(Source* out, int max) {
    if (out == nullptr || max <= 0 || !Acquire()) {
        return 0;
    }
    int written = 0;
    {
        std::lock_guard<std::mutex> guard(SourceListMutex());
        SourceList& list = TheSourceList();
        const int count = FillSourceList(list, true);
        // The default and the other inputs in the server's order, then the monitors.
        for (int pass = 0; pass < 2; ++pass) {
            for (int k = 0; k < count && written < max; ++k) {
                if (list.monitor[k] != (pass == 1)) {
                    continue;
                }
                const bool isDefault = k == 0 && list.haveDefault;
                std::memcpy(out[written].name, isDefault ? list.defaultName : list.names[k],
                            kMaxName);
                out[written].isDefault = isDefault;
                out[written].isMonitor = list.monitor[k];
                ++written;
            }
        }
    }
    Release();
    return written;
}

Stream* OpenCapture(uint32_t index, uint32_t rate, int channels, int bits, size_t fragmentBytes,
                    CaptureCallback callback, RoundCallback roundEnd, void* userdata) {
    if (!Acquire()) {
        return nullptr;
    }
    char device[kMaxName] = {};
    if (index >= static_cast<uint32_t>(LookUpSource(index, device))) {
        Release();
        return nullptr;
    }
    Stream* self = OpenCaptureFrom(device[0] != '\0' ? device : nullptr, rate, channels, bits,
                                   fragmentBytes, callback, roundEnd, userdata);
    Release();
    return self;
}

Stream* OpenCaptureFrom(const char* source, uint32_t rate, int channels, int bits,
                        size_t fragmentBytes, CaptureCallback callback, RoundCallback roundEnd,
                        void* userdata) {
    if (callback == nullptr || (bits != 8 && bits != 16) || channels < 1 || channels > 2 ||
        rate == 0 || fragmentBytes == 0 || fragmentBytes > (1u << 24)) {
        return nullptr;
    }
    if (!Acquire()) {
        return nullptr;
    }
    pa_sample_spec sampleFormat;
    sampleFormat.format = bits == 8 ? PA_SAMPLE_U8 : PA_SAMPLE_S16LE;
    sampleFormat.rate = rate;
    sampleFormat.channels = static_cast<uint8_t>(channels);
    pa_buffer_attr attr;
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.tlength = static_cast<uint32_t>(-1);
    attr.prebuf = static_cast<uint32_t>(-1);
    attr.minreq = static_cast<uint32_t>(-1);
    attr.fragsize = static_cast<uint32_t>(fragmentBytes);
    Stream* self = new Stream;
    self->capture = callback;
    self->roundEnd = roundEnd;
    self->userdata = userdata;
    const pa_stream_flags_t flags =
        static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY);
    if (!Connect(self, true, source, sampleFormat, attr, flags)) {
        delete self;
        Release();
        return nullptr;
    }
    bool listed = false;
    {
        Client& client = TheClient();
        std::lock_guard<std::mutex> guard(client.mutex);
        for (Stream*& slot : client.captures) {
            if (slot == nullptr) {
                slot = self;
                listed = true;
                break;
            }
        }
    }
    if (!listed) {  // more captures open than the pump looks after
        Close(self);
        return nullptr;
    }
    return self;
}

Stream* OpenPlayback(uint32_t rate, int channels, size_t requestBytes, PlaybackCallback callback,
                     void* userdata) {
    if (callback == nullptr || channels < 1 || channels > 2 || rate == 0 || requestBytes == 0 ||
        requestBytes > (1u << 24)) {
        return nullptr;
    }
    if (!Acquire()) {
        return nullptr;
    }
    pa_sample_spec sampleFormat;
    sampleFormat.format = PA_SAMPLE_U8;
    sampleFormat.rate = rate;
    sampleFormat.channels = static_cast<uint8_t>(channels);
    // Six requests' worth queued at the server and refilled a request at a
    // time, so a pump that comes a whole tick late still finds plenty to
    // play; a tone change is heard within about 0.3 s.
    pa_buffer_attr attr;
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.tlength = static_cast<uint32_t>(6 * requestBytes);
    attr.prebuf = static_cast<uint32_t>(-1);
    attr.minreq = static_cast<uint32_t>(requestBytes);
    attr.fragsize = static_cast<uint32_t>(-1);
    Stream* self = new Stream;
    self->playback = callback;
    self->userdata = userdata;
    if (!Connect(self, false, nullptr, sampleFormat, attr, PA_STREAM_ADJUST_LATENCY)) {
        delete self;
        Release();
        return nullptr;
    }
    return self;
}

void Uncork(Stream* stream) {
    if (stream == nullptr) {
        return;
    }
    Client& client = TheClient();
    std::lock_guard<std::mutex> guard(client.mutex);
    pa_operation* operation = pa_stream_cork(stream->stream, 0, nullptr, nullptr);
    if (operation != nullptr) {
        pa_operation_unref(operation);
    }
    Drain(client);
}

void Close(Stream* stream) {
    if (stream == nullptr) {
        return;
    }
    {
        Client& client = TheClient();
        std::lock_guard<std::mutex> guard(client.mutex);
        for (Stream*& slot : client.captures) {
            if (slot == stream) {
                slot = nullptr;
            }
        }
        DropStream(client, stream->stream);
    }
    delete stream;
    Release();
}

#else  // no PulseAudio client library: SDL's audio does everything

struct Stream {};

void NudgePump() {}

bool Available() {
    (void)&DriverAllowsPulse;
    return false;
}
uint32_t SourceCount() {
    return 0;
}
int ListSources(Source*, int) {
    return 0;
}
Stream* OpenCapture(uint32_t, uint32_t, int, int, size_t, CaptureCallback, RoundCallback, void*) {
    return nullptr;
}
Stream* OpenCaptureFrom(const char*, uint32_t, int, int, size_t, CaptureCallback, RoundCallback,
                        void*) {
    return nullptr;
}
Stream* OpenPlayback(uint32_t, int, size_t, PlaybackCallback, void*) {
    return nullptr;
}
void Uncork(Stream*) {}
void Close(Stream*) {}

#endif

}  // namespace pulse
}  // namespace platform
