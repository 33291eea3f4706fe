// The room's table: one header, a row a band with as many fields, a short
// range flagged beside its figure, a figure without a value left empty.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "app/room/room_table.h"

namespace {

std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> fields;
    std::stringstream in(line);
    std::string field;
    while (std::getline(in, field, ',')) {
        fields.push_back(field);
    }
    if (!line.empty() && line.back() == ',') {
        fields.push_back("");
    }
    return fields;
}

TEST(RoomTable, FlagsEveryFigureFromAShortRange) {
    room::RoomAnalysis a;
    a.ok = true;
    a.rate = 48000;
    room::BandResult band;
    band.kind = room::BandKind::Octave;
    band.name = "1k";
    band.midHz = 1000.0;
    room::Decay& d = band.decay;
    d.decays = true;
    d.peakToNoiseDb = 39.0;
    d.truncationS = 0.7;
    d.edt = {0.98, 0.0, -10.0, 10.0, false, -61.2, 0.0};
    d.t20 = {1.01, -5.0, -25.0, 20.0, false, -59.4, 0.3};
    d.t30 = {1.02, -5.0, -29.0, 24.0, true, -58.8, 0.2};
    d.c50Db = -0.02;
    d.c80Db = 3.05;
    d.d50 = 0.499;
    d.tsS = 0.0724;
    room::BandResult none;
    none.kind = room::BandKind::Third;
    none.name = "50";
    none.midHz = 50.1187;  // no decay: no figure, every flag short
    a.bands = {band, none};

    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(WriteRoomTable(f, a));
    std::rewind(f);
    std::vector<std::string> lines;
    char buffer[2048];
    while (std::fgets(buffer, sizeof buffer, f) != nullptr) {
        std::string line = buffer;
        ASSERT_EQ(line.back(), '\n');
        line.pop_back();
        lines.push_back(line);
    }
    std::fclose(f);
    ASSERT_EQ(lines.size(), 3u);
    const std::vector<std::string> header = Fields(lines[0]);
    const files::TableColumns columns = RoomTableColumns();
    ASSERT_EQ(header.size(), columns.size());
    for (size_t i = 0; i < header.size(); ++i) {
        EXPECT_EQ(header[i], columns[i].name);
    }
    auto column = [&](const std::vector<std::string>& row, const char* name) {
        for (size_t i = 0; i < header.size(); ++i) {
            if (header[i] == name) {
                return row.at(i);
            }
        }
        ADD_FAILURE() << name;
        return std::string();
    };
    const std::vector<std::string> row = Fields(lines[1]);
    ASSERT_EQ(row.size(), header.size()) << lines[1];
    EXPECT_EQ(column(row, "kind"), "octave");
    EXPECT_EQ(column(row, "band"), "1k");
    EXPECT_EQ(column(row, "t20_s"), "1.010");
    EXPECT_EQ(column(row, "t20_flag"), "ok");
    EXPECT_EQ(column(row, "t30_s"), "1.020");
    EXPECT_EQ(column(row, "t30_range_db"), "24.0");
    EXPECT_EQ(column(row, "t30_flag"), "short");
    EXPECT_EQ(column(row, "ts_ms"), "72.4");
    const std::vector<std::string> empty = Fields(lines[2]);
    ASSERT_EQ(empty.size(), header.size()) << lines[2];
    for (const char* name : {"edt_s", "t20_s", "t30_s", "c50_db", "c80_db", "d50", "ts_ms",
                             "peak_to_noise_db", "truncation_s"}) {
        EXPECT_EQ(column(empty, name), "") << name;
    }
    for (const char* name : {"edt_flag", "t20_flag", "t30_flag"}) {
        EXPECT_EQ(column(empty, name), "short") << name;
    }
}

}  // namespace
