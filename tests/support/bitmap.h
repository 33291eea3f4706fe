// tests/support/bitmap.h: bitmap and width-table resources built in a test,
// to be injected with platform::headless::OverrideResource.
//
// MakeBitmapResource lays a picture out as the program's bitmap resources
// are: a 40-byte information header, the palette (blue, green, red, 0), then
// the rows bottom-up, each padded to a multiple of 4 bytes. `pixel(x, y)`
// (y from the top) gives a palette index for 1, 4 and 8 bits, a 16-bit
// 5-5-5 value for 16 bits, and 0xRRGGBB for 24 and 32 bits.
// Allocates freely; for tests only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace testimg {

// The header fields and palette of a bitmap resource a test builds.
struct BitmapResourceFormat {
    int width = 0;
    int height = 0;
    int bitCount = 24;
    std::vector<uint32_t> palette;  // 0xRRGGBB entries
    uint32_t colorsUsed = 0;        // the header's colours-used field, as given
};

std::vector<uint8_t> MakeBitmapResource(const BitmapResourceFormat& spec,
                                        const std::function<uint32_t(int x, int y)>& pixel);

// A 24-bit bitmap resource of a 5-5-5 picture (rows from the top).
std::vector<uint8_t> MakeBitmapResource(const uint16_t* pixels, int width, int height);

// A "TEXT" width table: count, height, then (character, width) pairs.
std::vector<uint8_t> MakeWidthTable(int height,
                                    const std::vector<std::pair<uint8_t, uint8_t>>& entries);

}  // namespace testimg
