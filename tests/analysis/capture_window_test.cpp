// The sample window fed by the real capture object from the scripted
// headless input device.
#include <vector>

#include "analysis_fixture.h"
#include "audio/audio.h"
#include "platform/headless_audio.h"

namespace hl = platform::headless;

namespace {

void IgnoreCode(uint32_t) {}

class CaptureWindowTest : public AnalysisTest {
protected:
    void SetUp() override {
        AnalysisTest::SetUp();
        hl::ResetCapture();
        ASSERT_TRUE(capture.Setup(IgnoreCode, platform::THREAD_PRIORITY_HIGHEST, 4, kBlockBytes, 2,
                                  44100, 16));
        ASSERT_TRUE(capture.Start());
    }
    void TearDown() override {
        capture.Stop();
        AnalysisTest::TearDown();
    }
    // One device buffer of 2048 frames: left = value, right = -value.
    void FeedBlock(int16_t value) {
        std::vector<int16_t> frames(kBlockFrames * 2);
        for (int i = 0; i < kBlockFrames; ++i) {
            frames[2 * i] = value;
            frames[2 * i + 1] = static_cast<int16_t>(-value);
        }
        ASSERT_EQ(hl::FeedCapture(frames.data(), kBlockBytes), static_cast<size_t>(kBlockBytes));
        ASSERT_TRUE(hl::WaitCaptureIdle());
    }
    static int16_t LeftOfBlock(int k) { return Samples.frames[k * kBlockFrames * 2]; }

    CWaveInThread capture;
};

TEST_F(CaptureWindowTest, FourBlocksFillTheWindowAndTheFifthIsAnalysable) {
    EXPECT_FALSE(UpdateSampleWindow(capture));  // nothing recorded yet
    EXPECT_EQ(Samples.fill, 0);
    for (int16_t k = 1; k <= 4; ++k) {
        FeedBlock(k);
        EXPECT_FALSE(UpdateSampleWindow(capture)) << k;
        EXPECT_EQ(Samples.fill, k * kBlockFrames);
    }
    FeedBlock(5);
    EXPECT_TRUE(UpdateSampleWindow(capture));
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(LeftOfBlock(k), k + 2) << k;
    EXPECT_EQ(Samples.frames[kWindowFrames * 2 - 1], -5);
    // No new block: the window has shifted once and waits at the end.
    EXPECT_FALSE(UpdateSampleWindow(capture));
    FeedBlock(6);
    EXPECT_TRUE(UpdateSampleWindow(capture));
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(LeftOfBlock(k), k + 3) << k;
}

}  // namespace
