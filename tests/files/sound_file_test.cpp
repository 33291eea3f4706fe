// Long recordings are read to their end: a WAV whose sizes hold a streaming
// writer's "length unknown" placeholder, and RF64 and W64 files, over 4 GiB
// (sparse files: only their headers and first frames are read here), give
// every frame the file holds.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "files/sound_file.h"
#include "tests/app/temp_dir.h"

namespace {

// 16-bit stereo at 44100 Hz: 4 bytes a frame.
constexpr int kFrameBytes = 4;
// Past 4 GiB by ten seconds of audio.
constexpr int64_t kAudioBytes = (int64_t{1} << 32) + int64_t{10} * 44100 * kFrameBytes;

std::string U16(uint32_t v) {
    return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
}
std::string U32(uint32_t v) {
    return U16(v & 0xFFFF) + U16(v >> 16);
}
std::string U64(uint64_t v) {
    return U32(static_cast<uint32_t>(v)) + U32(static_cast<uint32_t>(v >> 32));
}
std::string Format() {
    return U16(1) + U16(2) + U32(44100) + U32(44100 * kFrameBytes) + U16(kFrameBytes) + U16(16);
}
std::string Wav(const char* tag, uint32_t riffSize, uint32_t dataSize) {
    return std::string(tag, 4) + U32(riffSize) + "WAVE" + "fmt " + U32(16) + Format() + "data" +
           U32(dataSize);
}
std::string Rf64() {
    const std::string ds64 = "ds64" + U32(28) + U64(kAudioBytes + 72) + U64(kAudioBytes) +
                             U64(kAudioBytes / kFrameBytes) + U32(0);
    return "RF64" + U32(0xFFFFFFFF) + "WAVE" + ds64 + "fmt " + U32(16) + Format() + "data" +
           U32(0xFFFFFFFF);
}
std::string Guid(const char* name, bool riff) {
    static const unsigned char kRiff[12] = {0x2E, 0x91, 0xCF, 0x11, 0xA5, 0xD6,
                                            0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00};
    static const unsigned char kOther[12] = {0xF3, 0xAC, 0xD3, 0x11, 0x8C, 0xD1,
                                             0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A};
    return std::string(name, 4) +
           std::string(reinterpret_cast<const char*>(riff ? kRiff : kOther), 12);
}
std::string W64() {
    const std::string fmt = Guid("fmt ", false) + U64(24 + 16) + Format();
    const std::string data = Guid("data", false) + U64(24 + kAudioBytes);
    return Guid("riff", true) + U64(40 + fmt.size() + data.size() + kAudioBytes) +
           Guid("wave", false) + fmt + data;
}

struct LongCase {
    const char* name;
    std::string header;
};
void PrintTo(const LongCase& c, std::ostream* os) {
    *os << c.name;
}

class LongRecording : public ::testing::TestWithParam<LongCase> {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.ok()); }
    TempWorkDir dir_;
};

TEST_P(LongRecording, IsReadToTheEndOfItsAudio) {
    const LongCase& c = GetParam();
    const int fd = open("long", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, c.header.data(), c.header.size()), static_cast<ssize_t>(c.header.size()));
    // The audio: a sparse run of zeros, nothing of it on the disk.
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(c.header.size() + kAudioBytes)), 0);
    close(fd);
    SoundFileReader reader;
    ASSERT_TRUE(reader.Open("long")) << reader.Error();
    EXPECT_EQ(reader.FileFrames(), kAudioBytes / kFrameBytes);
    EXPECT_EQ(reader.ExpectedFrames(), kAudioBytes / kFrameBytes);
    int16_t block[2 * 2048];
    EXPECT_EQ(reader.Read(block, 2048), 2048) << reader.Error();
    EXPECT_EQ(block[0], 0);
}

INSTANTIATE_TEST_SUITE_P(
    Sparse, LongRecording,
    ::testing::Values(LongCase{"WavSizesAllOnes", Wav("RIFF", 0xFFFFFFFF, 0xFFFFFFFF)},
                      LongCase{"WavSizesLargest31Bit", Wav("RIFF", 0x7FFFFFFF, 0x7FFFFFFF)},
                      LongCase{"WavStreamingPlaceholder", Wav("RIFF", 0x7FFFF024, 0x7FFFF000)},
                      LongCase{"WavSizesZero", Wav("RIFF", 0, 0)}, LongCase{"Rf64", Rf64()},
                      LongCase{"W64", W64()}),
    [](const ::testing::TestParamInfo<LongCase>& info) { return std::string(info.param.name); });

}  // namespace
