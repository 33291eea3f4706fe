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
#pragma once

#include <cstdint>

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
                       bool looping);

    const uint8_t* data = nullptr;
    uint32_t length = 0;  // samples
    uint32_t samplesPerSecond = 0;
    int volume = 64;
    bool looping = false;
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
    // Every playing effect channel falls silent.
    void PauseAllSFX();
    void LockMixer();
    void UnlockMixer();
    bool IsRunning() const;

private:
    struct Impl;
    Impl* impl_ = nullptr;
};

}  // namespace platform
