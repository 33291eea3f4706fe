// The picture converter: only rows that differ from the picture shown are
// written, each as a zoom by zoom block, and the image is waited for (the
// beforeWrite call) only when something is about to be written.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/picture.h"

namespace {

using platform::ImageSpan;
using platform::ImageTarget;
using platform::PictureConverter;
using platform::PixelOrder;

constexpr int kWidth = 16;
constexpr int kHeight = 6;
constexpr uint32_t kUntouched = 0x12345678u;

int gWaits = 0;
void CountWait() {
    ++gWaits;
}

struct Image {
    explicit Image(int zoom) : zoom(zoom), pixels(kWidth * zoom * kHeight * zoom, kUntouched) {}
    ImageTarget Target() {
        ImageTarget t;
        t.pixels = reinterpret_cast<uint8_t*>(pixels.data());
        t.pitch = sizeof(uint32_t) * kWidth * zoom;
        t.width = kWidth * zoom;
        t.height = kHeight * zoom;
        t.order = PixelOrder::kXrgb;
        t.beforeWrite = CountWait;
        return t;
    }
    uint32_t At(int x, int y) const { return pixels[y * kWidth * zoom + x]; }
    int zoom;
    std::vector<uint32_t> pixels;
};

class Converter : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override { gWaits = 0; }
    ImageSpan Convert(const std::vector<uint16_t>& picture, Image& image) {
        return converter.Convert(picture.data(), kWidth, kHeight, kWidth * sizeof(uint16_t), false,
                                 image.Target(), image.zoom);
    }
    PictureConverter converter;
};

TEST_P(Converter, WritesOnlyChangedRowsAndWaitsOnlyBeforeWriting) {
    const int z = GetParam();
    Image image(z);
    std::vector<uint16_t> picture(kWidth * kHeight, 0x7FFF);  // white

    ImageSpan span = Convert(picture, image);
    EXPECT_EQ(gWaits, 1);
    EXPECT_EQ(span.top, 0);
    EXPECT_EQ(span.rows, kHeight * z);
    EXPECT_EQ(span.width, kWidth * z);
    EXPECT_EQ(image.At(kWidth * z - 1, kHeight * z - 1), 0xFFFFFFFFu);

    // The same picture again: nothing written, nothing waited for.
    std::fill(image.pixels.begin(), image.pixels.end(), kUntouched);
    span = Convert(picture, image);
    EXPECT_EQ(span.rows, 0);
    EXPECT_EQ(gWaits, 1);
    EXPECT_EQ(image.At(0, 0), kUntouched);

    // One pixel of row 3 turns pure red: rows 3z to 3z + z - 1 are written,
    // the last pixel of its zoomed square included, and no other row.
    picture[3 * kWidth + 5] = 0x7C00;
    span = Convert(picture, image);
    EXPECT_EQ(gWaits, 2);
    EXPECT_EQ(span.top, 3 * z);
    EXPECT_EQ(span.rows, z);
    EXPECT_EQ(image.At(5 * z + z - 1, 3 * z + z - 1), 0xFFFF0000u);
    EXPECT_EQ(image.At(5 * z - 1, 3 * z), 0xFFFFFFFFu);
    EXPECT_EQ(image.At(0, 3 * z - 1), kUntouched);
    EXPECT_EQ(image.At(0, 4 * z), kUntouched);
}

TEST_P(Converter, AnInvalidatedConverterWritesEveryRowAgain) {
    const int z = GetParam();
    Image image(z);
    const std::vector<uint16_t> picture(kWidth * kHeight, 0x001F);  // blue
    Convert(picture, image);
    std::fill(image.pixels.begin(), image.pixels.end(), kUntouched);
    converter.Invalidate();
    const ImageSpan span = Convert(picture, image);
    EXPECT_EQ(span.rows, kHeight * z);
    EXPECT_EQ(gWaits, 2);
    EXPECT_EQ(image.At(0, 0), 0xFF0000FFu);
}

INSTANTIATE_TEST_SUITE_P(Zooms, Converter, ::testing::Values(1, 2, 3, 4),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return "zoom" + std::to_string(info.param);
                         });

}  // namespace
