// The whole program on the headless backend against what may lie under the
// name "RTA.DAT" when it starts: it never waits on it, reads only a regular
// file and replaces it when it ends; what is there but cannot be read it
// says once at start (a message box, which also goes to stderr) and leaves
// as it was, ending with exit status 1.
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
#include "app/meter/levels_log.h"
#include "app/settings.h"
#include "app/window/app.h"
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
// What a link holds ("" for no link).
std::string LinkTarget(const char* name) {
    char target[256] = {};
    return readlink(name, target, sizeof target - 1) > 0 ? target : "";
}

struct StartCase {
    const char* name;
    std::function<std::string()> setup;  // in the working directory; a reason to skip, or ""
    float calibrationAtStart;            // what the program read
    int exitStatus;
    bool saved;         // RTA.DAT is then a regular file with the session's settings
    const char* cause;  // else why the message box says it cannot be read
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
    // A regular file whose start reads EIO: the program's own memory at 0.
    {"InputOutputError",
     [] { return std::string(symlink("/proc/self/mem", "RTA.DAT") == 0 ? "" : "symlink"); }, 100.0f,
     1, false, std::strerror(EIO), [] { EXPECT_EQ(LinkTarget("RTA.DAT"), "/proc/self/mem"); }},
    // Root reads another user's private file, and the save keeps it theirs.
    {"OthersPrivateFileAsRoot",
     [] {
         if (geteuid() != 0) {
             return std::string("only root reads another user's private file");
         }
         return std::string(WriteFileBytes("RTA.DAT", WithCalibration(0xd2)) &&
                                    chown("RTA.DAT", 65534, 65534) == 0 &&
                                    chmod("RTA.DAT", 0600) == 0
                                ? ""
                                : "chown");
     },
     105.0f, 0, true, nullptr,
     [] {
         struct stat st;
         ASSERT_EQ(lstat("RTA.DAT", &st), 0);
         EXPECT_EQ(st.st_uid, 65534u);
         EXPECT_EQ(st.st_mode & 0777, 0600u);
     }},
};

class ProgramSettingsFile : public ProgramFixture, public ::testing::WithParamInterface<StartCase> {
protected:
    void TearDown() override {
        // What a case made that TempWorkDir does not remove.
        rmdir("RTA.DAT");
    }
};

TEST_P(ProgramSettingsFile, StartsWithoutWaitingAndReplacesOnlyAFileItRead) {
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
        EXPECT_TRUE(hl::MessageBoxes().empty());
    } else {
        // Said once, at start, naming the file and the cause; nothing more
        // at the end, where nothing is saved.
        const std::vector<hl::BoxRecord> boxes = hl::MessageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].caption, "kestrelan");
        const std::string& text = boxes[0].text;
        EXPECT_EQ(text.find("the settings file RTA.DAT cannot be read ("), 0u) << text;
        EXPECT_NE(text.find(c.cause), std::string::npos) << text;
        EXPECT_NE(text.find("will not write the file"), std::string::npos) << text;
        EXPECT_EQ(errors.find("RTA.DAT"), std::string::npos) << errors;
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

// Runs a fresh session with the script `build` makes, in a child; its exit
// status.
int RunScriptInChild(const std::function<void(Script&)>& build) {
    char unused = 0;
    return harness::RunInChild(
        [&build](void*) {
            Settings = AnalyzerSettings{};
            hl::Reset();
            hl::ResetCapture();
            hl::ResetSound();
            Script script;
            build(script);
            return script.Run();
        },
        &unused, 0);
}

class ProgramEnding : public ::testing::TestWithParam<EndingCase> {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.ok()); }
    // One Page Up, then the case's ending; the exit status. In a child:
    // losing the display ends the process from inside.
    static int RunSession(const EndingCase& c) {
        return RunScriptInChild([&c](Script& script) {
            script.Frames(1).Key(platform::VK_PRIOR).Frames(2).Do(c.end).Frames(100000);
        });
    }
    TempWorkDir dir_;
};

TEST_P(ProgramEnding, SavesTheSessionAndSaysHowItEnded) {
    const EndingCase& c = GetParam();
    EXPECT_EQ(RunSession(c), c.exitStatus);
    std::vector<uint8_t> expected = kDefaultFile;
    expected[2] = 0xca;  // 101.0f
    EXPECT_EQ(ReadFileBytes("RTA.DAT"), expected);
}

TEST_P(ProgramEnding, LeavesAFileItCouldNotReadAsItWas) {
    // A link to a file whose reading fails (EIO); a save would replace it.
    ASSERT_EQ(symlink("/proc/self/mem", "RTA.DAT"), 0);
    EXPECT_EQ(RunSession(GetParam()), 1);  // whatever the ending: the settings were not kept
    EXPECT_EQ(LinkTarget("RTA.DAT"), "/proc/self/mem");
}

// Every ending, the display's loss too, gives the level log its last row
// and the total.
TEST_P(ProgramEnding, EndsTheLevelLogWithItsTotal) {
    const EndingCase& c = GetParam();
    RunScriptInChild([&c](Script& script) {
        char error[512];
        if (!StartWindowLevels("levels.csv", 0.1, error, sizeof error)) {
            ADD_FAILURE() << error;
        }
        script.Frames(1).FeedBlocks(4).Do(c.end).Frames(100000);
    });
    const std::vector<uint8_t> bytes = ReadFileBytes("levels.csv");
    const std::string text(bytes.begin(), bytes.end());
    const size_t last = text.rfind('\n', text.size() >= 2 ? text.size() - 2 : 0);
    EXPECT_EQ(text.compare(last + 1, 6, "total,"), 0) << text;
}

INSTANTIATE_TEST_SUITE_P(Endings, ProgramEnding, ::testing::ValuesIn(kEndingCases),
                         [](const ::testing::TestParamInfo<EndingCase>& info) {
                             return std::string(info.param.name);
                         });

// --- another run writes the file while the window is open -------------------------
// The window writes back only what it changed itself: a calibration stored by
// `--calibrate` meanwhile, or a setting changed in a second window, survives
// its close.

struct BesideCase {
    const char* name;
    bool pageUp;                         // the window raises its calibration by 1 dB
    std::vector<uint8_t> writtenBeside;  // what the other run stores meanwhile
    std::vector<uint8_t> expected;       // the file after the window's close
};
void PrintTo(const BesideCase& c, std::ostream* os) {
    *os << c.name;
}

std::vector<uint8_t> WithWeighting(std::vector<uint8_t> bytes, uint8_t code) {
    bytes[12] = code;
    return bytes;
}

const BesideCase kBesideCases[] = {
    // --calibrate stores 105 dB; the window changed nothing.
    {"CalibrationStoredMeanwhile", false, WithCalibration(0xd2), WithCalibration(0xd2)},
    // The window's calibration (101 dB) and the other run's weighting (A).
    {"DifferentSettingsBothKept", true, WithWeighting(kDefaultFile, 1),
     WithWeighting(WithCalibration(0xca), 1)},
    // Both changed the calibration: the window's change is the later one.
    {"SameSettingTheLaterWins", true, WithCalibration(0xd2), WithCalibration(0xca)},
};

class ProgramBesideAnotherRun : public ::testing::TestWithParam<BesideCase> {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.ok()); }
    TempWorkDir dir_;
};

TEST_P(ProgramBesideAnotherRun, KeepsWhatTheOtherRunStored) {
    const BesideCase& c = GetParam();
    ASSERT_TRUE(WriteFileBytes("RTA.DAT", kDefaultFile));
    const int status = RunScriptInChild([&c](Script& script) {
        script.Frames(1);
        if (c.pageUp) {
            script.Key(platform::VK_PRIOR);
        }
        script.Frames(2)
            .Do([&c] {
                // Another run replaces the file, as every save does.
                WriteFileBytes("RTA.DAT.other", c.writtenBeside);
                rename("RTA.DAT.other", "RTA.DAT");
            })
            .Frames(2)
            .Close();
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(ReadFileBytes("RTA.DAT"), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Beside, ProgramBesideAnotherRun, ::testing::ValuesIn(kBesideCases),
                         [](const ::testing::TestParamInfo<BesideCase>& info) {
                             return std::string(info.param.name);
                         });
