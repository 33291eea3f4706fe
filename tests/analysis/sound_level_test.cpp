// The calibrated sound level, its one-second hold and its texts.
#include <cstring>

#include "analysis_fixture.h"
#include "platform/headless.h"

namespace {

// Each test goes through At, which sets the fake clock, computes, then reads the held level back.
// Computing and reading are separate calls that share state outside the fixture, so the order
// inside At matters, and so do the times passed to it: a lower level at a later time may still
// read as the old one.
class SoundLevelTest : public AnalysisTest {
protected:
    void SetUp() override {
        AnalysisTest::SetUp();
        platform::headless::Reset(50000);
        // Tests set one or two bands, so the others must start at a level that adds nothing to the
        // sum.
        for (Band& b : bands)
            b = Band{};
    }
    float At(uint32_t now) {
        platform::headless::SetTime(now);
        // A count of 11 covers bands 0 to 10, which makes bands[11] the first one that must be
        // ignored.
        ComputeSoundLevel(bands, 11, calibration_);
        return HeldSoundLevel();
    }
    std::string Text() {
        char text[32];
        // No level is passed in: the text shows what the last computation left, so call At first
        // when the number matters.
        FormatSoundLevel(text, sizeof text, weighting_);
        return text;
    }
    Band bands[kMaxBands];
    float calibration_ = 100.0f;  // dB
    int32_t weighting_ = kWeightNone;
};

TEST_F(SoundLevelTest, SilenceWithCalibration100ReadsZero) {
    weighting_ = kWeightA;
    EXPECT_EQ(At(50000), 0.0f);
    EXPECT_EQ(Text(), "SPL: 0.0dBA");
}

TEST_F(SoundLevelTest, BandsAddAsPowers) {
    bands[4].level[0] = -20.0;
    EXPECT_NEAR(At(50000), 80.0f, 1e-4);
    EXPECT_EQ(Text(), "SPL: 80.0dB");
    bands[7].level[0] = -20.0;
    // Each band adds 10^(-20/10) = 0.01; the sum 0.02 is -16.99 dB, and calibration 100 lifts it
    // to 83.01.
    EXPECT_NEAR(At(52000), 83.0103f, 1e-3);
    EXPECT_EQ(Text(), "SPL: 83.0dB");
    // Slot 1 and bands past the count do not take part.
    bands[2].level[1] = 10.0;
    // Either stray 10 dB level would push the reading to about 110 if it were counted, and a rise
    // would show at once.
    bands[11].level[0] = 10.0;
    EXPECT_NEAR(At(54000), 83.0103f, 1e-3);
}

TEST_F(SoundLevelTest, CalibrationStepMovesTheReadingByOneDecibel) {
    bands[4].level[0] = -37.3;
    const float before = At(50000);
    calibration_ = 101.0f;
    EXPECT_NEAR(At(52000) - before, 1.0f, 1e-4);
}

TEST_F(SoundLevelTest, ARiseShowsAtOnceAndAFallAfterOneSecond) {
    bands[4].level[0] = -10.0;
    EXPECT_NEAR(At(50000), 90.0f, 1e-4);
    bands[4].level[0] = -20.0;
    EXPECT_NEAR(At(50500), 90.0f, 1e-4);
    EXPECT_NEAR(At(51000), 90.0f, 1e-4);  // 1000 ms: not yet more
    EXPECT_NEAR(At(51001), 80.0f, 1e-4);
    bands[4].level[0] = -15.0;
    EXPECT_NEAR(At(51100), 85.0f, 1e-4);  // a rise resets the hold
    bands[4].level[0] = -30.0;
    EXPECT_NEAR(At(52000), 85.0f, 1e-4);
    EXPECT_NEAR(At(52101), 70.0f, 1e-4);
}

TEST_F(SoundLevelTest, TheFirstComputationReplacesTheInitialValue) {
    calibration_ = -50.0f;  // silence reads -150, below the initial 0
    EXPECT_EQ(At(50000), -150.0f);
}

TEST_F(SoundLevelTest, TextNamesTheWeightingInForce) {
    bands[4].level[0] = -20.0;
    // The result is dropped on purpose; the call only sets the held level that every case below
    // prints.
    At(50000);
    struct {
        int weighting;
        const char* text;
    } cases[] = {{kWeightNone, "SPL: 80.0dB"},   {kWeightA, "SPL: 80.0dBA"},
                 {kWeightC, "SPL: 80.0dBC"},     {kWeightU, "SPL: 80.0dBU"},
                 {kWeightNoise, "SPL: 80.0dBN"}, {9, "SPL: 80.0dB"}};
    for (const auto& c : cases) {
        weighting_ = c.weighting;
        EXPECT_EQ(Text(), c.text);
    }
}

TEST_F(SoundLevelTest, TextIsBoundedBySize) {
    char text[8];
    std::memset(text, 'x', sizeof text);
    // The size includes the terminator: five characters and the NUL fill 6 bytes, so text[6] must
    // keep its 'x'.
    FormatSoundLevel(text, 6, weighting_);
    EXPECT_STREQ(text, "SPL: ");
    EXPECT_EQ(text[6], 'x');
    FormatSoundLevel(text, 0, weighting_);
    FormatSoundLevel(nullptr, 32, weighting_);
    EXPECT_EQ(text[6], 'x');
}

TEST_F(SoundLevelTest, DamagedCalibrationStillGivesAFiniteReading) {
    bands[4].level[0] = -20.0;
    calibration_ = std::nanf("");
    EXPECT_TRUE(std::isfinite(At(50000)));
    calibration_ = INFINITY;
    EXPECT_TRUE(std::isfinite(At(52000)));
    calibration_ = -INFINITY;
    EXPECT_TRUE(std::isfinite(At(54000)));
    // This value is finite already, but written out it has 31 digits before the point, too many
    // for the 32-byte buffer in Text once the prefix and unit are added.
    calibration_ = 1e30f;
    EXPECT_TRUE(std::isfinite(At(56000)));
    EXPECT_LT(Text().size(), 32u);
}

TEST_F(SoundLevelTest, BadBandArgumentsCountNothing) {
    platform::headless::SetTime(50000);
    ComputeSoundLevel(nullptr, 11, calibration_);
    EXPECT_EQ(HeldSoundLevel(), 0.0f);  // raw -100 + 100
    bands[0].level[0] = -20.0;
    platform::headless::SetTime(52000);
    // Band 0 now holds -20, so a count of -3 that let it in would read 80 instead of 0.
    ComputeSoundLevel(bands, -3, calibration_);
    EXPECT_EQ(HeldSoundLevel(), 0.0f);
    platform::headless::SetTime(54000);
    ComputeSoundLevel(bands, 1000, calibration_);  // cut to 64 bands
    EXPECT_NEAR(HeldSoundLevel(), 80.0f, 1e-4);
}

}  // namespace
