// The whole program on the headless backend against what may lie under the
// name "RTA.DAT" when it starts: it never waits on it, reads only a regular
// file, replaces whatever is there when it ends, and says so (exit status 1
// and one line on stderr) when it cannot.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <string>

#include "analysis/analysis.h"
#include "app/app.h"
#include "app/settings.h"
#include "platform/headless.h"
#include "platform/headless_audio.h"
#include "tests/app/program_fixture.h"
#include "tests/app/program_harness.h"
#include "tests/app/temp_dir.h"

namespace {

namespace hl = platform::headless;
using harness::Script;

// The defaults with the calibration at 105 and at 106 (one Page Up later).
std::vector<uint8_t> WithCalibration(uint8_t third) {
    std::vector<uint8_t> bytes = kDefaultFile;
    bytes[2] = third;  // 105.0f is 00 00 d2 42, 106.0f is 00 00 d4 42
    return bytes;
}

bool IsDirectory(const char* name) {
    struct stat st;
    return lstat(name, &st) == 0 && S_ISDIR(st.st_mode);
}
bool IsRegular(const char* name) {
    struct stat st;
    return lstat(name, &st) == 0 && S_ISREG(st.st_mode);
}

struct StartCase {
    const char* name;
    std::function<std::string()> setup;  // in the working directory; a reason to skip, or ""
    float calibrationAtStart;            // what the program read
    int exitStatus;
    bool saved;         // RTA.DAT is then a regular file with the session's settings
    const char* cause;  // else what the one line on stderr gives as the cause
    std::function<void()> check;
};
void PrintTo(const StartCase& c, std::ostream* os) {
    *os << c.name;
}

const StartCase kStartCases[] = {
    // A FIFO or device is never opened, nor replaced (--settings /dev/null).
    {"Fifo", [] { return std::string(mkfifo("RTA.DAT", 0644) == 0 ? "" : "mkfifo"); }, 100.0f, 1,
     false, "a device, FIFO or socket is in its place",
     [] {
         struct stat st;
         EXPECT_TRUE(lstat("RTA.DAT", &st) == 0 && S_ISFIFO(st.st_mode));
     }},
    {"Device",
     [] {
         return std::string(mknod("RTA.DAT", S_IFCHR | 0644, makedev(1, 5)) == 0
                                ? ""
                                : "no device file can be made here (needs CAP_MKNOD)");
     },
     100.0f, 1, false, "a device, FIFO or socket is in its place",
     [] {
         struct stat st;
         EXPECT_TRUE(lstat("RTA.DAT", &st) == 0 && S_ISCHR(st.st_mode));
     }},
    {"SparseGigabyte",
     [] {
         if (!WriteFileBytes("RTA.DAT", WithCalibration(0xd2))) {
             return std::string("write");
         }
         return std::string(truncate("RTA.DAT", off_t{1} << 30) == 0 ? "" : "truncate");
     },
     105.0f, 0, true, nullptr, [] {}},
    {"LinkToAnotherFile",
     [] {
         return std::string(WriteFileBytes("target", WithCalibration(0xd2)) &&
                                    symlink("target", "RTA.DAT") == 0
                                ? ""
                                : "symlink");
     },
     105.0f, 0, true, nullptr, [] { EXPECT_EQ(ReadFileBytes("target"), WithCalibration(0xd2)); }},
    {"Directory", [] { return std::string(mkdir("RTA.DAT", 0755) == 0 ? "" : "mkdir"); }, 100.0f, 1,
     false, std::strerror(EISDIR), [] { EXPECT_TRUE(IsDirectory("RTA.DAT")); }},
};

class ProgramSettingsFile : public ProgramFixture, public ::testing::WithParamInterface<StartCase> {
protected:
    void TearDown() override {
        // What a case made that TempWorkDir does not remove.
        rmdir("RTA.DAT");
    }
};

TEST_P(ProgramSettingsFile, StartsWithoutWaitingAndEndsByReplacingTheFileOrSayingWhy) {
    const StartCase& c = GetParam();
    const std::string why = c.setup();
    if (!why.empty()) {
        GTEST_SKIP() << why;
    }
    float atStart = 0.0f;
    Script script;
    script.Frames(1)
        .Do([&atStart] { atStart = Settings.calibration; })
        .Key(platform::VK_PRIOR)
        .Frames(2)
        .Close();
    ::testing::internal::CaptureStderr();
    const int status = script.Run();
    const std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(atStart, c.calibrationAtStart);
    EXPECT_EQ(status, c.exitStatus);
    if (c.saved) {
        EXPECT_TRUE(IsRegular("RTA.DAT"));
        std::vector<uint8_t> expected = kDefaultFile;
        // One Page Up from what was read: 101 (00 00 ca 42) or 106.
        expected[2] = c.calibrationAtStart == 105.0f ? 0xd4 : 0xca;
        EXPECT_EQ(ReadFileBytes("RTA.DAT"), expected);
        EXPECT_EQ(errors.find("RTA.DAT"), std::string::npos) << errors;
    } else {
        // One line, naming the file and the cause.
        EXPECT_NE(errors.find("RTA.DAT"), std::string::npos) << errors;
        EXPECT_NE(errors.find(c.cause), std::string::npos) << errors;
        EXPECT_EQ(errors.find("RTA.DAT"), errors.rfind("RTA.DAT")) << errors;
    }
    c.check();
}

INSTANTIATE_TEST_SUITE_P(Start, ProgramSettingsFile, ::testing::ValuesIn(kStartCases),
                         [](const ::testing::TestParamInfo<StartCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace

// --- the ways a session ends -----------------------------------------------------
// Every ending keeps what the session changed (one Page Up: 101 dB); the
// exit status says whether it ended as the user asked.

struct EndingCase {
    const char* name;
    void (*end)();
    int exitStatus;
};
void PrintTo(const EndingCase& c, std::ostream* os) {
    *os << c.name;
}

const EndingCase kEndingCases[] = {
    {"CloseRequest", [] { hl::RequestClose(); }, 0},
    {"WindowDestroyedByAnotherProgram", [] { hl::LoseWindow(); }, 1},
    {"DisplayConnectionLost", [] { hl::LoseDisplay(); }, 1},
};

class ProgramEnding : public ::testing::TestWithParam<EndingCase> {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.ok()); }
    TempWorkDir dir_;
};

TEST_P(ProgramEnding, SavesTheSessionAndSaysHowItEnded) {
    const EndingCase& c = GetParam();
    // In a child: losing the display ends the process from inside.
    char unused = 0;
    const int status = harness::RunInChild(
        [&c](void*) {
            Settings = AnalyzerSettings{};
            hl::Reset();
            hl::ResetCapture();
            hl::ResetSound();
            Script script;
            script.Frames(1).Key(platform::VK_PRIOR).Frames(2).Do(c.end).Frames(100000);
            return script.Run();
        },
        &unused, 0);
    EXPECT_EQ(status, c.exitStatus);
    std::vector<uint8_t> expected = kDefaultFile;
    expected[2] = 0xca;  // 101.0f
    EXPECT_EQ(ReadFileBytes("RTA.DAT"), expected);
}

INSTANTIATE_TEST_SUITE_P(Endings, ProgramEnding, ::testing::ValuesIn(kEndingCases),
                         [](const ::testing::TestParamInfo<EndingCase>& info) {
                             return std::string(info.param.name);
                         });
