// Calibration from a calibrator's recording: the value printed makes the
// SPL view and the meter read the calibrator's level, at 44.1 and 48 kHz,
// at 94 and 114 dB, with and without a microphone correction; sounds that
// are not one steady tone, or that clip, are refused, saying what was heard. The expected
// value comes from the sine's amplitude and the window's power sum, not
// from the program.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "analyse_support.h"
#include "files/mic_file.h"
#include "meter/correction_filter.h"
#include "meter/meter.h"
#include "tests/app/temp_dir.h"

namespace {

using namespace analyse_test;

constexpr double kPi = 3.14159265358979323846;

// A 16-bit stereo WAV of both channels equal to signal(t).
template <typename F>
std::vector<int16_t> WriteTone(const std::string& path, int rate, double seconds, F signal) {
    const int frames = static_cast<int>(rate * seconds);
    std::vector<int16_t> samples(2 * static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i) {
        const double x = signal(static_cast<double>(i) / rate);
        const auto v =
            static_cast<int16_t>(std::lround(std::fmax(-1.0, std::fmin(1.0, x)) * 32767));
        samples[2 * i] = samples[2 * i + 1] = v;
    }
    EXPECT_TRUE(analyse_test::WriteWav(path, rate, 2, samples)) << path;
    return samples;
}

double CurveDb(const void* context, double hz) {
    return MicCorrectionDb(*static_cast<const MicCurve*>(context), hz);
}

// What the meter, at the recording's own rate, reads with the value
// (through the microphone's filter when there is one): LZeq after the
// first second.
double MeterReads(const std::vector<int16_t>& samples, int rate, double calibration,
                  const char* micFile) {
    auto curve = std::make_unique<MicCurve>();
    meter::CorrectionFilter filter;
    meter::MeterSetup setup;
    setup.rate = rate;
    setup.channels = 2;
    setup.calibration = calibration;
    auto m = std::make_unique<meter::SoundLevelMeter>(setup);
    if (micFile != nullptr) {
        char error[kMicErrorSize];
        EXPECT_TRUE(ReadMicFile(micFile, curve.get(), error, sizeof error)) << error;
        EXPECT_TRUE(filter.Design(rate, CurveDb, curve.get()));
        m->SetInputFilter(&filter);
    }
    m->Add(samples.data(), rate);
    m->TakeInterval();
    m->Add(samples.data() + 2 * rate, static_cast<int64_t>(samples.size() / 2) - rate);
    return m->TakeInterval().eq[static_cast<int>(meter::Weighting::Z)];
}

struct Case {
    int rate;
    double level;      // dB, the calibrator's
    double amplitude;  // of its tone in the recording, full scale 1
    double hz;
    const char* mic;   // a correction file's text, or null
    double micAtTone;  // the file's response at the tone, dB
};

class Calibrator : public ::testing::TestWithParam<Case> {
protected:
    TempWorkDir dir;
};

TEST_P(Calibrator, TheValueMakesTheSplViewAndTheMeterReadTheLevel) {
    const Case c = GetParam();
    ASSERT_TRUE(dir.ok());
    const std::vector<int16_t> samples = WriteTone("cal.wav", c.rate, 4.0, [&c](double t) {
        return c.amplitude * std::sin(2.0 * kPi * c.hz * t);
    });
    std::vector<std::string> mic;
    if (c.mic != nullptr) {
        FILE* f = std::fopen("mic.txt", "w");
        std::fputs(c.mic, f);
        std::fclose(f);
        mic = {"--mic", "mic.txt"};
    }
    std::vector<std::string> args = {"--analyse", "cal.wav", "--calibrate",
                                     std::to_string(c.level)};
    args.insert(args.end(), mic.begin(), mic.end());
    const RunResult run = RunProgram(args);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const double value = std::atof(run.out.c_str());
    // The analyser's level of a sine whose power lies in one band, less the
    // microphone's response (the correction adds its negative).
    const double raw = SineBandLevel(c.amplitude, 0, 8192) - c.micAtTone;
    EXPECT_NEAR(value, c.level - raw, 0.1) << run.out;

    args = {"--analyse",   "cal.wav", "--scale",       "spl",
            "--weighting", "none",    "--calibration", run.out.substr(0, run.out.size() - 1),
            "--csv",       "-"};
    args.insert(args.end(), mic.begin(), mic.end());
    const RunResult view = RunProgram(args);
    ASSERT_EQ(view.status, 0) << view.err;
    Csv csv;
    ASSERT_TRUE(ParseCsv(view.out, &csv));
    const int spl = Column(csv, "spl_db");
    ASSERT_GE(spl, 0);
    ASSERT_GT(csv.rows.size(), 20u);
    for (size_t r = 20; r < csv.rows.size(); ++r) {
        EXPECT_NEAR(csv.rows[r][static_cast<size_t>(spl)], c.level, 0.1) << "row " << r;
    }
    EXPECT_NEAR(MeterReads(samples, c.rate, value, c.mic != nullptr ? "mic.txt" : nullptr), c.level,
                0.1);
}

const char* const kMic = "\"Sens Factor =-0.8dB\"\n20 -2\n200 0\n500 1.5\n2000 1.5\n20000 -4\n";

INSTANTIATE_TEST_SUITE_P(Recordings, Calibrator,
                         ::testing::Values(Case{44100, 94.0, 0.05, 1000.0, nullptr, 0.0},
                                           Case{48000, 94.0, 0.05, 1000.0, nullptr, 0.0},
                                           Case{44100, 114.0, 0.5, 1000.0, nullptr, 0.0},
                                           Case{48000, 114.0, 0.5, 1000.0, nullptr, 0.0},
                                           Case{48000, 94.0, 0.05, 1000.0, kMic, 1.5},
                                           Case{44100, 124.0, 0.3, 250.0, nullptr, 0.0}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::to_string(info.param.rate) + "Hz_" +
                                    std::to_string(static_cast<int>(info.param.level)) + "dB_" +
                                    std::to_string(static_cast<int>(info.param.hz)) + "Hz" +
                                    (info.param.mic != nullptr ? "_mic" : "");
                         });

struct Refusal {
    const char* name;
    double (*signal)(double t);
    const char* heard;
};

double Noise(double) {
    static uint32_t x = 12345;
    x = x * 1664525u + 1013904223u;
    return 0.2 * (static_cast<double>(x >> 8) / (1u << 24) - 0.5);
}
double TwoTones(double t) {
    return 0.1 * std::sin(2 * kPi * 1000 * t) + 0.1 * std::sin(2 * kPi * 1250 * t);
}
double Fading(double t) {
    return 0.1 * std::pow(10.0, -t / 20.0) * std::sin(2 * kPi * 1000 * t);  // 1 dB a second
}
double Gliding(double t) {
    return 0.1 * std::sin(2 * kPi * (980 * t + 10 * t * t));  // 980 to 1060 Hz
}
double Whistle(double t) {
    return 0.1 * std::sin(2 * kPi * 440 * t);
}
double Silence(double) {
    return 0.0;
}
// Tones driven past full scale: their tops cut off.
double ClippedLightly(double t) {
    return 1.05 * std::sin(2 * kPi * 1000 * t);
}
double ClippedHard(double t) {
    return 1.3 * std::sin(2 * kPi * 1000 * t);
}
// Clipped on its positive half only (an input with an offset): its tops
// reach +full scale, its troughs stay short of -full scale.
double ClippedOnTop(double t) {
    const double s = std::sin(2 * kPi * 1000 * t);
    return s > 0.0 ? 1.05 * s : 0.95 * s;
}

class Refused : public ::testing::TestWithParam<Refusal> {
protected:
    TempWorkDir dir;
};

TEST_P(Refused, SaysWhatWasHeardAndPrintsNoValue) {
    const Refusal c = GetParam();
    ASSERT_TRUE(dir.ok());
    WriteTone("sound.wav", 44100, 4.0, c.signal);
    const RunResult run = RunProgram({"--analyse", "sound.wav", "--calibrate"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.find("kestrelan: sound.wav: " + std::string(c.heard)), 0u) << run.err;
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    Sounds, Refused,
    ::testing::Values(
        Refusal{"noise", Noise, "heard no single tone"},
        Refusal{"two_tones", TwoTones, "heard no single tone"},
        Refusal{"fading_tone", Fading, "heard a 1000.0 Hz tone whose level moved"},
        Refusal{"gliding_tone", Gliding, "heard a tone whose frequency moved"},
        Refusal{"a_440_Hz_tone", Whistle, "heard a tone at 440.0 Hz"},
        Refusal{"silence", Silence, "heard silence"},
        Refusal{"clipped_lightly", ClippedLightly, "heard a sound that reaches full scale"},
        Refusal{"clipped_hard", ClippedHard, "heard a sound that reaches full scale"},
        Refusal{"clipped_on_top", ClippedOnTop, "heard a sound that reaches full scale"}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

}  // namespace
