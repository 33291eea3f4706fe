// The level log on a file that fills up: a row that could only be written
// in part is cut off again, so the file holds whole rows only. The file's
// end comes from the process's file size limit (RLIMIT_FSIZE), which cuts a
// write short exactly as a full file system does, without needing one.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <fstream>
#include <iterator>
#include <string>

#include "app/meter/levels_log.h"
#include "tests/app/program_harness.h"
#include "tests/app/temp_dir.h"

namespace {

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
