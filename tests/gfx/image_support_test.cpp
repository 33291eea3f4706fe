// The shared picture helpers of the tests: the PNG codec and comparison.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/image.h"

namespace {

using testimg::Image;

// The picture the two codec fixtures hold (made by another PNG encoder, with
// dynamic Huffman blocks, every row filter and two IDAT chunks).
PackedColor CodecFixturePixel(int x, int y) {
    // Each channel is kept below 32 to fit its five bits. Pixel (5, 2) gives r = 17, g = 15 and b
    // = 10, packed as 0x45EA. The formula has to stay in step with the fixture files.
    const int r = (x * 3 + y) % 32, g = (x + y * 5) % 32, b = (x * y) % 32;
    return static_cast<PackedColor>((r << 10) | (g << 5) | b);
}

TEST(ImageSupportTest, ReadsPngsOfOtherEncoders) {
    // One file has an alpha channel and one has not, yet both must decode to the same opaque
    // formula.
    const struct {
        const char* file;
        int width, height;
    } cases[] = {{"gfx/codec_rgb_filters.png", 40, 30}, {"gfx/codec_rgba_filters.png", 13, 9}};
    for (const auto& c : cases) {
        Image image;
        std::string error;
        ASSERT_TRUE(testimg::ReadPng(testimg::FixturePath(c.file), &image, &error))
            << c.file << ": " << error;
        // The sizes are asserted before the loops, so At is not called outside a picture that was
        // read with the wrong size.
        ASSERT_EQ(image.width, c.width);
        ASSERT_EQ(image.height, c.height);
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < c.width; ++x) {
                ASSERT_EQ(image.At(x, y), CodecFixturePixel(x, y))
                    << c.file << " " << x << "," << y;
            }
        }
    }
}

TEST(ImageSupportTest, EveryPixelValueSurvivesTheRoundTrip) {
    // 256 x 128 is 32768 pixels, one for each 15-bit colour.
    Image image(256, 128);
    for (int i = 0; i < 32768; ++i)
        image.pixels[i] = static_cast<uint16_t>(i);
    // The encoder takes three bytes a pixel, so each 5-bit channel is widened to 8 bits here and
    // must come back from the decoder unchanged.
    std::vector<uint8_t> rgb(image.pixels.size() * 3);
    for (size_t i = 0; i < image.pixels.size(); ++i)
        testimg::ToRgb8(image.pixels[i], &rgb[3 * i]);
    Image back;
    std::string error;
    ASSERT_TRUE(testimg::DecodePng(testimg::EncodePng(rgb.data(), 256, 128), &back, &error))
        << error;
    EXPECT_TRUE(testimg::SameImage(image, back));
}

TEST(ImageSupportTest, WrittenFilesReadBackAndCompress) {
    // A screen-sized picture with long runs and repeats far apart.
    Image image(240, 320, 0x1084);
    // Blocks of 16 x 20 pixels, one in three along each row of blocks, hold changing values. The
    // flat blocks between them give the long runs.
    for (int y = 0; y < 320; ++y) {
        for (int x = 0; x < 240; ++x) {
            if ((x / 16 + y / 20) % 3 == 0)
                image.At(x, y) = static_cast<uint16_t>((x * 7 + y) & 0x7FFF);
        }
    }
    const std::string path = testimg::OutputPath("image_support_roundtrip.png");
    std::string error;
    ASSERT_TRUE(testimg::WritePng(path, image, &error)) << error;
    Image back;
    ASSERT_TRUE(testimg::ReadPng(path, &back, &error)) << error;
    EXPECT_TRUE(testimg::SameImage(image, back));

    // The raw data is 230400 bytes, so the limit of 4000 can only be met if long runs are really
    // compressed.
    std::vector<uint8_t> rgb(240 * 320 * 3, 0);
    EXPECT_LT(testimg::EncodePng(rgb.data(), 240, 320).size(), 4000u);  // a flat screen is small
}

TEST(ImageSupportTest, DamagedFilesAreRefusedWithAReason) {
    std::vector<uint8_t> rgb(5 * 4 * 3, 200);
    const std::vector<uint8_t> good = testimg::EncodePng(rgb.data(), 5, 4);
    std::vector<std::vector<uint8_t>> bad;
    // In order: no data, a cut inside the header chunk, and a cut at the end. The closing IEND
    // chunk takes 12 bytes, so dropping 20 also damages the chunk before it.
    bad.push_back({});
    bad.push_back(std::vector<uint8_t>(good.begin(), good.begin() + 20));
    bad.push_back(std::vector<uint8_t>(good.begin(), good.end() - 20));
    std::vector<uint8_t> crc = good;
    // Byte 20 is the first byte of the height. The chunk's stored checksum no longer fits, and
    // that must be enough to refuse the file.
    crc[20] ^= 0x40;  // inside IHDR
    bad.push_back(crc);
    std::vector<uint8_t> signature = good;
    signature[1] = 'Q';
    bad.push_back(signature);
    for (size_t i = 0; i < bad.size(); ++i) {
        Image image;
        // Declared inside the loop, so a message from the case before cannot pass for this one's
        // reason.
        std::string error;
        EXPECT_FALSE(testimg::DecodePng(bad[i], &image, &error)) << i;
        EXPECT_FALSE(error.empty()) << i;
    }
    Image image;
    std::string error;
    EXPECT_FALSE(testimg::ReadPng(testimg::FixturePath("gfx/no such file.png"), &image, &error));
}

TEST(ImageSupportTest, ComparisonExplainsDifferences) {
    Image a(6, 4, 0x1111), b(6, 4, 0x1111);
    EXPECT_TRUE(testimg::SameImage(a, b));
    b.At(4, 2) = 0x7C00;
    // The result is kept instead of being passed to EXPECT_TRUE, because the test needs to read
    // its message.
    const ::testing::AssertionResult diff = testimg::SameImage(a, b);
    ASSERT_FALSE(diff);
    const std::string message = diff.message();
    EXPECT_NE(message.find("1 of 24 pixels differ"), std::string::npos) << message;
    EXPECT_NE(message.find("(4, 2)"), std::string::npos) << message;
    EXPECT_NE(message.find("0x7C00"), std::string::npos) << message;
    // One character for each of the six columns, with X at column 4 where the pictures differ.
    EXPECT_NE(message.find("....X."), std::string::npos) << message;  // the map row
    // Pictures of different size must be reported as such, with the sizes in the message.
    const ::testing::AssertionResult sizes = testimg::SameImage(a, Image(5, 4));
    ASSERT_FALSE(sizes);
    EXPECT_NE(std::string(sizes.message()).find("6x4"), std::string::npos);
}

TEST(ImageSupportTest, CropClipsToThePicture) {
    Image a(4, 3);
    for (int i = 0; i < 12; ++i)
        a.pixels[i] = static_cast<uint16_t>(i);
    // The right and bottom bounds are exclusive and are cut to the picture, leaving columns 2 and
    // 3 of rows 1 and 2. A pixel's value is 4y + x, so the corners are 4 + 2 = 6 and 8 + 3 = 11.
    const Image c = testimg::Crop(a, 2, 1, 10, 10);
    ASSERT_EQ(c.width, 2);
    ASSERT_EQ(c.height, 2);
    EXPECT_EQ(c.At(0, 0), 6);
    EXPECT_EQ(c.At(1, 1), 11);
    // A range that starts to the right of the picture gives width 0, not a negative one.
    EXPECT_EQ(testimg::Crop(a, 5, 0, 9, 3).width, 0);
}

}  // namespace
