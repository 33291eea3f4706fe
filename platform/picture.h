// platform/picture.h: the program's 16-bit 5-5-5 pictures on a display
// image at an integer zoom, and window points back to picture points.
//
// The window shows the picture with every picture pixel as a zoom by zoom
// square (nearest neighbour), zoom 1 to 4. Both presentation paths of the
// desktop backend convert through PictureConverter, and every backend maps
// pointer positions with WindowToPicture, so the program itself sees only
// picture coordinates. Public so that the benchmark times the very code the
// program runs. Includes only the standard library.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

constexpr int kMinZoom = 1;
constexpr int kMaxZoom = 4;

constexpr int ClampZoom(int zoom) {
    return zoom < kMinZoom ? kMinZoom : (zoom > kMaxZoom ? kMaxZoom : zoom);
}

// The picture coordinate under window coordinate v at that zoom: v / zoom
// rounded down, also for points left of or above the window (-1 stays
// outside: it maps to -1, not 0).
constexpr int WindowToPicture(int v, int zoom) {
    const int z = ClampZoom(zoom);
    return v >= 0 ? v / z : -((-v + z - 1) / z);
}

// How the pixels of a display image are laid out.
enum class PixelOrder {
    kXrgb,   // 32-bit 0xFFRRGGBB
    kXbgr,   // 32-bit 0xFFBBGGRR
    kOther,  // anything else: ImageTarget::convert writes it
};

// A display image the picture is converted into.
struct ImageTarget {
    uint8_t* pixels = nullptr;
    size_t pitch = 0;       // bytes from one image row to the next
    int width = 0;          // image pixels per row
    int height = 0;         // image rows
    int bytesPerPixel = 4;  // of kOther images
    PixelOrder order = PixelOrder::kXrgb;
    // kOther: converts n 5-5-5 pixels into n image pixels at out.
    void (*convert)(const uint16_t* row, int n, uint8_t* out, void* context) = nullptr;
    void* context = nullptr;
    // When set, called once before the first changed row is written, so an
    // image the display may still be reading is waited for only when the
    // picture has changed.
    void (*beforeWrite)() = nullptr;
};

// The part of the image a conversion wrote, in image pixels (rows 0: none).
struct ImageSpan {
    int top = 0;
    int rows = 0;
    int width = 0;
};

// Converts pictures into a display image, only the rows that differ from the
// picture it converted last. Each changed row is widened once into its first
// image row and copied into the zoom - 1 rows below it. Memory is taken when
// the picture size changes (the copy of the picture shown, and a widened row
// for kOther images), never per picture.
class PictureConverter {
public:
    PictureConverter() = default;
    ~PictureConverter();
    PictureConverter(const PictureConverter&) = delete;
    PictureConverter& operator=(const PictureConverter&) = delete;

    // The next conversion converts every row: the display lost its contents,
    // or the zoom or the image changed.
    void Invalidate() { valid_ = false; }
    // Frees the memory; the next conversion converts every row.
    void Release();

    // The picture: width x height 16-bit pixels, pitch bytes per row, the top
    // row first unless bottomUp. Picture pixels beyond the image (which is
    // normally exactly width x zoom by height x zoom) are left out.
    ImageSpan Convert(const void* bits, int width, int height, size_t pitch, bool bottomUp,
                      const ImageTarget& target, int zoom);

private:
    uint8_t* shown_ = nullptr;
    size_t shownBytes_ = 0;
    uint16_t* wide_ = nullptr;  // one widened row for kOther images
    int wideCount_ = 0;
    bool valid_ = false;
};

}  // namespace platform
