// The .npy writer: the bytes of the format's version 1.0, read back by hand.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "files/npy_file.h"
#include "tests/support/image.h"

namespace {

std::vector<unsigned char> ReadAll(const std::string& path) {
    std::vector<unsigned char> bytes;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        return bytes;
    }
    int c = 0;
    while ((c = std::fgetc(f)) != EOF) {
        bytes.push_back(static_cast<unsigned char>(c));
    }
    std::fclose(f);
    return bytes;
}

TEST(Npy, HeaderShapeAndLittleEndianFloats) {
    const std::string path = testimg::OutputPath("npy-writer.npy");
    FILE* f = std::fopen(path.c_str(), "w+b");
    ASSERT_NE(f, nullptr);
    NpyWriter npy;
    const int shape[] = {3, 2};
    ASSERT_TRUE(npy.Begin(f, shape, 2)) << npy.Error();
    for (int r = 0; r < 5; ++r) {
        double row[6];
        for (int i = 0; i < 6; ++i) {
            row[i] = r * 10 + i + 0.25;
        }
        ASSERT_TRUE(npy.AddRow(row));
    }
    ASSERT_TRUE(npy.End()) << npy.Error();
    std::fclose(f);
    const std::vector<unsigned char> bytes = ReadAll(path);
    ASSERT_EQ(bytes.size(), 128u + 5u * 6u * 4u);
    EXPECT_EQ(std::memcmp(bytes.data(), "\x93NUMPY\x01\x00", 8), 0);
    const int headerLength = bytes[8] | bytes[9] << 8;
    EXPECT_EQ(10 + headerLength, 128);
    const std::string header(bytes.begin() + 10, bytes.begin() + 128);
    EXPECT_EQ(header.find("{'descr': '<f4', 'fortran_order': False, 'shape': (5, 3, 2), }"), 0u)
        << header;
    EXPECT_EQ(header.back(), '\n');
    // The value of row 4, item 5: 45.25 as a little-endian float.
    const size_t at = 128 + (4 * 6 + 5) * 4;
    const uint32_t u = bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
                       static_cast<uint32_t>(bytes[at + 3]) << 24;
    float v = 0.0f;
    std::memcpy(&v, &u, sizeof v);
    EXPECT_EQ(v, 45.25f);
}

TEST(Npy, RefusesAStreamThatCannotBeRewound) {
    FILE* pipe = popen("cat > /dev/null", "w");
    ASSERT_NE(pipe, nullptr);
    NpyWriter npy;
    const int shape[] = {4};
    EXPECT_FALSE(npy.Begin(pipe, shape, 1));
    EXPECT_NE(std::string(npy.Error()).find("pipe"), std::string::npos);
    pclose(pipe);
}

}  // namespace
