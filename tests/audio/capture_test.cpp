// The capture object against the scripted headless input device: blocks go
// into the ring in order, reads come back whole and contiguous, a full ring
// pauses the device, and set-up and start-up fail cleanly.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "audio/audio.h"
#include "platform/headless_audio.h"

namespace hl = platform::headless;

namespace {

constexpr uint16_t kBuffers = 4;
constexpr uint32_t kBlock = 256;  // bytes per device buffer and ring slot
constexpr uint32_t kRing = kBuffers * kBlock;

// The notification codes the capture thread sent, in order.
std::mutex gCodesMutex;
std::vector<uint32_t> gCodes;

void RecordCode(uint32_t code) {
    std::lock_guard<std::mutex> lock(gCodesMutex);
    gCodes.push_back(code);
}

std::vector<uint32_t> Codes() {
    std::lock_guard<std::mutex> lock(gCodesMutex);
    return gCodes;
}

// Waits in real time until `count` codes have arrived; false after 5 s.
bool WaitForCodes(size_t count) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < until) {
        if (Codes().size() >= count) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// Byte k of the recorded stream: no period that divides a block or the ring.
uint8_t StreamByte(size_t k) {
    return static_cast<uint8_t>((k * 7 + k / 251) & 0xFF);
}

std::vector<uint8_t> StreamBytes(size_t from, size_t count) {
    std::vector<uint8_t> bytes(count);
    for (size_t k = 0; k < count; ++k) {
        bytes[k] = StreamByte(from + k);
    }
    return bytes;
}

class CaptureTest : public ::testing::Test {
protected:
    void SetUp() override {
        hl::ResetCapture();
        {
            std::lock_guard<std::mutex> lock(gCodesMutex);
            gCodes.clear();
        }
        ASSERT_TRUE(capture.Setup(RecordCode, platform::THREAD_PRIORITY_HIGHEST, kBuffers, kBlock,
                                  2, 44100, 16));
    }
    void TearDown() override { capture.Stop(); }

    // Feeds the next `blocks` whole blocks of the stream, one at a time, and
    // waits until the capture thread has handed each back to the device.
    void FeedBlocks(int blocks) {
        for (int b = 0; b < blocks; ++b) {
            const std::vector<uint8_t> bytes = StreamBytes(fed, kBlock);
            ASSERT_EQ(hl::FeedCapture(bytes.data(), bytes.size()), kBlock);
            fed += kBlock;
            ASSERT_TRUE(hl::WaitCaptureIdle());
        }
    }

    std::vector<uint8_t> ReadBytes(uint32_t count) {
        std::vector<uint8_t> out(count, 0xEE);
        EXPECT_TRUE(capture.Read(out.data(), count));
        return out;
    }

    CWaveInThread capture;
    size_t fed = 0;  // bytes of the stream fed so far
};

TEST_F(CaptureTest, ReadThatWrapsTheRingComesBackContiguousAndInOrder) {
    ASSERT_TRUE(capture.Start());
    FeedBlocks(4);
    EXPECT_EQ(ReadBytes(3 * kBlock), StreamBytes(0, 3 * kBlock));
    FeedBlocks(2);  // blocks 4 and 5 land in slots 0 and 1
    ASSERT_EQ(capture.GetBytesAvailable(), 3 * kBlock);

    // From slot 3 across the end of the ring, through slot 0, half into slot 1.
    EXPECT_EQ(ReadBytes(2 * kBlock + kBlock / 2), StreamBytes(3 * kBlock, 2 * kBlock + kBlock / 2));
    // The read position is now half-way into slot 1.
    EXPECT_EQ(ReadBytes(kBlock / 2), StreamBytes(5 * kBlock + kBlock / 2, kBlock / 2));
    EXPECT_EQ(capture.GetBytesAvailable(), 0u);
    // The callback runs after the lock is released: wait for the last code.
    ASSERT_TRUE(WaitForCodes(6));
    EXPECT_EQ(Codes(), std::vector<uint32_t>(6, kNotifyBlock));
}

TEST_F(CaptureTest, ReadEndingAtTheRingsEndContinuesFromItsStart) {
    ASSERT_TRUE(capture.Start());
    FeedBlocks(4);
    EXPECT_EQ(ReadBytes(kRing), StreamBytes(0, kRing));
    uint8_t byte = 0;
    EXPECT_FALSE(capture.Read(&byte, 1));  // nothing left
    FeedBlocks(1);
    EXPECT_EQ(ReadBytes(kBlock), StreamBytes(kRing, kBlock));
}

TEST_F(CaptureTest, ReadBeforeTheFirstBlockFails) {
    ASSERT_TRUE(capture.Start());
    uint8_t out[kBlock];
    EXPECT_FALSE(capture.Read(out, kBlock));
    EXPECT_FALSE(capture.Read(out, 0));
    EXPECT_FALSE(capture.Read(nullptr, 0));

    // After a flush the stale count does not make a read succeed, and the
    // next block restarts the count from its own length.
    FeedBlocks(2);
    ASSERT_EQ(capture.GetBytesAvailable(), 2 * kBlock);
    capture.Flush();
    EXPECT_EQ(capture.GetBytesAvailable(), 2 * kBlock);
    EXPECT_FALSE(capture.Read(out, kBlock));
    FeedBlocks(1);
    EXPECT_EQ(capture.GetBytesAvailable(), kBlock);
    EXPECT_EQ(ReadBytes(kBlock), StreamBytes(2 * kBlock, kBlock));
}

TEST_F(CaptureTest, ReadOfMoreThanIsAvailableConsumesNothing) {
    ASSERT_TRUE(capture.Start());
    FeedBlocks(1);
    std::vector<uint8_t> out(kBlock + 1);
    EXPECT_FALSE(capture.Read(out.data(), kBlock + 1));
    EXPECT_EQ(capture.GetBytesAvailable(), kBlock);
    EXPECT_EQ(ReadBytes(kBlock), StreamBytes(0, kBlock));
}

TEST_F(CaptureTest, FullRingDropsTheBlockPausesAndResumesAfterFlush) {
    ASSERT_TRUE(capture.Start());
    FeedBlocks(4);
    ASSERT_EQ(capture.GetBytesAvailable(), kRing);
    FeedBlocks(1);  // no room: dropped
    ASSERT_TRUE(WaitForCodes(5));
    EXPECT_EQ(Codes().back(), kNotifyOverflow);
    EXPECT_FALSE(hl::CaptureRecording());
    EXPECT_EQ(hl::CaptureQueuedBuffers(), kBuffers);  // the dropped buffer went back
    EXPECT_EQ(capture.GetBytesAvailable(), kRing);

    // The data already in the ring is intact.
    EXPECT_EQ(ReadBytes(kBlock), StreamBytes(0, kBlock));

    capture.Flush();
    EXPECT_TRUE(hl::CaptureRecording());
    uint8_t byte = 0;
    EXPECT_FALSE(capture.Read(&byte, 1));
    FeedBlocks(1);  // the sixth block places the new read position
    EXPECT_EQ(capture.GetBytesAvailable(), kBlock);
    EXPECT_EQ(ReadBytes(kBlock), StreamBytes(5 * kBlock, kBlock));
}

TEST_F(CaptureTest, ReadResumesOnlyOnceAWholeBufferFits) {
    ASSERT_TRUE(capture.Start());
    FeedBlocks(5);
    ASSERT_TRUE(WaitForCodes(5));
    ASSERT_FALSE(hl::CaptureRecording());
    const int starts = hl::CaptureStarts();

    ReadBytes(kBlock - 1);  // room for less than one buffer
    EXPECT_FALSE(hl::CaptureRecording());
    EXPECT_EQ(hl::CaptureStarts(), starts);

    ReadBytes(1);  // exactly one buffer's room
    EXPECT_TRUE(hl::CaptureRecording());
    EXPECT_EQ(hl::CaptureStarts(), starts + 1);

    // Recording goes on into the freed slot, after the dropped block.
    FeedBlocks(1);
    EXPECT_EQ(capture.GetBytesAvailable(), kRing);
    EXPECT_EQ(ReadBytes(3 * kBlock), StreamBytes(kBlock, 3 * kBlock));
    EXPECT_EQ(ReadBytes(kBlock), StreamBytes(5 * kBlock, kBlock));
}

TEST_F(CaptureTest, ShortBlockCountsAWholeBufferPaddedWithZeros) {
    ASSERT_TRUE(capture.Start());
    FeedBlocks(4);  // every slot holds stream data
    ReadBytes(kRing);

    const std::vector<uint8_t> head = StreamBytes(0x40, 100);
    ASSERT_EQ(hl::FeedCapture(head.data(), head.size()), head.size());
    ASSERT_TRUE(hl::ReturnShortBuffer());
    ASSERT_TRUE(hl::WaitCaptureIdle());

    EXPECT_EQ(capture.GetBytesAvailable(), kBlock);
    std::vector<uint8_t> expected(kBlock, 0);
    std::memcpy(expected.data(), head.data(), head.size());
    EXPECT_EQ(ReadBytes(kBlock), expected);
}

TEST_F(CaptureTest, StopTwiceAndRestartWithTheSameConfiguration) {
    CWaveInThread idle;
    EXPECT_FALSE(idle.Stop());  // never started

    ASSERT_TRUE(capture.Start());
    EXPECT_TRUE(capture.IsRunning());
    EXPECT_FALSE(capture.Start());  // already running
    FeedBlocks(2);
    EXPECT_TRUE(capture.Stop());
    EXPECT_FALSE(capture.IsRunning());
    EXPECT_FALSE(capture.Stop());
    EXPECT_EQ(hl::CaptureOpenDevice(), -1);
    EXPECT_EQ(hl::CaptureCloses(), 1);
    EXPECT_EQ(hl::CaptureOutstandingBuffers(), 0);

    ASSERT_TRUE(capture.Start());
    EXPECT_TRUE(capture.IsRunning());
    uint8_t byte = 0;
    EXPECT_FALSE(capture.Read(&byte, 1));  // the old ring is gone
    FeedBlocks(1);
    EXPECT_EQ(ReadBytes(kBlock), StreamBytes(2 * kBlock, kBlock));
}

TEST_F(CaptureTest, StartFailsCleanlyWithNoDevice) {
    hl::SetCaptureDevices({});
    EXPECT_FALSE(capture.Start());
    EXPECT_FALSE(capture.IsRunning());
    EXPECT_FALSE(capture.Stop());
    EXPECT_TRUE(hl::CaptureOpenAttempts().empty());

    // Devices that all refuse: each is tried once, none stays open.
    hl::SetCaptureDevices({hl::CaptureDevice{false}, hl::CaptureDevice{true, 48000}});
    EXPECT_FALSE(capture.Start());
    EXPECT_FALSE(capture.IsRunning());
    EXPECT_EQ(hl::CaptureOpenAttempts(), (std::vector<uint32_t>{0, 1}));
    EXPECT_EQ(hl::CaptureOpenDevice(), -1);

    // A device appears: the same object starts.
    hl::SetCaptureDevices({hl::CaptureDevice{}});
    EXPECT_TRUE(capture.Start());
}

TEST_F(CaptureTest, LowestNumberedAcceptingDeviceIsUsed) {
    hl::SetCaptureDevices({
        hl::CaptureDevice{false},           // open fails
        hl::CaptureDevice{true, 22050},     // wrong rate
        hl::CaptureDevice{true, 44100, 1},  // mono only
        hl::CaptureDevice{true, 44100, 2, 16},
        hl::CaptureDevice{},
    });
    ASSERT_TRUE(capture.Start());
    EXPECT_EQ(hl::CaptureOpenDevice(), 3);
    EXPECT_EQ(hl::CaptureOpenAttempts(), (std::vector<uint32_t>{0, 1, 2, 3}));
    const platform::WaveFormat format = hl::CaptureFormat();
    EXPECT_EQ(format.formatTag, platform::WAVE_FORMAT_PCM);
    EXPECT_EQ(format.channels, 2);
    EXPECT_EQ(format.samplesPerSec, 44100u);
    EXPECT_EQ(format.bitsPerSample, 16);
    EXPECT_EQ(format.blockAlign, 4);
    EXPECT_EQ(format.avgBytesPerSec, 176400u);
    EXPECT_EQ(format.extraSize, 0);
    EXPECT_EQ(hl::CaptureQueuedBuffers(), kBuffers);
    EXPECT_TRUE(hl::CaptureRecording());
}

TEST_F(CaptureTest, DeviceThatDisappearsLeavesEverythingWorking) {
    ASSERT_TRUE(capture.Start());
    FeedBlocks(1);
    hl::RemoveCaptureDevice();
    const std::vector<uint8_t> bytes = StreamBytes(kBlock, kBlock);
    EXPECT_EQ(hl::FeedCapture(bytes.data(), bytes.size()), 0u);
    EXPECT_TRUE(capture.IsRunning());
    EXPECT_EQ(ReadBytes(kBlock), StreamBytes(0, kBlock));
    uint8_t byte = 0;
    EXPECT_FALSE(capture.Read(&byte, 1));
    EXPECT_TRUE(capture.Stop());
}

TEST_F(CaptureTest, HeldBuffersArriveInOrderWhenReleased) {
    ASSERT_TRUE(capture.Start());
    hl::HoldCaptureBuffers(true);
    const std::vector<uint8_t> bytes = StreamBytes(0, 3 * kBlock);
    ASSERT_EQ(hl::FeedCapture(bytes.data(), bytes.size()), 3 * kBlock);
    ASSERT_TRUE(hl::WaitCaptureIdle());
    EXPECT_EQ(capture.GetBytesAvailable(), 0u);
    hl::HoldCaptureBuffers(false);
    ASSERT_TRUE(hl::WaitCaptureIdle());
    EXPECT_EQ(capture.GetBytesAvailable(), 3 * kBlock);
    EXPECT_EQ(ReadBytes(3 * kBlock), bytes);
}

// --- Setup -------------------------------------------------------------------

struct SetupCase {
    const char* what;
    int32_t priority;
    uint16_t buffers;
    uint32_t size;
    uint16_t channels;
    uint32_t rate;
    uint16_t bits;
    bool accepted;
};

void PrintTo(const SetupCase& c, std::ostream* os) {
    *os << c.what;
}

class WaveInSetupTest : public ::testing::TestWithParam<SetupCase> {};

TEST_P(WaveInSetupTest, AcceptsOnlyItsFormats) {
    const SetupCase& c = GetParam();
    CWaveInThread capture;
    EXPECT_EQ(capture.Setup(RecordCode, c.priority, c.buffers, c.size, c.channels, c.rate, c.bits),
              c.accepted);
    if (c.accepted) {
        EXPECT_EQ(capture.GetBytesPerSecond(), c.rate * c.channels * c.bits / 8u);
        // A second Setup is refused and changes nothing.
        EXPECT_FALSE(
            capture.Setup(RecordCode, platform::THREAD_PRIORITY_NORMAL, 8, 4096, 1, 8000, 8));
        EXPECT_EQ(capture.GetBytesPerSecond(), c.rate * c.channels * c.bits / 8u);
    } else {
        EXPECT_EQ(capture.GetBytesPerSecond(), 0u);
        EXPECT_FALSE(capture.Start());  // still not configured
        EXPECT_FALSE(capture.IsRunning());
    }
}

constexpr int32_t kHigh = platform::THREAD_PRIORITY_HIGHEST;

INSTANTIATE_TEST_SUITE_P(
    Cases, WaveInSetupTest,
    ::testing::Values(
        SetupCase{"application", kHigh, 4, 8192, 2, 44100, 16, true},
        SetupCase{"smallest", kHigh, 4, 80, 1, 8000, 8, true},
        SetupCase{"rate11025", platform::THREAD_PRIORITY_NORMAL, 6, 1000, 2, 11025, 8, true},
        SetupCase{"rate22050", platform::THREAD_PRIORITY_TIME_CRITICAL, 4, 80, 1, 22050, 16, true},
        SetupCase{"threeBuffers", kHigh, 3, 8192, 2, 44100, 16, false},
        SetupCase{"buffer79", kHigh, 4, 79, 2, 44100, 16, false},
        SetupCase{"noChannels", kHigh, 4, 8192, 0, 44100, 16, false},
        SetupCase{"threeChannels", kHigh, 4, 8192, 3, 44100, 16, false},
        SetupCase{"bits12", kHigh, 4, 8192, 2, 44100, 12, false},
        SetupCase{"rate48000", kHigh, 4, 8192, 2, 48000, 16, false},
        SetupCase{"priority7", 7, 4, 8192, 2, 44100, 16, false}),
    [](const ::testing::TestParamInfo<SetupCase>& info) { return std::string(info.param.what); });

TEST(WaveInConstruction, StartsEmpty) {
    CWaveInThread capture;
    EXPECT_FALSE(capture.IsRunning());
    EXPECT_EQ(capture.GetBytesPerSecond(), 0u);
    EXPECT_EQ(capture.GetBytesAvailable(), 0u);
    EXPECT_FALSE(capture.Start());
    uint8_t byte = 0;
    EXPECT_FALSE(capture.Read(&byte, 1));
    capture.Flush();  // harmless
}

}  // namespace
