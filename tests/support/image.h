// tests/support/image.h: pictures for pixel tests and golden images.
//
// An Image is a width x height array of 16-bit 5-5-5 pixels, rows from the
// top with no padding (the layout of a CDib). Tests compare pictures with
// SameImage, which explains a mismatch pixel by pixel, or with MatchesGolden,
// which compares against a fixture file under tests/fixtures/.
//
// File format of fixtures: PNG, 8-bit RGB, not interlaced. Each 5-bit channel
// v is stored as the byte (v << 3) | (v >> 2) and read back as byte >> 3, so a
// 5-5-5 picture survives the round trip exactly and still looks right in any
// image viewer. WritePng compresses with fixed-Huffman deflate; ReadPng
// inflates any deflate stream (stored, fixed or dynamic blocks), undoes the
// five PNG row filters and accepts 8-bit RGB and RGBA (alpha ignored), so a
// fixture that some other tool re-saved still loads.
//
// Updating a golden: run the test with KESTRELAN_UPDATE_GOLDEN=1 in the
// environment; the fixture is rewritten from the actual picture and the test
// fails once so that the change cannot pass unnoticed. Look at the new PNG
// before committing it. On a mismatch the actual picture and a difference map
// (differing pixels red) are written to <build dir>/test-output/.
//
// Helpers allocate freely; they are for tests only.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "gfx/surface.h"

namespace testimg {

struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint16_t> pixels;

    Image() = default;
    Image(int w, int h, uint16_t fill = 0)
        : width(w), height(h), pixels(static_cast<size_t>(w) * static_cast<size_t>(h), fill) {}
    uint16_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
    uint16_t& At(int x, int y) { return pixels[static_cast<size_t>(y) * width + x]; }
    bool operator==(const Image& o) const {
        return width == o.width && height == o.height && pixels == o.pixels;
    }
    bool operator!=(const Image& o) const { return !(*this == o); }
};

Image ImageOf(const uint16_t* pixels, int width, int height);
inline Image ImageOf(const CDib& dib) {
    return ImageOf(dib.m_Bits, dib.m_Width, dib.m_Height);
}
// The rectangle x0 <= x < x1, y0 <= y < y1 of a picture (clipped to it).
Image Crop(const Image& image, int x0, int y0, int x1, int y1);

// 5-5-5 pixel <-> 8-bit channels as the PNG files hold them.
void ToRgb8(uint16_t pixel, uint8_t rgb[3]);
uint16_t FromRgb8(const uint8_t rgb[3]);

// PNG files. False (with a reason) when the file cannot be written or read.
bool WritePng(const std::string& path, const Image& image, std::string* error = nullptr);
// A raw 8-bit RGB picture (3 bytes per pixel, rows from the top).
bool WriteRgbPng(const std::string& path, const uint8_t* rgb, int width, int height,
                 std::string* error = nullptr);
bool ReadPng(const std::string& path, Image* out, std::string* error = nullptr);
// The same in memory, for tests of the codec itself.
std::vector<uint8_t> EncodePng(const uint8_t* rgb, int width, int height);
bool DecodePng(const std::vector<uint8_t>& file, Image* out, std::string* error = nullptr);

// Paths: a file under tests/fixtures/ of the source tree, and a file under
// test-output/ of the build tree (the directory is created).
std::string FixturePath(const std::string& relative);
std::string OutputPath(const std::string& fileName);

// The CRC-32 of PNG and zip, table-driven and written apart from the
// program's: the oracle for the checksums the program writes.
uint32_t Crc32(const uint8_t* data, size_t size, uint32_t crc = 0);

// Exact comparison. On a mismatch the message gives the sizes or the number
// of differing pixels, their bounding box, the first few differences as
// hexadecimal and 8-bit RGB, and for small pictures a map of where they are.
::testing::AssertionResult SameImage(const Image& expected, const Image& actual);

// Compares with the fixture tests/fixtures/<relative> (a PNG as above).
// A missing or unreadable fixture fails; see the top of this file for updating.
::testing::AssertionResult MatchesGolden(const std::string& relative, const Image& actual);

}  // namespace testimg
