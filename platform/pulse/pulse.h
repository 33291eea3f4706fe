// platform/pulse/pulse.h: capture and playback straight on a PulseAudio
// (or PipeWire-pulse) server, for the SDL backend's wave input and sound
// engine. SDL's own PulseAudio driver wakes its threads several times per
// buffer; this client runs both streams on one thread of its own that takes
// everything that arrived in a 90 ms round, which is what keeps an analyser
// that runs all day cheap.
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
// caller sees only a gap in the callbacks. Nothing here fails meanwhile.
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
// data, so what the round completed can be handed on in one go.
using RoundCallback = void (*)(void* userdata);

struct Stream;

// True when streams should go to a PulseAudio server: one answers, and
// SDL_AUDIODRIVER is unset or names PulseAudio. Connects on first use and
// keeps the answer for the rest of the run.
bool Available();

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

// Starts the stream's flow (capture streams are opened corked).
void Uncork(Stream* stream);

// Ends the stream; once this returns its callback is never called again.
void Close(Stream* stream);

// From the main thread, on every pass of its loop: starts the pump's next
// round now when a tick has passed since the last and the pump's own timer
// has not yet done so. Cheap and never blocks; does nothing while no stream
// is open.
void NudgePump();

}  // namespace pulse
}  // namespace platform
