// The measurement's rooms on the command line: what each form yields, and
// the one line of each wrong form (the option named first, as the file
// analysis names it; exit status 2, or 1 for two outputs on one name).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/command_line.h"

namespace {

ParseResult Parse(std::vector<const char*> args) {
    args.insert(args.begin(), "kestrelan");
    return ParseCommandLine(static_cast<int>(args.size()), args.data());
}

TEST(MeasureCommandLine, EachRoomTakesItsOptions) {
    ParseResult r = Parse({"--stimulus", "pink", "--duration", "3", "--rate", "96000", "--fft",
                           "32768", "--from-hz", "30", "--to-hz", "16000", "out.wav"});
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.options.mode, RunMode::Stimulus);
    EXPECT_EQ(r.options.measure.stimulus, kStimulusPink);
    EXPECT_EQ(r.options.measure.duration, 3.0);
    EXPECT_EQ(r.options.measure.rate, 96000);
    EXPECT_EQ(r.options.measure.fft, 32768);
    EXPECT_EQ(r.options.measure.fromHz, 30.0);
    EXPECT_EQ(r.options.measure.toHz, 16000.0);
    EXPECT_STREQ(r.options.measure.output, "out.wav");

    r = Parse({"--transfer", "y.wav", "--reference=right", "--csv", "-", "--ir", "ir.wav",
               "--distortion", "d.csv", "--smoothing", "1/6", "--plot", "p.svg"});
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.options.mode, RunMode::Transfer);
    EXPECT_STREQ(r.options.measure.response, "y.wav");
    EXPECT_STREQ(r.options.measure.reference, "right");
    EXPECT_STREQ(r.options.measure.csv, "-");
    EXPECT_EQ(r.options.measure.smoothing, 6);
    EXPECT_STREQ(r.options.measure.plot, "p.svg");

    // --measure takes --stimulus as its signal, wherever it stands.
    r = Parse({"--stimulus", "pink", "--measure", "--out", "run", "--device", "mic",
               "--reference-channel", "left"});
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.options.mode, RunMode::Measure);
    EXPECT_EQ(r.options.measure.stimulus, kStimulusPink);
    EXPECT_STREQ(r.options.measure.prefix, "run");
    EXPECT_STREQ(r.options.measure.device, "mic");
    EXPECT_EQ(r.options.measure.referenceChannel, 0);
}

TEST(MeasureCommandLine, AWrongFormIsOneLineNamingTheMistake) {
    struct Row {
        std::vector<const char*> args;
        const char* error;
        int status = kExitUsage;
    } rows[] = {
        {{"--stimulus", "sweep"}, "--stimulus: no output file given"},
        {{"--stimulus", "chirp", "o.wav"}, "--stimulus: unknown value 'chirp' (one of sweep|pink)"},
        {{"--stimulus", "sweep", "a.wav", "b.wav"}, "b.wav: unexpected argument"},
        {{"--stimulus", "sweep", "--rate", "44100.5", "o.wav"}, "is not a rate in Hz"},
        {{"--transfer", "y.wav"}, "no --reference given"},
        {{"--transfer", "y.wav", "--reference", "x.wav", "--fft", "5000"},
         "--fft: unknown value '5000' (one of 4096|"},
        {{"--transfer", "y.wav", "--reference", "x.wav", "--csv", "o", "--ir", "o"},
         "is named for two outputs",
         kExitFailure},
        {{"--transfer", "y.wav", "--reference", "x.wav", "--out", "p"},
         "--out: goes with --measure"},
        {{"--measure"}, "no --out PREFIX given"},
        {{"--measure", "--out", "p", "--ir", "x.wav"}, "--ir: goes with --transfer"},
        {{"--measure", "--out", "p", "--reference-channel", "middle"}, "unknown value 'middle'"},
    };
    for (const Row& row : rows) {
        const ParseResult r = Parse(row.args);
        SCOPED_TRACE(row.error);
        EXPECT_FALSE(r.ok);
        EXPECT_NE(std::strstr(r.error, row.error), nullptr) << r.error;
        EXPECT_EQ(std::strncmp(r.error, "kestrelan: ", 11), 0) << r.error;
        EXPECT_EQ(std::strchr(r.error, '\n'), nullptr) << r.error;
        EXPECT_EQ(r.status, row.status);
    }
}

TEST(MeasureCommandLine, TheUsageListsTheMeasurement) {
    char usage[16384];
    const int length = FormatUsage(usage, sizeof usage);
    ASSERT_LT(length, static_cast<int>(sizeof usage));
    for (const char* text : {"--stimulus sweep|pink OUT.wav", "--transfer RESPONSE",
                             "--measure --out PREFIX", "--reference-channel"}) {
        EXPECT_NE(std::strstr(usage, text), nullptr) << text;
    }
}

}  // namespace
