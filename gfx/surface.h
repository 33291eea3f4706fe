// gfx/surface.h: the 16-bit pixel surface, the back buffer and colours.
//
// A CDib holds m_Width x m_Height pixels, rows from the top with no padding
// (pixel (x, y) is m_Bits[y * m_Width + x]). Create refuses sizes of zero or
// less, and sizes whose byte count does not fit the 32-bit header, without
// touching the surface; a platform refusal shows "CDib::Create Failed" and
// leaves the surface empty. LoadFromResource reads uncompressed bitmaps of
// 1, 4, 8, 16, 24 and 32 bits with a 40-byte header and bottom-up rows; any
// other header, a size of zero or less or above 32767, a palette or rows past
// the resource's end are refused before the surface is touched, and palette
// indices past the palette give black.
#pragma once

#include <cstdint>

#include "platform/platform.h"

using PackedColor = uint16_t;

// The display as a handheld display driver reports it; filled by OpenDisplay.
struct DisplayPropertiesRecord {
    int32_t width;
    int32_t height;
    int32_t third;
    int32_t fourth;
    int32_t bitsPerPixel;
    int32_t formatFlags;  // 0x80 direct 5-6-5, 0x40 direct 5-5-5
};
extern DisplayPropertiesRecord DisplayProperties;

constexpr int32_t kFormat565 = 0x80;
constexpr int32_t kFormat555 = 0x40;

int OpenDisplay();  // returns 1
void CloseDisplay();

PackedColor PackColor(int red, int green, int blue);
void UnpackColor(PackedColor color, uint8_t* red, uint8_t* green, uint8_t* blue);
PackedColor BlendColor(PackedColor dst, PackedColor src, int alpha);
PackedColor ScreenColor(PackedColor dst, PackedColor src, int alpha);

class CDib {
public:
    CDib();
    ~CDib();
    CDib(const CDib&) = delete;
    CDib& operator=(const CDib&) = delete;

    bool Create(int32_t width, int32_t height);
    bool Destroy();
    void SetColorKey(PackedColor color) { m_ColorKey = color; }
    void SetAlpha(int alpha) { m_Alpha = static_cast<uint8_t>(alpha); }
    void Clear(PackedColor color);
    bool CopyFrom(const CDib& src);
    bool LoadFromResource(platform::ModuleHandle module, const char* name);

    uint16_t* m_Bits = nullptr;
    platform::BitmapInfo m_Info{};
    platform::BitmapHandle m_Bitmap = nullptr;
    int32_t m_Width = 0;
    int32_t m_Height = 0;
    PackedColor m_PenColor = 0;
    PackedColor m_ColorKey = 0;
    uint8_t m_Alpha = 255;
};

// The back buffer. A fade presents one frame per alpha step (c = 0, step,
// ... 255) with no delay between frames; a step below 1 is taken as 255.
class CScreen : public CDib {
public:
    CScreen() = default;
    bool Open(platform::WindowHandle window);
    void Present();
    void FadeIn(PackedColor background, int step);
    void FadeOut(PackedColor background, int step);

    platform::WindowHandle m_Window = nullptr;
};

// One shared millisecond tick base for the splash and the menus (the
// platform's tick count). Wait spins on TimerElapsed; it neither sleeps nor
// dispatches messages.
uint32_t ResetTimer();
uint32_t TimerElapsed();
void Wait(uint32_t ms);
