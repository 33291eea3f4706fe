// The level log's file: a reader that stops never makes a write wait, a
// failed row is counted, a new log's header is written once whatever starts
// at once, a log of another table is not appended to, and a header that
// cannot be written leaves no empty file; a row cut short by a full file
// is cut off again; a gap row has its table's width in every shape.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>

#include "app/meter/levels_log.h"
#include "tests/app/program_harness.h"
#include "tests/app/temp_dir.h"

namespace {

std::string Text(const char* name) {
    const std::vector<uint8_t> bytes = ReadFileBytes(name);
    return std::string(bytes.begin(), bytes.end());
}

// The table of one channel, without band or utc columns.
const LevelsLayout kLayout;

std::string Header() {
    char header[kLevelsLineSize];
    return std::string(header,
                       static_cast<size_t>(FormatLevelsHeader(header, sizeof header, kLayout)));
}

LevelsRow RowAt(double endSeconds, bool total = false) {
    LevelsRow row;
    row.endSeconds = endSeconds;
    row.total = total;
    return row;
}

int CountOf(const std::string& text, const std::string& line) {
    int n = 0;
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) {
        ++n;
    }
    return n;
}

class LevelsLogFile : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.ok()); }
    TempWorkDir dir_;
    char error_[512] = {};
};

// A FIFO whose reader is there but reads nothing: the pipe fills, and every
// row after that is dropped at once instead of waiting (a child, killed if
// it hangs, does the writing).
TEST_F(LevelsLogFile, AReaderThatStopsNeverMakesAWriteWait) {
    ASSERT_EQ(mkfifo("log.csv", 0644), 0);
    const int reader = open("log.csv", O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const pid_t pid = fork();
    if (pid == 0) {
        alarm(10);
        LevelsLog log;
        char error[512];
        if (!log.Open("log.csv", kLayout, error, sizeof error)) {
            _exit(2);
        }
        for (int i = 0; i < 2000; ++i) {  // far more than a pipe holds
            log.Row(RowAt(i + 1.0));
        }
        _exit(log.WriteFailed() && log.RowsLost() > 0 && log.RowsLost() < 2000 ? 0 : 3);
    }
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    close(reader);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << (WIFSIGNALED(status) ? "killed by signal " + std::to_string(WTERMSIG(status))
                                : "exit " + std::to_string(WEXITSTATUS(status)));
}

TEST_F(LevelsLogFile, AFullDeviceCountsEveryRowLost) {
    LevelsLog log;
    ASSERT_TRUE(log.Open("/dev/full", kLayout, error_, sizeof error_)) << error_;
    ::testing::internal::CaptureStderr();
    log.Row(RowAt(1.0));
    log.Row(RowAt(2.0, true));
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(log.WriteFailed());
    EXPECT_EQ(log.RowsLost(), 2);
    EXPECT_EQ(CountOf(said, "\n"), 1) << said;  // said once
}

// Eight runs starting on one new log at the same moment, again and again:
// one header, then each run's row.
TEST_F(LevelsLogFile, RunsStartingAtOnceWriteOneHeader) {
    constexpr int kRuns = 8;
    for (int round = 0; round < 20; ++round) {
        std::remove("log.csv");
        timespec now;
        clock_gettime(CLOCK_REALTIME, &now);
        const long long start = now.tv_sec * 1000000000LL + now.tv_nsec + 20000000LL;
        pid_t pids[kRuns];
        for (pid_t& pid : pids) {
            pid = fork();
            if (pid == 0) {
                for (;;) {  // all start together
                    clock_gettime(CLOCK_REALTIME, &now);
                    if (now.tv_sec * 1000000000LL + now.tv_nsec >= start) {
                        break;
                    }
                }
                LevelsLog log;
                char error[512];
                if (!log.Open("log.csv", kLayout, error, sizeof error)) {
                    _exit(2);
                }
                log.Row(RowAt(1.0));
                _exit(log.WriteFailed() ? 3 : 0);
            }
            ASSERT_GT(pid, 0);
        }
        for (const pid_t pid : pids) {
            int status = 0;
            ASSERT_EQ(waitpid(pid, &status, 0), pid);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        const std::string text = Text("log.csv");
        ASSERT_EQ(CountOf(text, Header()), 1) << "round " << round << ":\n" << text;
        EXPECT_EQ(text.compare(0, Header().size(), Header()), 0);
        EXPECT_EQ(CountOf(text, "\n"), kRuns + 1);
    }
}

struct AppendCase {
    const char* name;
    std::string before;  // the file's content ("" for an empty file)
    bool appended;
};
void PrintTo(const AppendCase& c, std::ostream* os) {
    *os << c.name;
}

class LevelsLogAppend : public LevelsLogFile, public ::testing::WithParamInterface<AppendCase> {};

TEST_P(LevelsLogAppend, AppendsOnlyToItsOwnTable) {
    const AppendCase& c = GetParam();
    ASSERT_TRUE(WriteFileBytes("log.csv", std::vector<uint8_t>(c.before.begin(), c.before.end())));
    LevelsLog log;
    EXPECT_EQ(log.Open("log.csv", kLayout, error_, sizeof error_), c.appended) << error_;
    if (c.appended) {
        log.Row(RowAt(1.0));
        log.Close();
        const std::string text = Text("log.csv");
        EXPECT_EQ(CountOf(text, Header()), 1) << text;
        const std::string start = c.before.empty() ? Header() : c.before;
        EXPECT_EQ(text.compare(0, start.size(), start), 0) << text;
    } else {
        EXPECT_EQ(Text("log.csv"), c.before);
        EXPECT_NE(std::strstr(error_, "log.csv: holds another table"), nullptr) << error_;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Logs, LevelsLogAppend,
    ::testing::Values(AppendCase{"Empty", "", true},
                      AppendCase{"SameHeader", Header() + "1.000,1.000\n", true},
                      AppendCase{"OtherColumns", "time_s,seconds,LAeq\n1.000,1.000,50.00\n", false},
                      AppendCase{"HeaderCutShort", Header().substr(0, 20), false},
                      AppendCase{"NotATable", "hello\n", false}),
    [](const ::testing::TestParamInfo<AppendCase>& info) { return std::string(info.param.name); });

// A header that cannot be written (no byte may be written: RLIMIT_FSIZE 0)
// leaves no empty log behind.
TEST_F(LevelsLogFile, AHeaderThatCannotBeWrittenLeavesNoFile) {
    const pid_t pid = fork();
    if (pid == 0) {
        signal(SIGXFSZ, SIG_IGN);
        const rlimit none = {0, 0};
        setrlimit(RLIMIT_FSIZE, &none);
        LevelsLog log;
        char error[512];
        const bool opened = log.Open("log.csv", kLayout, error, sizeof error);
        _exit(!opened && std::strstr(error, "write failed") != nullptr ? 0 : 3);
    }
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_FALSE(FileExists("log.csv"));
}

// A row that could only be written in part (the file's end from the
// process's file size limit, RLIMIT_FSIZE, which cuts a write short exactly
// as a full file system does) is cut off again: the file holds whole rows.
TEST(LevelsLog, ARowCutShortByAFullFileIsCutOff) {
    TempWorkDir dir;
    ASSERT_TRUE(dir.ok());
    char header[kLevelsLineSize];
    const LevelsLayout layout;
    const int headerLength = FormatLevelsHeader(header, sizeof header, layout);
    char row[kLevelsLineSize];
    LevelsRow figures;
    figures.endSeconds = 1.0;
    const int rowLength = FormatLevelsRow(row, sizeof row, layout, figures);
    ASSERT_GT(rowLength, 10);
    // Room for the header, one row and half of the next; the third finds none.
    const int status = harness::RunInChild(
        [&](void*) {
            std::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails with EFBIG
            const rlim_t room = static_cast<rlim_t>(headerLength + rowLength + rowLength / 2);
            const struct rlimit limit = {room, room};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) {
                return 2;
            }
            LevelsLog log;
            char error[256];
            if (!log.Open("levels.csv", layout, error, sizeof error)) {
                return 3;
            }
            for (int k = 1; k <= 3; ++k) {
                LevelsRow r;
                r.endSeconds = k;
                log.Row(r);
            }
            return log.WriteFailed() ? 0 : 4;
        },
        nullptr, 0);
    ASSERT_EQ(status, 0);
    std::ifstream in("levels.csv", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text.size(), static_cast<size_t>(headerLength + rowLength)) << text;
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(text.substr(0, static_cast<size_t>(headerLength)),
              std::string(header, static_cast<size_t>(headerLength)));
}

}  // namespace

namespace {

size_t FieldCount(const char* line, int length) {
    size_t fields = 1;
    for (int i = 0; i < length; ++i) {
        fields += line[i] == ',' ? 1 : 0;
    }
    return fields;
}

// A gap row has the width of its table's header whatever the table's shape
// (one channel or two, with or without utc and bands), so that a data tool
// reads the log as one table.
TEST(LevelsGap, ARowOfTheTablesWidthInEveryShape) {
    struct Shape {
        int channels;
        bool utc;
        int bands;
    };
    const char* const names[3] = {"250", "500", "1k"};
    for (const Shape& s : {Shape{1, false, 0}, Shape{1, true, 0}, Shape{2, true, 0},
                           Shape{2, true, 3}, Shape{1, false, 3}}) {
        LevelsLayout layout;
        layout.channels = s.channels;
        layout.utc = s.utc;
        layout.bands = s.bands;
        for (int b = 0; b < s.bands; ++b) {
            layout.bandNames[b] = names[b];
        }
        char header[kLevelsLineSize];
        const int headerLength = FormatLevelsHeader(header, sizeof header, layout);
        char gap[kLevelsLineSize];
        const int gapLength = FormatLevelsGap(gap, sizeof gap, layout, 12.5, 0.25);
        ASSERT_GT(gapLength, 0);
        EXPECT_EQ(gap[gapLength - 1], '\n');
        EXPECT_EQ(FieldCount(gap, gapLength), FieldCount(header, headerLength))
            << s.channels << " channels, utc " << s.utc << ", bands " << s.bands;
        const std::string start =
            s.utc ? "gap,,12.5000000000,0.2500000000," : "gap,12.5000000000,0.2500000000,";
        EXPECT_EQ(std::string(gap, static_cast<size_t>(gapLength)).rfind(start, 0), 0u) << gap;
    }
}

}  // namespace
