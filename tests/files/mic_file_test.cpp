// Correction files as microphone makers and measuring programs write them:
// the layouts that are read, the headers that are skipped, and each kind of
// file that is refused with its message. The curve drawn from the points is
// checked against the interpolation written out by hand.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "files/mic_file.h"

namespace {

class MicFiles : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/kestrelan-mic-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }
    std::string Write(const std::string& name, const std::string& bytes) {
        const std::string path = dir_ + "/" + name;
        FILE* f = std::fopen(path.c_str(), "wb");
        EXPECT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        return path;
    }
    std::string dir_;
    std::unique_ptr<MicCurve> curve_ = std::make_unique<MicCurve>();
};

struct Accepted {
    const char* what;
    const char* text;
    int points;
    double lastFrequency, lastResponse;
    bool hasSensitivity;
    double sensitivity;
};

TEST_F(MicFiles, ReadsTheCommonLayoutsAndSkipsTheirHeaders) {
    const Accepted cases[] = {
        {"tabs, two columns", "20\t-1.5\n1000\t0\n20000\t2.25\n", 3, 20000, 2.25, false, 0},
        {"spaces with phase", "20 -1.5 12.0\n1000 0 0\n20000 2.25 -45\n", 3, 20000, 2.25, false, 0},
        {"commas", "20,-1.5\n1000,0\n20000,2.25\n", 3, 20000, 2.25, false, 0},
        {"commas and blanks", "20, -1.5, 3\n1000 , 0\n", 2, 1000, 0, false, 0},
        {"semicolons", "20;-1.5;3\n1000; 0.5;\n", 2, 1000, 0.5, false, 0},
        {"quoted sensitivity header, CRLF",
         "\"Sens Factor =-1.378dB, AGain =18dB, SERNO: 7000001\"\r\n10.054\t-2.1\t0\r\n"
         "20000.0\t-0.47\t0\r\n",
         2, 20000, -0.47, true, -1.378},
        {"star, hash and sample rate lines",
         "* measured in a small chamber\n# freq dB\nSample rate: 48000\n20 1\n\n  40 2\n", 2, 40, 2,
         false, 0},
        {"sensitivity line", "Sensitivity: -38.5 dBV\nHz dB\n100 0.1\n200 0.2\n", 2, 200, 0.2, true,
         -38.5},
        {"exponents, signs and a byte order mark", "\xEF\xBB\xBF+2e1 -.5\n1E3 +0.25e0\n", 2, 1000,
         0.25, false, 0},
        // Numbers longer than a message quotes keep their exponent.
        {"long numbers", "20 0\n0.00000000000000000000000000000000000000000001e47 -3\n", 2, 1000,
         -3, false, 0},
    };
    for (const Accepted& c : cases) {
        SCOPED_TRACE(c.what);
        char error[kMicErrorSize] = {};
        const std::string path = Write("mic.txt", c.text);
        ASSERT_TRUE(ReadMicFile(path.c_str(), curve_.get(), error, sizeof error)) << error;
        EXPECT_EQ(curve_->count, c.points);
        EXPECT_DOUBLE_EQ(curve_->frequency[c.points - 1], c.lastFrequency);
        EXPECT_DOUBLE_EQ(curve_->response[c.points - 1], c.lastResponse);
        EXPECT_EQ(curve_->hasSensitivity, c.hasSensitivity);
        if (c.hasSensitivity) {
            EXPECT_DOUBLE_EQ(curve_->sensitivity, c.sensitivity);
        }
        EXPECT_STREQ(curve_->source, path.c_str());
        // The checksum is the CRC-32 of the file's bytes.
        const std::string bytes = c.text;
        EXPECT_EQ(curve_->checksum, Crc32(0, bytes.data(), bytes.size()));
    }
    // The CRC-32 of PNG and zip: its standard check value, also in two steps.
    EXPECT_EQ(Crc32(0, "123456789", 9), 0xCBF43926u);
    EXPECT_EQ(Crc32(Crc32(0, "1234", 4), "56789", 5), 0xCBF43926u);
}

struct Refused {
    const char* what;
    std::string text;
    const char* message;
};

TEST_F(MicFiles, RefusesEveryOtherFileWithOneMessageAndNoCurve) {
    std::string huge(kMicMaxFileBytes + 1, '#');
    std::string many;
    for (int i = 1; i <= kMicMaxPoints + 1; ++i) {
        many += std::to_string(i) + " 0\n";
    }
    const Refused cases[] = {
        {"decimal commas with tabs", "20\t-1,5\n1000\t0\n", "line 1: a decimal comma in '-1,5'"},
        {"decimal commas with semicolons", "20;1\n1000,5;0\n",
         "line 2: a decimal comma in '1000,5'"},
        {"falling frequencies", "20 0\n1000 1\n900 2\n",
         "line 3: frequencies must rise (900 Hz after 1000 Hz)"},
        {"a repeated frequency", "20 0\n20 1\n",
         "line 2: frequencies must rise (20 Hz after 20 Hz)"},
        {"one point", "# one\n1000 0\n", "holds only one point; at least two are needed"},
        {"no point", "\"just a header\"\n", "holds no points"},
        {"NaN", "20 0\n1000 nan\n", "line 2: 'nan' is not a finite number"},
        {"infinity by overflow", "20 0\n1e999 0\n", "line 2: '1e999' is not a finite number"},
        {"beyond 40 dB", "20 0\n1000 -40.5\n", "line 2: the response -40.5 dB lies outside"},
        {"zero frequency", "0 0\n1000 0\n", "line 1: the frequency 0 Hz is not above 0"},
        {"a word in a column", "20 0\n1000 0dB\n", "line 2: '0dB' is not a number"},
        {"no response", "20 0\n1000\n", "line 2: a frequency without a response in dB"},
        {"four columns", "20 0 0 0\n1000 0\n", "line 1: more than three columns"},
        {"an empty column", "20,,0\n", "line 1: an empty column"},
        {"too many points", many, "line 4097: more than 4096 points"},
        {"a huge file", huge,
         "is too large for a correction file (1048577 bytes; at most 1048576)"},
        {"a binary file", std::string("20 0\n\x89PNG\x00\x01", 11),
         "is not a text file (binary data on line 2)"},
        {"a very long line", "20 0\n" + std::string(600, '1') + "\n",
         "line 2: longer than 512 bytes"},
    };
    for (const Refused& c : cases) {
        SCOPED_TRACE(c.what);
        char error[kMicErrorSize] = {};
        const std::string path = Write("mic.txt", c.text);
        EXPECT_FALSE(ReadMicFile(path.c_str(), curve_.get(), error, sizeof error));
        EXPECT_EQ(std::string(error).rfind(c.message, 0), 0u) << error;
        EXPECT_EQ(curve_->count, 0);
    }
    char error[kMicErrorSize] = {};
    EXPECT_FALSE(ReadMicFile((dir_ + "/absent.txt").c_str(), curve_.get(), error, sizeof error));
    EXPECT_STREQ(error, "cannot be opened (No such file or directory)");
    EXPECT_FALSE(ReadMicFile(dir_.c_str(), curve_.get(), error, sizeof error));
    EXPECT_STREQ(error, "is not a regular file");
    const std::string fifo = dir_ + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(ReadMicFile(fifo.c_str(), curve_.get(), error, sizeof error));  // no wait
    EXPECT_STREQ(error, "is not a regular file");
}

TEST_F(MicFiles, TheCorrectionIsTheNegatedResponseOverLogFrequency) {
    // 100 Hz +2 dB, 1 kHz 0 dB, 10 kHz -30 dB (a 30 dB boost, capped at 20).
    const std::string path = Write("mic.txt", "100 2\n1000 0\n10000 -30\n");
    char error[kMicErrorSize] = {};
    ASSERT_TRUE(ReadMicFile(path.c_str(), curve_.get(), error, sizeof error)) << error;
    const struct {
        double f, db;
    } expected[] = {
        {0.0, -2.0},
        {10.0, -2.0},
        {100.0, -2.0},
        // Halfway on the log axis between 100 Hz and 1 kHz: 1 dB of response.
        {std::sqrt(1e5), -1.0},
        {1000.0, 0.0},
        // A quarter of the way from 1 kHz to 10 kHz: -7.5 dB, a 7.5 dB boost.
        {1000.0 * std::pow(10.0, 0.25), 7.5},
        {5000.0, std::min(20.0, 30.0 * std::log10(5.0))},
        {9999.0, 20.0},
        {20000.0, 20.0},
    };
    for (const auto& e : expected) {
        EXPECT_NEAR(MicCorrectionDb(*curve_, e.f), e.db, 1e-9) << e.f << " Hz";
    }
    float table[5];
    MicCorrectionTable(*curve_, 250.0, table, 5);
    for (int j = 0; j < 5; ++j) {
        EXPECT_FLOAT_EQ(table[j], static_cast<float>(MicCorrectionDb(*curve_, j * 250.0)));
    }
}

TEST_F(MicFiles, AKeptCopyGivesBackTheCurveItsSourceAndChecksum) {
    const std::string path =
        Write("umik.txt", "\"Sens Factor =-1.25dB\"\n20 -0.123456789012345\n1000 0\n20000 3.5\n");
    char error[kMicErrorSize] = {};
    ASSERT_TRUE(ReadMicFile(path.c_str(), curve_.get(), error, sizeof error)) << error;
    const std::string kept = dir_ + "/RTA.MIC";
    ASSERT_EQ(WriteKeptMicFile(kept.c_str(), *curve_), 0);
    auto back = std::make_unique<MicCurve>();
    ASSERT_TRUE(ReadKeptMicFile(kept.c_str(), back.get(), error, sizeof error)) << error;
    ASSERT_EQ(back->count, 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(back->frequency[i], curve_->frequency[i]);  // exactly
        EXPECT_EQ(back->response[i], curve_->response[i]);
    }
    EXPECT_STREQ(back->source, path.c_str());
    EXPECT_EQ(back->checksum, curve_->checksum);
    EXPECT_TRUE(back->hasSensitivity);
    EXPECT_DOUBLE_EQ(back->sensitivity, -1.25);
    // A source name far longer than a correction file's lines comes back whole.
    const std::string deep = dir_ + "/" + std::string(200, 'a') + "/" + std::string(200, 'b') +
                             "/" + std::string(200, 'c') + ".txt";
    std::snprintf(curve_->source, sizeof curve_->source, "%s", deep.c_str());
    ASSERT_EQ(WriteKeptMicFile(kept.c_str(), *curve_), 0);
    ASSERT_TRUE(ReadKeptMicFile(kept.c_str(), back.get(), error, sizeof error)) << error;
    EXPECT_STREQ(back->source, deep.c_str());
    // A plain correction file is not a kept copy, and a cut one is damaged.
    EXPECT_FALSE(ReadKeptMicFile(path.c_str(), back.get(), error, sizeof error));
    EXPECT_STREQ(error, "is not a kept correction (its source and checksum lines are missing)");
    const std::string cut = Write("cut.MIC", "# kestrelan-source: x\n# kestrelan-crc32: 1\n20 0\n");
    EXPECT_FALSE(ReadKeptMicFile(cut.c_str(), back.get(), error, sizeof error));
    EXPECT_EQ(back->count, 0);
}

// A kept copy carries a checksum of its own content: a digit changed, a
// point lost or a line added after it is refused.
TEST_F(MicFiles, AKeptCopyChangedSinceItWasKeptIsRefused) {
    const std::string path = Write("flat.txt", "20 -2.5\n1000 -2.5\n20000 -2.5\n");
    char error[kMicErrorSize] = {};
    ASSERT_TRUE(ReadMicFile(path.c_str(), curve_.get(), error, sizeof error)) << error;
    const std::string kept = dir_ + "/RTA.MIC";
    ASSERT_EQ(WriteKeptMicFile(kept.c_str(), *curve_), 0);
    std::string text;
    if (std::FILE* f = std::fopen(kept.c_str(), "rb")) {
        char buffer[4096];
        text.assign(buffer, std::fread(buffer, 1, sizeof buffer, f));
        std::fclose(f);
    }
    const size_t digit = text.find("1000 -2.5");
    ASSERT_NE(digit, std::string::npos) << text;
    std::string edited = text;
    edited[digit + 6] = '8';  // -8.5 dB
    std::string lost = text;
    lost.erase(digit, std::strlen("1000 -2.5\n"));
    const std::string changes[] = {edited, lost, text + "30000 0\n"};
    auto back = std::make_unique<MicCurve>();
    for (const std::string& changed : changes) {
        Write("RTA.MIC", changed);
        EXPECT_FALSE(ReadKeptMicFile(kept.c_str(), back.get(), error, sizeof error)) << changed;
        EXPECT_STREQ(error,
                     "has been changed since it was kept (its content checksum does not match)");
        EXPECT_EQ(back->count, 0);
    }
    Write("RTA.MIC", text);
    EXPECT_TRUE(ReadKeptMicFile(kept.c_str(), back.get(), error, sizeof error)) << error;
}

}  // namespace
