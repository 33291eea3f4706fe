// Sound files through libsndfile, resampled to 44100 Hz by libsamplerate.
#include "files/sound_file.h"

#include <fcntl.h>
#include <samplerate.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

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
// A frame count libsndfile gives a stream whose length it could not find
// (an Ogg file without its last page).
constexpr sf_count_t kUnknownLength = static_cast<sf_count_t>(1) << 50;

// x scaled by 32768, rounded to nearest (even on ties) and held to the
// 16-bit range; NaN reads as silence. Written without library calls so the
// loop over a block vectorises: adding and taking away 1.5 x 2^23 rounds a
// float of magnitude below 2^22.
void ToSamples(const float* in, int16_t* out, int count) {
    constexpr float kRound = 12582912.0f;
    for (int i = 0; i < count; ++i) {
        float v = in[i] * 32768.0f;
        v = v == v ? v : 0.0f;
        v = v < 32767.0f ? v : 32767.0f;
        v = v > -32768.0f ? v : -32768.0f;
        v = (v + kRound) - kRound;
        out[i] = static_cast<int16_t>(static_cast<int>(v));
    }
}

// libsndfile opens a WAV or AIFF file whose audio chunk runs past the end of
// the file and reads what is there; its log says so with a line such as
// "data : 529200 (should be 299956)". Such a file is truncated, unless the
// stated size is one of the placeholders of writers that did not know the
// length (0, or close to 4 GiB). True with the sizes when it is truncated.
bool LogShowsTruncation(SNDFILE* file, long long* stated, long long* present) {
    static char log[8192];
    log[0] = '\0';
    sf_command(file, SFC_GET_LOG_INFO, log, sizeof log);
    for (const char* line = log; *line != '\0';) {
        const char* end = std::strchr(line, '\n');
        char name[8] = {};
        long long a = 0;
        long long b = 0;
        if (std::sscanf(line, " %4s : %lld (should be %lld)", name, &a, &b) == 3 &&
            (std::strcmp(name, "data") == 0 || std::strcmp(name, "SSND") == 0) && b < a && a > 0 &&
            a < 0x7FFF0000LL) {
            *stated = a;
            *present = b;
            return true;
        }
        if (end == nullptr) {
            break;
        }
        line = end + 1;
    }
    return false;
}

}  // namespace

struct SoundFileState {
    int fd = -1;
    SNDFILE* file = nullptr;
    SF_INFO info{};
    SRC_STATE* resampler = nullptr;
    double ratio = 1.0;
    int64_t framesRead = 0;  // from the file, at its own rate
    bool fileEnded = false;
    bool flushed = false;  // the resampler has been told the input ended
    bool direct = false;   // 16-bit stereo at 44100 Hz: read straight into the caller's block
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

void SoundFileReader::FailTruncated() {
    const SoundFileState& s = *state_;
    if (s.info.frames >= kUnknownLength) {
        Fail("the file is truncated: its end is missing");
    } else {
        Fail("the file is truncated: %lld of %lld frames present",
             static_cast<long long>(s.framesRead), static_cast<long long>(s.info.frames));
    }
}

bool SoundFileReader::Open(const char* path) {
    Close();
    error_[0] = '\0';
    if (path == nullptr) {
        return Fail("%s", std::strerror(ENOENT));
    }
    // Opened without waiting, so that a pipe with no writer fails here rather
    // than blocking; only a regular file is read (a pipe or a device has no
    // length to check the audio against).
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        return Fail("%s", std::strerror(errno));
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        const int err = errno;
        close(fd);
        return Fail("%s", std::strerror(err));
    }
    if (!S_ISREG(st.st_mode)) {
        close(fd);
        return Fail(S_ISDIR(st.st_mode) ? "is a directory"
                                        : "is not a regular file (a pipe, socket or device)");
    }
    if (st.st_size == 0) {
        close(fd);
        return Fail("the file is empty");
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    state_ = new (std::nothrow) SoundFileState;
    if (state_ == nullptr) {
        close(fd);
        return Fail("out of memory");
    }
    state_->fd = fd;  // closed by Close, after libsndfile lets it go
    state_->file = sf_open_fd(fd, SFM_READ, &state_->info, SF_FALSE);
    if (state_->file == nullptr) {
        Fail("not a sound file that can be read (%s)", sf_strerror(nullptr));
        Close();
        return false;
    }
    const SF_INFO& info = state_->info;
    long long stated = 0;
    long long present = 0;
    if (LogShowsTruncation(state_->file, &stated, &present)) {
        Fail("the file is truncated: %lld of %lld bytes of audio present", present, stated);
        Close();
        return false;
    }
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
    state_->direct = info.samplerate == kOutputRate && info.channels == 2 &&
                     (info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_16;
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
    if (state_->fd >= 0) {
        close(state_->fd);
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
    if (state_->info.frames >= kUnknownLength) {
        return INT64_MAX;
    }
    if (state_->resampler == nullptr) {
        return state_->info.frames;
    }
    return static_cast<int64_t>(
        std::llround(static_cast<double>(state_->info.frames) * state_->ratio));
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
            FailTruncated();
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
    if (tap_ != nullptr) {
        tap_->Take(dst, static_cast<int>(got));
    }
    s.inFrames += static_cast<int>(got);
    s.framesRead += got;
    return static_cast<int>(got);
}

int SoundFileReader::ReadDirect(int16_t* out, int frames) {
    SoundFileState& s = *state_;
    if (s.fileEnded) {
        return 0;
    }
    const sf_count_t got = sf_readf_short(s.file, out, frames);
    if (got < 0 || sf_error(s.file) != SF_ERR_NO_ERROR) {
        Fail("the audio data is damaged (%s)", sf_strerror(s.file));
        return -1;
    }
    s.framesRead += got;
    for (sf_count_t done = 0; tap_ != nullptr && done < got;) {
        float stereo[2 * 512];
        const int n = got - done < 512 ? static_cast<int>(got - done) : 512;
        for (int i = 0; i < 2 * n; ++i) {
            stereo[i] = out[2 * done + i] * (1.0f / 32768.0f);
        }
        tap_->Take(stereo, n);
        done += n;
    }
    if (got < frames) {
        s.fileEnded = true;
        if (s.framesRead < s.info.frames) {
            FailTruncated();
            return -1;
        }
    }
    return static_cast<int>(got);
}

int SoundFileReader::Read(int16_t* out, int frames) {
    if (state_ == nullptr || out == nullptr || frames <= 0) {
        return state_ == nullptr ? -1 : 0;
    }
    SoundFileState& s = *state_;
    if (s.direct) {
        return ReadDirect(out, frames);
    }
    int written = 0;
    while (written < frames) {
        if (s.outPos < s.outFrames) {
            int n = s.outFrames - s.outPos;
            if (n > frames - written) {
                n = frames - written;
            }
            ToSamples(s.out + 2 * s.outPos, out + 2 * written, 2 * n);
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
