// Sound files through libsndfile, resampled to 44100 Hz by libsamplerate.
#include "files/sound_file.h"

#include <samplerate.h>
#include <sndfile.h>
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

// Frames taken from the file per read, whatever its channel count: the raw
// buffer holds kRawSamples samples, so a file with many channels reads fewer
// frames at a time.
constexpr int kRawSamples = 16384;
constexpr int kChunkFrames = 4096;  // stereo frames per conversion step
// Frames the resampler may produce from one chunk: 4096 x 44100 / 8000 is
// about 22600, so even the lowest common rates fit.
constexpr int kOutFrames = 32768;
// Rates the resampler is asked to handle (its own limit is a ratio of 256).
constexpr int kMinRate = 1000;
constexpr int kMaxRate = 768000;

int16_t ToSample(float x) {
    const float v = x * 32768.0f;
    if (!(v > -32768.0f)) {
        return v != v ? 0 : -32768;  // NaN reads as silence
    }
    if (v >= 32767.0f) {
        return 32767;
    }
    return static_cast<int16_t>(std::lrintf(v));
}

}  // namespace

struct SoundFileState {
    SNDFILE* file = nullptr;
    SF_INFO info{};
    SRC_STATE* resampler = nullptr;
    double ratio = 1.0;
    int64_t framesRead = 0;  // from the file, at its own rate
    bool fileEnded = false;
    bool flushed = false;  // the resampler has been told the input ended
    float raw[kRawSamples];
    float in[kChunkFrames * 2];  // stereo frames waiting for the resampler
    int inFrames = 0;
    float out[kOutFrames * 2];  // stereo frames at 44100 Hz not yet handed out
    int outFrames = 0;
    int outPos = 0;
};

SoundFileReader::~SoundFileReader() {
    Close();
}

bool SoundFileReader::Fail(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(error_, sizeof error_, format, args);
    va_end(args);
    return false;
}

bool SoundFileReader::Open(const char* path) {
    Close();
    error_[0] = '\0';
    struct stat st;
    if (path == nullptr || stat(path, &st) != 0) {
        return Fail("%s", std::strerror(path == nullptr ? ENOENT : errno));
    }
    if (S_ISDIR(st.st_mode)) {
        return Fail("is a directory");
    }
    FILE* probe = std::fopen(path, "rb");
    if (probe == nullptr) {
        return Fail("%s", std::strerror(errno));
    }
    std::fclose(probe);
    if (st.st_size == 0) {
        return Fail("the file is empty");
    }
    state_ = new (std::nothrow) SoundFileState;
    if (state_ == nullptr) {
        return Fail("out of memory");
    }
    state_->file = sf_open(path, SFM_READ, &state_->info);
    if (state_->file == nullptr) {
        Fail("not a sound file that can be read (%s)", sf_strerror(nullptr));
        Close();
        return false;
    }
    const SF_INFO& info = state_->info;
    if (info.channels < 1) {
        Fail("the file has no channels");
        Close();
        return false;
    }
    if (info.samplerate < kMinRate || info.samplerate > kMaxRate) {
        Fail("unsupported sample rate %d Hz", info.samplerate);
        Close();
        return false;
    }
    if (info.frames <= 0) {
        Fail("the file holds no audio");
        Close();
        return false;
    }
    sf_command(state_->file, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
    if (info.samplerate != kOutputRate) {
        int err = 0;
        state_->resampler = src_new(SRC_SINC_MEDIUM_QUALITY, 2, &err);
        if (state_->resampler == nullptr) {
            Fail("cannot resample from %d Hz (%s)", info.samplerate, src_strerror(err));
            Close();
            return false;
        }
        state_->ratio = static_cast<double>(kOutputRate) / info.samplerate;
    }
    return true;
}

void SoundFileReader::Close() {
    if (state_ == nullptr) {
        return;
    }
    if (state_->resampler != nullptr) {
        src_delete(state_->resampler);
    }
    if (state_->file != nullptr) {
        sf_close(state_->file);
    }
    delete state_;
    state_ = nullptr;
}

int SoundFileReader::FileRate() const {
    return state_ != nullptr ? state_->info.samplerate : 0;
}

int SoundFileReader::FileChannels() const {
    return state_ != nullptr ? state_->info.channels : 0;
}

int64_t SoundFileReader::FileFrames() const {
    return state_ != nullptr ? static_cast<int64_t>(state_->info.frames) : 0;
}

int64_t SoundFileReader::ExpectedFrames() const {
    if (state_ == nullptr) {
        return 0;
    }
    if (state_->resampler == nullptr) {
        return state_->info.frames;
    }
    return static_cast<int64_t>(std::llround(static_cast<double>(state_->info.frames) * state_->ratio));
}

// Reads the next piece of the file into `in` as stereo frames. Returns the
// frames added (0 at the end of the file), -1 on failure.
int SoundFileReader::FillInput() {
    SoundFileState& s = *state_;
    const int channels = s.info.channels;
    int want = kRawSamples / channels;
    if (want > kChunkFrames - s.inFrames) {
        want = kChunkFrames - s.inFrames;
    }
    if (want <= 0 || s.fileEnded) {
        return 0;
    }
    const sf_count_t got = sf_readf_float(s.file, s.raw, want);
    if (got < 0 || sf_error(s.file) != SF_ERR_NO_ERROR) {
        Fail("the audio data is damaged (%s)", sf_strerror(s.file));
        return -1;
    }
    if (got == 0) {
        s.fileEnded = true;
        if (s.framesRead < s.info.frames) {
            Fail("the file is truncated: %lld of %lld frames present",
                 static_cast<long long>(s.framesRead), static_cast<long long>(s.info.frames));
            return -1;
        }
        return 0;
    }
    float* dst = s.in + 2 * s.inFrames;
    const float* src = s.raw;
    if (channels == 1) {
        for (sf_count_t i = 0; i < got; ++i) {
            dst[2 * i] = src[i];
            dst[2 * i + 1] = src[i];
        }
    } else {
        for (sf_count_t i = 0; i < got; ++i) {
            dst[2 * i] = src[i * channels];
            dst[2 * i + 1] = src[i * channels + 1];
        }
    }
    s.inFrames += static_cast<int>(got);
    s.framesRead += got;
    return static_cast<int>(got);
}

int SoundFileReader::Read(int16_t* out, int frames) {
    if (state_ == nullptr || out == nullptr || frames <= 0) {
        return state_ == nullptr ? -1 : 0;
    }
    SoundFileState& s = *state_;
    int written = 0;
    while (written < frames) {
        if (s.outPos < s.outFrames) {
            int n = s.outFrames - s.outPos;
            if (n > frames - written) {
                n = frames - written;
            }
            const float* src = s.out + 2 * s.outPos;
            int16_t* dst = out + 2 * written;
            for (int i = 0; i < 2 * n; ++i) {
                dst[i] = ToSample(src[i]);
            }
            s.outPos += n;
            written += n;
            continue;
        }
        s.outPos = 0;
        s.outFrames = 0;
        if (s.flushed) {
            break;
        }
        if (FillInput() < 0) {
            return -1;
        }
        if (s.resampler == nullptr) {
            if (s.inFrames == 0) {
                break;  // end of the file
            }
            std::memcpy(s.out, s.in, sizeof(float) * 2 * static_cast<size_t>(s.inFrames));
            s.outFrames = s.inFrames;
            s.inFrames = 0;
            continue;
        }
        SRC_DATA data{};
        data.data_in = s.in;
        data.input_frames = s.inFrames;
        data.data_out = s.out;
        data.output_frames = kOutFrames;
        data.src_ratio = s.ratio;
        data.end_of_input = s.fileEnded ? 1 : 0;
        const int err = src_process(s.resampler, &data);
        if (err != 0) {
            Fail("resampling failed (%s)", src_strerror(err));
            return -1;
        }
        const int used = static_cast<int>(data.input_frames_used);
        if (used < s.inFrames) {
            std::memmove(s.in, s.in + 2 * used,
                         sizeof(float) * 2 * static_cast<size_t>(s.inFrames - used));
        }
        s.inFrames -= used;
        s.outFrames = static_cast<int>(data.output_frames_gen);
        if (s.fileEnded && s.inFrames == 0 && s.outFrames == 0) {
            s.flushed = true;
        }
    }
    return written;
}
