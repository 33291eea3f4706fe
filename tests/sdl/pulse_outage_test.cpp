// The PulseAudio client's outage bookkeeping: when it tries the server
// again, and what it tells the user as the server goes and comes back.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/pulse/outage.h"

namespace {

using platform::pulse::FormatBack;
using platform::pulse::FormatLost;
using platform::pulse::FormatSilent;
using platform::pulse::Outage;

// Drives one Outage object through a scripted timeline and compares the user-facing lines with
// fixed strings. The timeline passes its own clock values in milliseconds, so nothing here sleeps
// or needs a sound server. The timing test takes the period from Outage::kRetryMs, while the text
// tests spell it out as 2 s, so a different period in the lines means editing those strings. The
// formatters are also run with empty, null, unprintable and overlong input.
constexpr int64_t kRetry = Outage::kRetryMs;

// One event of an outage and what must follow from it.
struct Event {
    // A kFail event checks just that the outage stays active; its expect value is not read. End()
    // takes no time, so atMs of a kEnd event merely keeps the script readable.
    enum Kind { kBegin, kFail, kEnd, kWait } kind;
    int64_t atMs;
    int64_t expect;  // kBegin, kEnd: 1 when the line is due; kWait: WaitMs
};

TEST(PulseOutage, SaysEachChangeOnceAndRetriesOnlyAtItsPeriod) {
    // The order matters, because one Outage carries its state through the whole script. Begin at
    // 1000 puts the first attempt at 1000 + kRetry, and the repeated Begin at 1100 must not move
    // it: one millisecond before that time the wait is still 1. A failure counts a new period from
    // its own time, so the attempt that ended 50 ms late is followed by a full kRetry. At 900 the
    // plain difference would be 2 * kRetry + 100, hence the check that the wait is capped.
    const Event script[] = {
        {Event::kWait, 0, 0},  // connected: nothing to wait for
        {Event::kBegin, 1000, 1},
        {Event::kBegin, 1100, 0},      // the same outage seen again: no new line
        {Event::kWait, 1000, kRetry},  // a restarting server needs a moment
        {Event::kWait, 1000 + kRetry - 1, 1},
        {Event::kWait, 1000 + kRetry, 0},
        {Event::kFail, 1000 + kRetry, 0},
        {Event::kWait, 1000 + kRetry + 1, kRetry - 1},
        {Event::kWait, 900, kRetry},                // never longer than a period
        {Event::kFail, 1000 + 2 * kRetry + 50, 0},  // an attempt that took 50 ms
        {Event::kWait, 1000 + 2 * kRetry + 50, kRetry},
        {Event::kEnd, 1000 + 2 * kRetry + 60, 1},
        {Event::kEnd, 1000 + 2 * kRetry + 70, 0},  // back once only
        {Event::kWait, 1000 + 2 * kRetry + 70, 0},
        {Event::kBegin, 90000, 1},  // a second outage is said again
        {Event::kWait, 90000, kRetry},
    };
    Outage outage;
    int step = 0;
    for (const Event& e : script) {
        // The trace carries the index into the script, counted from 0, since many events share the
        // same assertion line.
        SCOPED_TRACE(step++);
        switch (e.kind) {
            case Event::kBegin:
                EXPECT_EQ(outage.Begin(e.atMs), e.expect == 1);
                EXPECT_TRUE(outage.Active());
                break;
            case Event::kFail:
                outage.Failed(e.atMs);
                EXPECT_TRUE(outage.Active());
                break;
            case Event::kEnd:
                EXPECT_EQ(outage.End(), e.expect == 1);
                EXPECT_FALSE(outage.Active());
                break;
            case Event::kWait:
                EXPECT_EQ(outage.WaitMs(e.atMs), e.expect);
                break;
        }
    }
}

TEST(PulseOutage, LinesNameTheCauseAndWhatResumed) {
    struct Case {
        const char* cause;
        int captures;
        int playbacks;
        const char* lost;
        const char* back;
    };
    // Counts matter only as zero or not: 2 and 3 give the same text as 1 and 1. An empty and a
    // null cause both drop the parentheses.
    const Case cases[] = {
        {"Connection terminated", 1, 1,
         "kestrelan: lost the sound server (Connection terminated); trying again every 2 s",
         "kestrelan: sound server back; capture and tone resumed"},
        {"Connection refused", 1, 0,
         "kestrelan: lost the sound server (Connection refused); trying again every 2 s",
         "kestrelan: sound server back; capture resumed"},
        {"", 0, 1, "kestrelan: lost the sound server; trying again every 2 s",
         "kestrelan: sound server back; tone resumed"},
        {nullptr, 0, 0, "kestrelan: lost the sound server; trying again every 2 s",
         "kestrelan: sound server back"},
        {"x", 2, 3, "kestrelan: lost the sound server (x); trying again every 2 s",
         "kestrelan: sound server back; capture and tone resumed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lost);
        char line[200];
        FormatLost(line, sizeof line, c.cause);
        EXPECT_STREQ(line, c.lost);
        FormatBack(line, sizeof line, c.captures, c.playbacks);
        EXPECT_STREQ(line, c.back);
    }
}

TEST(PulseOutage, SilentServerLineNamesItEscapedAndTheRetry) {
    struct Case {
        const char* server;
        bool retrying;
        const char* line;
    };
    // Escaping lengthens a name: the single byte \x1b becomes four visible characters, so the
    // buffer below needs room beyond the raw length.
    const Case cases[] = {
        {"unix:/run/user/1000/pulse/native", true,
         "kestrelan: the sound server unix:/run/user/1000/pulse/native did not answer; trying "
         "again every 2 s"},
        {"tcp:host:4713", false, "kestrelan: the sound server tcp:host:4713 did not answer"},
        {"", false, "kestrelan: the sound server did not answer"},
        {nullptr, true, "kestrelan: the sound server did not answer; trying again every 2 s"},
        // A name from the environment never reaches the terminal raw.
        {"unix:/tmp/\x1b[2J\n", false,
         "kestrelan: the sound server unix:/tmp/\\x1b[2J\\n did not answer"},
        {"unix:/tmp/\x1b[2J\n\x7f", false,
         "kestrelan: the sound server unix:/tmp/\\x1b[2J\\n\\x7f did not answer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        char line[400];
        FormatSilent(line, sizeof line, c.server, c.retrying);
        EXPECT_STREQ(line, c.line);
    }
}

TEST(PulseOutage, LinesStayTerminatedInASmallBuffer) {
    // "kestrelan: " has 11 characters, so 12 bytes hold exactly that prefix and the terminator.
    char line[12];
    // Filling with 'z' removes any zero byte that could end the string by chance. It is repeated
    // before the other calls because the terminator of the previous call would otherwise remain.
    std::memset(line, 'z', sizeof line);
    FormatLost(line, sizeof line, "a cause far longer than the buffer");
    EXPECT_STREQ(line, "kestrelan: ");
    std::memset(line, 'z', sizeof line);
    FormatBack(line, sizeof line, 1, 1);
    EXPECT_STREQ(line, "kestrelan: ");
    std::memset(line, 'z', sizeof line);
    FormatSilent(line, sizeof line, "unix:/run/user/1000/pulse/native", true);
    EXPECT_STREQ(line, "kestrelan: ");
}

}  // namespace
