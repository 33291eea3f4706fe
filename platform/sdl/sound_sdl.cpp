// The sound engine on a PulseAudio server's default sink (platform/pulse/pulse.h)
// or, where none answers or SDL_AUDIODRIVER names another driver, on SDL2's
// audio output. The stream is opened with exactly 8-bit unsigned samples at
// the requested rate (the server or SDL converts for the hardware), and its
// callback mixes the eight effect channels
// with MixVoices straight from the callers' memory. The callback holds the
// engine's own lock for the whole block, and every channel change takes the
// same lock, so a caller holding LockMixer knows no sample data is being read.
// A PulseAudio server that goes away and comes back gets the stream again
// from the client (pulse.h), on the same handle: the mix is asked for again.
#include <SDL.h>

#include <cstring>
#include <mutex>

#include "platform/pulse/pulse.h"
#include "platform/sdl/sdl_detail.h"
#include "platform/sound.h"

namespace platform {

namespace {
constexpr int kBlockSamples = 2048;  // about 46 ms at 44 100 Hz: few wake-ups
// A PulseAudio server asks for two blocks at a time: it wakes half as often
// for the stream. A change of tone does not wait for what it holds
// (Requeue).
constexpr int kRequestBlocks = 2;
}  // namespace

struct Sound::Impl : MixerChannels {
    int outputChannels = 1;
    SDL_AudioDeviceID device = 0;
    pulse::Stream* stream = nullptr;  // instead of `device` on PulseAudio
    bool audioInit = false;
};

struct SoundBackend {
    static void Callback(void* userdata, Uint8* stream, int len) {
        if (len > 0) {
            Fill(userdata, stream, static_cast<size_t>(len));
        }
    }

    static void Fill(void* userdata, uint8_t* stream, size_t len) {
        Sound::Impl* impl = static_cast<Sound::Impl*>(userdata);
        std::lock_guard<std::recursive_mutex> lock(impl->lock);
        if (impl->outputChannels == 1) {
            MixVoices(impl->voices, kEffectChannels, stream, len);
            return;
        }
        // Stereo output carries the mono mix on both sides.
        uint8_t mono[kBlockSamples];
        size_t frames = len / 2;
        uint8_t* out = stream;
        while (frames > 0) {
            const size_t n = frames < kBlockSamples ? frames : kBlockSamples;
            MixVoices(impl->voices, kEffectChannels, mono, n);
            for (size_t k = 0; k < n; ++k) {
                out[2 * k] = mono[k];
                out[2 * k + 1] = mono[k];
            }
            out += 2 * n;
            frames -= n;
        }
        if (len % 2 != 0) {
            stream[len - 1] = 128;
        }
    }
};

Sound::Sound() : impl_(new Impl), channels_(impl_) {}

Sound::~Sound() {
    if (impl_->stream != nullptr) {
        pulse::Close(impl_->stream);  // no callback runs after this
        impl_->stream = nullptr;
    }
    if (impl_->device != 0) {
        SDL_CloseAudioDevice(impl_->device);  // waits for the callback to end
        impl_->device = 0;
    }
    if (impl_->audioInit) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    delete impl_;
}

bool Sound::StartMixer(uint32_t samplesPerSecond, bool stereo) {
    if (impl_->device != 0 || impl_->stream != nullptr) {
        return true;
    }
    if (samplesPerSecond == 0 || samplesPerSecond > 192000) {
        return false;
    }
    // A server that did not answer at the start gets the stream all the
    // same, opened once it answers; SDL's audio is never tried on it.
    if (sdl::ChooseSoundRoute(true) != sdl::SoundRoute::kSdl) {
        const int channels = stereo ? 2 : 1;
        impl_->outputChannels = channels;
        pulse::Stream* stream =
            pulse::OpenPlayback(samplesPerSecond, channels,
                                static_cast<size_t>(kRequestBlocks) * kBlockSamples * channels,
                                &SoundBackend::Fill, impl_);
        if (stream == nullptr) {
            return false;
        }
        std::lock_guard<std::recursive_mutex> lock(impl_->lock);
        impl_->stream = stream;
        impl_->running = true;
        return true;
    }
    if (!impl_->audioInit) {
        sdl::QuietAudioLibraries();
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            return false;
        }
        impl_->audioInit = true;
    }
    SDL_AudioSpec want;
    SDL_AudioSpec have;
    std::memset(&want, 0, sizeof(want));
    std::memset(&have, 0, sizeof(have));
    want.freq = static_cast<int>(samplesPerSecond);
    want.format = AUDIO_U8;
    want.channels = stereo ? 2 : 1;
    want.samples = kBlockSamples;
    want.callback = &SoundBackend::Callback;
    want.userdata = impl_;
    impl_->outputChannels = want.channels;
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device == 0) {
        return false;
    }
    {
        std::lock_guard<std::recursive_mutex> lock(impl_->lock);
        impl_->device = device;
        impl_->running = true;
    }
    SDL_PauseAudioDevice(device, 0);
    return true;
}

void Sound::LockMixer() {
    impl_->lock.lock();
}

void Sound::UnlockMixer() {
    impl_->lock.unlock();
}

void Sound::Requeue() {
    pulse::Stream* stream = nullptr;
    {
        std::lock_guard<std::recursive_mutex> lock(impl_->lock);
        stream = impl_->stream;
    }
    // SDL's own device holds a block or two: nothing to do there.
    pulse::Rewrite(stream);  // outside our lock: the fill takes it
}

}  // namespace platform
