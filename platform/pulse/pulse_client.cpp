// The PulseAudio client behind pulse.h: one main loop and one
// context, shared by every open stream and connected while any stream (or a
// device count) uses it. A pump thread of ours runs the loop: it sleeps on
// the server's socket, wakes when the server sends (a capture fragment, a
// playback request), takes everything that arrived and sleeps again; and it
// wakes at the times a stream's round callback asked for (RoundAgainIn).
//
// When the connection fails under open streams (the server ended or was
// restarted), the pump says so on stderr once, lets the dead streams go and
// tries to connect again every Outage::kRetryMs, sleeping in between. Once a
// server answers it opens every stream again on the same Stream object, with
// the same source (the chosen one, or the default) and format, so the
// callers see only a gap in the callbacks, and says so once more.
//
// The first connection of a run (Decide) is the start's one wait for a
// server: a server that takes the connection and then says nothing (a
// stopped process) is silent, never asked again on the caller's thread; a
// playback stream opened then starts out as one whose server is away. Once
// the pump reaches it, it is a server that answers like any other.
#include "platform/pulse/pulse.h"

#include "platform/common/capture_queue.h"
#include "platform/common/detail.h"

#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#if defined(KESTRELAN_HAVE_PULSE)
#include <pulse/pulseaudio.h>

#include "platform/pulse/outage.h"
#endif

namespace platform {
namespace pulse {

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

#if defined(KESTRELAN_HAVE_PULSE)

// What a stream needs to be opened again after an outage travels with it.
struct Stream {
    pa_stream* stream = nullptr;  // null while the server is away
    CaptureCallback capture = nullptr;
    PlaybackCallback playback = nullptr;
    RoundCallback roundEnd = nullptr;
    void* userdata = nullptr;
    bool took = false;                 // captured data in the current round
    int64_t againUs = -1;              // RoundAgainIn's time, on SteadyUs's clock
    bool record = false;               // a capture stream
    bool running = false;              // uncorked
    bool lost = false;                 // its named source went (counted once)
    int64_t lostSinceMs = -1;          // when the pump first saw it go
    char device[kMaxSourceName] = {};  // empty: the default, followed
    pa_sample_spec sampleFormat = {};
    pa_buffer_attr attr = {};
    pa_stream_flags_t flags = PA_STREAM_NOFLAGS;
};

namespace {

constexpr int kMaxSources = 32;
constexpr int kMaxStreams = 8;
constexpr int kMaxName = kMaxSourceName;
// The pump's longest sleep on the server's socket: what the client library
// times itself (and a stream whose named source goes) is looked at at least
// this often. The server's own packets wake it at once. A main thread that
// passes later than a tick after the last round (for input) starts the
// round itself (NudgePump).
constexpr int kTickMs = 250;
// The descriptors the loop polls, kept by its poll function for the pump's
// own sleep: the server's socket and the loop's wake-up pipe, a few more at
// most.
constexpr int kMaxWatched = 16;
// How long a request to the server may take before it counts as failed.
constexpr int kAnswerMs = 5000;

// The client: created by the first Acquire, destroyed by the last Release.
// `life` serialises Acquire and Release; `mutex` guards every call into
// libpulse, the loop itself, `quit`, `streams` and `outage`. While the server
// is away `context` is null.
struct Client {
    std::mutex life;
    int users = 0;
    std::mutex mutex;
    std::condition_variable wake;
    bool quit = false;
    pa_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    Stream* streams[kMaxStreams] = {};  // every open stream
    Outage outage;
    std::atomic<bool> away{false};  // the outage is active: no rounds to start
    // Threads waiting to take `mutex` from outside the pump (CallerLock): a
    // pump that waits for a server hands them the lock first.
    std::atomic<int> callers{0};
    std::thread pump;
    bool nudged = false;               // with `mutex`: a round is asked for
    std::atomic<bool> pumping{false};  // the pump thread runs
    std::atomic<int64_t> roundAt{0};   // when the last round began, in ms
    bool decided = false;              // with `life`: Decide has run
    std::atomic<Server> server{Server::kNone};
    char silentName[kMaxServerName + sizeof "unix:"] = {};  // "unix:" and a socket path
    // With `mutex`: what the loop polled last (KeepAndPoll); none: the pump
    // sleeps on its timer alone.
    pollfd watched[kMaxWatched] = {};
    int watchedCount = 0;

    // Decide sets `server`; the pump, reaching a silent one, makes it kAnswers
    // and counts each time it reaches a server again.
    std::atomic<uint32_t> returns{0};
    // Capture streams whose named source left a server that stays up.
    std::atomic<uint32_t> sourcesLost{0};
};

// Never destroyed: streams of program-wide objects are closed by their
// destructors at exit, after function-local statics would already be gone.
Client& TheClient() {
    static Client* client = new Client;
    return *client;
}

// With `mutex` held: dispatches everything that is waiting, without
// blocking. A bounded number of rounds, so a flood cannot hold the lock.
// Then the round callback of each stream that took data, or whose asked-for
// time has come.
void Drain(Client& client) {
    for (int round = 0; round < 64; ++round) {
        if (pa_mainloop_iterate(client.loop, 0, nullptr) <= 0) {
            break;
        }
    }
    const int64_t now = platform::detail::SteadyUs();
    for (Stream* s : client.streams) {
        if (s != nullptr && (s->took || (s->againUs >= 0 && now >= s->againUs))) {
            s->took = false;
            s->againUs = -1;
            if (s->roundEnd != nullptr) {
                s->roundEnd(s->userdata);
            }
        }
    }
}

// The loop's poll function: keeps what it polls for the pump's own sleep.
int KeepAndPoll(pollfd* fds, unsigned long count, int timeoutMs, void* userdata) {
    Client* client = static_cast<Client*>(userdata);
    if (count <= static_cast<unsigned long>(kMaxWatched)) {
        std::memcpy(client->watched, fds, sizeof(pollfd) * count);
        client->watchedCount = static_cast<int>(count);
    } else {
        client->watchedCount = 0;
    }
    return poll(fds, count, timeoutMs);
}

// With `mutex` held: one round that waits at most `waitUs` for the server.
// False once `deadline` has passed.
bool Step(Client& client, std::chrono::steady_clock::time_point deadline, int waitUs = 100000) {
    if (std::chrono::steady_clock::now() >= deadline) {
        return false;
    }
    if (pa_mainloop_prepare(client.loop, waitUs) < 0) {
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
// (failed: false), or `deadline` has passed (false). Given the lock it is
// held through (`releasing`), it lets the lock go between steps (each waits
// at most 100 ms), so that a Close or the last Release is not kept waiting,
// and gives up (false) once the client is to quit. Given a hook, it calls
// it every 20 ms at most and gives up (false) when that says so.
constexpr int kHookStepUs = 20000;
template <typename StateFn>
bool AwaitReady(Client& client, StateFn state,
                std::chrono::steady_clock::time_point deadline = AnswerDeadline(),
                std::unique_lock<std::mutex>* releasing = nullptr, WaitHook hook = nullptr) {
    for (;;) {
        const int now = state();
        if (now != 0) {
            return now > 0;
        }
        if (!Step(client, deadline, hook != nullptr ? kHookStepUs : 100000)) {
            return false;
        }
        if (hook != nullptr && !hook()) {
            return false;
        }
        if (releasing != nullptr) {
            releasing->unlock();
            // A caller that waits for the lock (a Close as the program ends)
            // takes it now, however long the server takes to answer.
            while (client.callers.load(std::memory_order_acquire) > 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            std::this_thread::yield();
            releasing->lock();
            if (client.quit) {
                return false;
            }
        }
    }
}

// `mutex` for a thread other than the pump: counted among the callers
// while it waits, so that a pump waiting for a server lets it in between
// two of its steps (AwaitReady).
std::unique_lock<std::mutex> CallerLock(Client& client) {
    client.callers.fetch_add(1, std::memory_order_acq_rel);
    std::unique_lock<std::mutex> lock(client.mutex);
    client.callers.fetch_sub(1, std::memory_order_acq_rel);
    return lock;
}

// With `mutex` held (through `releasing`, when given, as AwaitReady lets
// it go): a new context on the loop, connected and ready by `deadline`.
// False when no server answers; the caller lets the context go.
bool ConnectContext(Client& client, std::chrono::steady_clock::time_point deadline,
                    std::unique_lock<std::mutex>* releasing = nullptr, WaitHook hook = nullptr) {
    pa_proplist* props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "Kestrelan");
    pa_proplist_sets(props, PA_PROP_APPLICATION_ICON_NAME, "kestrelan");
    client.context =
        pa_context_new_with_proplist(pa_mainloop_get_api(client.loop), "Kestrelan", props);
    pa_proplist_free(props);
    const auto contextReady = [&client] {
        const pa_context_state_t state = pa_context_get_state(client.context);
        return state == PA_CONTEXT_READY ? 1 : PA_CONTEXT_IS_GOOD(state) ? 0 : -1;
    };
    return client.context != nullptr &&
           pa_context_connect(client.context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0 &&
           AwaitReady(client, contextReady, deadline, releasing, hook);
}

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void Pump(Client* client);

// The local socket the client tries first: PULSE_SERVER's first server when
// it is one ("unix:PATH", "{id}unix:PATH" or a plain path), else the user's
// runtime socket. False when there is none to look at (a network server).
bool LocalServerSocket(char* path, size_t size) {
    const char* server = std::getenv("PULSE_SERVER");
    if (server != nullptr && server[0] != '\0') {
        server += std::strspn(server, " ");
        if (server[0] == '{') {
            const char* end = std::strchr(server, '}');
            server = end != nullptr ? end + 1 : server;
        }
        if (std::strncmp(server, "unix:", 5) == 0) {
            server += 5;
        }
        if (server[0] != '/') {
            return false;
        }
        const int n = static_cast<int>(std::strcspn(server, " "));
        return std::snprintf(path, size, "%.*s", n, server) < static_cast<int>(size);
    }
    const char* runtime = std::getenv("PULSE_RUNTIME_PATH");
    if (runtime != nullptr && runtime[0] == '/') {
        return std::snprintf(path, size, "%s/native", runtime) < static_cast<int>(size);
    }
    runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/') {
        return std::snprintf(path, size, "%s/pulse/native", runtime) < static_cast<int>(size);
    }
    return false;
}

// Whether a server listens on the local socket but takes no more
// connections: its queue of them is full, as a stopped server's is once a
// few clients have tried it. Such a server refuses the client at once,
// which must not pass for there being none.
bool ListensWithoutTaking(const char* path) {
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    if (std::strlen(path) >= sizeof address.sun_path) {
        return false;
    }
    std::memcpy(address.sun_path, path, std::strlen(path) + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    const int result = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    const int cause = errno;
    close(fd);
    return result < 0 && cause == EAGAIN;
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
// connection has failed since; the caller then holds no reference. With
// `whileAway`, a server that was silent at the start, or is away, is no
// failure: the client starts (or goes on) without it, its pump trying to
// reach it, and the caller's stream waits (Connect).
bool Acquire(bool whileAway = false) {
    Client& client = TheClient();
    std::lock_guard<std::mutex> life(client.life);
    if (client.users > 0) {
        std::lock_guard<std::mutex> guard(client.mutex);
        const bool ready =
            client.context != nullptr && pa_context_get_state(client.context) == PA_CONTEXT_READY;
        if (!ready && !(whileAway && client.away.load(std::memory_order_relaxed))) {
            return false;
        }
        ++client.users;
        return true;
    }
    const bool silent = client.decided && client.server == Server::kSilent;
    if (silent && !whileAway) {
        return false;  // never asked again on the caller's thread
    }
    client.loop = pa_mainloop_new();
    if (client.loop == nullptr) {
        return false;
    }
    client.watchedCount = 0;
    pa_mainloop_set_poll_func(client.loop, &KeepAndPoll, &client);
    if (!silent) {
        bool ready = false;
        {
            std::lock_guard<std::mutex> guard(client.mutex);
            ready = ConnectContext(client, AnswerDeadline());
        }
        if (!ready) {
            Teardown(client);
            return false;
        }
    }
    client.quit = false;
    client.outage.End();
    if (silent) {
        client.outage.Begin(NowMs());  // said once already, by the caller of Decide
    }
    client.away.store(silent, std::memory_order_relaxed);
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
        std::unique_lock<std::mutex> guard = CallerLock(client);
        client.quit = true;
    }
    client.wake.notify_all();
    pa_mainloop_wakeup(client.loop);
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
// returns their number (none while the server is away: the pump may have
// let the connection go since the reference was taken).
int FillSourceList(SourceList& list, bool withMonitors) {
    Client& client = TheClient();
    std::lock_guard<std::mutex> guard(client.mutex);
    list.count = 0;
    list.withMonitors = withMonitors;
    list.haveDefault = false;
    list.defaultListed = false;
    list.defaultName[0] = '\0';
    if (client.context == nullptr) {
        return 0;
    }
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
            platform::detail::NoteCaptureLost(n);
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

// With `mutex` held: no callback of this stream runs after this.
void Unhook(pa_stream* stream) {
    pa_stream_set_read_callback(stream, nullptr, nullptr);
    pa_stream_set_write_callback(stream, nullptr, nullptr);
    pa_stream_disconnect(stream);
    pa_stream_unref(stream);
}

// With `mutex` held: stops every callback and lets the stream go; the
// server hears of it at once.
void DropStream(Client& client, pa_stream* stream) {
    Unhook(stream);
    Drain(client);
}

// With `mutex` held and the context ready: creates the stream of `self`
// and asks the server to connect it, corked unless it ran already.
bool StartStream(Client& client, Stream* self) {
    self->stream = pa_stream_new(client.context, self->record ? "Analyser input" : "Test tone",
                                 &self->sampleFormat, nullptr);
    if (self->stream == nullptr) {
        return false;
    }
    const char* device = self->device[0] != '\0' ? self->device : nullptr;
    pa_stream_flags_t flags = self->flags;
    if (self->running) {
        flags = static_cast<pa_stream_flags_t>(flags & ~PA_STREAM_START_CORKED);
    }
    int result = 0;
    if (self->record) {
        pa_stream_set_read_callback(self->stream, &OnRead, self);
        result = pa_stream_connect_record(self->stream, device, &self->attr, flags);
    } else {
        pa_stream_set_write_callback(self->stream, &OnWrite, self);
        result =
            pa_stream_connect_playback(self->stream, device, &self->attr, flags, nullptr, nullptr);
    }
    return result >= 0;
}

// 1: ready, 0: on its way, -1: failed (or not started).
int StreamState(const Stream* self) {
    if (self->stream == nullptr) {
        return -1;
    }
    const pa_stream_state_t state = pa_stream_get_state(self->stream);
    return state == PA_STREAM_READY ? 1 : PA_STREAM_IS_GOOD(state) ? 0 : -1;
}

// Connects the stream of `self` and waits until it is ready, then lists it
// among the open streams; with a reference held. False when it failed or
// more streams are open than the client looks after. With `whileAway`, a
// stream whose server is away is listed at once, for the pump to open once
// the server answers.
bool Connect(Stream* self, bool whileAway = false) {
    Client& client = TheClient();
    std::lock_guard<std::mutex> guard(client.mutex);
    Stream** slot = nullptr;
    for (Stream*& s : client.streams) {
        if (s == nullptr) {
            slot = &s;
            break;
        }
    }
    if (slot != nullptr && whileAway && client.away.load(std::memory_order_relaxed)) {
        self->stream = nullptr;
        *slot = self;
        return true;
    }
    const bool ready = slot != nullptr && client.context != nullptr && StartStream(client, self) &&
                       AwaitReady(client, [self] { return StreamState(self); });
    if (!ready) {
        if (self->stream != nullptr) {
            DropStream(client, self->stream);
            self->stream = nullptr;
        }
        return false;
    }
    *slot = self;
    return true;
}

// With `mutex` held: lets every stream and the context go.
void LetGo(Client& client) {
    for (Stream* s : client.streams) {
        if (s != nullptr && s->stream != nullptr) {
            Unhook(s->stream);
            s->stream = nullptr;
            s->took = false;
            s->lostSinceMs = -1;
        }
    }
    if (client.context != nullptr) {
        pa_context_disconnect(client.context);
        pa_context_unref(client.context);
        client.context = nullptr;
    }
}

// With `mutex` held, from the pump: the connection has failed under the
// open streams. Says so once, lets them go and starts the outage.
void LoseServer(Client& client) {
    char line[320];
    FormatLost(line, sizeof line, pa_strerror(pa_context_errno(client.context)));
    LetGo(client);
    client.away.store(true, std::memory_order_relaxed);
    if (client.outage.Begin(NowMs())) {
        std::fprintf(stderr, "%s\n", line);
        std::fflush(stderr);
    }
}

// With `mutex` held through `lock`, from the pump: one attempt to reach the
// server and open every stream on it again. A failed attempt leaves nothing
// behind and sets the time of the next.
void Reconnect(Client& client, std::unique_lock<std::mutex>& lock) {
    const auto deadline = AnswerDeadline();
    bool ok = ConnectContext(client, deadline, &lock);
    for (Stream* s : client.streams) {
        if (ok && s != nullptr && s->stream == nullptr) {
            ok = StartStream(client, s);
        }
    }
    // The streams are listed afresh at each step: one may close meanwhile.
    const auto allReady = [&client] {
        int all = 1;
        for (const Stream* s : client.streams) {
            if (s != nullptr) {
                const int state = StreamState(s);
                all = state < all ? state : all;
            }
        }
        return all;
    };
    ok = ok && AwaitReady(client, allReady, deadline, &lock);
    if (client.quit) {
        return;  // the last Release tears down what there is
    }
    if (!ok) {
        LetGo(client);
        client.outage.Failed(NowMs());
        return;
    }
    int captures = 0;
    int playbacks = 0;
    for (const Stream* s : client.streams) {
        if (s != nullptr) {
            ++(s->record ? captures : playbacks);
        }
    }
    client.roundAt.store(NowMs(), std::memory_order_relaxed);
    client.away.store(false, std::memory_order_relaxed);
    Server silent = Server::kSilent;
    client.server.compare_exchange_strong(silent, Server::kAnswers);
    client.returns.fetch_add(1, std::memory_order_release);
    if (client.outage.End()) {
        char line[96];
        FormatBack(line, sizeof line, captures, playbacks);
        std::fprintf(stderr, "%s\n", line);
        std::fflush(stderr);
    }
}

// With `mutex` held, from the pump, the context good: a capture stream on a
// named source that the server ended, or moved to another source (the
// source was removed and the server rescued the stream), has lost its
// source for good once that has lasted a second with the server still
// there; a server shutting down drops its sources just before the
// connection. Counted once a stream.
constexpr int64_t kLostSourceMs = 1000;
void NoteLostSources(Client& client) {
    const int64_t now = NowMs();
    for (Stream* s : client.streams) {
        if (s == nullptr || !s->record || s->lost || s->device[0] == '\0' || s->stream == nullptr) {
            continue;
        }
        const pa_stream_state_t state = pa_stream_get_state(s->stream);
        const char* on = state == PA_STREAM_READY ? pa_stream_get_device_name(s->stream) : nullptr;
        if (PA_STREAM_IS_GOOD(state) && (on == nullptr || std::strcmp(on, s->device) == 0)) {
            s->lostSinceMs = -1;
        } else if (s->lostSinceMs < 0) {
            s->lostSinceMs = now;
        } else if (now - s->lostSinceMs >= kLostSourceMs) {
            s->lost = true;
            client.sourcesLost.fetch_add(1, std::memory_order_release);
        }
    }
}

// With `mutex` held by `lock`, from the pump: sleeps at most `waitMs` or
// until the server sends, a stream's asked-for time comes or another thread
// wakes the loop (pa_mainloop_wakeup: the last Release, NudgePump). The
// lock is let go meanwhile; the descriptors are the loop's own as its last
// poll saw them, and the round that follows dispatches what woke it.
void SleepOnServer(Client& client, std::unique_lock<std::mutex>& lock, int64_t waitMs) {
    int64_t firstUs = -1;
    for (const Stream* s : client.streams) {
        if (s != nullptr && s->againUs >= 0 && (firstUs < 0 || s->againUs < firstUs)) {
            firstUs = s->againUs;
        }
    }
    if (firstUs >= 0) {
        const int64_t untilMs = (firstUs - platform::detail::SteadyUs() + 999) / 1000;
        waitMs = untilMs < waitMs ? untilMs : waitMs;
    }
    if (waitMs <= 0) {
        return;
    }
    const int count = client.watchedCount;
    if (count == 0) {
        client.wake.wait_for(lock, std::chrono::milliseconds(waitMs),
                             [&client] { return client.quit || client.nudged; });
        return;
    }
    pollfd fds[kMaxWatched];
    std::memcpy(fds, client.watched, sizeof(pollfd) * static_cast<size_t>(count));
    lock.unlock();
    poll(fds, static_cast<nfds_t>(count), static_cast<int>(waitMs));
    lock.lock();
}

// The pump: the only thread that reads the server's socket while streams
// are open. It sleeps on the socket (Sleep) for at most a tick from the
// start of the last round, so each packet the server sends is taken as it
// comes, with whatever else arrived with it, and each stream's round callback
// runs again at the time it asked for. While the server is away it sleeps
// until the next attempt instead, and nothing else wakes it but the last
// Release.
void Pump(Client* client) {
    std::unique_lock<std::mutex> lock(client->mutex);
    while (!client->quit) {
        if (client->outage.Active()) {
            const int64_t wait = client->outage.WaitMs(NowMs());
            if (wait > 0) {
                client->wake.wait_for(lock, std::chrono::milliseconds(wait),
                                      [client] { return client->quit; });
            } else {
                Reconnect(*client, lock);
            }
            continue;
        }
        client->roundAt.store(NowMs(), std::memory_order_relaxed);
        Drain(*client);
        if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(client->context))) {
            LoseServer(*client);
            continue;
        }
        NoteLostSources(*client);
        client->nudged = false;
        if (client->quit) {
            break;
        }
        SleepOnServer(*client, lock,
                      client->roundAt.load(std::memory_order_relaxed) + kTickMs - NowMs());
    }
}

}  // namespace

void NudgePump() {
    Client& client = TheClient();
    if (!client.pumping.load(std::memory_order_relaxed) ||
        client.away.load(std::memory_order_relaxed) ||
        NowMs() - client.roundAt.load(std::memory_order_relaxed) < kTickMs) {
        return;
    }
    // Never waits: while the pump or a caller is inside the library, the
    // next pass asks again, and the pump's own timer is there all the same.
    std::unique_lock<std::mutex> lock(client.mutex, std::try_to_lock);
    if (!lock.owns_lock() || client.nudged) {
        return;
    }
    client.nudged = true;
    pa_mainloop_wakeup(client.loop);
    lock.unlock();
    client.wake.notify_one();
}

Server Decide(WaitHook hook) {
    Client& client = TheClient();
    std::lock_guard<std::mutex> life(client.life);
    if (client.decided) {
        return client.server;
    }
    client.decided = true;
    client.server = Server::kNone;
    if (client.users > 0) {
        client.server = Server::kAnswers;  // a stream opened without asking first
        return client.server;
    }
    if (!DriverAllowsPulse()) {
        return client.server;
    }
    client.loop = pa_mainloop_new();
    if (client.loop == nullptr) {
        return client.server;
    }
    {
        std::lock_guard<std::mutex> guard(client.mutex);
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(Outage::kStartWaitMs);
        if (ConnectContext(client, deadline, nullptr, hook)) {
            client.server = Server::kAnswers;
        } else if (client.context != nullptr &&
                   PA_CONTEXT_IS_GOOD(pa_context_get_state(client.context))) {
            // Still on its way: the server took the connection and said nothing.
            client.server = Server::kSilent;
            const char* name = pa_context_get_server(client.context);
            std::snprintf(client.silentName, sizeof client.silentName, "%s",
                          name != nullptr ? name : "");
        }
    }
    char path[kMaxServerName];
    if (client.server == Server::kNone && LocalServerSocket(path, sizeof path) &&
        ListensWithoutTaking(path)) {
        client.server = Server::kSilent;
        std::snprintf(client.silentName, sizeof client.silentName, "unix:%s", path);
    }
    Teardown(client);
    return client.server;
}

const char* SilentServerName() {
    Client& client = TheClient();
    std::lock_guard<std::mutex> life(client.life);
    return client.server == Server::kSilent ? client.silentName : "";
}

bool Available() {
    return Decide(nullptr) == Server::kAnswers;
}

void ServerAddress(char* out, size_t size) {
    if (out == nullptr || size == 0) {
        return;
    }
    out[0] = '\0';
    const char* server = std::getenv("PULSE_SERVER");
    char path[kMaxServerName];
    if (server != nullptr && server[0] != '\0') {
        std::snprintf(out, size, "%s", server);
    } else if (LocalServerSocket(path, sizeof path)) {
        std::snprintf(out, size, "unix:%s", path);
    }
}

uint32_t Returns() {
    return TheClient().returns.load(std::memory_order_acquire);
}

uint32_t SourcesLost() {
    return TheClient().sourcesLost.load(std::memory_order_acquire);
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
        rate == 0 || fragmentBytes == 0 || fragmentBytes > (1u << 24) ||
        (source != nullptr && std::strlen(source) >= static_cast<size_t>(kMaxName))) {
        return nullptr;
    }
    if (!Acquire()) {
        return nullptr;
    }
    Stream* self = new Stream;
    self->capture = callback;
    self->roundEnd = roundEnd;
    self->userdata = userdata;
    self->record = true;
    if (source != nullptr) {
        std::memcpy(self->device, source, std::strlen(source) + 1);
    }
    self->sampleFormat.format = bits == 8 ? PA_SAMPLE_U8 : PA_SAMPLE_S16LE;
    self->sampleFormat.rate = rate;
    self->sampleFormat.channels = static_cast<uint8_t>(channels);
    self->attr.maxlength = static_cast<uint32_t>(-1);
    self->attr.tlength = static_cast<uint32_t>(-1);
    self->attr.prebuf = static_cast<uint32_t>(-1);
    self->attr.minreq = static_cast<uint32_t>(-1);
    self->attr.fragsize = static_cast<uint32_t>(fragmentBytes);
    self->flags = static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY);
    if (!Connect(self)) {
        delete self;
        Release();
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
    if (!Acquire(true)) {
        return nullptr;
    }
    Stream* self = new Stream;
    self->playback = callback;
    self->userdata = userdata;
    self->running = true;
    self->sampleFormat.format = PA_SAMPLE_U8;
    self->sampleFormat.rate = rate;
    self->sampleFormat.channels = static_cast<uint8_t>(channels);
    // Six requests' worth queued at the server and refilled a request at a
    // time, so a pump that comes a whole tick late still finds plenty to
    // play; a tone change is heard within about 0.3 s.
    self->attr.maxlength = static_cast<uint32_t>(-1);
    self->attr.tlength = static_cast<uint32_t>(6 * requestBytes);
    self->attr.prebuf = static_cast<uint32_t>(-1);
    self->attr.minreq = static_cast<uint32_t>(requestBytes);
    self->attr.fragsize = static_cast<uint32_t>(-1);
    self->flags = PA_STREAM_ADJUST_LATENCY;
    if (!Connect(self, true)) {
        delete self;
        Release();
        return nullptr;
    }
    return self;
}

void RoundAgainIn(Stream* stream, int64_t us) {
    if (stream != nullptr) {
        stream->againUs = platform::detail::SteadyUs() + (us > 0 ? us : 0);
    }
}

void Rewrite(Stream* stream) {
    if (stream == nullptr || stream->record) {
        return;
    }
    Client& client = TheClient();
    std::lock_guard<std::mutex> guard(client.mutex);
    if (stream->stream == nullptr || pa_stream_get_state(stream->stream) != PA_STREAM_READY) {
        return;
    }
    const pa_buffer_attr* attr = pa_stream_get_buffer_attr(stream->stream);
    size_t left = attr != nullptr ? attr->tlength : stream->attr.tlength;
    // From the server's read index on: what it holds is replaced, and the
    // stream is as full as it keeps itself.
    pa_seek_mode_t seek = PA_SEEK_RELATIVE_ON_READ;
    while (left > 0) {
        void* buffer = nullptr;
        size_t n = left;
        if (pa_stream_begin_write(stream->stream, &buffer, &n) < 0 || buffer == nullptr || n == 0) {
            break;
        }
        n = n < left ? n : left;
        stream->playback(stream->userdata, static_cast<uint8_t*>(buffer), n);
        if (pa_stream_write(stream->stream, buffer, n, nullptr, 0, seek) < 0) {
            break;
        }
        seek = PA_SEEK_RELATIVE;
        left -= n;
    }
    pa_mainloop_wakeup(client.loop);  // the pump sends it now
}

void Uncork(Stream* stream) {
    if (stream == nullptr) {
        return;
    }
    Client& client = TheClient();
    std::lock_guard<std::mutex> guard(client.mutex);
    stream->running = true;  // a stream opened again after an outage starts so
    if (stream->stream == nullptr) {
        return;
    }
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
        std::unique_lock<std::mutex> guard = CallerLock(client);
        for (Stream*& slot : client.streams) {
            if (slot == stream) {
                slot = nullptr;
            }
        }
        if (stream->stream != nullptr) {  // null while the server is away
            DropStream(client, stream->stream);
        }
    }
    delete stream;
    Release();
}

#else  // no PulseAudio client library: SDL's audio does everything

struct Stream {};

void NudgePump() {}
void RoundAgainIn(Stream*, int64_t) {}
void Rewrite(Stream*) {}

Server Decide(WaitHook) {
    return Server::kNone;
}
void ServerAddress(char* out, size_t size) {
    if (out != nullptr && size > 0) {
        out[0] = '\0';
    }
}
const char* SilentServerName() {
    return "";
}
bool Available() {
    return false;
}
uint32_t Returns() {
    return 0;
}
uint32_t SourcesLost() {
    return 0;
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
