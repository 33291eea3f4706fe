// Frames kept in a fixed number of picture columns: every frame lands in a
// column, each column is the power mean of its frames, and the storage
// stays what Setup made it whatever the count (an hour, a day).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "app/analyse/frame_columns.h"

namespace {

// 21.53 frames a second (one 2048-frame block at 44100 Hz).
int64_t FramesOf(double seconds) {
    return static_cast<int64_t>(seconds * 44100.0 / 2048.0);
}

TEST(FrameColumns, EachColumnIsThePowerMeanOfItsFrames) {
    FrameColumns c;
    ASSERT_TRUE(c.Setup(4, 2, 8));
    EXPECT_EQ(c.FramesPerColumn(), 2);
    // Column 0: -10 and -20 dB; the second value stays at -30 dB.
    const float frames[][2] = {{-10, -30}, {-20, -30}, {0, -30}, {0, -30}, {-40, -30}};
    for (const auto& f : frames) {
        c.Add(f);
    }
    EXPECT_EQ(c.Used(), 3);
    EXPECT_NEAR(c.Level(0, 0), 10.0 * std::log10((0.1 + 0.01) / 2.0), 1e-9);
    EXPECT_NEAR(c.Level(1, 0), 0.0, 1e-9);
    EXPECT_NEAR(c.Level(2, 0), -40.0, 1e-9);  // the last column holds one frame so far
    EXPECT_NEAR(c.Level(1, 1), -30.0, 1e-9);
}

TEST(FrameColumns, AnHourAndADayFitTheColumnsInTheSameStorage) {
    struct Case {
        double seconds;
        int64_t expected;  // what the file said beforehand
    };
    // A day told right, a day told as an hour (a stream that does not say
    // its length), an hour told as nothing.
    const Case cases[] = {{86400.0, FramesOf(86400.0)}, {86400.0, FramesOf(3600.0)}, {3600.0, 0}};
    for (const Case& k : cases) {
        FrameColumns c;
        const int columns = 1000;
        ASSERT_TRUE(c.Setup(columns, 3, k.expected));
        const size_t bytes = c.Bytes();
        const int64_t frames = FramesOf(k.seconds);
        // The level falls by 1 dB an hour, so the columns can be read back.
        float f[3];
        for (int64_t i = 0; i < frames; ++i) {
            f[0] = f[1] = f[2] = static_cast<float>(-(i * 2048.0 / 44100.0) / 3600.0);
            c.Add(f);
        }
        EXPECT_EQ(c.Frames(), frames);
        EXPECT_LE(c.Used(), columns) << k.seconds;
        EXPECT_GT(c.Used(), columns / 2) << k.seconds;
        EXPECT_EQ(c.Bytes(), bytes);
        EXPECT_LE(bytes, static_cast<size_t>(columns) * 4 * 8);
        // Column j holds frames [j k, (j + 1) k): its level is the mean
        // time's within the spread of a column (at most a few tenths of a dB).
        const int64_t per = c.FramesPerColumn();
        for (int j = 0; j + 1 < c.Used(); j += 97) {
            const double middle = (j * per + 0.5 * (per - 1)) * 2048.0 / 44100.0;
            EXPECT_NEAR(c.Level(j, 1), -middle / 3600.0, 0.05) << k.seconds << " column " << j;
        }
    }
}

}  // namespace
