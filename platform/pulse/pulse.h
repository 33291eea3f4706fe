// platform/pulse/pulse.h: capture and playback straight on a PulseAudio
// (or PipeWire-pulse) server, for the SDL backend's wave input and sound
// engine. SDL's own PulseAudio driver wakes its threads several times per
// buffer; this client runs both streams on one thread of its own that wakes
// once for everything the server sent together (with fragments and requests
// of two blocks, about eleven times a second), which is what keeps an
// analyser that runs all day cheap.
//
// The client is used when a server answers and SDL_AUDIODRIVER does not name
// another driver; otherwise the callers fall back to SDL's audio. Stream
// callbacks run with the client's lock held, on its thread or on a thread
// waiting in one of these calls: they may take the caller's own locks, and
// the caller must never call in here while holding one of those.
//
// A server that goes away under open streams is reported on stderr, and
// tried again every 2 s; once one answers, every open stream is opened again
// under its handle (same source or default, format and callbacks), so its
// caller sees only a gap in the callbacks. Nothing here fails meanwhile. A
// server that was silent at the start is tried the same way once a stream
// waits for it; once it answers, it is a server that answers (Decide).
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {
namespace pulse {

// Takes len bytes of captured interleaved samples.
using CaptureCallback = void (*)(void* userdata, const uint8_t* data, size_t len);
// Fills len bytes of interleaved samples to be played.
using PlaybackCallback = void (*)(void* userdata, uint8_t* data, size_t len);
// Called once after each round of the pump in which a capture stream took
// data, so what the round completed can be handed on in one go; and once at
// the time it asked for with RoundAgainIn, data or not.
using RoundCallback = void (*)(void* userdata);

struct Stream;

// What the server did when it was first asked, once a run.
enum class Server {
    kAnswers,  // a server answered: streams go to it
    kNone,     // no server took the connection, or SDL_AUDIODRIVER names
               // another driver: SDL's audio is the one to use
    kSilent,   // a server took the connection and then did not answer (a
               // stopped process, a host that drops what it is sent)
};
// Called every few milliseconds while that wait runs, on the waiting
// thread; false ends the wait at once (the program is to end), and the
// server counts as silent.
using WaitHook = bool (*)();
// Connects on first use (the start's one wait for the server's answer, at
// most Outage::kStartWaitMs of outage.h, calling `hook` when
// given) and keeps the answer for the rest of the run: later calls return
// it at once. A silent server is never asked again on the caller's thread:
// its sources are none, no capture stream opens on it, and a playback
// stream opens at once as one whose server is away (see below), which the
// pump connects once the server answers: from then on the answer is kAnswers.
Server Decide(WaitHook hook);
// How many times the pump has reached a server again (a silent one answering
// at last, or one back after going away). Cheap; never blocks.
uint32_t Returns();
// How many capture streams opened on a named source have lost it while
// their server stayed up: the server ended the stream, or moved it to
// another source as the named one was removed. A server that goes away is
// not counted (see above). Cheap; never blocks.
uint32_t SourcesLost();
// The silent server as the client named it ("unix:/run/user/1000/pulse/
// native"); empty when it is not silent, or gave no name.
const char* SilentServerName();
// True when streams should go to a PulseAudio server: Decide says it answers.
bool Available();
// The server the client tries first, as the user would name it:
// PULSE_SERVER as given, else "unix:" and the user's runtime socket; empty
// when it cannot tell (no runtime folder). At most size bytes, terminated.
void ServerAddress(char* out, size_t size);
// False when SDL_AUDIODRIVER names another driver than PulseAudio, so that
// no server is asked.
bool DriverAllowsPulse();

// Capture sources: index 0 is the server's default source (the stream
// follows it), then every other source that is not a monitor.
uint32_t SourceCount();

// One capture source as the server names it.
constexpr int kMaxSourceName = 256;
struct Source {
    char name[kMaxSourceName];
    bool isDefault;  // the server's default source
    bool isMonitor;  // the monitor of an output
};
// Every capture source: the default first, then the other inputs, then the
// monitors of outputs. Writes at most max and returns how many it wrote.
int ListSources(Source* out, int max);

// Opens a corked capture stream of 8- or 16-bit samples that delivers
// fragments of about fragmentBytes to callback, then calls roundEnd (if
// given) at the end of that round. Null on failure.
Stream* OpenCapture(uint32_t index, uint32_t rate, int channels, int bits, size_t fragmentBytes,
                    CaptureCallback callback, RoundCallback roundEnd, void* userdata);

// The same on the source of this name, monitors included (null: the
// default source, and the stream follows it). Null when there is no such
// source.
Stream* OpenCaptureFrom(const char* source, uint32_t rate, int channels, int bits,
                        size_t fragmentBytes, CaptureCallback callback, RoundCallback roundEnd,
                        void* userdata);

// Opens a playback stream of unsigned 8-bit samples on the default sink,
// asking callback for about requestBytes at a time. Null on failure.
Stream* OpenPlayback(uint32_t rate, int channels, size_t requestBytes, PlaybackCallback callback,
                     void* userdata);

// From the stream's round callback only (the client's lock is held there):
// asks for one more call of it `us` microseconds from now, whether data comes
// or not; a later ask replaces an earlier one.
void RoundAgainIn(Stream* stream, int64_t us);

// A playback stream's queued audio is asked for again: the callback fills as
// much as the stream keeps queued, which replaces everything the server has
// not played yet. Call it without holding a lock the callback takes; does
// nothing for a capture stream or while the server is away.
void Rewrite(Stream* stream);

// Starts the stream's flow (capture streams are opened corked).
void Uncork(Stream* stream);

// Ends the stream; once this returns its callback is never called again.
void Close(Stream* stream);

// From the main thread, on every pass of its loop: starts the pump's next
// round now when a tick (250 ms) has passed since the last and neither the
// server nor the pump's own timer has started one since. Cheap and never blocks; does nothing while
// no stream is open.
void NudgePump();

}  // namespace pulse
}  // namespace platform
