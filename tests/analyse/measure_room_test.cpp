// The measurement's rooms as a user runs them: the stimulus written, a
// system measured from files (its table against the analytic response of the
// filter the test applies), the bad-input table, and the live measurement on
// the headless backend's scripted chain.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/measure/measure_room.h"
#include "files/metadata.h"
#include "files/sound_file.h"
#include "platform/headless_play_record.h"
#include "tests/analyse/analyse_support.h"
#include "tests/app/temp_dir.h"
#include "tests/measure/systems.h"

using namespace analyse_test;

namespace {

// The first channel of a whole file at its own rate, as floats.
class FirstChannel : public FileFrameTap {
public:
    void Take(const float* stereo, int frames) override {
        for (int i = 0; i < frames; ++i) {
            samples.push_back(stereo[2 * i]);
        }
    }
    std::vector<float> samples;
};

std::vector<float> ReadFloats(const char* path, int* rate, int* channels) {
    SoundFileReader reader;
    EXPECT_TRUE(reader.Open(path)) << reader.Error();
    *rate = reader.FileRate();
    *channels = reader.FileChannels();
    FirstChannel tap;
    reader.SetTap(&tap);
    while (reader.ReadToTap() > 0) {
    }
    return tap.samples;
}

// A table's rows as their fields, empty ones kept (the header first).
std::vector<std::vector<std::string>> CsvFields(const std::string& text) {
    std::vector<std::vector<std::string>> rows;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = std::min(text.find('\n', at), text.size());
        const std::string line = text.substr(at, end - at);
        std::vector<std::string> fields(1);
        for (char c : line) {
            if (c == ',') {
                fields.emplace_back();
            } else {
                fields.back() += c;
            }
        }
        rows.push_back(fields);
        at = end + 1;
    }
    return rows;
}

TEST(StimulusRoom, WritesTheSweepOfTheFormulaWithItsFades) {
    TempWorkDir dir;
    const RunResult r = RunProgram({"--stimulus", "sweep", "--duration", "2", "--rate", "44100",
                                    "--from-hz", "50", "--to-hz", "15000", "sweep.wav"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    int rate = 0, channels = 0;
    const std::vector<float> got = ReadFloats("sweep.wav", &rate, &channels);
    EXPECT_EQ(rate, 44100);
    EXPECT_EQ(channels, 1);
    const std::vector<double> want =
        measure_test::SweepAt(44100, 50.0, 15000.0, 2.0, 0.5, 0.0, 88200);
    ASSERT_EQ(got.size(), want.size());
    double worst = 0.0;
    for (size_t i = 0; i < got.size(); ++i) {
        worst = std::max(worst, std::fabs(got[i] - want[i]));
    }
    EXPECT_LT(worst, 1e-6);
}

TEST(StimulusRoom, PinkNoiseRepeatsEveryAnalysisLength) {
    TempWorkDir dir;
    const RunResult r =
        RunProgram({"--stimulus", "pink", "--duration", "3", "--fft", "8192", "pink.wav"});
    ASSERT_EQ(r.status, 0) << r.err;
    int rate = 0, channels = 0;
    const std::vector<float> got = ReadFloats("pink.wav", &rate, &channels);
    ASSERT_EQ(got.size(), 3u * 48000u);
    double power = 0.0;
    for (size_t i = 0; i + 8192 < got.size(); ++i) {
        ASSERT_EQ(got[i], got[i + 8192]) << i;
        power += got[i] * got[i];
    }
    // At -15 dBFS RMS.
    EXPECT_NEAR(10.0 * std::log10(power / (got.size() - 8192)), -15.0, 0.1);
}

// A peaking filter (+6 dB at 1 kHz, Q 2) applied by the test to the
// program's own sweep, then measured from the two files.
TEST(TransferRoom, MeasuresAFilterAppliedToItsSweepFromTwoFiles) {
    TempWorkDir dir;
    ASSERT_EQ(RunProgram({"--stimulus", "sweep", "--duration", "4", "sweep.wav"}).status, 0);
    int rate = 0, channels = 0;
    const std::vector<float> sweep = ReadFloats("sweep.wav", &rate, &channels);
    const measure_test::Biquad peak = measure_test::Peaking(1000.0, 2.0, 6.0, rate);
    std::vector<double> x(sweep.begin(), sweep.end());
    x.resize(x.size() + static_cast<size_t>(rate / 2), 0.0);
    const std::vector<double> y = peak.Run(x);
    std::vector<float> response(y.size() + 300, 0.0f);
    for (size_t i = 0; i < y.size(); ++i) {
        response[i + 300] = static_cast<float>(y[i]);  // 300 samples late
    }
    ASSERT_TRUE(WriteWav("response.wav", rate, 1, response));
    const RunResult r =
        RunProgram({"--transfer", "response.wav", "--reference", "sweep.wav", "--csv", "t.csv",
                    "--ir", "ir.wav", "--distortion", "d.csv", "--plot", "p.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The delay, found within a twentieth of a sample; the phase is shown
    // with the delay found taken out.
    double delay = 0.0;
    const size_t at = r.out.find('(');
    ASSERT_NE(at, std::string::npos) << r.out;
    ASSERT_EQ(std::sscanf(r.out.c_str() + at, "(%lf samples", &delay), 1) << r.out;
    EXPECT_NEAR(delay, 300.0, 0.05);
    Csv csv;
    ASSERT_TRUE(ParseCsv(ReadFile("t.csv"), &csv));
    ASSERT_EQ(csv.header, (std::vector<std::string>{"freq_hz", "magnitude_db", "phase_deg",
                                                    "group_delay_ms", "coherence"}));
    int checked = 0;
    for (const auto& row : csv.rows) {
        if (row[0] < 30.0 || row[0] > 18000.0) {
            continue;
        }
        const std::complex<double> h = peak.Response(row[0], rate);
        EXPECT_NEAR(row[1], measure_test::Db(std::norm(h)), 0.1) << row[0];
        const double tilt = -360.0 * row[0] * (300.0 - delay) / rate;
        EXPECT_NEAR(
            measure_test::AngleApart(row[2], std::arg(h) * 180.0 / measure_test::kPi + tilt), 0.0,
            1.0)
            << row[0];
        ++checked;
    }
    EXPECT_GT(checked, 5000);
    // The harmonics: a level wherever the k-th harmonic lies well inside
    // the sweep (which ends at 20 kHz), an empty field where it lies above
    // it; no field is "nan" or "inf".
    const std::string d = ReadFile("d.csv");
    EXPECT_EQ(d.find("nan"), std::string::npos);
    EXPECT_EQ(d.find("inf"), std::string::npos);
    const std::vector<std::vector<std::string>> distortion = CsvFields(d);
    ASSERT_GT(distortion.size(), 101u);
    EXPECT_EQ(distortion[0].size(), 7u);
    int empty = 0;
    for (size_t i = 1; i < distortion.size(); ++i) {
        const std::vector<std::string>& row = distortion[i];
        ASSERT_EQ(row.size(), 7u) << i;
        const double hz = std::stod(row[0]);
        for (int k = 2; k <= 5; ++k) {
            const std::string& field = row[static_cast<size_t>(k - 1)];
            if (k * hz > 20000.0) {
                EXPECT_EQ(field, "") << k << " x " << hz;
                empty += field.empty();
            } else if (k * hz < 20000.0 / std::pow(2.0, 1.0 / 3.0)) {
                EXPECT_FALSE(field.empty()) << k << " x " << hz;
            }
        }
        EXPECT_FALSE(row[5].empty());
        EXPECT_FALSE(row[6].empty());
    }
    EXPECT_GT(empty, 10);
    const std::vector<float> ir = ReadFloats("ir.wav", &rate, &channels);
    EXPECT_EQ(rate, 48000);
    EXPECT_GT(ir.size(), 48u);
    // Each table's sidecar names it and its columns and keeps the delay
    // found; the stimulus's keeps its parameters; the figure is a PNG.
    const files::Json table = files::Json::parse(ReadFile("t.csv-metadata.json"));
    EXPECT_EQ(table["url"], "t.csv");
    EXPECT_EQ(table["tableSchema"]["columns"].size(), 5u);
    EXPECT_NEAR(table["kestrelan:run"]["delay"]["samples"].get<double>(), delay, 0.005);
    EXPECT_EQ(table["kestrelan:run"]["settings"]["fft"], 16384);
    EXPECT_TRUE(table["kestrelan:run"]["reference"]["exponential_sweep"].get<bool>());
    EXPECT_EQ(files::Json::parse(ReadFile("d.csv-metadata.json"))["tableSchema"]["columns"].size(),
              7u);
    const files::Json stimulus = files::Json::parse(ReadFile("sweep.wav-metadata.json"));
    EXPECT_EQ(stimulus["kestrelan:run"]["stimulus"]["kind"], "exponential sweep");
    EXPECT_EQ(stimulus["kestrelan:run"]["stimulus"]["seconds"], 4.0);
    EXPECT_EQ(ReadFile("p.png").substr(1, 3), "PNG");
}

// Every row: exit 1, one line on stderr that names the cause, nothing on
// stdout, no output file (a wrong command line: exit 2, and the line that
// says where the usage is).
TEST(TransferRoom, BadInputIsOneLineAndNoOutput) {
    TempWorkDir dir;
    ASSERT_EQ(RunProgram({"--stimulus", "sweep", "--duration", "2", "sweep.wav"}).status, 0);
    ASSERT_EQ(
        RunProgram({"--stimulus", "sweep", "--duration", "2", "--rate", "44100", "sweep44.wav"})
            .status,
        0);
    ASSERT_EQ(RunProgram({"--stimulus", "pink", "--duration", "2", "pink.wav"}).status, 0);
    ASSERT_TRUE(WriteWav("silence.wav", 48000, 1, std::vector<float>(96000, 0.0f)));
    ASSERT_TRUE(WriteWav("short.wav", 48000, 1, std::vector<float>(4000, 0.1f)));
    {
        int rate = 0, channels = 0;
        std::vector<float> sweep = ReadFloats("sweep.wav", &rate, &channels);
        sweep[1000] = std::nanf("");
        ASSERT_TRUE(WriteWav("nan.wav", rate, 1, sweep));
        sweep[1000] = 0.0f;
        sweep[5000] = INFINITY;
        ASSERT_TRUE(WriteWav("inf.wav", rate, 1, sweep));
    }
    ASSERT_TRUE(WriteWav("long.wav", 48000, 1, std::vector<int16_t>((1 << 22) + 1, 1000)));
    struct Row {
        std::vector<std::string> args;
        const char* cause;
        int status = 1;
    } rows[] = {
        {{"--transfer", "sweep.wav", "--reference", "sweep44.wav"}, "differs from the reference"},
        {{"--transfer", "sweep.wav", "--reference", "silence.wav"}, "the reference is silent"},
        {{"--transfer", "sweep.wav", "--reference", "nan.wav"},
         "nan.wav: the reference holds samples that are not numbers"},
        {{"--transfer", "inf.wav", "--reference", "sweep.wav"},
         "inf.wav: the response holds samples that are not numbers"},
        {{"--transfer", "pink.wav", "--reference", "sweep.wav"}, "is not the reference's"},
        {{"--transfer", "short.wav", "--reference", "sweep.wav"}, "too short for one segment"},
        {{"--transfer", "sweep.wav", "--reference", "left"}, "needs two"},
        {{"--transfer", "long.wav", "--reference", "sweep.wav"}, "too long"},
        {{"--transfer", "pink.wav", "--reference", "pink.wav", "--distortion", "d.csv"},
         "not an exponential sweep"},
        {{"--transfer", "sweep.wav", "--reference", "sweep.wav", "--csv", "sweep.wav"},
         "is a file being measured"},
        {{"--transfer", "sweep.wav"}, "no --reference", 2},
        {{"--transfer", "sweep.wav", "--reference", "sweep.wav", "--plot", "p.gif"},
         "must end in .png, .svg or .pdf"},
        {{"--transfer", "sweep.wav", "--reference", "sweep.wav", "--smoothing", "1/5"},
         "unknown value '1/5'",
         2},
    };
    const std::vector<std::string> before = ListDirectory(".");
    for (const Row& row : rows) {
        std::vector<std::string> args = row.args;
        if (args.size() == 4) {
            args.insert(args.end(), {"--csv", "t.csv", "--ir", "ir.wav"});
        }
        const RunResult r = RunProgram(args);
        SCOPED_TRACE(args[1] + " " + (args.size() > 3 ? args[3] : ""));
        EXPECT_EQ(r.status, row.status);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find(row.cause), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), row.status) << r.err;
        EXPECT_EQ(ListDirectory("."), before);
    }
}

// --- the live measurement on the headless backend --------------------------------

MeasureOptions LiveOptions() {
    MeasureOptions o;
    o.duration = 2.0;
    o.prefix = "live";
    return o;
}

TEST(MeasureRoom, AFlatChainMeasuresFlatAndWritesItsResults) {
    TempWorkDir dir;
    platform::headless::PlayRecordScript script;
    // The chain: 0.4 of the signal, 1000 samples late.
    script.system = [](const float* played, int, float* record, int, int64_t frames, int) {
        for (int64_t i = 1000; i < frames; ++i) {
            record[i] = 0.4f * played[i - 1000];
        }
    };
    platform::headless::SetPlayRecord(script);
    ASSERT_EQ(RunMeasureCommand(LiveOptions()), 0);
    EXPECT_EQ(platform::headless::PlayRecordCalls(), 1);
    Csv csv;
    ASSERT_TRUE(ParseCsv(ReadFile("live-transfer.csv"), &csv));
    for (const auto& row : csv.rows) {
        if (row[0] >= 20.0 && row[0] <= 20000.0) {
            ASSERT_NEAR(row[1], 20.0 * std::log10(0.4), 0.01) << row[0];
            ASSERT_GE(row[4], 0.99) << row[0];
        }
    }
    for (const char* name :
         {"live-ir.wav", "live-distortion.csv", "live-response.wav", "live-plot.png",
          "live-transfer.csv-metadata.json", "live-distortion.csv-metadata.json"}) {
        EXPECT_TRUE(FileExists(name)) << name;
    }
}

// The played signal as the reference: the streams' own offset (the server
// starts them apart, either way) is taken out, and what is reported is the
// chain's delay.
TEST(MeasureRoom, TheDelayIsTheChainsOwnWhereverTheStreamsStart) {
    for (const int64_t streamLag : {int64_t{-1440}, int64_t{0}, int64_t{2400}}) {
        SCOPED_TRACE(streamLag);
        TempWorkDir dir;
        platform::headless::PlayRecordScript script;
        script.system = [](const float* played, int, float* record, int, int64_t frames, int) {
            for (int64_t i = 240; i < frames; ++i) {
                record[i] = 0.5f * played[i - 240];  // 5 ms at 48 kHz
            }
        };
        script.streamLag = streamLag;
        platform::headless::SetPlayRecord(script);
        ASSERT_EQ(RunMeasureCommand(LiveOptions()), 0);
        const files::Json table = files::Json::parse(ReadFile("live-transfer.csv-metadata.json"));
        EXPECT_NEAR(table["kestrelan:run"]["delay"]["samples"].get<double>(), 240.0, 1e-3);
        EXPECT_NEAR(table["kestrelan:run"]["delay"]["ms"].get<double>(), 5.0, 1e-4);
    }
}

// With a loopback cable into the left input, the sound card's own delay
// and gain drop out: only the system between the two inputs is measured.
TEST(MeasureRoom, AReferenceChannelTakesTheSoundCardOut) {
    TempWorkDir dir;
    platform::headless::PlayRecordScript script;
    script.system = [](const float* played, int, float* record, int channels, int64_t frames, int) {
        ASSERT_EQ(channels, 2);
        for (int64_t i = 0; i < frames; ++i) {
            const float card = i >= 37 ? 0.8f * played[i - 37] : 0.0f;  // the card's loop
            record[2 * i] = card;
            record[2 * i + 1] = i >= 137 ? 0.5f * 0.8f * played[i - 137] : 0.0f;
        }
    };
    platform::headless::SetPlayRecord(script);
    MeasureOptions o = LiveOptions();
    o.referenceChannel = 0;
    ASSERT_EQ(RunMeasureCommand(o), 0);
    const files::Json table = files::Json::parse(ReadFile("live-transfer.csv-metadata.json"));
    EXPECT_NEAR(table["kestrelan:run"]["delay"]["samples"].get<double>(), 100.0, 1e-3);
    EXPECT_NEAR(table["kestrelan:run"]["summary"]["gain_db_100hz_10khz"].get<double>(),
                20.0 * std::log10(0.5), 0.01);
}

// An hour at 384 kHz is longer than can be measured at once: refused
// before the stimulus is made (it would take gigabytes), nothing written,
// nothing played.
TEST(MeasureRoom, AStimulusLongerThanCanBeMeasuredIsRefusedBeforeItIsMade) {
    TempWorkDir dir;
    const RunResult r =
        RunProgram({"--stimulus", "sweep", "--duration", "3600", "--rate", "384000", "long.wav"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("--duration: at most 10.9 s can be measured"), std::string::npos) << r.err;
    platform::headless::SetPlayRecord(platform::headless::PlayRecordScript());
    MeasureOptions o = LiveOptions();
    o.duration = 3600.0;
    o.rate = 384000;
    EXPECT_EQ(RunMeasureCommand(o), 1);
    EXPECT_EQ(platform::headless::PlayRecordCalls(), 0);
    EXPECT_TRUE(ListDirectory(".").empty());
}

TEST(MeasureRoom, NoDeviceAMutedChainOrClippingFailsAndWritesNothing) {
    struct Row {
        const char* what;
        platform::headless::PlayRecordScript script;
    };
    std::vector<Row> rows(4);
    rows[0].what = "no output";
    rows[0].script.noOutput = true;
    rows[1].what = "no input";
    rows[1].script.noInput = true;
    rows[2].what = "muted";
    rows[2].script.system = [](const float*, int, float*, int, int64_t, int) {};
    rows[3].what = "clipped";
    rows[3].script.system = [](const float* played, int, float* record, int, int64_t frames, int) {
        for (int64_t i = 0; i < frames; ++i) {
            record[i] = std::fmax(-1.0f, std::fmin(1.0f, 4.0f * played[i]));
        }
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TempWorkDir dir;
        platform::headless::SetPlayRecord(row.script);
        EXPECT_EQ(RunMeasureCommand(LiveOptions()), 1);
        EXPECT_TRUE(ListDirectory(".").empty());
    }
}

}  // namespace
