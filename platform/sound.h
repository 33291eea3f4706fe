// platform/sound.h: the sound engine, a small software mixer on the
// wave-output device with eight looping effect channels.
//
// Samples are 8-bit unsigned mono (128 is silence) at 44 100 Hz and are read
// by reference from the caller's memory while mixing, so a change to the
// caller's buffer is heard from the next mixed block on. The engine mixes on
// its own thread and holds its lock (LockMixer) while it mixes each block, so
// a caller holding the lock knows no sample data is being read.
// The engine sums volume x (sample - 128) over its channels, divides by 128
// and clips to the 8-bit output range: one channel at volume 64 reaches half
// of full scale. Handles of effect channels are 2 to 9; 0xFFFF means none.
//
// Threads: every call is thread-safe. The application calls them on the main
// thread; the engine mixes on a thread of its own. Construction and
// StartMixer allocate; playing, stopping and mixing never do.
// The SDL backend mixes in an SDL audio callback of its own: SDL2_mixer has
// no lock on its device, clips per channel and rounds volume per channel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

namespace platform {

constexpr uint16_t kNoChannel = 0xFFFF;
constexpr int kEffectChannels = 8;
constexpr uint16_t kFirstEffectHandle = 2;

// The description of one sample; it never owns or frees the data.
class SoundFX {
public:
    SoundFX() = default;
    // Only records the description; the data stays in the caller's memory.
    void SetFromMemory(const uint8_t* data, uint32_t length, uint32_t samplesPerSecond, int volume,
                       bool looping) {
        this->data = data;
        this->length = length;
        this->samplesPerSecond = samplesPerSecond;
        this->volume = volume;
        this->looping = looping;
    }

    const uint8_t* data = nullptr;
    uint32_t length = 0;  // samples
    uint32_t samplesPerSecond = 0;
    int volume = 64;  // 0 to 64, 64 is full volume
    bool looping = false;
};

constexpr int kFullVolume = 64;

// One effect channel as the mixer sees it: the sample memory (by reference),
// the loop length fixed when playing started, and the position of the next
// sample.
struct MixVoice {
    const uint8_t* data = nullptr;
    uint32_t length = 0;  // samples
    uint32_t position = 0;
    int volume = 0;  // 0 to 64
    bool looping = false;
    bool playing = false;
};

// The mixing rule of both backends: out = 128 + clip(sum of volume x
// (sample - 128) over the playing voices / 128) into 0..255. Advances each
// voice; a looping voice wraps to its first sample after `length` samples, a
// one-shot voice stops at its end. The caller holds the mixer lock.
inline void MixVoices(MixVoice* voices, int voiceCount, uint8_t* out, size_t count) {
    constexpr size_t kChunk = 256;
    int32_t acc[kChunk];
    while (count > 0) {
        const size_t n = count < kChunk ? count : kChunk;
        for (size_t k = 0; k < n; ++k) {
            acc[k] = 0;
        }
        for (int v = 0; v < voiceCount; ++v) {
            MixVoice& voice = voices[v];
            size_t k = 0;
            while (voice.playing && k < n) {
                if (voice.position >= voice.length) {
                    if (!voice.looping || voice.length == 0) {
                        voice.playing = false;
                        break;
                    }
                    voice.position = 0;
                }
                const size_t run =
                    voice.length - voice.position < n - k ? voice.length - voice.position : n - k;
                const uint8_t* src = voice.data + voice.position;
                const int32_t volume = voice.volume;
                for (size_t j = 0; j < run; ++j) {
                    acc[k + j] += volume * (static_cast<int32_t>(src[j]) - 128);
                }
                k += run;
                voice.position += static_cast<uint32_t>(run);
                if (voice.position >= voice.length && !voice.looping) {
                    voice.playing = false;
                }
            }
        }
        for (size_t k = 0; k < n; ++k) {
            int32_t s = acc[k] / 128;  // truncates toward zero
            s = s < -128 ? -128 : (s > 127 ? 127 : s);
            out[k] = static_cast<uint8_t>(s + 128);
        }
        out += n;
        count -= n;
    }
}

// What both backends keep of the engine, and the operations on it that
// they share (PlaySFX, StopSFX, PauseAllSFX, IsRunning): the mixer lock,
// held while a block is mixed and by LockMixer, the channels, and whether
// mixing has started.
struct MixerChannels {
    std::recursive_mutex lock;
    MixVoice voices[kEffectChannels];
    bool running = false;
};

class Sound {
public:
    Sound();
    ~Sound();  // ends the mixer thread, closes the output device
    Sound(const Sound&) = delete;
    Sound& operator=(const Sound&) = delete;

    // Opens the output device and starts mixing; false when it cannot.
    bool StartMixer(uint32_t samplesPerSecond, bool stereo);
    // Starts the sample on the lowest free effect channel from its first
    // sample: handle 2 to 9, or kNoChannel (not running, no data, all busy).
    uint16_t PlaySFX(const SoundFX& fx);
    // Stops that channel at once; any handle outside 2 to 9 is ignored.
    void StopSFX(uint16_t handle);
    // Every playing effect channel falls silent and is freed.
    void PauseAllSFX();
    void LockMixer();
    void UnlockMixer();
    bool IsRunning() const;
    // What the output device has queued and not yet played is mixed again
    // from the channels as they are now, so a change made since is heard as
    // soon as the device can play it: on a PulseAudio server everything the
    // server holds (it keeps a few hundred milliseconds), elsewhere nothing
    // (the next mixed block follows within one block anyway). Call it
    // without the mixer lock held.
    void Requeue();

private:
    friend struct SoundBackend;  // each backend's own helpers
    struct Impl;                 // each backend's own, a MixerChannels and more
    Impl* impl_ = nullptr;
    MixerChannels* channels_ = nullptr;  // impl_'s shared part
};

}  // namespace platform
