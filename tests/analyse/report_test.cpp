// The file analysis's report outputs, run as the real program: a tone's
// peak drawn at its frequency and its level on the axes the plot draws
// (found from the tick marks in the picture), a spectrograph of the chosen
// size, the sidecars' columns equal to the tables' headers with checksums of
// the files read, the settings' origins, the .npy matrix equal to the CSV,
// --settings none, and a command line that asks for nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "app/meter/levels_table.h"
#include "app/run_record.h"
#include "files/metadata.h"
#include "plot/plot.h"
#include "tests/analyse/analyse_support.h"
#include "tests/app/temp_dir.h"
#include "tests/support/image.h"

using namespace analyse_test;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kBinHz = 44100.0 / 8192.0;

// A sine on both channels, 3 s at 44100 Hz.
void WriteTone(const std::string& path, double hz, double amplitude) {
    std::vector<int16_t> s(static_cast<size_t>(3 * 44100) * 2);
    for (size_t i = 0; i < s.size() / 2; ++i) {
        const auto v = static_cast<int16_t>(
            std::lrint(32767.0 * amplitude * std::sin(2.0 * kPi * hz * i / 44100.0)));
        s[2 * i] = v;
        s[2 * i + 1] = v;
    }
    ASSERT_TRUE(WriteWav(path, 44100, 2, s));
}

bool Dark(uint16_t pixel) {
    uint8_t rgb[3];
    testimg::ToRgb8(pixel, rgb);
    return rgb[0] < 80 && rgb[1] < 80 && rgb[2] < 80;
}

// The middles of the runs of dark pixels along a row or a column.
std::vector<double> DarkRuns(const testimg::Image& p, int fixed, int from, int to, bool row) {
    std::vector<double> middles;
    int start = -1;
    for (int i = from; i <= to + 1; ++i) {
        const bool dark = i <= to && Dark(row ? p.At(i, fixed) : p.At(fixed, i));
        if (dark && start < 0) {
            start = i;
        }
        if (!dark && start >= 0) {
            middles.push_back(0.5 * (start + i - 1));
            start = -1;
        }
    }
    return middles;
}

// The plot area's frame: the long dark lines across and down the picture.
struct Frame {
    int left = -1, right = -1, top = -1, bottom = -1;
};
Frame FindFrame(const testimg::Image& p) {
    Frame f;
    for (int y = 0; y < p.height; ++y) {
        int dark = 0;
        for (int x = 0; x < p.width; ++x) {
            dark += Dark(p.At(x, y)) ? 1 : 0;
        }
        if (dark > p.width / 2) {
            f.top = f.top < 0 ? y : f.top;
            f.bottom = y;
        }
    }
    for (int x = 0; x < p.width && f.top >= 0; ++x) {
        int dark = 0;
        for (int y = f.top; y <= f.bottom; ++y) {
            dark += Dark(p.At(x, y)) ? 1 : 0;
        }
        if (dark > (f.bottom - f.top) / 2) {
            f.left = f.left < 0 ? x : f.left;
            f.right = x;
        }
    }
    return f;
}

// The pixel of `value` on an axis whose labelled ticks are drawn at `pixels`
// for `values`, interpolated between the two around it in the axis's measure.
double PixelOf(double value, const std::vector<double>& values, const std::vector<double>& pixels,
               bool log) {
    EXPECT_EQ(values.size(), pixels.size());
    const auto m = [log](double v) { return log ? std::log10(v) : v; };
    for (size_t i = 0; i + 1 < values.size() && i + 1 < pixels.size(); ++i) {
        if (value >= std::min(values[i], values[i + 1]) &&
            value <= std::max(values[i], values[i + 1])) {
            const double t = (m(value) - m(values[i])) / (m(values[i + 1]) - m(values[i]));
            return pixels[i] + t * (pixels[i + 1] - pixels[i]);
        }
    }
    ADD_FAILURE() << value << " is outside the ticks";
    return -1.0;
}

struct PeakCase {
    const char* name;
    int bin;  // the tone sits on this bin's centre
    double amplitude;
    bool linear;   // --freq-axis linear
    bool atFrame;  // --at 2 (else the file's power mean)
};

class TonePlot : public ::testing::TestWithParam<PeakCase> {};

TEST_P(TonePlot, ThePeakLandsAtItsFrequencyAndLevelOnTheDrawnAxes) {
    const PeakCase& c = GetParam();
    TempWorkDir dir;
    ASSERT_TRUE(dir.ok());
    const double hz = c.bin * kBinHz;
    WriteTone("tone.wav", hz, c.amplitude);
    std::vector<std::string> args = {"--analyse", "tone.wav", "--scale",  "log",        "--plot",
                                     "p.png",     "--size",   "1000x600", "--settings", "none"};
    if (c.linear) {
        args.insert(args.end(), {"--freq-axis", "linear"});
    }
    if (c.atFrame) {
        args.insert(args.end(), {"--at", "2"});
    }
    const RunResult run = RunProgram(args);
    ASSERT_EQ(run.status, 0) << run.err;
    testimg::Image p;
    std::string error;
    ASSERT_TRUE(testimg::ReadPng("p.png", &p, &error)) << error;
    ASSERT_EQ(p.width, 1000);
    ASSERT_EQ(p.height, 600);
    const Frame f = FindFrame(p);
    ASSERT_GT(f.right - f.left, 500);
    ASSERT_GT(f.bottom - f.top, 250);
    // The labelled ticks, longer than the unlabelled ones, cross the row
    // 5 px under the frame and the column 5 px left of it.
    const std::vector<double> xTicks = DarkRuns(p, f.bottom + 5, f.left - 2, f.right + 2, true);
    std::vector<double> yTicks = DarkRuns(p, f.left - 5, f.top - 2, f.bottom + 2, false);
    const std::vector<double> xValues =
        c.linear ? std::vector<double>{0, 5000, 10000, 15000, 20000}
                 : std::vector<double>{20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000};
    const std::vector<double> yValues = {0, -20, -40, -60, -80, -100};  // top down
    // The peak: the highest pixel of the line's blue inside the frame.
    int peakX = -1;
    int peakY = -1;
    for (int y = f.top + 1; y < f.bottom && peakX < 0; ++y) {
        for (int x = f.left + 1; x < f.right; ++x) {
            uint8_t rgb[3];
            testimg::ToRgb8(p.At(x, y), rgb);
            if (rgb[2] > 120 && rgb[0] < 60 && rgb[1] < 140) {
                peakX = x;
                peakY = y;
                break;
            }
        }
    }
    ASSERT_GE(peakX, 0);
    const double level = SineBinLevel(c.amplitude, hz, c.bin);
    EXPECT_NEAR(peakX, PixelOf(hz, xValues, xTicks, !c.linear), 2.0) << hz << " Hz";
    EXPECT_NEAR(peakY, PixelOf(level, yValues, yTicks, false), 2.0) << level << " dB";
}

INSTANTIATE_TEST_SUITE_P(Cases, TonePlot,
                         ::testing::Values(PeakCase{"Log1kHzAtAFrame", 186, 0.1, false, true},
                                           PeakCase{"Log3150HzMean", 585, 0.03, false, false},
                                           PeakCase{"Log65Hz", 12, 0.3, false, true},
                                           PeakCase{"Linear7kHz", 1300, 0.05, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ReportPlot, TheSpectrographHasTheChosenSizeAndEveryFormatItsOwnBytes) {
    TempWorkDir dir;
    ASSERT_TRUE(dir.ok());
    WriteTone("tone.wav", 1000.0, 0.3);
    for (const char* format : {"png", "svg", "pdf"}) {
        const std::string out = std::string("s.") + format;
        const RunResult run =
            RunProgram({"--analyse", "tone.wav", "--scale", "spectrograph", "--monitor", "stereo",
                        "--plot", out, "--size", "640x400", "--settings", "none"});
        ASSERT_EQ(run.status, 0) << format << ": " << run.err;
        const std::string bytes = ReadFile(out);
        if (std::string(format) == "png") {
            testimg::Image p;
            ASSERT_TRUE(testimg::ReadPng(out, &p));
            EXPECT_EQ(p.width, 640);
            EXPECT_EQ(p.height, 400);
            bool record = false;
            for (const std::string& t : PngTexts(bytes)) {
                record = record || t.rfind("Kestrelan run={\"program\":\"kestrelan 1.0\"", 0) == 0;
            }
            EXPECT_TRUE(record);
        } else if (std::string(format) == "svg") {
            EXPECT_NE(bytes.find("<title>Spectrograph of tone.wav</title>"), std::string::npos);
        } else {
            EXPECT_EQ(bytes.rfind("%PDF-", 0), 0u);
        }
    }
    const RunResult wrong =
        RunProgram({"--analyse", "tone.wav", "--plot", "s.jpg", "--settings", "none"});
    EXPECT_EQ(wrong.status, 2);
    EXPECT_NE(wrong.err.find("--plot: 's.jpg': the plot's format comes from its name"),
              std::string::npos)
        << wrong.err;
}

// The header line of a CSV file.
std::vector<std::string> HeaderOf(const std::string& path) {
    const std::string text = ReadFile(path);
    std::vector<std::string> names;
    std::string name;
    for (const char ch : text.substr(0, text.find('\n'))) {
        if (ch == ',') {
            names.push_back(name);
            name.clear();
        } else {
            name += ch;
        }
    }
    names.push_back(name);
    return names;
}

std::vector<std::string> ColumnNames(const files::Json& metadata) {
    std::vector<std::string> names;
    for (const files::Json& c : metadata["tableSchema"]["columns"]) {
        names.push_back(c["name"].get<std::string>());
    }
    return names;
}

std::string Hex(uint32_t crc) {
    char text[16];
    std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(crc));
    return text;
}

TEST(Sidecars, NameTheColumnsOfTheirTablesAndTheFilesRead) {
    TempWorkDir dir;
    ASSERT_TRUE(dir.ok());
    WriteTone("tone.wav", 1000.0, 0.3);
    const std::string curve = "20 1\n1000 0\n20000 -2\n";
    FILE* f = std::fopen("mic.txt", "wb");
    ASSERT_NE(f, nullptr);
    std::fputs(curve.c_str(), f);
    std::fclose(f);
    const RunResult run = RunProgram({"--analyse", "tone.wav", "--scale", "third", "--monitor",
                                      "stereo", "--csv", "t.csv", "--levels", "l.csv", "--mic",
                                      "mic.txt", "--fmin", "100", "--fmax", "5000"});
    ASSERT_EQ(run.status, 0) << run.err;
    for (const char* table : {"t.csv", "l.csv"}) {
        const files::Json m = files::Json::parse(ReadFile(std::string(table) + "-metadata.json"));
        EXPECT_EQ(m["url"], table);
        EXPECT_EQ(ColumnNames(m), HeaderOf(table)) << table;
        const files::Json& r = m["kestrelan:run"];
        const std::string wav = ReadFile("tone.wav");
        EXPECT_EQ(r["source_file"]["size_bytes"], wav.size());
        EXPECT_EQ(r["source_file"]["crc32"],
                  Hex(testimg::Crc32(reinterpret_cast<const uint8_t*>(wav.data()), wav.size())));
        EXPECT_EQ(
            r["microphone_correction"]["crc32"],
            Hex(testimg::Crc32(reinterpret_cast<const uint8_t*>(curve.data()), curve.size())));
        EXPECT_EQ(r["scale"]["value"], "1/3");
        EXPECT_EQ(r["scale"]["from"], "command line");
        // No RTA.DAT here: what the command line left out is the program's.
        EXPECT_EQ(r["decay"]["from"], "program defaults");
        // Named in full, so that two folders' runs tell their files apart.
        EXPECT_EQ(r["settings_file"]["file"], dir.path() + "/RTA.DAT");
        EXPECT_EQ(r["settings_file"]["read"], false);
    }
    // --fmin and --fmax keep the third-octave bands from 100 Hz to 5 kHz.
    const std::vector<std::string> header = HeaderOf("t.csv");
    EXPECT_EQ(header[1], "L:100");
    EXPECT_EQ(header[header.size() - 4], "R:5000");
}

// The source's size and checksum are taken while it is read, the bytes a
// run stops short of read after: every way of reading it (the meter alone
// at the file's rate, the analyser's resampled frames, a span that ends
// before the file does or starts after its start, a float file) names the
// file's own CRC-32.
TEST(Sidecars, TheSourceChecksumIsTheFilesHoweverItWasRead) {
    TempWorkDir dir;
    ASSERT_TRUE(dir.ok());
    WriteTone("tone.wav", 1000.0, 0.3);
    std::vector<float> floats(static_cast<size_t>(48000) * 2);
    for (size_t i = 0; i < floats.size(); ++i) {
        floats[i] = static_cast<float>(0.25 * std::sin(0.01 * static_cast<double>(i)));
    }
    ASSERT_TRUE(WriteWav("float.wav", 48000, 2, floats));
    struct Case {
        const char* file;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"tone.wav", {"--levels", "l.csv"}},
        {"tone.wav", {"--levels", "l.csv", "--to", "0.5"}},
        {"tone.wav", {"--levels", "l.csv", "--from", "1", "--to", "2", "--bands", "octave"}},
        {"tone.wav", {"--csv", "l.csv", "--to", "1"}},
        {"float.wav", {"--levels", "l.csv", "--monitor", "stereo"}},
        {"float.wav", {"--csv", "l.csv"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--analyse", c.file, "--settings", "none"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult run = RunProgram(args);
        ASSERT_EQ(run.status, 0) << run.err;
        const files::Json m = files::Json::parse(ReadFile("l.csv-metadata.json"));
        const files::Json& source = m["kestrelan:run"]["source_file"];
        const std::string data = ReadFile(c.file);
        EXPECT_EQ(source["name"], c.file);
        EXPECT_EQ(source["size_bytes"], data.size()) << c.file << " " << c.args[2];
        EXPECT_EQ(source["crc32"],
                  Hex(testimg::Crc32(reinterpret_cast<const uint8_t*>(data.data()), data.size())))
            << c.file << " " << c.args.size();
    }
}

TEST(Sidecars, ATableOnStandardOutputGetsOneOnlyWhenNamed) {
    TempWorkDir dir;
    ASSERT_TRUE(dir.ok());
    WriteTone("tone.wav", 1000.0, 0.3);
    const RunResult run = RunProgram({"--analyse", "tone.wav", "--scale", "octave", "--csv", "-",
                                      "--metadata", "m.json", "--settings", "none"});
    ASSERT_EQ(run.status, 0) << run.err;
    const files::Json m = files::Json::parse(ReadFile("m.json"));
    EXPECT_EQ(m["url"], "-");
    Csv csv;
    ASSERT_TRUE(ParseCsv(run.out, &csv));
    EXPECT_EQ(ColumnNames(m), csv.header);
    // Without --metadata, nothing beside the table on standard output.
    const RunResult plain =
        RunProgram({"--analyse", "tone.wav", "--csv", "-", "--settings", "none"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(ListDirectory(".").size(), 2u);  // tone.wav, m.json
    // --metadata with every table in a file says so, as a wrong command line.
    EXPECT_EQ(
        RunProgram({"--analyse", "tone.wav", "--csv", "t.csv", "--metadata", "x.json"}).status, 2);
}

TEST(Sidecars, TheNpyMatrixHoldsTheCsvsLevels) {
    TempWorkDir dir;
    ASSERT_TRUE(dir.ok());
    WriteTone("tone.wav", 440.0, 0.2);
    const RunResult run =
        RunProgram({"--analyse", "tone.wav", "--scale", "log", "--monitor", "stereo", "--csv",
                    "t.csv", "--npy", "t.npy", "--fmax", "2000", "--settings", "none"});
    ASSERT_EQ(run.status, 0) << run.err;
    Csv csv;
    ASSERT_TRUE(ParseCsv(ReadFile("t.csv"), &csv));
    const std::string npy = ReadFile("t.npy");
    ASSERT_GT(npy.size(), 128u);
    const files::Json m = files::Json::parse(ReadFile("t.npy-metadata.json"));
    const files::Json& axes = m["kestrelan:axes"];
    const size_t rows = csv.rows.size();
    const size_t bins = csv.header.size() - 4;  // time_s, then L and R a bin, then three
    EXPECT_EQ(axes["shape"], files::Json::array({rows, bins / 2, 2}));
    ASSERT_EQ(npy.size(), 128u + rows * bins * 4u);
    EXPECT_NE(
        npy.find("'shape': (" + std::to_string(rows) + ", " + std::to_string(bins / 2) + ", 2)"),
        std::string::npos);
    for (size_t r = 0; r < rows; r += 7) {
        EXPECT_NEAR(
            csv.rows[r][0],
            axes["time_s"]["first"].get<double>() + r * axes["time_s"]["step"].get<double>(), 1e-6);
        for (size_t b = 0; b < bins; ++b) {
            float v = 0.0f;
            std::memcpy(&v, npy.data() + 128 + (r * bins + b) * 4, 4);
            ASSERT_NEAR(v, csv.rows[r][1 + b], 0.0051) << "row " << r << " column " << b;
        }
    }
}

TEST(Settings, NoneTakesTheProgramsDefaultsWhateverTheFileSays) {
    TempWorkDir dir;
    ASSERT_TRUE(dir.ok());
    WriteTone("tone.wav", 1000.0, 0.3);
    // A settings file of the 1/3-octave scale and +10 dB gain.
    const float calibration = 100.0f;
    const float gain = 10.0f;
    const int32_t ints[] = {44100, 8192, 0, 3, 0};
    const int32_t tail[] = {0, 1};
    std::string image;
    image.append(reinterpret_cast<const char*>(&calibration), 4);
    image.append(reinterpret_cast<const char*>(ints), sizeof ints);
    image.append(reinterpret_cast<const char*>(&gain), 4);
    image.append(reinterpret_cast<const char*>(tail), sizeof tail);
    FILE* f = std::fopen("RTA.DAT", "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(image.data(), 1, image.size(), f);
    std::fclose(f);
    ASSERT_EQ(RunProgram({"--analyse", "tone.wav", "--csv", "file.csv"}).status, 0);
    ASSERT_EQ(
        RunProgram({"--analyse", "tone.wav", "--csv", "none.csv", "--settings", "none"}).status, 0);
    const files::Json fromFile = files::Json::parse(ReadFile("file.csv-metadata.json"));
    const files::Json fromNone = files::Json::parse(ReadFile("none.csv-metadata.json"));
    EXPECT_EQ(fromFile["kestrelan:run"]["scale"]["value"], "1/3");
    EXPECT_EQ(fromFile["kestrelan:run"]["scale"]["from"], dir.path() + "/RTA.DAT");
    EXPECT_EQ(fromFile["kestrelan:run"]["gain"]["value"], 10.0);
    EXPECT_EQ(fromNone["kestrelan:run"]["scale"]["value"], "Linear");
    EXPECT_EQ(fromNone["kestrelan:run"]["scale"]["from"], "program defaults");
    EXPECT_EQ(fromNone["kestrelan:run"]["gain"]["value"], 0.0);
    EXPECT_TRUE(fromNone["kestrelan:run"]["settings_file"]["file"].is_null());
    // The tables differ as the settings do: 1/3-octave bands or FFT bins.
    EXPECT_EQ(HeaderOf("file.csv").size(), 1u + 32u + 3u);
    EXPECT_GT(HeaderOf("none.csv").size(), 4000u);
}

TEST(CommandLine, NothingAskedIsAUsageError) {
    TempWorkDir dir;
    ASSERT_TRUE(dir.ok());
    WriteTone("tone.wav", 1000.0, 0.3);
    const RunResult run = RunProgram({"--analyse", "tone.wav"});
    EXPECT_EQ(run.status, 2);
    // The one line, and the way to the help that every usage error ends with.
    EXPECT_EQ(run.err.rfind("kestrelan: --analyse: no output asked for", 0), 0u) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 2);
    EXPECT_NE(run.err.find("\nTry 'kestrelan --help' for more information.\n"), std::string::npos);
    EXPECT_TRUE(run.out.empty());
}

}  // namespace

namespace {

// The log's sidecar (--levels-log): written when the log starts, its
// columns those of the header the log's rows go under; none for a device.
TEST(Sidecars, ALogGetsItsOwnBesideIt) {
    TempWorkDir dir;
    ASSERT_TRUE(dir.ok());
    SettingOrigins origins;
    origins.settingsFile = "RTA.DAT";
    LevelsLayout layout;
    layout.channels = 2;
    DescribeLog("levels.csv", LevelsColumns(layout), RunRecord(origins));
    const files::Json m = files::Json::parse(ReadFile("levels.csv-metadata.json"));
    char header[kLevelsLineSize];
    FormatLevelsHeader(header, sizeof header, layout);
    std::string names;
    for (const std::string& n : ColumnNames(m)) {
        names += (names.empty() ? "" : ",") + n;
    }
    EXPECT_EQ(names + "\n", header);
    EXPECT_EQ(m["kestrelan:run"]["settings_file"]["read"], false);
    DescribeLog("/dev/null", LevelsColumns(layout), RunRecord(origins));
    EXPECT_FALSE(FileExists("/dev/null-metadata.json"));
}

}  // namespace
