// The headless sound engine: the mixing rule (volume, sum, clip, looping at
// the given length), samples read by reference, and channel handles.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/headless_audio.h"
#include "platform/sound.h"

namespace hl = platform::headless;
using platform::kNoChannel;
using platform::Sound;
using platform::SoundFX;

namespace {

// Checks the sound engine's output byte for byte. Nothing is mixed until a test asks MixSound for
// a number of samples, so results do not depend on timing. Each output is 128 plus the sum of
// volume x (sample - 128) over the channels, divided by 128, cut towards zero and held to 0..255.
// The headless sound state is reached through free functions and outlives a test, so the fixture
// resets it before starting the engine and again afterwards.
class SoundMixerTest : public ::testing::Test {
protected:
    void SetUp() override {
        hl::ResetSound();
        ASSERT_TRUE(engine.StartMixer(44100, false));
    }
    void TearDown() override { hl::ResetSound(); }

    // The engine reads the samples later, during mixing, so the caller must keep data alive for as
    // long as the channel may play.
    uint16_t Play(const uint8_t* data, uint32_t length, int volume = 64, bool looping = true) {
        SoundFX fx;
        fx.SetFromMemory(data, length, 44100, volume, looping);
        return engine.PlaySFX(fx);
    }

    Sound engine;
};

TEST_F(SoundMixerTest, LoopsTheGivenLengthOnly) {
    uint8_t samples[16];
    for (int k = 0; k < 16; ++k) {
        // The 16 samples rise in steps of 8, heard as steps of 4 at volume 64. Output 10 must be
        // 128 again; a loop that ran on into sample 10 would give 168.
        samples[k] = static_cast<uint8_t>(128 + 8 * k);
    }
    ASSERT_EQ(Play(samples, 10), 2);
    const std::vector<uint8_t> out = hl::MixSound(35);
    for (int k = 0; k < 35; ++k) {
        // Sample 0 follows sample 9; 10 to 15 are never heard.
        EXPECT_EQ(out[k], 128 + 4 * (k % 10)) << k;
    }
}

TEST_F(SoundMixerTest, OneChannelAtVolume64ReachesHalfScale) {
    struct Case {
        uint8_t sample;
        int volume;
        uint8_t out;
    };
    // For 255 at volume 64, 64 x 127 / 128 = 63.5 is cut to 63, giving 191. For 127 the result is
    // -0.5, which is cut towards zero and gives 128, not 127.
    const Case cases[] = {
        {255, 64, 191}, {0, 64, 64},     {128, 64, 128}, {129, 64, 128},  // 0.5 truncates to 0
        {127, 64, 128}, {200, 64, 164},  {255, 32, 159}, {0, 32, 96},
        {255, 0, 128},  {255, 100, 191},  // volumes above full are held to full
    };
    for (const Case& c : cases) {
        // Frees the channel of the previous case, so each Play gets handle 2 again and one channel
        // is heard alone.
        engine.PauseAllSFX();
        const uint8_t sample[1] = {c.sample};
        ASSERT_EQ(Play(sample, 1, c.volume), 2);
        EXPECT_EQ(hl::MixSound(4), std::vector<uint8_t>(4, c.out))
            << "sample " << int(c.sample) << " volume " << c.volume;
    }
}

TEST_F(SoundMixerTest, ChannelsSumBeforeTheDivisionAndClip) {
    struct Case {
        std::vector<uint8_t> samples;  // one channel each, volume 64
        uint8_t out;
    };
    // In the case with five channels, clipping after the third would hold the sum at 127, and the
    // two zeros would then bring it to -1, giving 127 instead of 190. Dividing each channel by
    // itself would turn the two 129s into 128.
    const Case cases[] = {
        {{200, 100}, 150},             // 64 x (72 - 28) / 128 = 22
        {{129, 129}, 129},             // two halves make one step
        {{255, 255}, 255},             // 127 exactly
        {{0, 0}, 0},                   // -128 exactly
        {{255, 255, 255}, 255},        // clipped high
        {{0, 0, 10}, 0},               // clipped low
        {{255, 255, 255, 0, 0}, 190},  // 64 x 125 / 128: no clip of partial sums
        {{255, 255, 255, 255, 255, 255, 255, 255}, 255},
    };
    for (const Case& c : cases) {
        engine.PauseAllSFX();
        std::vector<std::vector<uint8_t>> data;
        for (uint8_t s : c.samples) {
            data.push_back({s});
        }
        for (const auto& d : data) {
            ASSERT_NE(Play(d.data(), 1), kNoChannel);
        }
        EXPECT_EQ(hl::MixSound(3), std::vector<uint8_t>(3, c.out)) << c.samples.size();
        // The channels still point into data, which is destroyed at the end of this pass, so they
        // are stopped first.
        engine.PauseAllSFX();
    }
}

TEST_F(SoundMixerTest, ChangeToTheCallersBufferIsHeardWithoutRestart) {
    std::vector<uint8_t> samples(8, 192);
    ASSERT_EQ(Play(samples.data(), 8), 2);
    EXPECT_EQ(hl::MixSound(5), std::vector<uint8_t>(5, 160));
    // 192 is heard as 128 + 32 = 160 and 64 as 128 - 32 = 96. No lock is needed because mixing
    // happens only inside MixSound, on this same thread.
    for (uint8_t& s : samples) {
        s = 64;
    }
    // Samples 5, 6, 7, then the loop's start: all read from the new contents.
    EXPECT_EQ(hl::MixSound(5), std::vector<uint8_t>(5, 96));
    EXPECT_EQ(hl::SoundPlayingHandles(), std::vector<uint16_t>{2});
}

TEST_F(SoundMixerTest, HandlesTwoToNineThenNone) {
    const uint8_t sample[1] = {128};
    for (uint16_t expected = 2; expected <= 9; ++expected) {
        EXPECT_EQ(Play(sample, 1), expected);
    }
    EXPECT_EQ(Play(sample, 1), kNoChannel);
    engine.StopSFX(5);
    EXPECT_EQ(Play(sample, 1), 5);  // the lowest free channel
    EXPECT_EQ(Play(sample, 1), kNoChannel);
}

TEST_F(SoundMixerTest, StopIgnoresHandlesOutsideTwoToNine) {
    const uint8_t sample[1] = {255};
    ASSERT_EQ(Play(sample, 1), 2);
    // 0xFFFF is the value a failed Play returns, so callers may pass that result straight to
    // StopSFX.
    for (uint16_t handle : {0, 1, 10, 0xFFFF}) {
        engine.StopSFX(static_cast<uint16_t>(handle));
    }
    EXPECT_EQ(hl::MixSound(2), std::vector<uint8_t>(2, 191));
    engine.StopSFX(2);
    EXPECT_EQ(hl::MixSound(2), std::vector<uint8_t>(2, 128));
    engine.StopSFX(2);  // already free
    EXPECT_TRUE(hl::SoundPlayingHandles().empty());
}

TEST_F(SoundMixerTest, NoDataNoChannel) {
    const uint8_t sample[1] = {200};
    EXPECT_EQ(Play(nullptr, 10), kNoChannel);
    EXPECT_EQ(Play(sample, 0), kNoChannel);
    Sound stopped;  // never started
    SoundFX fx;
    fx.SetFromMemory(sample, 1, 44100, 64, true);
    EXPECT_EQ(stopped.PlaySFX(fx), kNoChannel);
    EXPECT_FALSE(stopped.IsRunning());
    stopped.LockMixer();  // the lock works whether or not the engine runs
    stopped.UnlockMixer();
}

TEST_F(SoundMixerTest, OneShotPlaysOnceAndFreesItsChannel) {
    const uint8_t samples[3] = {255, 0, 255};
    ASSERT_EQ(Play(samples, 3, 64, false), 2);
    // After its three samples the channel adds nothing and the output rests at the midpoint, 128.
    // The handle is then free, so the next Play gets 2 again.
    EXPECT_EQ(hl::MixSound(6), (std::vector<uint8_t>{191, 64, 191, 128, 128, 128}));
    EXPECT_TRUE(hl::SoundPlayingHandles().empty());
    EXPECT_EQ(Play(samples, 3), 2);
}

TEST_F(SoundMixerTest, PauseAllSilencesEveryChannel) {
    const uint8_t sample[1] = {255};
    for (int c = 0; c < 3; ++c) {
        ASSERT_NE(Play(sample, 1), kNoChannel);
    }
    engine.PauseAllSFX();
    EXPECT_EQ(hl::MixSound(16), std::vector<uint8_t>(16, 128));
    EXPECT_TRUE(hl::SoundPlayingHandles().empty());
}

TEST_F(SoundMixerTest, MixingWaitsWhileTheLockIsHeld) {
    std::vector<uint8_t> samples(64, 255);
    ASSERT_EQ(Play(samples.data(), 64), 2);
    // The flag is atomic because this thread reads it while the other runs. The plain vector out
    // is read only after join.
    std::atomic<bool> mixed{false};
    std::vector<uint8_t> out;
    engine.LockMixer();
    std::thread mixer([&] {
        out = hl::MixSound(64);
        mixed = true;
    });
    // Whatever the mixing thread sees, it sees it after the unlock.
    for (uint8_t& s : samples) {
        s = 0;
    }
    // Read before the unlock, since afterwards the mixing thread is free to finish at any moment.
    const bool mixedWhileLocked = mixed.load();
    engine.UnlockMixer();
    mixer.join();
    EXPECT_FALSE(mixedWhileLocked);
    // 0 is heard as 64. A single sample read before the change would show as 191.
    EXPECT_EQ(out, std::vector<uint8_t>(64, 64));
}

TEST(SoundStart, FailedStartLeavesTheEngineSilent) {
    hl::ResetSound();
    hl::FailSoundStart(true);
    Sound engine;
    EXPECT_FALSE(engine.StartMixer(44100, false));
    EXPECT_FALSE(engine.IsRunning());
    const uint8_t sample[1] = {255};
    SoundFX fx;
    // The defaults of a new SoundFX: half-scale volume, played once, and no data, which PlaySFX
    // refuses until samples are set.
    EXPECT_EQ(fx.volume, 64);
    EXPECT_FALSE(fx.looping);
    EXPECT_EQ(fx.data, nullptr);
    fx.SetFromMemory(sample, 1, 44100, 64, true);
    EXPECT_EQ(engine.PlaySFX(fx), kNoChannel);
    // The same engine object starts once the failure is lifted, so a failed start leaves nothing
    // behind that blocks a retry.
    hl::FailSoundStart(false);
    EXPECT_TRUE(engine.StartMixer(44100, false));
    EXPECT_EQ(engine.PlaySFX(fx), 2);
    hl::ResetSound();
}

}  // namespace
