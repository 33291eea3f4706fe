// files/png_file.h: PNG pictures, 8-bit RGB, written row by row.
//
// PngWriter writes to a stream the caller owns (an OutputFile's): Begin with
// the size, exactly `height` rows of 3 x width bytes, then End. Any libpng
// failure makes the rest a no-op and End return false. 16-bit surface pixels
// become 8-bit channels as (v << 3) | (v >> 2) for each 5-bit value (and the
// 6-bit green of 5-6-5 likewise), so the picture looks as the screen does.
#pragma once

#include <cstdint>
#include <cstdio>

#include "gfx/surface.h"

struct PngState;

class PngWriter {
public:
    PngWriter() = default;
    ~PngWriter();
    PngWriter(const PngWriter&) = delete;
    PngWriter& operator=(const PngWriter&) = delete;

    bool Begin(FILE* stream, int width, int height);
    bool WriteRow(const uint8_t* rgb);
    // A row of 16-bit pixels in the display's colour format.
    bool WritePixels(const uint16_t* pixels, int count);
    bool End();
    const char* Error() const { return error_; }

private:
    void Release();

    PngState* state_ = nullptr;
    int width_ = 0;
    int rowsLeft_ = 0;
    bool failed_ = false;
    uint8_t row_[3 * 4096] = {};
    char error_[256] = {};
};

// The 8-bit channels of a 16-bit pixel in the display's colour format.
void PixelToRgb(PackedColor pixel, uint8_t* rgb);

// Writes the whole surface as a picture into `stream` (an OutputFile's).
// False with the cause in `error` (size bytes).
bool WriteSurfacePng(const CDib& surface, FILE* stream, char* error, int size);
