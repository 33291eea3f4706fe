// Sound files through libsndfile, resampled to 44100 Hz by soxr.
#include "files/sound_file.h"

#include <fcntl.h>
#include <sndfile.h>
#include <soxr.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "files/mic_file.h"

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
// The resampler keeps the level flat (within 0.01 dB) to 20.2 kHz, or to
// 95.5 % of a lower Nyquist frequency (10.5 kHz from 22050 Hz). A passband
// no wider than that lets the filter be short: the band above it, up to
// 22.05 kHz, is the transition, and nothing from above 22.05 kHz folds back.
constexpr double kFlatTo = 20200.0;  // Hz
constexpr double kPassbandMost = 0.955;
double Passband(int rate, int outputRate) {
    const double nyquist = 0.5 * (rate < outputRate ? rate : outputRate);
    return kFlatTo / nyquist < kPassbandMost ? kFlatTo / nyquist : kPassbandMost;
}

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

// What the header of a WAV (RIFF, RIFX, RF64) or AIFF file says about its
// audio chunk and rate, read before libsndfile sees the file: libsndfile
// reads a chunk that runs past the end of the file as far as it goes, takes
// a chunk size of 0 for no audio at all, and refuses a rate of 0 with an
// internal error.
struct HeaderFacts {
    bool found = false;      // an audio chunk ("data" or "SSND") was found
    int64_t sizeAt = 0;      // file offset of its 4-byte size
    uint32_t stated = 0;     // the size the header gives it
    int64_t present = 0;     // the bytes of it that the file holds
    bool bigEndian = false;  // how the size is written
    bool hasFormat = false;  // a WAV "fmt " chunk was found before it
    uint32_t rate = 0;       // from that chunk
    uint16_t channels = 0;
    bool rf64 = false;  // an RF64 file: its sizes are in its ds64 chunk
};

uint32_t Get32(const unsigned char* p, bool bigEndian) {
    return bigEndian
               ? (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3]
               : (uint32_t{p[3]} << 24) | (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
}

// Up to `size` bytes from `offset`; fewer only at the end of the file or on
// an error.
size_t ReadUpTo(int fd, int64_t offset, void* out, size_t size) {
    auto* p = static_cast<unsigned char*>(out);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = pread(fd, p + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        done += static_cast<size_t>(n);
    }
    return done;
}

bool ReadAt(int fd, int64_t offset, void* out, size_t size) {
    return ReadUpTo(fd, offset, out, size) == size;
}

// Four characters that can name a chunk.
bool IsChunkName(const unsigned char* p) {
    for (int i = 0; i < 4; ++i) {
        if (p[i] < 0x20 || p[i] > 0x7E) {
            return false;
        }
    }
    return true;
}

HeaderFacts ReadHeaderFacts(int fd, int64_t length) {
    HeaderFacts h;
    unsigned char top[12];
    if (!ReadAt(fd, 0, top, sizeof top)) {
        return h;
    }
    const bool riff = std::memcmp(top, "RIFF", 4) == 0 || std::memcmp(top, "RF64", 4) == 0;
    const bool rifx = std::memcmp(top, "RIFX", 4) == 0;
    const bool svx = std::memcmp(top, "FORM", 4) == 0 &&
                     (std::memcmp(top + 8, "8SVX", 4) == 0 || std::memcmp(top + 8, "16SV", 4) == 0);
    const bool form =
        svx || (std::memcmp(top, "FORM", 4) == 0 &&
                (std::memcmp(top + 8, "AIFF", 4) == 0 || std::memcmp(top + 8, "AIFC", 4) == 0));
    if (!((riff || rifx) && std::memcmp(top + 8, "WAVE", 4) == 0) && !form) {
        return h;
    }
    h.bigEndian = rifx || form;
    h.rf64 = std::memcmp(top, "RF64", 4) == 0;
    const char* audio = svx ? "BODY" : form ? "SSND" : "data";
    // Chunks follow one another, each padded to an even length; a few
    // thousand of them is more than any real file carries.
    int64_t at = 12;
    for (int chunks = 0; chunks < 4096 && at + 8 <= length; ++chunks) {
        unsigned char head[16];
        if (!ReadAt(fd, at, head, 8)) {
            return h;
        }
        const uint32_t size = Get32(head + 4, h.bigEndian);
        if (std::memcmp(head, audio, 4) == 0) {
            h.found = true;
            h.sizeAt = at + 4;
            h.stated = size;
            h.present = length - (at + 8);
            // Bytes that follow an empty chunk and read as the next chunk
            // are that chunk, not audio of unknown length.
            if (size == 0 && h.present >= 8 && ReadAt(fd, at + 8, head + 8, 8) &&
                IsChunkName(head + 8) && Get32(head + 12, h.bigEndian) <= h.present - 8) {
                h.present = 0;
            }
            return h;
        }
        if (!form && std::memcmp(head, "fmt ", 4) == 0 && size >= 8 &&
            ReadAt(fd, at + 8, head + 8, 8)) {
            h.hasFormat = true;
            h.channels = static_cast<uint16_t>(rifx ? (head[10] << 8) | head[11]
                                                    : (head[11] << 8) | head[10]);
            h.rate = Get32(head + 12, h.bigEndian);
        }
        at += 8 + static_cast<int64_t>(size) + (size & 1);
    }
    return h;
}

// A size written by a program that did not know the length when it wrote
// the header and never came back to it: 0, or all but the last bits of the
// largest 31- or 32-bit size (streaming writers put 0x7FFFF000 or
// 0xFFFFFFFF there).
bool IsPlaceholderSize(uint32_t size) {
    return size == 0 || (size >= 0x7FFFF000u && size <= 0x7FFFFFFFu) || size >= 0xFFFFF000u;
}

// What the header of an AU, W64, NIST SPHERE, IRCAM or VOC file says about
// the length of its audio: libsndfile reads such a file as far as it goes,
// without a word when it ends early.
struct StatedLength {
    bool known = false;      // the header states how many bytes of audio follow
    int64_t stated = 0;      // those bytes
    int64_t present = 0;     // the bytes of them the file holds
    int64_t dataStart = -1;  // where the audio starts, when the header says
    bool blocksCut = false;  // a VOC block runs past the end of the file
};

uint64_t Get64Little(const unsigned char* p) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) {
        v = (v << 8) | p[i];
    }
    return v;
}

// The GUID tail that W64's chunk names share after their four letters.
const unsigned char kW64Tail[12] = {0xF3, 0xAC, 0xD3, 0x11, 0x8C, 0xD1,
                                    0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A};
const unsigned char kW64Riff[16] = {'r',  'i',  'f',  'f',  0x2E, 0x91, 0xCF, 0x11,
                                    0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00};

// A number after `key` in a NIST SPHERE header ("sample_count -i 44100").
bool NistField(const char* header, const char* key, int64_t* value) {
    const char* at = std::strstr(header, key);
    if (at == nullptr) {
        return false;
    }
    at += std::strlen(key);
    long long v = 0;
    if (std::sscanf(at, " -i %lld", &v) != 1 || v < 0) {
        return false;
    }
    *value = v;
    return true;
}

StatedLength ReadStatedLength(int fd, int64_t length) {
    StatedLength l;
    unsigned char top[40];
    const size_t got = ReadUpTo(fd, 0, top, sizeof top);
    if (got >= 24 && (std::memcmp(top, ".snd", 4) == 0 || std::memcmp(top, "dns.", 4) == 0)) {
        const bool big = top[0] == '.';
        const uint32_t offset = Get32(top + 4, big);
        const uint32_t size = Get32(top + 8, big);
        l.dataStart = offset;
        l.known = size != 0xFFFFFFFFu;  // all ones: the writer did not know
        l.stated = size;
        l.present = length > offset ? length - offset : 0;
    } else if (got >= 40 && std::memcmp(top, kW64Riff, 16) == 0) {
        int64_t at = 40;
        for (int chunks = 0; chunks < 4096 && at + 24 <= length; ++chunks) {
            unsigned char head[24];
            if (!ReadAt(fd, at, head, sizeof head)) {
                break;
            }
            const uint64_t size = Get64Little(head + 16);  // the 24-byte head included
            if (size < 24 || size > static_cast<uint64_t>(INT64_MAX / 2)) {
                break;
            }
            if (std::memcmp(head, "data", 4) == 0 && std::memcmp(head + 4, kW64Tail, 12) == 0) {
                l.known = true;
                l.dataStart = at + 24;
                l.stated = static_cast<int64_t>(size) - 24;
                l.present = length - l.dataStart;
                break;
            }
            at += static_cast<int64_t>((size + 7) & ~uint64_t{7});
        }
    } else if (got >= 16 && std::memcmp(top, "NIST_1A\n", 8) == 0) {
        char header[1025] = {};
        const size_t n = ReadUpTo(fd, 0, header, sizeof header - 1);
        header[n] = '\0';
        long long size = 0;
        int64_t count = 0;
        int64_t channels = 1;
        int64_t bytes = 0;
        if (std::sscanf(header + 8, "%lld", &size) == 1 && size > 0 &&
            NistField(header, "sample_count", &count) &&
            NistField(header, "sample_n_bytes", &bytes)) {
            NistField(header, "channel_count", &channels);
            if (count <= INT64_MAX / 64 && channels <= 64 && bytes <= 8) {
                l.known = true;
                l.dataStart = size;
                l.stated = count * channels * bytes;
                l.present = length > size ? length - size : 0;
            }
        }
    } else if (got >= 4 &&
               ((top[0] == 0x64 && top[1] == 0xA3 && top[2] >= 1 && top[2] <= 4 && top[3] == 0) ||
                (top[0] == 0 && top[1] >= 1 && top[1] <= 4 && top[2] == 0xA3 && top[3] == 0x64))) {
        l.dataStart = 1024;  // IRCAM: a fixed header, the audio to the end
    } else if (got >= 26 && std::memcmp(top, "Creative Voice File\x1a", 20) == 0) {
        int64_t at = top[20] | (top[21] << 8);
        for (int blocks = 0; blocks < 1 << 20 && at < length; ++blocks) {
            unsigned char head[4];
            if (!ReadAt(fd, at, head, 1) || head[0] == 0) {
                break;  // the terminator
            }
            if (!ReadAt(fd, at, head, 4)) {
                l.blocksCut = true;
                break;
            }
            const int64_t size = head[1] | (head[2] << 8) | (int64_t{head[3]} << 16);
            if (at + 4 + size > length) {
                l.blocksCut = true;
                l.stated = size;
                l.present = length - (at + 4);
                break;
            }
            if (head[0] == 1 || head[0] == 9) {
                break;  // the sound data: what follows it is not looked at
            }
            at += 4 + size;
        }
    }
    return l;
}

// The bytes of one frame for libsndfile's sample formats that store each
// sample in a fixed number of bytes; 0 for the others (compressed ones).
int FrameBytes(const SF_INFO& info) {
    int bytes = 0;
    switch (info.format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8:
        case SF_FORMAT_ULAW:
        case SF_FORMAT_ALAW:
            bytes = 1;
            break;
        case SF_FORMAT_PCM_16:
            bytes = 2;
            break;
        case SF_FORMAT_PCM_24:
            bytes = 3;
            break;
        case SF_FORMAT_PCM_32:
        case SF_FORMAT_FLOAT:
            bytes = 4;
            break;
        case SF_FORMAT_DOUBLE:
            bytes = 8;
            break;
        default:
            return 0;
    }
    return bytes * info.channels;
}

// The file as libsndfile reads it: the descriptor, with the audio chunk's
// size replaced where the header gave a placeholder of 0 (libsndfile would
// take it for an empty chunk) by the size the file holds.
struct FileView {
    int fd = -1;
    int64_t base = 0;    // file offset of the view's first byte
    int64_t length = 0;  // bytes from there
    int64_t position = 0;
    int64_t patchAt = -1;  // file offset of the replaced size, or -1
    unsigned char patch[4] = {};
    // The CRC-32 of the file's bytes from its start to crcEnd, taken from
    // what is read (before the patch): a read that reaches crcEnd carries
    // it on, whatever the library read before or skips.
    uint32_t crc = 0;
    int64_t crcEnd = 0;
};

sf_count_t ViewLength(void* user) {
    return static_cast<FileView*>(user)->length;
}

sf_count_t ViewSeek(sf_count_t offset, int whence, void* user) {
    FileView& v = *static_cast<FileView*>(user);
    int64_t to = offset;
    if (whence == SEEK_CUR) {
        to += v.position;
    } else if (whence == SEEK_END) {
        to += v.length;
    }
    if (to < 0) {
        return -1;
    }
    v.position = to;
    return to;
}

sf_count_t ViewRead(void* out, sf_count_t count, void* user) {
    FileView& v = *static_cast<FileView*>(user);
    auto* p = static_cast<unsigned char*>(out);
    const sf_count_t done = count > 0
                                ? static_cast<sf_count_t>(ReadUpTo(v.fd, v.base + v.position, p,
                                                                   static_cast<size_t>(count)))
                                : 0;
    const int64_t from = v.base + v.position;
    if (from <= v.crcEnd && from + done > v.crcEnd) {
        const int64_t seen = v.crcEnd - from;
        v.crc = Crc32(v.crc, p + seen, static_cast<size_t>(done - seen));
        v.crcEnd = from + done;
    }
    for (int i = 0; v.patchAt >= 0 && i < 4; ++i) {
        const int64_t at = v.patchAt + i - v.position;
        if (at >= 0 && at < done) {
            p[at] = v.patch[i];
        }
    }
    v.position += done;
    return done;
}

sf_count_t ViewWrite(const void*, sf_count_t, void*) {
    return 0;
}

sf_count_t ViewTell(void* user) {
    return static_cast<FileView*>(user)->position;
}
}  // namespace

struct SoundFileState {
    int fd = -1;
    FileView view;
    SF_VIRTUAL_IO io{ViewLength, ViewSeek, ViewRead, ViewWrite, ViewTell};
    SNDFILE* file = nullptr;
    SF_INFO info{};
    soxr_t resampler = nullptr;
    double ratio = 1.0;
    int64_t framesRead = 0;  // from the file, at its own rate
    bool fileEnded = false;
    bool flushed = false;  // the resampler has been told the input ended
    bool direct = false;   // 16-bit stereo at 44100 Hz: read straight into the caller's block
    float raw[kRawSamples];
    int16_t rawShorts[kRawSamples];  // a 16-bit file's frames, for ReadToTap
    float in[kChunkFrames * 2];      // stereo frames waiting for the resampler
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
    } else if ((s.info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_OGG) {
        // The last page is there (it gave the length), so what stopped the
        // decoding lies in between.
        Fail("the audio data is damaged: it stops decoding at frame %lld of %lld",
             static_cast<long long>(s.framesRead), static_cast<long long>(s.info.frames));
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
    const HeaderFacts header = ReadHeaderFacts(fd, st.st_size);
    if (header.hasFormat && header.channels == 0) {
        close(fd);
        return Fail("the file has no channels");
    }
    if (header.hasFormat && (header.rate < kMinRate || header.rate > kMaxRate)) {
        close(fd);
        return Fail("unsupported sample rate %u Hz", header.rate);
    }
    if (header.found && !IsPlaceholderSize(header.stated) && header.stated > header.present) {
        close(fd);
        return Fail("the file is truncated: %lld of %lld bytes of audio present",
                    static_cast<long long>(header.present), static_cast<long long>(header.stated));
    }
    const StatedLength other =
        header.found ? StatedLength{} : ReadStatedLength(fd, static_cast<int64_t>(st.st_size));
    if ((other.known && other.stated > other.present) || other.blocksCut) {
        close(fd);
        return Fail("the file is truncated: %lld of %lld bytes of audio present",
                    static_cast<long long>(other.present), static_cast<long long>(other.stated));
    }
    state_ = new (std::nothrow) SoundFileState;
    if (state_ == nullptr) {
        close(fd);
        return Fail("out of memory");
    }
    state_->fd = fd;  // closed by Close, after libsndfile lets it go
    FileView& view = state_->view;
    view.fd = fd;
    view.length = st.st_size;
    if (header.found && header.stated == 0 && header.present > 0) {
        int64_t size = header.present & ~int64_t{1};
        size = size < 0xFFFFFFFE ? size : 0xFFFFFFFE;
        const uint32_t u = static_cast<uint32_t>(size);
        const unsigned char little[4] = {
            static_cast<unsigned char>(u), static_cast<unsigned char>(u >> 8),
            static_cast<unsigned char>(u >> 16), static_cast<unsigned char>(u >> 24)};
        for (int i = 0; i < 4; ++i) {
            view.patch[i] = header.bigEndian ? little[3 - i] : little[i];
        }
        view.patchAt = header.sizeAt;
    }
    state_->file = sf_open_virtual(&state_->io, SFM_READ, &state_->info, &state_->view);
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
    // A header with no length of its own (IRCAM, an AU of unknown size):
    // audio that stops inside a frame was cut short.
    const int frameBytes = FrameBytes(info);
    if (!other.known && other.dataStart >= 0 && frameBytes > 0 &&
        (static_cast<int64_t>(st.st_size) - other.dataStart) % frameBytes != 0) {
        Fail("the file is truncated: its last frame is cut short");
        Close();
        return false;
    }
    if (header.found && !header.rf64 && IsPlaceholderSize(header.stated) && frameBytes > 0 &&
        header.present > (header.stated == 0 ? int64_t{0xFFFFFFFE} : int64_t{header.stated})) {
        // A streaming writer's placeholder on more audio than a 32-bit size
        // can state: libsndfile would stop at 2 or 4 GiB. The audio chunk
        // is read to the end of the file as raw samples of the same format.
        SF_INFO raw{};
        raw.samplerate = info.samplerate;
        raw.channels = info.channels;
        raw.format = SF_FORMAT_RAW | (info.format & SF_FORMAT_SUBMASK) |
                     (header.bigEndian ? SF_ENDIAN_BIG : SF_ENDIAN_LITTLE);
        sf_close(state_->file);
        view.base = header.sizeAt + 4;
        view.length = header.present - header.present % frameBytes;
        view.position = 0;
        view.patchAt = -1;
        state_->info = raw;
        state_->file = sf_open_virtual(&state_->io, SFM_READ, &state_->info, &state_->view);
        if (state_->file == nullptr || state_->info.frames <= 0) {
            Fail("not a sound file that can be read (%s)", sf_strerror(state_->file));
            Close();
            return false;
        }
    }
    sf_command(state_->file, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
    state_->direct = info.samplerate == kOutputRate && info.channels == 2 &&
                     (info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_16;
    if (info.samplerate != kOutputRate) {
        // High quality (20 bits), flat to the top of the analysed band.
        soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
        quality.passband_end = Passband(info.samplerate, kOutputRate);
        const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
        soxr_error_t err = nullptr;
        state_->resampler =
            soxr_create(info.samplerate, kOutputRate, 2, &err, &io, &quality, nullptr);
        if (state_->resampler == nullptr || err != nullptr) {
            Fail("cannot resample from %d Hz (%s)", info.samplerate,
                 err != nullptr ? err : "no resampler");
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
        soxr_delete(state_->resampler);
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

namespace {

// The file's frames of `channels` samples (src) as stereo frames (dst): a
// mono sample on both sides, the first two of more. dst may be src (the
// raw buffer holds room for the stereo frames).
template <typename T>
void MakeStereo(const T* src, T* dst, sf_count_t frames, int channels) {
    if (channels == 1) {
        for (sf_count_t i = frames - 1; i >= 0; --i) {  // from the end, for dst == src
            const T v = src[i];
            dst[2 * i] = v;
            dst[2 * i + 1] = v;
        }
    } else {
        for (sf_count_t i = 0; i < frames; ++i) {
            dst[2 * i] = src[i * channels];
            dst[2 * i + 1] = src[i * channels + 1];
        }
    }
}

}  // namespace

// The read that gave no frames: the end of the file, or (before the frames
// the header promised) a truncated file. Returns 0, or -1 when truncated.
int SoundFileReader::EndOfFile() {
    SoundFileState& s = *state_;
    s.fileEnded = true;
    if (s.framesRead < s.info.frames) {
        FailTruncated();
        return -1;
    }
    return 0;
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
        return EndOfFile();
    }
    float* dst = s.in + 2 * s.inFrames;
    MakeStereo(s.raw, dst, got, channels);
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
    if (tap_ != nullptr && got > 0) {
        tap_->TakeInt16(out, static_cast<int>(got));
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
        // The file's end is told by a call without input, repeated until
        // the resampler has nothing more to give.
        const bool flush = s.fileEnded && s.inFrames == 0;
        size_t used = 0;
        size_t made = 0;
        const soxr_error_t err = soxr_process(s.resampler, flush ? nullptr : s.in,
                                              flush ? 0 : static_cast<size_t>(s.inFrames), &used,
                                              s.out, kOutFrames, &made);
        if (err != nullptr) {
            Fail("resampling failed (%s)", err);
            return -1;
        }
        const int taken = static_cast<int>(used);
        if (taken < s.inFrames) {
            std::memmove(s.in, s.in + 2 * taken,
                         sizeof(float) * 2 * static_cast<size_t>(s.inFrames - taken));
        }
        s.inFrames -= taken;
        s.outFrames = static_cast<int>(made);
        if (flush && s.outFrames == 0) {
            s.flushed = true;
        }
    }
    return written;
}

void FileFrameTap::TakeInt16(const int16_t* stereo, int frames) {
    for (int done = 0; done < frames;) {
        float converted[2 * 512];
        const int n = frames - done < 512 ? frames - done : 512;
        for (int i = 0; i < 2 * n; ++i) {
            converted[i] = stereo[2 * done + i] * (1.0f / 32768.0f);
        }
        Take(converted, n);
        done += n;
    }
}

// The next piece of a 16-bit file to the tap as it is stored (no
// conversion to floats and back): as many frames as the raw buffer holds,
// made stereo as FillInput makes them. Returns the frames read (0 at the
// end of the file), -1 on failure.
int SoundFileReader::ReadShortsToTap() {
    SoundFileState& s = *state_;
    const int channels = s.info.channels;
    if (s.fileEnded) {
        return 0;
    }
    const int want = channels <= 2 ? kRawSamples / 2 : kRawSamples / channels;
    const sf_count_t got = sf_readf_short(s.file, s.rawShorts, want);
    if (got < 0 || sf_error(s.file) != SF_ERR_NO_ERROR) {
        Fail("the audio data is damaged (%s)", sf_strerror(s.file));
        return -1;
    }
    if (got == 0) {
        return EndOfFile();
    }
    s.framesRead += got;
    if (channels != 2) {
        MakeStereo(s.rawShorts, s.rawShorts, got, channels);
    }
    if (tap_ != nullptr) {
        tap_->TakeInt16(s.rawShorts, static_cast<int>(got));
    }
    return static_cast<int>(got);
}

int SoundFileReader::ReadToTap() {
    if (state_ == nullptr) {
        return -1;
    }
    if ((state_->info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_16) {
        return ReadShortsToTap();
    }
    // The frames pass the tap inside FillInput; nothing waits for the resampler.
    state_->inFrames = 0;
    const int got = FillInput();
    state_->inFrames = 0;
    return got;
}

bool SoundFileReader::FileChecksum(uint64_t* size, uint32_t* crc) {
    if (state_ == nullptr) {
        return Fail("no file is open");
    }
    FileView& v = state_->view;
    unsigned char chunk[1 << 16];
    for (;;) {
        const size_t got = ReadUpTo(v.fd, v.crcEnd, chunk, sizeof chunk);
        if (got == 0) {
            break;
        }
        v.crc = Crc32(v.crc, chunk, got);
        v.crcEnd += static_cast<int64_t>(got);
    }
    struct stat st;
    if (fstat(v.fd, &st) != 0 || v.crcEnd < st.st_size) {
        return Fail("cannot be read (%s)", std::strerror(errno != 0 ? errno : EIO));
    }
    *size = static_cast<uint64_t>(v.crcEnd);
    *crc = v.crc;
    return true;
}

SampleFormat SoundFileReader::FileSampleFormat() const {
    SampleFormat f;
    if (state_ == nullptr) {
        return f;
    }
    switch (state_->info.format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8:
            f.bits = 8;
            break;
        case SF_FORMAT_PCM_24:
            f.bits = 24;
            break;
        case SF_FORMAT_PCM_32:
            f.bits = 32;
            break;
        case SF_FORMAT_FLOAT:
        case SF_FORMAT_DOUBLE:
            f.bits = 24;  // a float's significand
            f.floatingPoint = true;
            break;
        case SF_FORMAT_VORBIS:
        case SF_FORMAT_OPUS:
        case SF_FORMAT_MPEG_LAYER_I:
        case SF_FORMAT_MPEG_LAYER_II:
        case SF_FORMAT_MPEG_LAYER_III:
            f.floatingPoint = true;
            break;
        default:  // 16-bit, and the companded and ADPCM codes decoded to it
            f.bits = 16;
            break;
    }
    return f;
}
