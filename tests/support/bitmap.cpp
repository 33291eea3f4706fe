// tests/support/bitmap.cpp: device-independent bitmap resources for tests.
#include "tests/support/bitmap.h"

namespace testimg {

namespace {

void Put16(std::vector<uint8_t>& v, size_t at, uint32_t x) {
    v[at] = static_cast<uint8_t>(x);
    v[at + 1] = static_cast<uint8_t>(x >> 8);
}

void Put32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
    for (int i = 0; i < 4; ++i)
        v[at + i] = static_cast<uint8_t>(x >> (8 * i));
}

}  // namespace

std::vector<uint8_t> MakeBitmapResource(const BitmapResourceFormat& spec,
                                        const std::function<uint32_t(int x, int y)>& pixel) {
    const size_t rowBytes = (static_cast<size_t>(spec.width) * spec.bitCount + 31) / 32 * 4;
    const size_t paletteBytes = spec.palette.size() * 4;
    std::vector<uint8_t> out(40 + paletteBytes + rowBytes * spec.height, 0);
    Put32(out, 0, 40);
    Put32(out, 4, static_cast<uint32_t>(spec.width));
    Put32(out, 8, static_cast<uint32_t>(spec.height));
    Put16(out, 12, 1);
    Put16(out, 14, static_cast<uint32_t>(spec.bitCount));
    Put32(out, 20, static_cast<uint32_t>(rowBytes * spec.height));
    Put32(out, 32, spec.colorsUsed);
    for (size_t i = 0; i < spec.palette.size(); ++i) {
        const uint32_t c = spec.palette[i];
        out[40 + 4 * i] = static_cast<uint8_t>(c);            // blue
        out[40 + 4 * i + 1] = static_cast<uint8_t>(c >> 8);   // green
        out[40 + 4 * i + 2] = static_cast<uint8_t>(c >> 16);  // red
    }
    for (int y = 0; y < spec.height; ++y) {
        const size_t row = 40 + paletteBytes + rowBytes * static_cast<size_t>(spec.height - 1 - y);
        for (int x = 0; x < spec.width; ++x) {
            const uint32_t v = pixel(x, y);
            switch (spec.bitCount) {
                case 1:
                    out[row + x / 8] |= static_cast<uint8_t>((v & 1) << (7 - x % 8));
                    break;
                case 4:
                    out[row + x / 2] |= static_cast<uint8_t>((v & 15) << (x % 2 == 0 ? 4 : 0));
                    break;
                case 8:
                    out[row + x] = static_cast<uint8_t>(v);
                    break;
                case 16:
                    Put16(out, row + 2 * static_cast<size_t>(x), v);
                    break;
                case 24:
                    out[row + 3 * x] = static_cast<uint8_t>(v);
                    out[row + 3 * x + 1] = static_cast<uint8_t>(v >> 8);
                    out[row + 3 * x + 2] = static_cast<uint8_t>(v >> 16);
                    break;
                default:
                    Put32(out, row + 4 * static_cast<size_t>(x), v);
                    break;
            }
        }
    }
    return out;
}

std::vector<uint8_t> MakeBitmapResource(const uint16_t* pixels, int width, int height) {
    BitmapResourceFormat spec;
    spec.width = width;
    spec.height = height;
    spec.bitCount = 24;
    return MakeBitmapResource(spec, [&](int x, int y) -> uint32_t {
        const uint16_t p = pixels[static_cast<size_t>(y) * width + x];
        const uint32_t r = ((p >> 10) & 31) << 3, g = ((p >> 5) & 31) << 3, b = (p & 31) << 3;
        return (r << 16) | (g << 8) | b;
    });
}

std::vector<uint8_t> MakeWidthTable(int height,
                                    const std::vector<std::pair<uint8_t, uint8_t>>& entries) {
    std::vector<uint8_t> out;
    out.push_back(static_cast<uint8_t>(entries.size()));
    out.push_back(static_cast<uint8_t>(height));
    for (const auto& e : entries) {
        out.push_back(e.first);
        out.push_back(e.second);
    }
    return out;
}

}  // namespace testimg
