// gfx/surface.cpp: the display record, colours, CDib surfaces, bitmap
// resources, the back buffer with its fades, and the millisecond timer.
#include "gfx/surface.h"

#include <cstring>

#include "gfx/blit.h"
#include "gfx/color_ops.h"
#include "gfx/simd.h"

// Provides the 16-bit surfaces, the colour packing they use, and the back buffer that shows them
// in a window. OpenDisplay fills the display record, and CScreen::Open sizes the back buffer from
// it, so OpenDisplay has to run first. A surface gets its storage in Create, which CopyFrom and
// LoadFromResource call when they need a new size, and gives it up in Destroy. Fades copy the back
// buffer into a temporary surface and blend that back frame by frame. The timer functions share
// one tick base.
DisplayPropertiesRecord DisplayProperties = {};

namespace {

constexpr int kFadeBlitMode = 2;  // blend the snapshot by its alpha
constexpr int32_t kMaxBitmapSide = 32767;
constexpr uint32_t kInfoHeaderSize = 40;

uint32_t g_TickBase = 0;

// Values are put together byte by byte, lowest byte first, so the resource data needs no
// particular alignment and the host's byte order does not matter.
uint16_t ReadU16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
uint32_t ReadU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
int32_t ReadI32(const uint8_t* p) {
    return static_cast<int32_t>(ReadU32(p));
}

}  // namespace

// ---------------------------------------------------------------------------
// Display
// ---------------------------------------------------------------------------
int OpenDisplay() {
    DisplayProperties.width = 240;
    DisplayProperties.height = 320;
    DisplayProperties.third = 1;
    DisplayProperties.fourth = 1;
    DisplayProperties.bitsPerPixel = 16;
    DisplayProperties.formatFlags = kFormat555;
    return 1;
}

// The record holds no resources; it stays as it is for whatever still draws.
void CloseDisplay() {}

// ---------------------------------------------------------------------------
// Colours
// ---------------------------------------------------------------------------
// The three terms are added in 16-bit arithmetic; shifting unsigned values
// keeps components outside 0..255 defined (they wrap as the 16-bit sum does).
PackedColor PackColor(int red, int green, int blue) {
    // Components are reduced but not clamped. In 5-5-5, (255, 128, 0) gives 31, 16 and 0, which
    // pack to 31744 + 512 + 0 = 0x7E00.
    const unsigned r = static_cast<unsigned>(red >> 3), b = static_cast<unsigned>(blue >> 3);
    if (gfx_detail::Is565()) {
        const unsigned g = static_cast<unsigned>(green >> 2);
        return static_cast<PackedColor>((r << 11) + (g << 5) + b);
    }
    const unsigned g = static_cast<unsigned>(green >> 3);
    return static_cast<PackedColor>((r << 10) + (g << 5) + b);
}

// The low bits dropped by PackColor come back as zero, not rescaled: a full 5-bit channel of 31
// unpacks to 248, not 255. Packing the result again restores the same channel values.
void UnpackColor(PackedColor color, uint8_t* red, uint8_t* green, uint8_t* blue) {
    if (gfx_detail::Is565()) {
        *red = static_cast<uint8_t>((color & 0xF800) >> 8);
        *green = static_cast<uint8_t>((color & 0x07E0) >> 3);
        *blue = static_cast<uint8_t>((color & 0x001F) << 3);
        return;
    }
    *red = static_cast<uint8_t>((color & 0x7C00) >> 7);
    *green = static_cast<uint8_t>((color & 0x03E0) >> 2);
    *blue = static_cast<uint8_t>((color & 0x001F) << 3);
}

PackedColor BlendColor(PackedColor dst, PackedColor src, int alpha) {
    return gfx_detail::Is565() ? gfx_detail::Blend565(dst, src, alpha)
                               : gfx_detail::Blend555(dst, src, alpha);
}

PackedColor ScreenColor(PackedColor dst, PackedColor src, int alpha) {
    return gfx_detail::Is565() ? gfx_detail::Screen565(dst, src, alpha)
                               : gfx_detail::Screen555(dst, src, alpha);
}

// ---------------------------------------------------------------------------
// CDib
// ---------------------------------------------------------------------------
CDib::CDib() = default;

CDib::~CDib() {
    Destroy();
}

bool CDib::Create(int32_t width, int32_t height) {
    // Zero, negative and sizes whose byte count overflows the header's 32-bit
    // image size are refused without touching the surface.
    if (width <= 0 || height <= 0)
        return false;
    // The product is formed in 64 bits because it can exceed 32: 40000 x 40000 x 2 is
    // 3,200,000,000, above INT32_MAX. Even the two largest int32_t sides still fit in int64_t.
    const int64_t bytes = static_cast<int64_t>(width) * height * 2;
    if (bytes > INT32_MAX)
        return false;

    // From here on the old pixels are gone, even if the platform then refuses the new bitmap.
    Destroy();
    platform::BitmapInfoHeader& h = m_Info.header;
    h.size = kInfoHeaderSize;
    h.width = width;
    // A negative height in the header marks the rows as running from the top down, which matches
    // the indexing of m_Bits.
    h.height = -height;
    h.planes = 1;
    h.bitCount = 16;
    h.compression = 0;
    h.sizeImage = static_cast<uint32_t>(bytes);

    void* bits = nullptr;
    m_Bitmap = platform::CreateDibSection(m_Info, &bits);
    // A handle that comes without pixel memory counts as a failure too and must be released here,
    // since m_Bitmap is cleared right after.
    if (m_Bitmap == nullptr || bits == nullptr) {
        if (m_Bitmap != nullptr)
            platform::DeleteBitmap(m_Bitmap);
        m_Bitmap = nullptr;
        m_Bits = nullptr;
        std::memset(&m_Info, 0, sizeof m_Info);
        m_Width = 0;
        m_Height = 0;
        platform::MessageBox(platform::GetFocusWindow(), "CDib::Create Failed", "m_Bitmap = NULL");
        return false;
    }
    m_Bits = static_cast<uint16_t*>(bits);
    m_Width = width;
    m_Height = height;
    return true;
}

// Resetting the handle makes a repeated call harmless, as when Fade destroys its snapshot and the
// destructor then runs. The colour key, alpha and pen colour are left alone, so they survive a
// Create as well.
bool CDib::Destroy() {
    if (m_Bitmap != nullptr)
        platform::DeleteBitmap(m_Bitmap);
    m_Bitmap = nullptr;
    m_Bits = nullptr;
    m_Width = 0;
    m_Height = 0;
    std::memset(&m_Info, 0, sizeof m_Info);
    return true;
}

void CDib::Clear(PackedColor color) {
    if (m_Bits == nullptr)
        return;
    // The int product cannot overflow, because Create keeps twice this count within INT32_MAX.
    gfx_detail::FillPixels(m_Bits, m_Width * m_Height, color);
}

bool CDib::CopyFrom(const CDib& src) {
    if (&src == this)
        return true;
    // Storage of the right size is reused. An empty source makes Create refuse, so a filled
    // destination keeps its pixels and the result is false; two empty surfaces match and give true
    // with nothing copied. Colour key and alpha are not copied.
    if (src.m_Width != m_Width || src.m_Height != m_Height) {
        if (!Create(src.m_Width, src.m_Height))
            return false;
    }
    if (m_Bits != nullptr && src.m_Bits != nullptr) {
        std::memcpy(m_Bits, src.m_Bits,
                    static_cast<size_t>(m_Width) * static_cast<size_t>(m_Height) * 2);
    }
    return true;
}

// A device-independent bitmap without file header: the 40-byte information
// header, the palette (blue, green, red, reserved), then bottom-up rows padded
// to 4 bytes. Everything is checked against the resource's size first, so a
// damaged resource is refused before the surface is touched.
bool CDib::LoadFromResource(platform::ModuleHandle module, const char* name) {
    if (name == nullptr)
        return false;
    platform::ResourceBlock res;
    if (!platform::FindResource(module, name, platform::RT_BITMAP, &res))
        return false;
    if (res.data == nullptr || res.size < kInfoHeaderSize)
        return false;
    const uint8_t* data = res.data;
    if (ReadU32(data) != kInfoHeaderSize)
        return false;

    const int32_t width = ReadI32(data + 4);
    const int32_t height = ReadI32(data + 8);
    const int bitCount = ReadU16(data + 14);
    const uint32_t colorsUsed = ReadU32(data + 32);
    // Negative heights, which would mean top-down rows, are refused here. The upper limit also
    // keeps the pixel bytes within Create's bound: 32767 x 32767 x 2 = 2,147,352,578.
    if (width <= 0 || height <= 0 || width > kMaxBitmapSide || height > kMaxBitmapSide) {
        return false;
    }

    uint64_t paletteCount = 0;
    switch (bitCount) {
        case 1:
            paletteCount = 2;
            break;
        case 4:
            paletteCount = 16;
            break;
        case 8:
            paletteCount = 256;
            break;
        case 16:
        case 24:
        case 32:
            paletteCount = 0;
            break;
        default:
            return false;
    }
    // A stated count replaces the default at every depth; for 16, 24 and 32 bits the entries are
    // merely skipped to reach the rows.
    if (colorsUsed != 0)
        paletteCount = colorsUsed;

    const uint64_t paletteEnd = kInfoHeaderSize + paletteCount * 4;
    // Rows are padded to whole 32-bit units, but the last one may end without its padding. At 24
    // bits and width 5, a row takes 16 bytes while the last needs only 15.
    const uint64_t rowBytes = (static_cast<uint64_t>(width) * bitCount + 31) / 32 * 4;
    const uint64_t lastRowUsed = (static_cast<uint64_t>(width) * bitCount + 7) / 8;
    const uint64_t end = paletteEnd + rowBytes * static_cast<uint64_t>(height - 1) + lastRowUsed;
    if (end > res.size)
        return false;

    if (!Create(width, height))
        return false;

    const uint8_t* palette = data + kInfoHeaderSize;
    const uint8_t* rows = data + paletteEnd;
    // An index past the palette's end gives black.
    auto fromPalette = [&](uint32_t index) -> PackedColor {
        if (index >= paletteCount)
            return PackColor(0, 0, 0);
        const uint8_t* e = palette + index * 4;
        return PackColor(e[2], e[1], e[0]);
    };

    for (int32_t y = 0; y < height; ++y) {
        // The file's last row is the top of the picture, so y = 0 reads from row height - 1.
        const uint8_t* row = rows + rowBytes * static_cast<uint64_t>(height - 1 - y);
        uint16_t* out = m_Bits + static_cast<size_t>(y) * static_cast<size_t>(width);
        for (int32_t x = 0; x < width; ++x) {
            PackedColor c = 0;
            switch (bitCount) {
                case 1:
                    // The leftmost pixel sits in the highest bit: x = 10 reads byte 1 shifted
                    // right by 5.
                    c = fromPalette((row[x / 8] >> (7 - x % 8)) & 1);
                    break;
                case 4:
                    c = fromPalette((x % 2 == 0) ? (row[x / 2] >> 4) : (row[x / 2] & 15));
                    break;
                case 8:
                    c = fromPalette(row[x]);
                    break;
                case 16: {
                    const uint16_t v = ReadU16(row + 2 * x);
                    // The source is read as 5-5-5 with its top bit ignored. Each channel is
                    // widened to the 8-bit scale because PackColor shifts it down again for the
                    // display's format.
                    c = PackColor(((v >> 10) & 31) << 3, ((v >> 5) & 31) << 3, (v & 31) << 3);
                    break;
                }
                case 24:
                    c = PackColor(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
                    break;
                default:
                    c = PackColor(row[4 * x + 2], row[4 * x + 1], row[4 * x]);
                    break;
            }
            out[x] = c;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------
// CScreen
// ---------------------------------------------------------------------------
bool CScreen::Open(platform::WindowHandle window) {
    m_Window = window;
    Create(DisplayProperties.width, DisplayProperties.height);
    return m_Bits != nullptr;
}

void CScreen::Present() {
    if (m_Bits == nullptr || m_Window == nullptr)
        return;
    platform::PresentBits(m_Window, m_Info, m_Bits);
}

namespace {

// One fade: the snapshot's alpha runs from `first` by `step` to 255 - first,
// each frame cleared to the background, blended over it and presented. A
// step below 1 would never finish; it is taken as one jump to the end.
void Fade(CScreen& screen, PackedColor background, int step, bool fadeIn) {
    if (step < 1)
        step = 255;
    // Each frame overwrites the back buffer, so the original picture has to be kept apart for the
    // next blend.
    CDib snapshot;
    // The pixel check is needed besides CopyFrom's result, which is also true for a back buffer
    // that was never created.
    if (snapshot.CopyFrom(screen) && snapshot.m_Bits != nullptr) {
        int c = 0;
        for (;;) {
            screen.Clear(background);
            snapshot.SetAlpha(fadeIn ? c : 255 - c);
            Blit(screen, 0, 0, snapshot.m_Width, snapshot.m_Height, snapshot, 0, 0, kFadeBlitMode);
            screen.Present();
            // The test comes after Present, so the frame for 255 is shown before the loop ends.
            if (c >= 255)
                break;
            // Clamping makes the run end exactly on 255 for any step: 100 gives 0, 100, 200, 255.
            // Comparing before adding also avoids overflow with a huge step.
            c = (c > 255 - step) ? 255 : c + step;
        }
    }
    snapshot.Destroy();
}

}  // namespace

void CScreen::FadeIn(PackedColor background, int step) {
    Fade(*this, background, step, true);
}

void CScreen::FadeOut(PackedColor background, int step) {
    Fade(*this, background, step, false);
}

// ---------------------------------------------------------------------------
// Timer
// ---------------------------------------------------------------------------
uint32_t ResetTimer() {
    g_TickBase = platform::GetTickCount();
    return g_TickBase;
}

uint32_t TimerElapsed() {
    // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 is 32
    // ms.
    return platform::GetTickCount() - g_TickBase;
}

void Wait(uint32_t ms) {
    // This moves the shared base, so an interval being timed elsewhere with TimerElapsed starts
    // over. A wait of 0 returns at once.
    ResetTimer();
    while (TimerElapsed() < ms) {
    }
}
