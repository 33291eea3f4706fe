// Pictures into display images at an integer zoom (platform/picture.h).
#include "platform/picture.h"

#include "platform/platform.h"

#include <cstdlib>
#include <cstring>

namespace platform {
namespace {

// 5-5-5 pixels to 8-8-8 (red and blue positions given), each channel widened
// by repeating its top bits so that 31 becomes 255. Eight pixels at a time in
// the compiler's portable vector types (16-bit lanes for the channels, then
// the two halves of each 32-bit pixel interleaved: SSE2 has all of it), the
// rest one by one; both give the same bits.
using Lanes16 = uint16_t __attribute__((vector_size(16)));
using Lanes32 = uint32_t __attribute__((vector_size(16)));
constexpr int kLanes = 8;

inline void Store(uint32_t* dst, Lanes32 v) {
    std::memcpy(dst, &v, sizeof v);
}

// Pixels 0-3 and 4-7 of src as 32-bit image pixels.
template <int kRedShift>
inline void Convert8(const uint16_t* src, Lanes32* low, Lanes32* high) {
    Lanes16 v;
    std::memcpy(&v, src, sizeof v);
    Lanes16 r = (v >> 10) & 31;
    Lanes16 g = (v >> 5) & 31;
    Lanes16 b = v & 31;
    r = (r << 3) | (r >> 2);
    g = (g << 3) | (g >> 2);
    b = (b << 3) | (b >> 2);
    // Red in bits 16-23 and blue in 0-7 (kRedShift 16), or the other way.
    const Lanes16 first = kRedShift == 16 ? b : r;
    const Lanes16 third = kRedShift == 16 ? r : b;
    const Lanes16 lowHalf = static_cast<Lanes16>((g << 8) | first);
    const Lanes16 highHalf = static_cast<Lanes16>(third | 0xFF00);
    *low = reinterpret_cast<Lanes32>(
        __builtin_shufflevector(lowHalf, highHalf, 0, 8, 1, 9, 2, 10, 3, 11));
    *high = reinterpret_cast<Lanes32>(
        __builtin_shufflevector(lowHalf, highHalf, 4, 12, 5, 13, 6, 14, 7, 15));
}

template <int kRedShift>
inline uint32_t Convert1(uint32_t v) {
    uint32_t r = (v >> 10) & 31u;
    uint32_t g = (v >> 5) & 31u;
    uint32_t b = v & 31u;
    r = (r << 3) | (r >> 2);
    g = (g << 3) | (g >> 2);
    b = (b << 3) | (b >> 2);
    const int blueShift = 16 - kRedShift;
    return 0xFF000000u | (r << kRedShift) | (g << 8) | (b << blueShift);
}

// Four image pixels, each repeated kZoom times, from dst on.
template <int kZoom>
inline void StoreRepeated(uint32_t* dst, Lanes32 q) {
    if constexpr (kZoom == 1) {
        Store(dst, q);
    } else if constexpr (kZoom == 2) {
        Store(dst, __builtin_shufflevector(q, q, 0, 0, 1, 1));
        Store(dst + 4, __builtin_shufflevector(q, q, 2, 2, 3, 3));
    } else if constexpr (kZoom == 3) {
        Store(dst, __builtin_shufflevector(q, q, 0, 0, 0, 1));
        Store(dst + 4, __builtin_shufflevector(q, q, 1, 1, 2, 2));
        Store(dst + 8, __builtin_shufflevector(q, q, 2, 3, 3, 3));
    } else {
        Store(dst, __builtin_shufflevector(q, q, 0, 0, 0, 0));
        Store(dst + 4, __builtin_shufflevector(q, q, 1, 1, 1, 1));
        Store(dst + 8, __builtin_shufflevector(q, q, 2, 2, 2, 2));
        Store(dst + 12, __builtin_shufflevector(q, q, 3, 3, 3, 3));
    }
}

// n picture pixels into n x kZoom image pixels, each repeated kZoom times.
template <int kRedShift, int kZoom>
void ConvertRow(const uint16_t* src, uint32_t* dst, int n) {
    int x = 0;
    for (; x + kLanes <= n; x += kLanes) {
        Lanes32 low, high;
        Convert8<kRedShift>(src + x, &low, &high);
        StoreRepeated<kZoom>(dst + x * kZoom, low);
        StoreRepeated<kZoom>(dst + (x + 4) * kZoom, high);
    }
    for (; x < n; ++x) {
        const uint32_t c = Convert1<kRedShift>(src[x]);
        for (int k = 0; k < kZoom; ++k) {
            dst[x * kZoom + k] = c;
        }
    }
}

template <int kRedShift>
void ConvertRowAtZoom(const uint16_t* src, uint32_t* dst, int n, int zoom) {
    switch (zoom) {
        case 2:
            ConvertRow<kRedShift, 2>(src, dst, n);
            break;
        case 3:
            ConvertRow<kRedShift, 3>(src, dst, n);
            break;
        case 4:
            ConvertRow<kRedShift, 4>(src, dst, n);
            break;
        default:
            ConvertRow<kRedShift, 1>(src, dst, n);
            break;
    }
}

void WidenRow(const uint16_t* src, uint16_t* dst, int n, int zoom) {
    for (int x = 0; x < n; ++x) {
        for (int k = 0; k < zoom; ++k) {
            dst[x * zoom + k] = src[x];
        }
    }
}

}  // namespace

PictureConverter::~PictureConverter() {
    Release();
}

void PictureConverter::Release() {
    FreeFrameMemory(shown_);
    std::free(wide_);
    shown_ = nullptr;
    wide_ = nullptr;
    shownBytes_ = 0;
    wideCount_ = 0;
    valid_ = false;
}

ImageSpan PictureConverter::Convert(const void* bits, int width, int height, size_t pitch,
                                    bool bottomUp, const ImageTarget& target, int zoom) {
    ImageSpan span;
    const int z = ClampZoom(zoom);
    if (bits == nullptr || target.pixels == nullptr || width <= 0 || height <= 0 ||
        pitch < static_cast<size_t>(width) * 2 || target.width <= 0 || target.height <= 0) {
        return span;
    }
    const int n = width < target.width / z ? width : target.width / z;
    const int h = height < target.height / z ? height : target.height / z;
    const bool other = target.order == PixelOrder::kOther;
    if (n <= 0 || h <= 0 || (other && (target.convert == nullptr || target.bytesPerPixel <= 0))) {
        return span;
    }
    const size_t bytes = pitch * static_cast<size_t>(height);
    if (bytes != shownBytes_) {
        FreeFrameMemory(shown_);
        shown_ = static_cast<uint8_t*>(AllocateFrameMemory(bytes));
        shownBytes_ = shown_ != nullptr ? bytes : 0;
        valid_ = false;
    }
    if (other && wideCount_ < width * kMaxZoom) {
        std::free(wide_);
        wide_ = static_cast<uint16_t*>(std::malloc(sizeof(uint16_t) * width * kMaxZoom));
        wideCount_ = wide_ != nullptr ? width * kMaxZoom : 0;
        if (wide_ == nullptr) {
            return span;
        }
    }
    const bool compare = valid_;
    const uint8_t* src = static_cast<const uint8_t*>(bits);
    const size_t imageRowBytes =
        static_cast<size_t>(n * z) * static_cast<size_t>(other ? target.bytesPerPixel : 4);
    int first = -1;
    int last = -1;
    for (int y = 0; y < h; ++y) {
        const size_t offset = static_cast<size_t>(bottomUp ? height - 1 - y : y) * pitch;
        const uint8_t* row = src + offset;
        if (compare && std::memcmp(shown_ + offset, row, pitch) == 0) {
            continue;
        }
        if (shown_ != nullptr) {
            std::memcpy(shown_ + offset, row, pitch);
        }
        if (first < 0 && target.beforeWrite != nullptr) {
            target.beforeWrite();
        }
        first = first < 0 ? y : first;
        last = y;
        const uint16_t* pixels = reinterpret_cast<const uint16_t*>(row);
        uint8_t* out = target.pixels + static_cast<size_t>(y) * z * target.pitch;
        if (target.order == PixelOrder::kXrgb) {
            ConvertRowAtZoom<16>(pixels, reinterpret_cast<uint32_t*>(out), n, z);
        } else if (target.order == PixelOrder::kXbgr) {
            ConvertRowAtZoom<0>(pixels, reinterpret_cast<uint32_t*>(out), n, z);
        } else if (z == 1) {
            target.convert(pixels, n, out, target.context);
        } else {
            WidenRow(pixels, wide_, n, z);
            target.convert(wide_, n * z, out, target.context);
        }
        for (int k = 1; k < z; ++k) {
            std::memcpy(out + static_cast<size_t>(k) * target.pitch, out, imageRowBytes);
        }
    }
    valid_ = shown_ != nullptr && h == height;
    if (first >= 0) {
        span.top = first * z;
        span.rows = (last - first + 1) * z;
        span.width = n * z;
    }
    return span;
}

}  // namespace platform
