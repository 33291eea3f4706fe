// The settings file "RTA.DAT": its exact bytes at the defaults, round trips,
// and what damaged files (short, long, non-finite or absurd values, an FFT
// size other than 8192, codes outside their tables) do to the settings.
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>

#include "analysis/analysis.h"
#include "app/settings.h"
#include "tests/app/temp_dir.h"

namespace {

const std::vector<uint8_t> kDefaultFile = {
    0x00, 0x00, 0xc8, 0x42, 0x44, 0xac, 0x00, 0x00, 0x00, 0x20, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x14, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,
};

void PutU32(std::vector<uint8_t>& bytes, size_t at, uint32_t v) {
    if (at + 4 > bytes.size()) {
        ADD_FAILURE() << "field at " << at << " is past the " << bytes.size() << "-byte file";
        return;
    }
    for (int i = 0; i < 4; ++i) {
        bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
    }
}
void PutI32(std::vector<uint8_t>& bytes, size_t at, int32_t v) {
    PutU32(bytes, at, static_cast<uint32_t>(v));
}
void PutF32(std::vector<uint8_t>& bytes, size_t at, float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    PutU32(bytes, at, bits);
}

class SettingsFile : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.ok());
        Settings = AnalyzerSettings{};
        Analysis.fftSize = kFftSize;
    }
    TempWorkDir dir_;
};

TEST_F(SettingsFile, SavedAtTheDefaultsHoldsExactlyTheListedBytes) {
    SaveSettings();
    EXPECT_EQ(ReadFileBytes(kSettingsFileName), kDefaultFile);
}

TEST_F(SettingsFile, MissingFileKeepsEveryDefault) {
    const int result = LoadSettings();
    EXPECT_EQ(result, ENOENT);
    EXPECT_FALSE(SettingsFileUnreadable(result));  // the first start: written at the end
    EXPECT_EQ(Settings.calibration, 100.0f);
    EXPECT_EQ(Settings.displaySampleRate, 44100);
    EXPECT_EQ(Settings.scale, 0);
    EXPECT_EQ(Settings.trace, 1);
    EXPECT_EQ(Settings.splPanel, 0);
}

TEST_F(SettingsFile, RoundTripOfEveryStoredFieldAndNothingElse) {
    Settings.calibration = 105.0f;
    Settings.displaySampleRate = 48000;
    Settings.weighting = kWeightC;
    Settings.scale = kScaleLog;
    Settings.decay = 10;
    Settings.gain = -6.0f;
    Settings.averaging = 16;
    Settings.trace = 0;
    Settings.pause = 1;
    Settings.monitor = kMonitorStereo;
    Settings.tone = 5;
    SaveSettings();
    const std::vector<uint8_t> bytes = ReadFileBytes(kSettingsFileName);
    ASSERT_EQ(bytes.size(), 36u);
    // 105.0f at offset 0, little-endian.
    EXPECT_EQ(bytes[0], 0x00);
    EXPECT_EQ(bytes[1], 0x00);
    EXPECT_EQ(bytes[2], 0xd2);
    EXPECT_EQ(bytes[3], 0x42);

    Settings = AnalyzerSettings{};
    LoadSettings();
    EXPECT_EQ(Settings.calibration, 105.0f);
    EXPECT_EQ(Settings.displaySampleRate, 48000);
    EXPECT_EQ(Settings.weighting, kWeightC);
    EXPECT_EQ(Settings.scale, kScaleLog);
    EXPECT_EQ(Settings.decay, 10);
    EXPECT_EQ(Settings.gain, -6.0f);
    EXPECT_EQ(Settings.averaging, 16);
    EXPECT_EQ(Settings.trace, 0);
    // Pause, monitor and tone are never stored.
    EXPECT_EQ(Settings.pause, 0);
    EXPECT_EQ(Settings.monitor, kMonitorMono);
    EXPECT_EQ(Settings.tone, 0);
}

TEST_F(SettingsFile, StoredSplScaleSetsTheSplPanelFlag) {
    std::vector<uint8_t> bytes = kDefaultFile;
    PutI32(bytes, 16, kScaleSpl);
    ASSERT_TRUE(WriteFileBytes(kSettingsFileName, bytes));
    LoadSettings();
    EXPECT_EQ(Settings.scale, kScaleSpl);
    EXPECT_EQ(Settings.splPanel, 1);
}

TEST_F(SettingsFile, OtherStoredScaleLeavesTheSplPanelFlagAlone) {
    std::vector<uint8_t> bytes = kDefaultFile;
    PutI32(bytes, 16, kScaleOctave);
    ASSERT_TRUE(WriteFileBytes(kSettingsFileName, bytes));
    Settings.splPanel = 1;
    LoadSettings();
    EXPECT_EQ(Settings.splPanel, 1);
}

TEST_F(SettingsFile, LongerFileIsReadForItsFirst36BytesAndCutBackOnSave) {
    std::vector<uint8_t> bytes = kDefaultFile;
    PutF32(bytes, 24, -3.0f);
    bytes.insert(bytes.end(), {0xde, 0xad, 0xbe, 0xef});
    ASSERT_TRUE(WriteFileBytes(kSettingsFileName, bytes));
    LoadSettings();
    EXPECT_EQ(Settings.gain, -3.0f);
    SaveSettings();
    bytes.resize(36);
    EXPECT_EQ(ReadFileBytes(kSettingsFileName), bytes);
}

TEST_F(SettingsFile, StoredFftSizeOtherThan8192IsNotUsedAndWrittenBackAs8192) {
    std::vector<uint8_t> bytes = kDefaultFile;
    PutI32(bytes, 8, 4096);
    ASSERT_TRUE(WriteFileBytes(kSettingsFileName, bytes));
    LoadSettings();
    EXPECT_EQ(Analysis.fftSize, kFftSize);
    SaveSettings();
    EXPECT_EQ(ReadFileBytes(kSettingsFileName), kDefaultFile);
}

// The failed save's line names the file escaped: no raw control character
// or reordering mark of its name reaches the terminal.
TEST_F(SettingsFile, AFailedSaveNamesTheFileEscaped) {
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(SaveSettings("no\x1b]0;t\x07\xc2\x9b/RTA.DAT"));
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("the settings were not saved to no\\x1b]0;t\\x07\\u009b/RTA.DAT: "),
              std::string::npos)
        << said;
}

TEST_F(SettingsFile, DirectoryInItsPlaceIsUnreadableAndCannotBeReplaced) {
    ASSERT_EQ(mkdir(kSettingsFileName, 0700), 0);
    EXPECT_FALSE(SaveSettings());
    const int result = LoadSettings();  // reads nothing from a directory
    EXPECT_EQ(result, EISDIR);
    EXPECT_TRUE(SettingsFileUnreadable(result));
    EXPECT_EQ(Settings.calibration, 100.0f);
    rmdir(kSettingsFileName);
}

// --- short files: fields wholly past the end keep their defaults ------------

struct ShortCase {
    int length;
    bool calibrationRead, rateRead, weightingRead, scaleRead, decayRead, gainRead, averagingRead,
        traceRead;
};
void PrintTo(const ShortCase& c, std::ostream* os) {
    *os << c.length << " bytes";
}

class SettingsFileShort : public SettingsFile, public ::testing::WithParamInterface<ShortCase> {};

TEST_P(SettingsFileShort, ReadsOnlyTheFieldsWhollyInsideTheFile) {
    const ShortCase c = GetParam();
    std::vector<uint8_t> full(36);
    PutF32(full, 0, 120.0f);
    PutI32(full, 4, 22050);
    PutI32(full, 8, 8192);
    PutI32(full, 12, kWeightA);
    PutI32(full, 16, kScaleSample);
    PutI32(full, 20, 50);
    PutF32(full, 24, 10.0f);
    PutI32(full, 28, 8);
    PutI32(full, 32, 0);
    full.resize(c.length);
    ASSERT_TRUE(WriteFileBytes(kSettingsFileName, full));
    EXPECT_EQ(LoadSettings(), 0);  // damaged, not unreadable: saved over at the end
    EXPECT_EQ(Settings.calibration, c.calibrationRead ? 120.0f : 100.0f);
    EXPECT_EQ(Settings.displaySampleRate, c.rateRead ? 22050 : 44100);
    EXPECT_EQ(Settings.weighting, c.weightingRead ? kWeightA : kWeightNone);
    EXPECT_EQ(Settings.scale, c.scaleRead ? kScaleSample : kScaleLinear);
    EXPECT_EQ(Settings.decay, c.decayRead ? 50 : 20);
    EXPECT_EQ(Settings.gain, c.gainRead ? 10.0f : 0.0f);
    EXPECT_EQ(Settings.averaging, c.averagingRead ? 8 : 0);
    EXPECT_EQ(Settings.trace, c.traceRead ? 0 : 1);
    EXPECT_EQ(Analysis.fftSize, kFftSize);
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, SettingsFileShort,
    ::testing::Values(ShortCase{0, false, false, false, false, false, false, false, false},
                      ShortCase{3, false, false, false, false, false, false, false, false},
                      ShortCase{4, true, false, false, false, false, false, false, false},
                      ShortCase{7, true, false, false, false, false, false, false, false},
                      ShortCase{10, true, true, false, false, false, false, false, false},
                      ShortCase{16, true, true, true, false, false, false, false, false},
                      ShortCase{26, true, true, true, true, true, false, false, false},
                      ShortCase{35, true, true, true, true, true, true, true, false},
                      ShortCase{36, true, true, true, true, true, true, true, true}),
    [](const ::testing::TestParamInfo<ShortCase>& info) {
        return "Bytes" + std::to_string(info.param.length);
    });

// --- values that would break the program fall back to their defaults ---------
// A calibration level outside -100..200 could never be brought back with
// Page Up or Page Down, and a gain that is none of the Gain menu's values
// could spill its label over the next button.

struct ValueCase {
    const char* name;
    float calibration;
    int32_t rate;
    float gain;
    float expectCalibration;
    int32_t expectRate;
    float expectGain;
};
void PrintTo(const ValueCase& c, std::ostream* os) {
    *os << c.name;
}

class SettingsFileValues : public SettingsFile, public ::testing::WithParamInterface<ValueCase> {};

TEST_P(SettingsFileValues, LevelsOutsideTheirRangeAndUnusableRatesKeepTheirDefaults) {
    const ValueCase c = GetParam();
    std::vector<uint8_t> bytes = kDefaultFile;
    PutF32(bytes, 0, c.calibration);
    PutI32(bytes, 4, c.rate);
    PutF32(bytes, 24, c.gain);
    ASSERT_TRUE(WriteFileBytes(kSettingsFileName, bytes));
    LoadSettings();
    EXPECT_EQ(Settings.calibration, c.expectCalibration);
    EXPECT_EQ(Settings.displaySampleRate, c.expectRate);
    EXPECT_EQ(Settings.gain, c.expectGain);
}

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

INSTANTIATE_TEST_SUITE_P(
    Damaged, SettingsFileValues,
    ::testing::Values(ValueCase{"NaN", kNaN, 0, kNaN, 100.0f, 44100, 0.0f},
                      ValueCase{"Infinite", kInf, -1, -kInf, 100.0f, 44100, 0.0f},
                      ValueCase{"Huge", 1e30f, 2147483647, 1e30f, 100.0f, 44100, 0.0f},
                      ValueCase{"JustBelowRange", -1e30f, 7999, -1e30f, 100.0f, 44100, 0.0f},
                      ValueCase{"CalibrationJustAbove", 200.5f, 48000, 2.5f, 100.0f, 48000, 0.0f},
                      ValueCase{"CalibrationJustBelow", -100.5f, 48000, -0.0f, 100.0f, 48000, 0.0f},
                      ValueCase{"CalibrationAtTop", 200.0f, 44100, -10.0f, 200.0f, 44100, -10.0f},
                      ValueCase{"GainNotOnTheMenu", 100.0f, 44100, 20.5f, 100.0f, 44100, 0.0f},
                      ValueCase{"LowestRate", 199.5f, 8000, -20.0f, 199.5f, 8000, -20.0f},
                      ValueCase{"HighestRate", -100.0f, 192000, 20.0f, -100.0f, 192000, 20.0f},
                      ValueCase{"JustAboveRange", 0.0f, 192001, 3.0f, 0.0f, 44100, 3.0f},
                      ValueCase{"MostNegativeRate", 50.0f, -2147483647 - 1, 6.0f, 50.0f, 44100,
                                6.0f}),
    [](const ::testing::TestParamInfo<ValueCase>& info) { return std::string(info.param.name); });

TEST_F(SettingsFile, CodesOutsideTheirTablesAreUsedAsRead) {
    std::vector<uint8_t> bytes = kDefaultFile;
    PutI32(bytes, 12, -5);  // weighting
    PutI32(bytes, 16, 99);  // scale
    PutI32(bytes, 20, 7);   // decay
    PutI32(bytes, 28, 1);   // averaging
    PutI32(bytes, 32, 5);   // trace
    ASSERT_TRUE(WriteFileBytes(kSettingsFileName, bytes));
    LoadSettings();
    EXPECT_EQ(Settings.weighting, -5);
    EXPECT_EQ(Settings.scale, 99);
    EXPECT_EQ(Settings.decay, 7);
    EXPECT_EQ(Settings.averaging, 1);
    EXPECT_EQ(Settings.trace, 5);
    EXPECT_EQ(Settings.splPanel, 0);
    SaveSettings();
    EXPECT_EQ(ReadFileBytes(kSettingsFileName), bytes);
}

}  // namespace
