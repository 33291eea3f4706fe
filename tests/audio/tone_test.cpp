// The test-tone generator: sine loops of whole periods, white and pink noise
// from the program's random generator, the level steps, and SelectTone on the
// headless sound engine (which mixes only when a test asks).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "app/window/app.h"
#include "audio/audio.h"
#include "platform/headless_audio.h"

namespace hl = platform::headless;

namespace {

// Saves and restores the program-wide generator state, so tests may run in
// one process in any order.
class ToneTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedRandom = RandomState();
        savedPink = PinkState;
        ToneAmplitude = 64;
        ToneChannel = 0;
        hl::ResetSound();
    }
    void TearDown() override {
        SoundEngine.PauseAllSFX();
        hl::ResetSound();
        SetRandomState(savedRandom);
        PinkState = savedPink;
        ToneAmplitude = 64;
        ToneChannel = 0;
    }

    std::pair<int, int> Range(int count) const {
        const auto mm = std::minmax_element(ToneBuffer, ToneBuffer + count);
        return {*mm.first, *mm.second};
    }

    uint32_t savedRandom = 1;
    PinkNoise savedPink;
};

// What the engine plays for one channel at volume 64.
uint8_t Mixed(uint8_t sample) {
    return static_cast<uint8_t>(128 + 64 * (sample - 128) / 128);
}

// --- random generator ---------------------------------------------------------

TEST_F(ToneTest, RandomSequenceFromStateOne) {
    SetRandomState(1);
    const uint32_t expected[] = {346, 130, 10982, 1090, 11656, 7117, 17595, 6415, 22948, 31126};
    for (uint32_t value : expected) {
        EXPECT_EQ(RandomDraw(), value);
    }
    // Every draw lies in 0..32767.
    for (int k = 0; k < 100000; ++k) {
        ASSERT_LE(RandomDraw(), 32767u);
    }
}

TEST_F(ToneTest, PinkInitDrawsOneValuePerRow) {
    SetRandomState(1);
    PinkNoise state;
    PinkNoiseInit(state, 128);
    EXPECT_EQ(state.maxKey, 31);
    EXPECT_EQ(state.key, 0);
    EXPECT_EQ(state.range, 128);
    // The first five draws (346, 130, 10982, 1090, 11656) modulo 128 / 5.
    const int32_t rows[5] = {21, 5, 7, 15, 6};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(state.rows[i], rows[i]) << "row " << i;
    }
    EXPECT_EQ(RandomDraw(), 7117u);  // exactly five draws were made
}

// --- sine -------------------------------------------------------------------

struct SineCase {
    double frequency;
    int periods;
    int length;
};

void PrintTo(const SineCase& c, std::ostream* os) {
    *os << c.frequency << " Hz";
}

class ToneSineTest : public ToneTest, public ::testing::WithParamInterface<SineCase> {};

TEST_P(ToneSineTest, LoopHoldsWholePeriodsAndStaysInRange) {
    const SineCase& c = GetParam();
    for (int amplitude : {127, 64}) {
        ToneAmplitude = amplitude;
        std::memset(ToneBuffer, 0, sizeof(ToneBuffer));
        GenerateSine(c.frequency);
        EXPECT_EQ(ToneLength, c.length);
        const double played = 44100.0 * c.periods / ToneLength;
        EXPECT_NEAR(played, c.frequency, c.frequency * 1e-4);
        EXPECT_EQ(ToneBuffer[0], 128);  // starts at the zero crossing
        // All 16384 entries are written and lie in 128 - A .. 127 + A.
        const auto range = Range(kToneBufferSize);
        EXPECT_GE(range.first, 128 - amplitude);
        EXPECT_LE(range.second, 127 + amplitude);
        // The sample after the loop's end is the sample at its start again.
        if (ToneLength < kToneBufferSize) {
            EXPECT_NEAR(ToneBuffer[ToneLength], ToneBuffer[0], 1);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EightFrequencies, ToneSineTest,
                         ::testing::Values(SineCase{125, 46, 16228}, SineCase{250, 92, 16228},
                                           SineCase{500, 185, 16317}, SineCase{1000, 371, 16361},
                                           SineCase{2000, 743, 16383}, SineCase{4000, 1486, 16383},
                                           SineCase{8000, 2972, 16383},
                                           SineCase{16000, 5944, 16383}),
                         [](const ::testing::TestParamInfo<SineCase>& info) {
                             return std::to_string(static_cast<int>(info.param.frequency)) + "Hz";
                         });

TEST_F(ToneTest, SineReachesBothEndsOfItsRange) {
    ToneAmplitude = 127;
    GenerateSine(125);
    EXPECT_EQ(Range(ToneLength), std::make_pair(1, 254));
    ToneAmplitude = 64;
    GenerateSine(125);
    EXPECT_EQ(Range(ToneLength), std::make_pair(64, 191));
    ToneAmplitude = 127;
    GenerateSine(16000);
    EXPECT_EQ(ToneLength, 16383);
    const auto range = Range(ToneLength);
    EXPECT_GE(range.first, 1);
    EXPECT_LE(range.second, 254);
}

TEST_F(ToneTest, SineOneKilohertzCrossesZeroOncePerPeriod) {
    ToneAmplitude = 64;
    GenerateSine(1000);
    int rising = 0;
    for (int i = 1; i < ToneLength; ++i) {
        rising += ToneBuffer[i - 1] < 128 && ToneBuffer[i] >= 128;
    }
    // 371 periods; the crossing at sample 0 is not counted.
    EXPECT_EQ(rising, 370);
}

TEST_F(ToneTest, SineOutsideTheRepresentableRangeIsSilence) {
    for (double f : {0.0, -1000.0, 1.0, 30000.0, std::nan("")}) {
        std::memset(ToneBuffer, 7, sizeof(ToneBuffer));
        GenerateSine(f);
        EXPECT_EQ(ToneLength, kToneBufferSize) << f;
        EXPECT_EQ(Range(kToneBufferSize), std::make_pair(128, 128)) << f;
    }
}

// --- white and pink noise --------------------------------------------------

TEST_F(ToneTest, WhiteNoiseSpansAmplitudeValuesAroundTheMidpoint) {
    ToneAmplitude = 64;
    GenerateWhiteNoise();
    EXPECT_EQ(ToneLength, kToneBufferSize);
    EXPECT_EQ(Range(kToneBufferSize), std::make_pair(96, 159));

    ToneAmplitude = 127;
    GenerateWhiteNoise();
    EXPECT_EQ(Range(kToneBufferSize), std::make_pair(65, 191));

    ToneAmplitude = 1;
    GenerateWhiteNoise();
    EXPECT_EQ(Range(kToneBufferSize), std::make_pair(128, 128));
}

TEST_F(ToneTest, WhiteNoiseMakesOneDrawPerSample) {
    SetRandomState(1);
    ToneAmplitude = 64;
    GenerateWhiteNoise();
    SetRandomState(1);
    EXPECT_EQ(ToneBuffer[0], 128 + RandomDraw() % 64 - 32);
    EXPECT_EQ(ToneBuffer[1], 128 + RandomDraw() % 64 - 32);
    SetRandomState(1);
    for (int k = 0; k < kToneBufferSize; ++k) {
        RandomDraw();
    }
    const uint32_t after = RandomState();
    SetRandomState(1);
    GenerateWhiteNoise();
    EXPECT_EQ(RandomState(), after);
}

// The number of draws the next PinkNoiseNext makes, found by walking the
// generator from the state before the call to the state after it.
int DrawsOfNextPink(PinkNoise& state) {
    const uint32_t before = RandomState();
    PinkNoiseNext(state);
    const uint32_t after = RandomState();
    SetRandomState(before);
    for (int draws = 0; draws <= 5; ++draws) {
        if (RandomState() == after) {
            return draws;
        }
        RandomDraw();
    }
    return -1;
}

TEST_F(ToneTest, PinkRowsFollowTheirSchedule) {
    PinkNoise state;
    PinkNoiseInit(state, 128);
    // Row 0 every sample, row 1 every second, ... row 4 every sixteenth, and
    // all five when the key wraps from 31 to 0.
    const int expected[32] = {1, 2, 1, 3, 1, 2, 1, 4, 1, 2, 1, 3, 1, 2, 1, 5,
                              1, 2, 1, 3, 1, 2, 1, 4, 1, 2, 1, 3, 1, 2, 1, 5};
    for (int round = 0; round < 2; ++round) {
        for (int k = 0; k < 32; ++k) {
            EXPECT_EQ(DrawsOfNextPink(state), expected[k]) << "round " << round << " sample " << k;
        }
    }
    EXPECT_EQ(state.key, 0);
}

TEST_F(ToneTest, PinkNoiseSumStaysInItsRange) {
    ToneAmplitude = 64;
    GeneratePinkNoise(PinkState);
    EXPECT_EQ(ToneLength, kToneBufferSize);
    EXPECT_EQ(PinkState.range, 64);
    const auto range = Range(kToneBufferSize);
    EXPECT_GE(range.first, 0);
    EXPECT_LE(range.second, 55);  // 5 x (64 / 5 - 1)
    EXPECT_GT(range.second - range.first, 20);

    // The range never falls below 5: at amplitude 1 every row becomes 0 once
    // it has been redrawn (all five by the sixteenth sample).
    ToneAmplitude = 1;
    GeneratePinkNoise(PinkState);
    EXPECT_EQ(PinkState.range, 5);
    const auto tail = std::minmax_element(ToneBuffer + 16, ToneBuffer + kToneBufferSize);
    EXPECT_EQ(*tail.first, 0);
    EXPECT_EQ(*tail.second, 0);
}

TEST_F(ToneTest, PinkRangeChangeTakesEffectAsRowsAreRedrawn) {
    PinkNoise state;
    PinkNoiseInit(state, 1000);  // rows up to 199
    int32_t rows[5];
    std::memcpy(rows, state.rows, sizeof(rows));
    state.range = 5;                           // rows now redraw as 0
    const int32_t sum = PinkNoiseNext(state);  // key 0 -> 1: row 0 only
    EXPECT_EQ(state.rows[0], 0);
    for (int i = 1; i < 5; ++i) {
        EXPECT_EQ(state.rows[i], rows[i]);
    }
    EXPECT_EQ(sum, rows[1] + rows[2] + rows[3] + rows[4]);
}

// --- level ------------------------------------------------------------------

TEST_F(ToneTest, LevelStepsStopAtBothEnds) {
    std::vector<int> down;
    while (ToneLevelDown()) {
        down.push_back(ToneAmplitude);
    }
    const std::vector<int> expectedDown = {59, 54, 49, 44, 39, 34, 29, 24, 19, 14, 9, 4, 1};
    EXPECT_EQ(down, expectedDown);
    EXPECT_EQ(ToneAmplitude, 1);
    EXPECT_FALSE(ToneLevelDown());
    EXPECT_EQ(ToneAmplitude, 1);

    ToneAmplitude = 64;
    std::vector<int> up;
    while (ToneLevelUp()) {
        up.push_back(ToneAmplitude);
    }
    const std::vector<int> expectedUp = {69, 74, 79, 84, 89, 94, 99, 104, 109, 114, 119, 124, 127};
    EXPECT_EQ(up, expectedUp);
    EXPECT_FALSE(ToneLevelUp());
    EXPECT_EQ(ToneAmplitude, 127);
}

TEST_F(ToneTest, LevelInDecibels) {
    EXPECT_EQ(ToneLevelDb(127), 0);
    EXPECT_EQ(ToneLevelDb(64), -13);
    EXPECT_EQ(ToneLevelDb(1), -96);
}

// --- SelectTone on the engine -----------------------------------------------

class ToneSelectTest : public ToneTest {
protected:
    void SetUp() override {
        ToneTest::SetUp();
        ASSERT_TRUE(SoundEngine.StartMixer(44100, false));
    }
    // The engine's output for the next `count` samples, when the tone loops
    // from sample `from` of its buffer.
    std::vector<uint8_t> Expected(int from, int count) const {
        std::vector<uint8_t> out(count);
        for (int k = 0; k < count; ++k) {
            out[k] = Mixed(ToneBuffer[(from + k) % ToneLength]);
        }
        return out;
    }
};

TEST_F(ToneSelectTest, SelectedSineLoopsAtItsLength) {
    SelectTone(ProgramTone(), 5, kToneSelect);
    EXPECT_EQ(ToneChannel, 2);
    EXPECT_EQ(ToneLength, 16361);
    EXPECT_EQ(ToneSample.data, ToneBuffer);
    EXPECT_EQ(ToneSample.length, 16361u);
    EXPECT_EQ(ToneSample.volume, 64);
    EXPECT_TRUE(ToneSample.looping);
    EXPECT_EQ(hl::MixSound(2 * 16361 + 100), Expected(0, 2 * 16361 + 100));
}

TEST_F(ToneSelectTest, SelectingAgainRestartsFromTheFirstSample) {
    SelectTone(ProgramTone(), 2, kToneSelect);
    hl::MixSound(1000);
    SelectTone(ProgramTone(), 2, kToneSelect);
    EXPECT_EQ(ToneChannel, 2);
    EXPECT_EQ(hl::SoundPlayingHandles(), std::vector<uint16_t>{2});
    EXPECT_EQ(hl::MixSound(500), Expected(0, 500));
}

TEST_F(ToneSelectTest, NoneSilencesAndKeepsTheOldHandle) {
    SelectTone(ProgramTone(), 1, kToneSelect);
    ASSERT_EQ(ToneChannel, 2);
    SelectTone(ProgramTone(), 0, kToneSelect);
    EXPECT_EQ(ToneChannel, 2);
    EXPECT_TRUE(hl::SoundPlayingHandles().empty());
    EXPECT_EQ(hl::MixSound(256), std::vector<uint8_t>(256, 128));
    SelectTone(ProgramTone(), 0, kToneSelect);  // again: nothing audible, nothing breaks
    EXPECT_EQ(hl::MixSound(256), std::vector<uint8_t>(256, 128));
}

TEST_F(ToneSelectTest, LevelChangeWhilePlayingKeepsTheLoopGoing) {
    SelectTone(ProgramTone(), 5, kToneSelect);
    hl::MixSound(1000);
    ASSERT_TRUE(ToneLevelUp());
    SelectTone(ProgramTone(), 5, kToneLevel);
    EXPECT_EQ(ToneChannel, 2);
    EXPECT_EQ(hl::SoundPlayingHandles(), std::vector<uint16_t>{2});
    // The new amplitude is heard from where the loop had got to.
    EXPECT_EQ(Range(ToneLength), std::make_pair(128 - 69, 127 + 69));
    EXPECT_EQ(hl::MixSound(500), Expected(1000, 500));
}

TEST_F(ToneSelectTest, RefreshRegeneratesNoiseOnly) {
    SelectTone(ProgramTone(), 1, kToneSelect);
    std::vector<uint8_t> before(ToneBuffer, ToneBuffer + kToneBufferSize);
    SelectTone(ProgramTone(), 1, kToneRefresh);
    EXPECT_NE(std::vector<uint8_t>(ToneBuffer, ToneBuffer + kToneBufferSize), before);

    SelectTone(ProgramTone(), 10, kToneSelect);
    before.assign(ToneBuffer, ToneBuffer + kToneBufferSize);
    SelectTone(ProgramTone(), 10, kToneRefresh);
    EXPECT_NE(std::vector<uint8_t>(ToneBuffer, ToneBuffer + kToneBufferSize), before);

    SelectTone(ProgramTone(), 6, kToneSelect);
    before.assign(ToneBuffer, ToneBuffer + kToneBufferSize);
    const uint32_t random = RandomState();
    for (int code : {0, 2, 6, 9}) {
        SelectTone(ProgramTone(), code, kToneRefresh);
    }
    EXPECT_EQ(std::vector<uint8_t>(ToneBuffer, ToneBuffer + kToneBufferSize), before);
    EXPECT_EQ(RandomState(), random);
}

TEST_F(ToneSelectTest, BufferChangesOnlyWhileTheMixerLockIsHeld) {
    // Snapshots at every lock and unlock: between an unlock and the next lock
    // the buffer must not change.
    std::vector<std::vector<uint8_t>> atLock;
    std::vector<std::vector<uint8_t>> atUnlock;
    hl::SetMixerLockHook([&](bool locked) {
        (locked ? atLock : atUnlock).emplace_back(ToneBuffer, ToneBuffer + kToneBufferSize);
    });
    const std::vector<uint8_t> start(ToneBuffer, ToneBuffer + kToneBufferSize);
    SelectTone(ProgramTone(), 1, kToneSelect);
    SelectTone(ProgramTone(), 1, kToneRefresh);
    SelectTone(ProgramTone(), 10, kToneSelect);
    SelectTone(ProgramTone(), 10, kToneRefresh);
    SelectTone(ProgramTone(), 4, kToneSelect);
    SelectTone(ProgramTone(), 4, kToneLevel);
    SelectTone(ProgramTone(), 4, kToneRefresh);  // a sine is not refreshed: no lock
    hl::SetMixerLockHook(nullptr);

    ASSERT_EQ(atLock.size(), 6u);
    ASSERT_EQ(atUnlock.size(), 6u);
    EXPECT_EQ(atLock[0], start);
    for (size_t k = 1; k < atLock.size(); ++k) {
        EXPECT_EQ(atLock[k], atUnlock[k - 1]) << "changed outside the lock before lock " << k;
    }
    EXPECT_EQ(std::vector<uint8_t>(ToneBuffer, ToneBuffer + kToneBufferSize), atUnlock.back());
}

TEST_F(ToneSelectTest, NoFreeChannelIsSilentAndReportsNothing) {
    const uint8_t loud[4] = {255, 255, 255, 255};
    platform::SoundFX other;
    other.SetFromMemory(loud, 4, 44100, 0, true);  // busy but inaudible
    for (int c = 0; c < platform::kEffectChannels; ++c) {
        ASSERT_NE(SoundEngine.PlaySFX(other), platform::kNoChannel);
    }
    SelectTone(ProgramTone(), 5, kToneSelect);
    EXPECT_EQ(ToneChannel, platform::kNoChannel);
    EXPECT_EQ(hl::MixSound(64), std::vector<uint8_t>(64, 128));
    SelectTone(ProgramTone(), 1, kToneRefresh);  // still harmless
    SelectTone(ProgramTone(), 0, kToneSelect);   // StopSFX(0xFFFF) is ignored
    EXPECT_EQ(hl::SoundPlayingHandles().size(), 8u);
}

TEST(ToneEngineOff, SelectingWithoutARunningEngineIsSilent) {
    if (SoundEngine.IsRunning()) {
        GTEST_SKIP() << "the program's engine was started by an earlier test in this process";
    }
    hl::ResetSound();
    ToneChannel = 0;
    SelectTone(ProgramTone(), 5, kToneSelect);
    EXPECT_EQ(ToneChannel, platform::kNoChannel);
    EXPECT_EQ(ToneLength, 16361);  // the buffer is still generated
    SelectTone(ProgramTone(), 0, kToneSelect);
    ToneChannel = 0;
}

}  // namespace
