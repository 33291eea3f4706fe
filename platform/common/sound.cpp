// The engine's channel operations, the same on every backend: they work on
// the MixerChannels part of the backend's engine, under the mixer lock.
#include "platform/sound.h"

namespace platform {

uint16_t Sound::PlaySFX(const SoundFX& fx) {
    std::lock_guard<std::recursive_mutex> lock(channels_->lock);
    return channels_->running ? StartVoice(channels_->voices, fx) : kNoChannel;
}

void Sound::StopSFX(uint16_t handle) {
    if (!IsVoiceHandle(handle)) {
        return;
    }
    std::lock_guard<std::recursive_mutex> lock(channels_->lock);
    channels_->voices[handle - kFirstEffectHandle].playing = false;
}

void Sound::PauseAllSFX() {
    std::lock_guard<std::recursive_mutex> lock(channels_->lock);
    StopAllVoices(channels_->voices);
}

bool Sound::IsRunning() const {
    std::lock_guard<std::recursive_mutex> lock(channels_->lock);
    return channels_->running;
}

}  // namespace platform
