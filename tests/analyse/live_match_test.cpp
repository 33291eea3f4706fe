// The file analysis gives the live program's numbers: the same blocks go
// once through the headless capture device into the program's own Update,
// with the clock at the time each block would have arrived, and once
// through `kestrelan --analyse` as a WAV file; every CSV row must be equal,
// character for character, and the --png picture of the last frame must be
// the live back buffer pixel for pixel. The signal changes level and
// frequency so that the decay, the holds and the frame rate all take part.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "analysis/analysis.h"
#include "app/analyse/spectrum_table.h"
#include "app/settings.h"
#include "app/window/app.h"
#include "platform/headless.h"
#include "platform/headless_audio.h"
#include "tests/analyse/analyse_support.h"
#include "tests/app/temp_dir.h"
#include "tests/support/image.h"

using namespace analyse_test;

namespace {

constexpr int kBlocks = 48;  // whole blocks, so the file needs no padding
constexpr int kRate = 44100;

// Stereo 16-bit frames: a tone gliding from 200 Hz to 5 kHz whose level
// steps down by 12 dB every half second (so levels fall and holds expire),
// a quieter tone on the right, and a little noise.
std::vector<int16_t> MakeSignal() {
    std::vector<int16_t> s(static_cast<size_t>(kBlocks) * kBlockFrames * 2);
    double phase = 0.0;
    uint32_t noise = 12345;
    const int frames = kBlocks * kBlockFrames;
    for (int i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double f = 200.0 * std::pow(25.0, static_cast<double>(i) / frames);
        phase += 2.0 * M_PI * f / kRate;
        const double level = 0.8 * std::pow(10.0, -12.0 * std::floor(t * 2.0) / 20.0);
        noise = noise * 1103515245u + 12345u;
        const double n = (static_cast<int>((noise >> 16) & 0x7FFF) - 16384) / 16384.0 * 0.001;
        s[2 * i] = static_cast<int16_t>(std::lrint((level * std::sin(phase) + n) * 32767.0));
        s[2 * i + 1] =
            static_cast<int16_t>(std::lrint((0.1 * std::sin(phase * 1.5) + n) * 32767.0));
    }
    return s;
}

struct MatchCase {
    const char* name;
    const char* scaleOption;  // null: the settings' own scale (Linear)
    int32_t scale;
    int32_t monitor;
    const char* monitorOption;
    int pictureBlock;  // the block whose frame --at asks for; -1: the last frame
};
void PrintTo(const MatchCase& c, std::ostream* os) {
    *os << c.name;
}

class LiveMatch : public ::testing::TestWithParam<MatchCase> {};

TEST_P(LiveMatch, RowsAndPictureEqualTheLiveProgramsOwn) {
    const MatchCase& c = GetParam();
    TempWorkDir dir;
    ASSERT_TRUE(dir.ok());
    const std::vector<int16_t> signal = MakeSignal();
    ASSERT_TRUE(WriteWav("rec.wav", kRate, 2, signal));

    // The file analysis, as a user runs it.
    std::vector<std::string> args = {"--analyse", "rec.wav", "--csv", "-", "--png", "last.png"};
    if (c.scaleOption != nullptr) {
        args.insert(args.end(), {"--scale", c.scaleOption});
    }
    if (c.monitorOption != nullptr) {
        args.insert(args.end(), {"--monitor", c.monitorOption});
    }
    // The frame of block b ends with sample (b + 1) x 2048 - 1; --at takes
    // the first frame at or after the time asked for.
    char at[32];
    if (c.pictureBlock >= 0) {
        std::snprintf(
            at, sizeof at, "%.6f",
            ((c.pictureBlock + 1) * kBlockFrames - 1) / static_cast<double>(kRate) - 0.001);
        args.insert(args.end(), {"--at", at});
    }
    const RunResult file = RunProgram(args);
    ASSERT_EQ(file.status, 0) << file.err;

    // The live program: Init and the parts Start loads, capture started on
    // the headless device, and one Update per block fed.
    BeginLiveProgram();
    Settings.scale = c.scale;
    Settings.monitor = c.monitor;
    Settings.splPanel = c.scale == kScaleSpl ? 1 : 0;
    ASSERT_TRUE(OpenLiveScreen());
    ASSERT_TRUE(WaveIn.Start());
    char* text = nullptr;
    size_t length = 0;
    FILE* live = open_memstream(&text, &length);
    ASSERT_NE(live, nullptr);
    testimg::Image screenAtPicture;
    for (int b = 0; b < kBlocks; ++b) {
        ASSERT_TRUE(FeedLiveBlock(signal.data(), b));
        const int64_t before = Samples.blocks;
        App.Update();
        ASSERT_EQ(Samples.blocks, before + 1);
        // The header follows the first analysis, whose channel count it
        // names (two columns a band in Stereo).
        if (b == 4) {
            ASSERT_TRUE(WriteSpectrumHeader(live, Settings.scale));
        }
        if (b >= 4) {
            ASSERT_TRUE(WriteSpectrumRow(live, Settings.scale, NewestSampleTime(0)));
        }
        if (b == c.pictureBlock || (c.pictureBlock < 0 && b == kBlocks - 1)) {
            screenAtPicture = testimg::ImageOf(App.screen);
        }
    }
    platform::ReleaseClock();
    testimg::Image picture;
    std::string error;
    ASSERT_TRUE(testimg::ReadPng("last.png", &picture, &error)) << error;
    EXPECT_TRUE(testimg::SameImage(screenAtPicture, picture));
    WaveIn.Stop();
    std::fclose(live);
    const std::string liveRows(text, length);
    std::free(text);

    Csv csv;
    ASSERT_TRUE(ParseCsv(file.out, &csv));
    EXPECT_EQ(csv.rows.size(), static_cast<size_t>(kBlocks - 4));
    if (liveRows != file.out) {
        // Point at the first row that differs.
        size_t at = 0;
        while (at < liveRows.size() && at < file.out.size() && liveRows[at] == file.out[at]) {
            ++at;
        }
        const size_t start =
            liveRows.rfind('\n', at) == std::string::npos ? 0 : liveRows.rfind('\n', at);
        FAIL() << "live:\n"
               << liveRows.substr(start, 300) << "\nfile:\n"
               << file.out.substr(start, 300);
    }
}

const MatchCase kCases[] = {
    {"DefaultSettings", nullptr, kScaleLinear, kMonitorMono, nullptr, -1},
    {"SplStereo", "spl", kScaleSpl, kMonitorStereo, "stereo", -1},
    {"SixthOctaveRightPictureAtBlock24", "sixth", kScaleSixth, kMonitorRight, "right", 24},
    {"LogPictureAtBlock30", "log", kScaleLog, kMonitorLeft, "left", 30},
};
INSTANTIATE_TEST_SUITE_P(Scales, LiveMatch, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<MatchCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
