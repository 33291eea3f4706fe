// The PNG writer takes any picture height the format allows: a spectrograph
// of a long recording has a row per frame, over a million for 13 hours, past
// the height libpng accepts by default.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "files/png_file.h"

namespace {

uint32_t BigEndian(const unsigned char* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

TEST(PngWriter, WritesPicturesOfAnyHeight) {
    for (const int height : {1, 320, 1000001}) {
        FILE* stream = std::tmpfile();
        ASSERT_NE(stream, nullptr);
        PngWriter png;
        bool ok = png.Begin(stream, 1, height);
        const uint8_t rgb[3] = {10, 20, 30};
        for (int y = 0; ok && y < height; ++y) {
            ok = png.WriteRow(rgb);
        }
        ok = png.End() && ok;
        EXPECT_TRUE(ok) << height << " rows: " << png.Error();
        // The IHDR chunk follows the 8-byte signature and its own 8-byte head.
        unsigned char head[24] = {};
        std::rewind(stream);
        ASSERT_EQ(std::fread(head, 1, sizeof head, stream), sizeof head);
        EXPECT_EQ(BigEndian(head + 16), 1u);
        EXPECT_EQ(BigEndian(head + 20), static_cast<uint32_t>(height));
        std::fclose(stream);
    }
}

}  // namespace
