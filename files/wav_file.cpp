// The float WAV writer of wav_file.h.
#include "files/wav_file.h"

#include <cerrno>
#include <cstring>

namespace {

void Put(unsigned char*& at, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        *at++ = static_cast<unsigned char>((value >> (8 * i)) & 0xFF);
    }
}

}  // namespace

bool WriteFloatWav(FILE* out, int rate, int channels, const float* samples, int64_t frames) {
    const uint64_t bytes = static_cast<uint64_t>(frames) * static_cast<uint64_t>(channels) * 4;
    if (out == nullptr || rate <= 0 || channels <= 0 || frames < 0 || bytes > 0xFFFFFFFFull - 36) {
        errno = EFBIG;
        return false;
    }
    unsigned char header[44];
    unsigned char* at = header;
    std::memcpy(at, "RIFF", 4);
    at += 4;
    Put(at, static_cast<uint32_t>(36 + bytes), 4);
    std::memcpy(at, "WAVEfmt ", 8);
    at += 8;
    Put(at, 16, 4);
    Put(at, 3, 2);  // IEEE float
    Put(at, static_cast<uint32_t>(channels), 2);
    Put(at, static_cast<uint32_t>(rate), 4);
    Put(at, static_cast<uint32_t>(rate * channels * 4), 4);
    Put(at, static_cast<uint32_t>(channels * 4), 2);
    Put(at, 32, 2);
    std::memcpy(at, "data", 4);
    at += 4;
    Put(at, static_cast<uint32_t>(bytes), 4);
    errno = 0;
    if (std::fwrite(header, 1, sizeof header, out) != sizeof header) {
        return false;
    }
    // Little-endian floats, as the machines this runs on keep them.
    const size_t count = static_cast<size_t>(frames) * static_cast<size_t>(channels);
    return count == 0 || std::fwrite(samples, sizeof(float), count, out) == count;
}
