// The headless sound engine: the same channels and mixing rule as the real
// one, with no output device and no thread. A test mixes on demand
// (headless::MixSound), under the same lock the real mixing thread takes.
#include <mutex>

#include "platform/headless_audio.h"
#include "platform/sound.h"

namespace platform {

struct Sound::Impl : MixerChannels {};

namespace {

struct SoundScript {
    std::mutex mutex;         // guards everything but the hook; taken before an engine's lock
    std::mutex hookMutex;     // guards the hook; taken after an engine's lock
    Sound* engine = nullptr;  // the engine whose mixer started last
    bool failStart = false;
    std::function<void(bool)> lockHook;
};

SoundScript& Script() {
    static SoundScript script;
    return script;
}

void CallLockHook(bool locked) {
    std::function<void(bool)> hook;
    {
        std::lock_guard<std::mutex> guard(Script().hookMutex);
        hook = Script().lockHook;
    }
    if (hook) {
        hook(locked);
    }
}

}  // namespace

struct SoundBackend {
    static void Mix(Sound& engine, uint8_t* out, size_t count) {
        std::lock_guard<std::recursive_mutex> lock(engine.impl_->lock);
        if (!engine.impl_->running) {
            return;
        }
        MixVoices(engine.impl_->voices, kEffectChannels, out, count);
    }
    static void PlayingHandles(Sound& engine, std::vector<uint16_t>* handles) {
        std::lock_guard<std::recursive_mutex> lock(engine.impl_->lock);
        for (int c = 0; c < kEffectChannels; ++c) {
            if (engine.impl_->voices[c].playing) {
                handles->push_back(static_cast<uint16_t>(kFirstEffectHandle + c));
            }
        }
    }
};

Sound::Sound() : impl_(new Impl), channels_(impl_) {}

Sound::~Sound() {
    {
        std::lock_guard<std::mutex> guard(Script().mutex);
        if (Script().engine == this) {
            Script().engine = nullptr;
        }
    }
    delete impl_;
}

bool Sound::StartMixer(uint32_t samplesPerSecond, bool stereo) {
    (void)samplesPerSecond;
    (void)stereo;
    std::lock_guard<std::mutex> guard(Script().mutex);
    if (Script().failStart) {
        return false;
    }
    {
        std::lock_guard<std::recursive_mutex> lock(impl_->lock);
        impl_->running = true;
    }
    Script().engine = this;
    return true;
}

void Sound::LockMixer() {
    impl_->lock.lock();
    CallLockHook(true);
}

void Sound::UnlockMixer() {
    CallLockHook(false);
    impl_->lock.unlock();
}

void Sound::Requeue() {}  // mixed on demand: nothing is queued

namespace headless {

void ResetSound() {
    std::lock_guard<std::mutex> guard(Script().mutex);
    Script().failStart = false;
    {
        std::lock_guard<std::mutex> hookGuard(Script().hookMutex);
        Script().lockHook = nullptr;
    }
}

void FailSoundStart(bool fail) {
    std::lock_guard<std::mutex> guard(Script().mutex);
    Script().failStart = fail;
}

std::vector<uint8_t> MixSound(size_t count) {
    std::vector<uint8_t> out(count, 128);
    // The script mutex is held across the mix so the engine cannot be
    // destroyed meanwhile; lock order is script, then engine.
    std::lock_guard<std::mutex> guard(Script().mutex);
    Sound* engine = Script().engine;
    if (engine == nullptr) {
        return out;
    }
    SoundBackend::Mix(*engine, out.data(), count);
    return out;
}

void SetMixerLockHook(std::function<void(bool locked)> hook) {
    std::lock_guard<std::mutex> guard(Script().hookMutex);
    Script().lockHook = std::move(hook);
}

std::vector<uint16_t> SoundPlayingHandles() {
    std::lock_guard<std::mutex> guard(Script().mutex);
    std::vector<uint16_t> handles;
    if (Script().engine != nullptr) {
        SoundBackend::PlayingHandles(*Script().engine, &handles);
    }
    return handles;
}

}  // namespace headless
}  // namespace platform
