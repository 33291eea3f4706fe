// The tables' metadata sidecars: the CSV on the Web document a table's
// columns and run make, and the facts (size, checksum) of a file read.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "files/metadata.h"
#include "tests/support/image.h"

namespace {

TEST(Metadata, DescribesTheColumnsInTheirOrderWithTheRunRecord) {
    const files::TableColumns columns = {
        {"time_s", "Time of the interval's end", "double", "s"},
        {"LAeq", "A-weighted equivalent level", "double", "dB SPL"},
        {"note", "", "", ""},
    };
    files::Json run = files::Json::object();
    run["scale"] = {{"value", "1/3 Octave"}, {"from", "program defaults"}};
    run["stimulus"] = "log sweep";
    const files::Json m = files::TableMetadata("levels.csv", columns, run);
    EXPECT_EQ(m["@context"], "http://www.w3.org/ns/csvw");
    EXPECT_EQ(m["url"], "levels.csv");
    const files::Json& list = m["tableSchema"]["columns"];
    ASSERT_EQ(list.size(), columns.size());
    for (size_t i = 0; i < columns.size(); ++i) {
        EXPECT_EQ(list[i]["name"], columns[i].name);
    }
    EXPECT_EQ(list[1]["titles"], "A-weighted equivalent level");
    EXPECT_EQ(list[1]["datatype"], "double");
    EXPECT_EQ(list[1]["schema:unitText"], "dB SPL");
    // A column without a title or a type is titled by its name, as text.
    EXPECT_EQ(list[2]["titles"], "note");
    EXPECT_EQ(list[2]["datatype"], "string");
    EXPECT_FALSE(list[2].contains("schema:unitText"));
    // The record keeps its entries in the order they were set.
    const files::Json& kept = m["kestrelan:run"];
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept.begin().key(), "scale");
    EXPECT_EQ(kept["scale"]["from"], "program defaults");
    // The written text reads back as the same document.
    EXPECT_EQ(files::Json::parse(files::MetadataText(m)), m);
    EXPECT_EQ(files::SidecarName("out/levels.csv"), "out/levels.csv-metadata.json");
}

TEST(Metadata, TextThatIsNotUtf8IsReplacedNotThrown) {
    files::Json run = files::Json::object();
    run["source"] = std::string("take\xff\xfe.wav");
    const files::Json m = files::TableMetadata("-", {}, run);
    std::string text;
    EXPECT_NO_THROW(text = files::MetadataText(m));
    EXPECT_NE(text.find("take\xef\xbf\xbd"), std::string::npos);
    const std::string compact = files::CompactText(m);
    for (const char c : compact) {
        EXPECT_TRUE(static_cast<unsigned char>(c) < 0x80);
    }
    EXPECT_EQ(compact.find('\n'), std::string::npos);
}

TEST(Metadata, FileFactsAreTheFilesSizeAndChecksum) {
    const std::string path = testimg::OutputPath("metadata-facts.bin");
    std::vector<uint8_t> bytes(200000);
    for (size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<uint8_t>(i * 131 + (i >> 9));
    }
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    files::FileFacts facts;
    std::string error;
    ASSERT_TRUE(files::ReadFileFacts(path.c_str(), &facts, &error)) << error;
    EXPECT_EQ(facts.size, bytes.size());
    EXPECT_EQ(facts.crc32, testimg::Crc32(bytes.data(), bytes.size()));
    char hex[16];
    std::snprintf(hex, sizeof hex, "%08x", static_cast<unsigned>(facts.crc32));
    const files::Json j = files::FileFactsJson(facts);
    EXPECT_EQ(j["crc32"], hex);
    EXPECT_EQ(j["size_bytes"], bytes.size());
    EXPECT_EQ(j["name"], path);
    EXPECT_FALSE(files::ReadFileFacts((path + ".none").c_str(), &facts, &error));
    EXPECT_NE(error.find("cannot be read"), std::string::npos);
}

TEST(Metadata, TheTimeIsIso8601InUtc) {
    const std::string t = files::UtcNow();
    ASSERT_EQ(t.size(), 20u);
    EXPECT_EQ(t[4], '-');
    EXPECT_EQ(t[10], 'T');
    EXPECT_EQ(t[19], 'Z');
}

}  // namespace
