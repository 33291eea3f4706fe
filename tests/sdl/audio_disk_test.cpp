// Capture and the sound engine end to end on SDL's disk audio driver: the
// capture object records a raw file the test wrote and hands its bytes back
// in order; the engine's output file holds the generator's 1 kHz sine at
// half scale. Skipped when SDL has no disk driver.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audio/audio.h"
#include "platform/sound.h"

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kBlock = 8192;  // the application's device buffer
constexpr int kFileBlocks = 6;

std::string TempPath(const char* name) {
    return (fs::path(::testing::TempDir()) / (std::string("kestrelan_") + name)).string();
}

void UseDiskAudio(const std::string& out, const std::string& in, const char* delayMs) {
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", out.c_str(), 1);
    setenv("SDL_DISKAUDIOFILEIN", in.c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", delayMs, 1);
}

bool WaitUntil(const std::function<bool()>& done, std::chrono::seconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        if (done()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
}

// Stereo 16-bit frames whose every block differs from every other.
std::vector<uint8_t> RecordedFile() {
    std::vector<uint8_t> bytes(kFileBlocks * kBlock);
    for (size_t k = 0; k < bytes.size(); ++k) {
        bytes[k] = static_cast<uint8_t>((k * 13 + k / kBlock * 101 + 1) & 0xFF);
    }
    return bytes;
}

CWaveInThread* gCapture = nullptr;
std::atomic<int> gOverflows{0};

// As the application does: a full ring is discarded at once.
void FlushOnOverflow(uint32_t code) {
    if (code == kNotifyOverflow) {
        ++gOverflows;
        gCapture->Flush();
    }
}

TEST(AudioDiskCapture, DeliversTheRecordedBytesInOrder) {
    const std::string in = TempPath("capture_in.raw");
    const std::vector<uint8_t> file = RecordedFile();
    {
        std::ofstream f(in, std::ios::binary);
        f.write(reinterpret_cast<const char*>(file.data()),
                static_cast<std::streamsize>(file.size()));
    }
    UseDiskAudio(TempPath("capture_out.raw"), in, "10");

    CWaveInThread capture;
    gCapture = &capture;
    gOverflows = 0;
    ASSERT_TRUE(
        capture.Setup(FlushOnOverflow, platform::THREAD_PRIORITY_HIGHEST, 4, kBlock, 2, 44100, 16));
    if (!capture.Start()) {
        GTEST_SKIP() << "no disk audio capture in this SDL";
    }

    // Two blocks more than the file: past its end the driver records silence.
    std::vector<std::vector<uint8_t>> blocks;
    std::vector<uint8_t> block(kBlock);
    const bool got = WaitUntil(
        [&] {
            while (capture.Read(block.data(), kBlock)) {
                blocks.push_back(block);
            }
            return blocks.size() >= kFileBlocks + 2;
        },
        std::chrono::seconds(20));
    EXPECT_TRUE(capture.Stop());
    gCapture = nullptr;
    ASSERT_TRUE(got) << "only " << blocks.size() << " blocks arrived";

    // Every block read is a block of the file, in the file's order; a block
    // can only be missing where the ring overflowed and was flushed.
    int next = 0;
    size_t k = 0;
    for (; k < blocks.size() && next < kFileBlocks; ++k) {
        int match = -1;
        for (int b = next; b < kFileBlocks; ++b) {
            if (std::equal(blocks[k].begin(), blocks[k].end(), file.begin() + b * kBlock)) {
                match = b;
                break;
            }
        }
        if (match < 0) {
            break;
        }
        next = match + 1;
    }
    if (gOverflows == 0) {
        EXPECT_EQ(next, kFileBlocks);
        EXPECT_EQ(k, static_cast<size_t>(kFileBlocks));
        ASSERT_EQ(blocks.size(), kFileBlocks + 2u);
        EXPECT_TRUE(std::equal(blocks[0].begin(), blocks[0].end(), file.begin()));
    }
    EXPECT_GE(next, 1) << "the first block read is not from the file";
    for (; k < blocks.size(); ++k) {
        EXPECT_TRUE(
            std::all_of(blocks[k].begin(), blocks[k].end(), [](uint8_t b) { return b == 0; }))
            << "block " << k << " after the file's end";
    }
}

TEST(AudioDiskMixer, PlaysTheSelectedSineAtHalfScale) {
    const std::string out = TempPath("mixer_out.raw");
    fs::remove(out);
    UseDiskAudio(out, TempPath("mixer_in.raw"), "2");

    auto engine = std::make_unique<platform::Sound>();
    if (!engine->StartMixer(44100, false)) {
        GTEST_SKIP() << "no disk audio output in this SDL";
    }
    ToneAmplitude = 64;
    engine->LockMixer();
    GenerateSine(1000);
    engine->UnlockMixer();
    ASSERT_EQ(ToneLength, 16361);
    platform::SoundFX tone;
    tone.SetFromMemory(ToneBuffer, static_cast<uint32_t>(ToneLength), 44100, 64, true);
    ASSERT_EQ(engine->PlaySFX(tone), 2);

    constexpr size_t kWanted = 3 * 44100;  // plenty after the leading silence
    const bool written = WaitUntil(
        [&] {
            std::error_code ec;
            const auto size = fs::file_size(out, ec);
            return !ec && size >= kWanted;
        },
        std::chrono::seconds(20));
    engine.reset();  // closes the device and the file
    ASSERT_TRUE(written);

    std::ifstream f(out, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)),
                                     std::istreambuf_iterator<char>());
    // Silence until the tone started, then the tone from its first sample.
    const auto first = std::find_if(bytes.begin(), bytes.end(), [](uint8_t b) { return b != 128; });
    ASSERT_NE(first, bytes.end());
    const size_t start = static_cast<size_t>(first - bytes.begin()) - 1;
    ASSERT_GE(bytes.size() - start, 44100u);
    const std::vector<uint8_t> second(bytes.begin() + start, bytes.begin() + start + 44100);

    // Bit for bit what the mixing rule gives for one channel at volume 64.
    size_t mismatches = 0;
    for (size_t k = 0; k < second.size(); ++k) {
        const int sample = ToneBuffer[k % ToneLength];
        mismatches += second[k] != static_cast<uint8_t>(128 + 64 * (sample - 128) / 128);
    }
    EXPECT_EQ(mismatches, 0u);

    // Frequency from the rising zero crossings over one second, and the level.
    int rising = 0;
    for (size_t k = 1; k < second.size(); ++k) {
        rising += second[k - 1] < 128 && second[k] >= 128;
    }
    EXPECT_NEAR(rising, 1000, 1);
    const auto range = std::minmax_element(second.begin(), second.end());
    EXPECT_EQ(*range.first, 96);    // 128 - 32: half of the sine's 64 steps
    EXPECT_EQ(*range.second, 159);  // 128 + 31
}

}  // namespace
