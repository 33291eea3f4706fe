// The live measurement's --room OUT: the room acoustics' table of the
// impulse response measured, on the headless backend's scripted chain made
// a reverberant room (parallel feedback combs whose echoes decay at a known
// reverberation time over a steady floor), published with the rest.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "app/measure/measure_room.h"
#include "files/metadata.h"
#include "platform/headless_play_record.h"
#include "tests/analyse/analyse_support.h"
#include "tests/app/temp_dir.h"

using namespace analyse_test;

namespace {

constexpr double kDecayS = 0.5;

// Four combs y[n] = x[n] + g y[n - D], each g = 10^(-3 D / (T rate)): every
// echo's energy falls 60 dB in T. A floor 70 dB under the signal's level.
void Room(const float* played, int, float* record, int, int64_t frames, int rate) {
    const int delays[] = {1103, 1297, 1499, 1693};
    std::vector<double> y(static_cast<size_t>(frames), 0.0);
    for (int d : delays) {
        const double g = std::pow(10.0, -3.0 * d / (kDecayS * rate));
        std::vector<double> comb(static_cast<size_t>(frames), 0.0);
        for (int64_t i = 0; i < frames; ++i) {
            comb[static_cast<size_t>(i)] =
                played[i] + (i >= d ? g * comb[static_cast<size_t>(i - d)] : 0.0);
            y[static_cast<size_t>(i)] += 0.05 * comb[static_cast<size_t>(i)];
        }
    }
    uint32_t seed = 12345;
    for (int64_t i = 0; i < frames; ++i) {
        seed = seed * 1664525u + 1013904223u;
        const double noise = (static_cast<double>(seed) / 4294967296.0 - 0.5) * 2e-4;
        record[i] = static_cast<float>(y[static_cast<size_t>(i)] + noise);
    }
}

TEST(MeasureRoom, RoomWritesTheRoomAcousticsOfTheImpulseResponse) {
    TempWorkDir dir;
    platform::headless::PlayRecordScript script;
    script.system = Room;
    platform::headless::SetPlayRecord(script);
    MeasureOptions o;
    o.duration = 5.0;
    o.prefix = "live";
    o.room = "room.csv";
    ASSERT_EQ(RunMeasureCommand(o), 0);
    const std::string table = ReadFile("room.csv");
    const std::string header = table.substr(0, table.find('\n'));
    EXPECT_EQ(header.rfind("kind,band,mid_hz,edt_s,t20_s,t30_s,", 0), 0u) << header;
    // The broadband row (Z) is the last; its T20 and T30 (columns 4 and 5).
    const std::string last = table.substr(table.rfind("\nZ,Z,") + 1);
    double t20 = 0.0, t30 = 0.0;
    ASSERT_EQ(std::sscanf(last.c_str(), "Z,Z,,%*[^,],%lf,%lf", &t20, &t30), 2) << last;
    EXPECT_NEAR(t20, kDecayS, 0.03 * kDecayS);
    EXPECT_NEAR(t30, kDecayS, 0.03 * kDecayS);
    const files::Json sidecar = files::Json::parse(ReadFile("room.csv-metadata.json"));
    EXPECT_EQ(sidecar["url"], "room.csv");
    EXPECT_TRUE(sidecar["kestrelan:run"].contains("room_acoustics"));
    EXPECT_TRUE(FileExists("live-ir.wav"));
}

}  // namespace
