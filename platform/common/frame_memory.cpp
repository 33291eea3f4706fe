// Memory for what every frame reads and writes (platform/platform.h).
//
// A frame runs after a 31 ms sleep, and on a virtual machine the address
// cache is cold by then: each 4 KB page the frame touches costs a page walk.
// The pictures and the analysis arrays (a megabyte or so) therefore come from
// one region the kernel may back with 2 MB pages, where they need a handful
// of entries instead of some two hundred. Blocks are taken from the front of
// the region; a block given back is taken again by a later request that fits
// it, so pictures made again and again reuse their place. What does not fit
// comes from the C library.
#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/platform.h"

namespace platform {
namespace {

constexpr size_t kHugePage = size_t{2} << 20;
constexpr size_t kRegionBytes = 2 * kHugePage;
constexpr size_t kAlign = 64;
constexpr int kMaxBlocks = 64;

struct Block {
    size_t offset = 0;
    size_t bytes = 0;
    bool used = false;
};

struct Region {
    std::mutex lock;
    uint8_t* base = nullptr;
    bool tried = false;
    size_t end = 0;  // bytes handed out from the front
    Block blocks[kMaxBlocks];
    int count = 0;
};

// Never destroyed: program-wide pictures give their memory back at exit,
// after function-local statics would be gone.
Region& TheRegion() {
    static Region* region = new Region;
    return *region;
}

bool InRegion(const Region& r, const void* p) {
    const uint8_t* q = static_cast<const uint8_t*>(p);
    return r.base != nullptr && q >= r.base && q < r.base + kRegionBytes;
}

void* FromLibrary(size_t bytes) {
    void* p = std::aligned_alloc(kAlign, bytes);
    if (p != nullptr) {
        std::memset(p, 0, bytes);
    }
    return p;
}

}  // namespace

void* AllocateFrameMemory(size_t bytes) {
    if (bytes == 0 || bytes > SIZE_MAX - kAlign) {
        return nullptr;  // nothing asked, or no size that rounds up to the alignment
    }
    bytes = (bytes + kAlign - 1) & ~(kAlign - 1);
#if defined(__SANITIZE_ADDRESS__)
    // The address sanitizer guards each block of its own, not blocks inside
    // a region.
    return FromLibrary(bytes);
#else
    if (bytes > kRegionBytes) {
        return FromLibrary(bytes);
    }
    Region& r = TheRegion();
    std::lock_guard<std::mutex> guard(r.lock);
    if (!r.tried) {
        r.tried = true;
        r.base = static_cast<uint8_t*>(std::aligned_alloc(kHugePage, kRegionBytes));
        if (r.base != nullptr) {
            madvise(r.base, kRegionBytes, MADV_HUGEPAGE);
        }
    }
    if (r.base == nullptr) {
        return FromLibrary(bytes);
    }
    for (int i = 0; i < r.count; ++i) {
        Block& b = r.blocks[i];
        if (!b.used && b.bytes >= bytes) {
            b.used = true;
            std::memset(r.base + b.offset, 0, bytes);
            return r.base + b.offset;
        }
    }
    if (r.count == kMaxBlocks || kRegionBytes - r.end < bytes) {
        return FromLibrary(bytes);
    }
    Block& b = r.blocks[r.count++];
    b.offset = r.end;
    b.bytes = bytes;
    b.used = true;
    r.end += bytes;
    std::memset(r.base + b.offset, 0, bytes);
    return r.base + b.offset;
#endif
}

void FreeFrameMemory(void* p) {
    if (p == nullptr) {
        return;
    }
    Region& r = TheRegion();
    {
        std::lock_guard<std::mutex> guard(r.lock);
        if (InRegion(r, p)) {
            const size_t offset = static_cast<size_t>(static_cast<uint8_t*>(p) - r.base);
            for (int i = 0; i < r.count; ++i) {
                if (r.blocks[i].offset == offset) {
                    r.blocks[i].used = false;
                }
            }
            return;
        }
    }
    std::free(p);
}

}  // namespace platform
