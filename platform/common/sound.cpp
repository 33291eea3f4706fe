// The engine's channel operations, the same on every backend: they work on
// the MixerChannels part of the backend's engine, under the mixer lock.
#include "platform/sound.h"

#include <atomic>

#include "platform/common/detail.h"
#include "platform/platform.h"

namespace platform {

namespace {

// The channel bookkeeping; the caller holds the mixer lock.
// StartVoice takes the lowest free channel and returns its handle (2 to 9),
// or kNoChannel when the sample has no data or every channel is busy.
uint16_t StartVoice(MixVoice* voices, const SoundFX& fx) {
    if (fx.data == nullptr || fx.length == 0) {
        return kNoChannel;
    }
    for (int c = 0; c < kEffectChannels; ++c) {
        MixVoice& voice = voices[c];
        if (voice.playing) {
            continue;
        }
        voice.data = fx.data;
        voice.length = fx.length;
        voice.position = 0;
        voice.volume = fx.volume < 0 ? 0 : (fx.volume > kFullVolume ? kFullVolume : fx.volume);
        voice.looping = fx.looping;
        voice.playing = true;
        return static_cast<uint16_t>(kFirstEffectHandle + c);
    }
    return kNoChannel;
}
bool IsVoiceHandle(uint16_t handle) {
    return handle >= kFirstEffectHandle && handle < kFirstEffectHandle + kEffectChannels;
}
void StopAllVoices(MixVoice* voices) {
    for (int c = 0; c < kEffectChannels; ++c) {
        voices[c].playing = false;
    }
}

}  // namespace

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

namespace {
std::atomic<uint64_t> gCaptureLost{0};
}  // namespace

namespace detail {
void NoteCaptureLost(uint64_t bytes) {
    gCaptureLost.fetch_add(bytes);
}
}  // namespace detail

uint64_t CaptureLostBytes() {
    return gCaptureLost.load();
}

}  // namespace platform
