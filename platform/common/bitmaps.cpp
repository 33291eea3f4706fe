// Bitmap sections: 16-bit pictures whose pixel memory the platform owns.
//
// Rows are padded to a multiple of 4 bytes, as device-independent bitmaps
// are, so the block is never smaller than width x height pixels.
#include <cstdlib>
#include <new>

#include "platform/common/detail.h"
#include "platform/platform.h"

namespace platform {

struct Bitmap {
    void* bits;
    size_t bytes;
};

namespace detail {

namespace {
// Far above any picture of a 240 x 320 program; keeps sizes in range.
constexpr int64_t kMaxDibPixels = 64ll * 1024 * 1024;
}  // namespace

bool GetDibShape(const BitmapInfo& info, DibShape* shape) {
    const BitmapInfoHeader& h = info.header;
    if (h.size < sizeof(BitmapInfoHeader) || h.planes != 1 || h.bitCount != 16 ||
        h.compression != 0 || h.width <= 0 || h.height == 0 || h.height == INT32_MIN) {
        return false;
    }
    int64_t rows = h.height < 0 ? -static_cast<int64_t>(h.height) : h.height;
    if (static_cast<int64_t>(h.width) * rows > kMaxDibPixels) {
        return false;
    }
    shape->width = h.width;
    shape->height = static_cast<int>(rows);
    shape->pitch = ((static_cast<size_t>(h.width) * 16 + 31) / 32) * 4;
    shape->topDown = h.height < 0;
    return true;
}

BitmapHandle AllocDibSection(const BitmapInfo& info, void** bits) {
    if (bits != nullptr) {
        *bits = nullptr;
    }
    DibShape shape;
    if (!GetDibShape(info, &shape)) {
        return nullptr;
    }
    size_t bytes = shape.pitch * static_cast<size_t>(shape.height);
    void* mem = AllocateFrameMemory(bytes);
    if (mem == nullptr) {
        return nullptr;
    }
    Bitmap* b = new (std::nothrow) Bitmap{mem, bytes};
    if (b == nullptr) {
        FreeFrameMemory(mem);
        return nullptr;
    }
    if (bits != nullptr) {
        *bits = mem;
    }
    return b;
}

}  // namespace detail

void DeleteBitmap(BitmapHandle bitmap) {
    if (bitmap == nullptr) {
        return;
    }
    FreeFrameMemory(bitmap->bits);
    delete bitmap;
}

}  // namespace platform
