// CDib creation, copying and bitmap resources; the back buffer, its fades
// and the millisecond timer.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/gfx/gfx_test_util.h"
#include "tests/support/bitmap.h"

namespace {

using platform::headless::FailDibSections;
using platform::headless::MessageBoxes;
using platform::headless::OverrideResource;
using testimg::BitmapResourceFormat;
using testimg::MakeBitmapResource;

class SurfaceTest : public GfxTest {};

// Width 7 is what shows the packing: a row takes 14 bytes, so three rows make 42, while rows
// padded to four bytes would take 16 each and make 48. The negative height marks a top-down
// section, so m_Bits starts with the top row.
TEST_F(SurfaceTest, CreateDescribesATopDownSixteenBitSection) {
    CDib dib;
    ASSERT_TRUE(dib.Create(7, 3));  // odd width: rows are packed, not padded
    const platform::BitmapInfoHeader& h = dib.m_Info.header;
    EXPECT_EQ(h.size, 40u);
    EXPECT_EQ(h.width, 7);
    EXPECT_EQ(h.height, -3);
    EXPECT_EQ(h.planes, 1);
    EXPECT_EQ(h.bitCount, 16);
    EXPECT_EQ(h.compression, 0u);
    EXPECT_EQ(h.sizeImage, 7u * 3u * 2u);
    EXPECT_EQ(h.xPelsPerMeter, 0);
    EXPECT_EQ(h.yPelsPerMeter, 0);
    EXPECT_EQ(h.clrUsed, 0u);
    EXPECT_EQ(h.clrImportant, 0u);
    EXPECT_EQ(dib.m_Info.palette[0], 0u);
    ASSERT_NE(dib.m_Bits, nullptr);
    EXPECT_NE(dib.m_Bitmap, nullptr);
    EXPECT_EQ(dib.m_Width, 7);
    EXPECT_EQ(dib.m_Height, 3);
    for (int i = 0; i < 21; ++i)
        EXPECT_EQ(dib.m_Bits[i], 0) << i;  // starts black
}

TEST_F(SurfaceTest, ConstructedSurfaceIsEmptyAndOpaque) {
    CDib dib;
    EXPECT_EQ(dib.m_Bits, nullptr);
    EXPECT_EQ(dib.m_Bitmap, nullptr);
    EXPECT_EQ(dib.m_Width, 0);
    EXPECT_EQ(dib.m_Height, 0);
    EXPECT_EQ(dib.m_Alpha, 255);
    EXPECT_EQ(dib.m_ColorKey, 0);
    EXPECT_EQ(dib.m_PenColor, 0);
    // Clear has to cope with a surface that has no pixels, because a CDib owns none until Create
    // succeeds.
    dib.Clear(kWhite);  // nothing to clear, nothing happens
    EXPECT_EQ(dib.m_Bits, nullptr);
}

TEST_F(SurfaceTest, RefusedSizesKeepTheOldPixels) {
    CDib dib;
    Make(dib, 4, 4, kRed);
    uint16_t* before = dib.m_Bits;
    // The last pair catches a size computed in 32 bits: 65536 * 65536 is 2^32, which would wrap to
    // 0. The check has to come before the old section is released, since m_Bits must stay the same
    // pointer after each refusal.
    for (auto wh : {std::pair<int, int>{0, 10}, {10, 0}, {-1, 5}, {5, -1}, {65536, 65536}}) {
        EXPECT_FALSE(dib.Create(wh.first, wh.second)) << wh.first << "x" << wh.second;
        EXPECT_EQ(dib.m_Bits, before);
        EXPECT_EQ(dib.m_Width, 4);
        EXPECT_EQ(GetPixel(dib, 3, 3), kRed);
    }
    // A refused size is reported by the return value alone, with no message box.
    EXPECT_TRUE(MessageBoxes().empty());
}

TEST_F(SurfaceTest, PlatformRefusalShowsTheMessageAndEmptiesTheSurface) {
    CDib dib;
    Make(dib, 4, 4, kRed);
    // Armed after Make, which needs a section of its own. From here the next section request is
    // turned down, and unlike a refused size this costs the surface its old pixels.
    FailDibSections(1);
    EXPECT_FALSE(dib.Create(8, 8));
    EXPECT_EQ(dib.m_Bits, nullptr);
    EXPECT_EQ(dib.m_Bitmap, nullptr);
    EXPECT_EQ(dib.m_Width, 0);
    EXPECT_EQ(dib.m_Height, 0);
    const platform::BitmapInfo zero{};
    // Comparing the raw bytes covers the header and the palette together, so no field of the old 4
    // x 4 description may survive the failure.
    EXPECT_EQ(std::memcmp(&dib.m_Info, &zero, sizeof zero), 0);
    const auto boxes = MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "CDib::Create Failed");
    EXPECT_EQ(boxes[0].caption, "m_Bitmap = NULL");
}

// Destroy gives up the pixels and the size only. Key, alpha and pen are settings of the object and
// stay in force for whatever is created in it next.
TEST_F(SurfaceTest, DestroyKeepsKeyAlphaAndPen) {
    CDib dib;
    Make(dib, 3, 3);
    dib.SetColorKey(kBlue);
    dib.SetAlpha(77);
    dib.m_PenColor = kGreen;
    EXPECT_TRUE(dib.Destroy());
    EXPECT_EQ(dib.m_Bits, nullptr);
    EXPECT_EQ(dib.m_Width, 0);
    EXPECT_EQ(dib.m_ColorKey, kBlue);
    EXPECT_EQ(dib.m_Alpha, 77);
    EXPECT_EQ(dib.m_PenColor, kGreen);
    EXPECT_TRUE(dib.Destroy());  // twice is harmless
}

TEST_F(SurfaceTest, CopyFromResizesAndLeavesKeyAlphaPen) {
    CDib src, dst;
    Make(src, 5, 3, kGreen);
    // (4, 2) is the last pixel of the 5 x 3 source and lies outside the old 2 x 2 destination, so
    // finding it there later proves both the resize and a copy that reaches the end.
    PutPixel(src, 4, 2, kRed);
    Make(dst, 2, 2, kBlue);
    dst.SetColorKey(kWhite);
    dst.SetAlpha(9);
    dst.m_PenColor = kRed;
    ASSERT_TRUE(dst.CopyFrom(src));
    EXPECT_EQ(dst.m_Width, 5);
    EXPECT_EQ(dst.m_Height, 3);
    EXPECT_EQ(GetPixel(dst, 0, 0), kGreen);
    EXPECT_EQ(GetPixel(dst, 4, 2), kRed);
    // The destination's own settings were made different from the source's beforehand, so a copy
    // of the whole object instead of its pixels would show here.
    EXPECT_EQ(dst.m_ColorKey, kWhite);
    EXPECT_EQ(dst.m_Alpha, 9);
    EXPECT_EQ(dst.m_PenColor, kRed);
}

// An empty source is a failure, not a request to become empty: the destination must keep its size
// and pixels.
TEST_F(SurfaceTest, CopyFromAnEmptySourceKeepsTheDestination) {
    CDib empty, dst;
    Make(dst, 2, 2, kBlue);
    EXPECT_FALSE(dst.CopyFrom(empty));
    EXPECT_EQ(dst.m_Width, 2);
    EXPECT_EQ(GetPixel(dst, 1, 1), kBlue);
}

// --- bitmap resources -------------------------------------------------------

class BitmapLoadTest : public GfxTest {
protected:
    // Puts the bytes in place of the PICTURE resource and loads them through the normal resource
    // path. Each call replaces the bytes of the one before, so a test can load several variants in
    // turn.
    bool Load(const std::vector<uint8_t>& data, CDib& dib) {
        OverrideResource("PICTURE", platform::RT_BITMAP, data);
        return dib.LoadFromResource(platform::GetModuleHandle(), "PICTURE");
    }
};

// A 5 x 3 picture in every depth: the colour of (x, y) is kColours[(x + 2y) % 4].
constexpr uint32_t kColours[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xF8F8F8};
// The 16-bit counterparts of kColours, in the same order. 0xF8 has its top five bits set, so
// 0xF8F8F8 becomes 31 in each channel, which is full white.
const PackedColor kPacked[4] = {kRed, kGreen, kBlue, kWhite};

TEST_F(BitmapLoadTest, EveryDepthLoadsTopRowFirst) {
    for (int bits : {1, 4, 8, 16, 24, 32}) {
        BitmapResourceFormat spec;
        // Five pixels leave partly used bytes or padding in the smaller depths: 5 bits at 1 bit,
        // two and a half bytes at 4 bits, and 15 bytes padded to 16 at 24 bits.
        spec.width = 5;
        spec.height = 3;
        spec.bitCount = bits;
        const bool indexed = bits <= 8;
        if (indexed)
            spec.palette.assign(std::size_t(1) << bits, 0);
        // A 1-bit picture has only two palette entries, so the pattern is cut to two colours;
        // writing four would run past the end of spec.palette.
        const int colours = bits == 1 ? 2 : 4;
        // The test of indexed keeps the loop from running at 16 bits and above, where the palette
        // is empty.
        for (int i = 0; indexed && i < colours; ++i)
            spec.palette[i] = kColours[i];
        auto colourAt = [&](int x, int y) { return (x + 2 * y) % colours; };
        // The value handed over is what the depth stores: a palette index up to 8 bits, a packed
        // colour at 16, and 0xRRGGBB at 24 and 32. At (1, 1), for example, k is 3 in a 4-bit
        // picture and the stored value is 3.
        const auto data = MakeBitmapResource(spec, [&](int x, int y) -> uint32_t {
            const int k = colourAt(x, y);
            if (indexed)
                return static_cast<uint32_t>(k);
            if (bits == 16)
                return kPacked[k];
            return kColours[k];
        });
        CDib dib;
        ASSERT_TRUE(Load(data, dib)) << bits << " bits";
        ASSERT_EQ(dib.m_Width, 5);
        ASSERT_EQ(dib.m_Height, 3);
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < 5; ++x) {
                EXPECT_EQ(GetPixel(dib, x, y), kPacked[colourAt(x, y)])
                    << bits << " bits at " << x << "," << y;
            }
        }
    }
}

TEST_F(BitmapLoadTest, FirstStoredRowIsTheBottomRow) {
    // Raw 24-bit rows: stored row 0 red, stored row 1 blue; each padded to 4 bytes.
    std::vector<uint8_t> data(40 + 2 * 4, 0);
    // The header fields are little-endian and the values fit in one byte, so writing the low byte
    // is enough and the zeros around it complete each field.
    data[0] = 40;
    data[4] = 1;   // width 1
    data[8] = 2;   // height 2
    data[12] = 1;  // planes
    data[14] = 24;
    // A 24-bit pixel is stored as blue, green, red. Red is therefore the third byte of a row, and
    // blue the first.
    data[40 + 2] = 0xFF;      // stored row 0: red
    data[40 + 4 + 0] = 0xFF;  // stored row 1: blue
    CDib dib;
    ASSERT_TRUE(Load(data, dib));
    // The row stored last comes out on top, because a positive height means the rows run from
    // bottom to top.
    EXPECT_EQ(GetPixel(dib, 0, 0), kBlue);
    EXPECT_EQ(GetPixel(dib, 0, 1), kRed);
}

TEST_F(BitmapLoadTest, FourBitNibblesHighFirst) {
    BitmapResourceFormat spec;
    spec.width = 2;
    spec.height = 1;
    spec.bitCount = 4;
    spec.palette.assign(16, 0);
    spec.palette[1] = 0xFF0000;
    spec.palette[2] = 0x0000FF;
    // The indices are 1 and 2, which share one byte.
    auto data = MakeBitmapResource(spec, [](int x, int) -> uint32_t { return x + 1; });
    // The 16 palette entries take 64 bytes after the 40-byte header. The left pixel sits in the
    // high nibble, giving 0x12 and not 0x21.
    EXPECT_EQ(data[40 + 64], 0x12);
    CDib dib;
    ASSERT_TRUE(Load(data, dib));
    EXPECT_EQ(GetPixel(dib, 0, 0), kRed);
    EXPECT_EQ(GetPixel(dib, 1, 0), kBlue);
}

TEST_F(BitmapLoadTest, ColoursUsedSetsThePaletteLength) {
    // Two palette entries only: the rows begin right after them.
    BitmapResourceFormat spec;
    // With two entries the pixels start at 40 + 2 * 4 = 48. A loader that assumed the full 256
    // entries would look for them at 1064, far past the end of this data.
    spec.width = 3;
    spec.height = 1;
    spec.bitCount = 8;
    spec.colorsUsed = 2;
    spec.palette = {0x00FF00, 0x0000FF};
    // Index 7 lies past the two entries: it gives black, never bytes beyond.
    auto data = MakeBitmapResource(spec, [](int x, int) -> uint32_t { return x == 2 ? 7 : x; });
    CDib dib;
    ASSERT_TRUE(Load(data, dib));
    EXPECT_EQ(GetPixel(dib, 0, 0), kGreen);
    EXPECT_EQ(GetPixel(dib, 1, 0), kBlue);
    EXPECT_EQ(GetPixel(dib, 2, 0), 0);
}

TEST_F(BitmapLoadTest, SixteenBitValuesAreReadAsFiveFiveFive) {
    BitmapResourceFormat spec;
    spec.width = 2;
    spec.height = 1;
    spec.bitCount = 16;
    // Bit 15 set in the resource is not a colour bit.
    auto data =
        MakeBitmapResource(spec, [](int x, int) -> uint32_t { return x == 0 ? 0x8421 : 0x7FFF; });
    CDib dib;
    ASSERT_TRUE(Load(data, dib));
    // 0x8421 without bit 15 is 0x0421, which is 1 in each of the three channels. Read as 5-6-5 the
    // same value would give red 16 and green 33.
    EXPECT_EQ(GetPixel(dib, 0, 0), 0x0421);
    EXPECT_EQ(GetPixel(dib, 1, 0), 0x7FFF);
}

TEST_F(BitmapLoadTest, LastRowNeedsNoPadding) {
    BitmapResourceFormat spec;
    spec.width = 1;
    spec.height = 2;
    spec.bitCount = 24;
    auto data = MakeBitmapResource(spec, [](int, int) -> uint32_t { return 0xFF0000; });
    // Each row is 3 pixel bytes and 1 pad byte, so the data shrinks from 48 to 47 bytes and still
    // holds every pixel. Rows run bottom to top, so the shortened row is the one checked at (0,
    // 0).
    data.resize(data.size() - 1);  // the last row's one pad byte
    CDib dib;
    ASSERT_TRUE(Load(data, dib));
    EXPECT_EQ(GetPixel(dib, 0, 0), kRed);
    data.resize(data.size() - 1);  // now a pixel byte is missing
    CDib other;
    EXPECT_FALSE(Load(data, other));
}

// One way to spoil a good resource: either cut it to a length or overwrite a single header field.
// Truncating cases leave width at 0, as nothing is written.
struct Damage {
    const char* what;
    size_t offset;  // where to write `value` (size_t(-1): truncate to `value` bytes)
    uint32_t value;
    int width;  // bytes written at offset: 2 or 4
};

TEST_F(BitmapLoadTest, DamagedResourcesAreRefusedAndTouchNothing) {
    BitmapResourceFormat spec;
    spec.width = 4;
    spec.height = 2;
    spec.bitCount = 8;
    spec.palette.assign(256, 0x123456);
    const auto good = MakeBitmapResource(spec, [](int x, int) -> uint32_t { return x; });
    // The largest size_t can't be a real offset into the data, so it can mark the truncating
    // cases.
    const size_t kTruncate = static_cast<size_t>(-1);
    // The good data is 40 + 1024 + 8 = 1072 bytes, and the cuts follow from that: 1040 ends inside
    // the palette and 1066 leaves 2 of the 8 pixel bytes. With 257 palette entries the pixels
    // would start at 1068 and need 1076 bytes. The huge values also test the arithmetic, as
    // 0xFFFFFFFF entries of 4 bytes wrap in 32 bits.
    const Damage cases[] = {
        {"empty", kTruncate, 0, 0},
        {"header cut short", kTruncate, 39, 0},
        {"palette cut short", kTruncate, 40 + 1000, 0},
        {"rows cut short", kTruncate, static_cast<uint32_t>(good.size() - 6), 0},
        {"header size 12", 0, 12, 4},
        {"header size 108", 0, 108, 4},
        {"width 0", 4, 0, 4},
        {"negative width", 4, static_cast<uint32_t>(-4), 4},
        {"height 0", 8, 0, 4},
        {"top-down (negative height)", 8, static_cast<uint32_t>(-2), 4},
        {"absurd width", 4, 0x7FFFFFFF, 4},
        {"absurd height", 8, 1000000, 4},
        {"bit count 0", 14, 0, 2},
        {"bit count 2", 14, 2, 2},
        {"bit count 15", 14, 15, 2},
        {"palette past the end", 32, 0xFFFFFFFF, 4},
        {"palette just past the end", 32, 257, 4},
    };
    for (const Damage& d : cases) {
        // A fresh copy for each case, so that the damage doesn't add up and each refusal has a
        // single cause.
        std::vector<uint8_t> data = good;
        if (d.offset == kTruncate) {
            data.resize(d.value);
        } else {
            // Written low byte first, as the header stores it: 257 becomes 01 01 00 00.
            for (int i = 0; i < d.width; ++i)
                data[d.offset + i] = static_cast<uint8_t>(d.value >> (8 * i));
        }
        CDib dib;
        // The surface already holds a picture, so a loader that called Create before it had
        // checked everything would be caught by the lost size or colour.
        Make(dib, 2, 2, kRed);
        EXPECT_FALSE(Load(data, dib)) << d.what;
        EXPECT_EQ(dib.m_Width, 2) << d.what;
        EXPECT_EQ(GetPixel(dib, 1, 1), kRed) << d.what;
    }
}

// A null name and an unknown name both end in a plain false; the message box is kept for a section
// the platform refuses.
TEST_F(BitmapLoadTest, MissingNameOrResourceFailsQuietly) {
    CDib dib;
    EXPECT_FALSE(dib.LoadFromResource(platform::GetModuleHandle(), nullptr));
    EXPECT_FALSE(dib.LoadFromResource(platform::GetModuleHandle(), "NO SUCH PICTURE"));
    EXPECT_TRUE(MessageBoxes().empty());
}

TEST_F(BitmapLoadTest, RefusedSectionFailsTheLoadWithTheMessage) {
    BitmapResourceFormat spec;
    spec.width = 2;
    spec.height = 2;
    auto data = MakeBitmapResource(spec, [](int, int) -> uint32_t { return 0; });
    // The resource itself is left undamaged, so the load gets as far as creating its section and
    // fails there, with exactly one message.
    FailDibSections(1);
    CDib dib;
    EXPECT_FALSE(Load(data, dib));
    EXPECT_EQ(MessageBoxes().size(), 1u);
}

// --- the back buffer ----------------------------------------------------------

intptr_t TestWindowProc(platform::WindowHandle w, uint32_t msg, uintptr_t wp, intptr_t lp) {
    return platform::DefaultWindowProc(w, msg, wp, lp);
}

class ScreenTest : public GfxTest {
protected:
    void SetUp() override {
        // The base fixture comes first. The class must then be registered before CreateAppWindow
        // can refer to it by name.
        GfxTest::SetUp();
        platform::WindowClass wc;
        wc.className = "GFXTEST";
        wc.proc = TestWindowProc;
        ASSERT_TRUE(platform::RegisterWindowClass(wc));
        // The window is deliberately not 240 x 320, so a buffer sized after the window instead of
        // the display would fail the Open test.
        window_ = platform::CreateAppWindow("GFXTEST", "gfx", 0, 0, 300, 400, nullptr);
        ASSERT_NE(window_, nullptr);
    }
    platform::WindowHandle window_ = nullptr;
};

TEST_F(ScreenTest, OpenMakesTheDisplaySizedBuffer) {
    CScreen screen;
    EXPECT_TRUE(screen.Open(window_));
    EXPECT_EQ(screen.m_Width, 240);
    EXPECT_EQ(screen.m_Height, 320);
    EXPECT_EQ(screen.m_Window, window_);
}

TEST_F(ScreenTest, PresentCopiesTheWholeBuffer) {
    CScreen screen;
    ASSERT_TRUE(screen.Open(window_));
    screen.Clear(kBlue);
    // The bottom right pixel is index 319 * 240 + 239 = 76799, the last of the frame. A copy that
    // stops short would leave it wrong.
    PutPixel(screen, 239, 319, kRed);
    screen.Present();
    ASSERT_EQ(platform::headless::FrameCount(), 1);
    const auto frame = platform::headless::LastFrame();
    ASSERT_EQ(frame.size(), 240u * 320u);
    EXPECT_EQ(frame[0], kBlue);
    EXPECT_EQ(frame[240 * 320 - 1], kRed);
}

TEST_F(ScreenTest, PresentWithoutWindowOrPixelsDoesNothing) {
    CScreen noWindow;
    // Opening without a window still succeeds and makes the buffer, so this half tests a missing
    // window alone and the next half missing pixels alone.
    ASSERT_TRUE(noWindow.Open(nullptr));
    noWindow.Present();
    CScreen noPixels;
    noPixels.m_Window = window_;
    noPixels.Present();
    EXPECT_EQ(platform::headless::FrameCount(), 0);
}

// A fade shows one frame for each c = 0, step, 2 * step and so on below 255, then one for the end
// picture. Step 10 gives c = 0 to 250, 26 frames, plus 1 makes 27; step 100 gives 0, 100 and 200,
// plus 1 makes 4.
struct FadeCase {
    bool fadeIn;
    int step;
    int frames;
};

TEST_F(ScreenTest, FadesPresentOneFramePerStepAndEndOnTheirPicture) {
    const FadeCase cases[] = {{false, 10, 27}, {false, 255, 2}, {true, 10, 27},
                              {true, 255, 2},  {false, 1, 256}, {true, 100, 4}};
    for (const FadeCase& c : cases) {
        // The expected counts are per fade, so the frame counter has to start again at 0. SetUp is
        // then called by hand to register the class and make a new window for Open.
        platform::headless::Reset();
        SetUp();
        CScreen screen;
        ASSERT_TRUE(screen.Open(window_));
        screen.Clear(kRed);
        // One pixel that differs from the rest tells a restored picture from a plain fill: it must
        // be white again after a fade in and gone after a fade out.
        PutPixel(screen, 5, 5, kWhite);
        if (c.fadeIn) {
            screen.FadeIn(kBlue, c.step);
        } else {
            screen.FadeOut(kBlue, c.step);
        }
        EXPECT_EQ(platform::headless::FrameCount(), c.frames) << c.fadeIn << " step " << c.step;
        const PackedColor end = c.fadeIn ? kRed : kBlue;
        EXPECT_EQ(GetPixel(screen, 0, 0), end);
        EXPECT_EQ(GetPixel(screen, 5, 5), c.fadeIn ? kWhite : kBlue);
        EXPECT_EQ(platform::headless::LastFrame()[0], end);
    }
}

TEST_F(ScreenTest, FadeInFramesBlendThePictureOverTheBackground) {
    CScreen screen;
    ASSERT_TRUE(screen.Open(window_));
    screen.Clear(kWhite);
    std::vector<PackedColor> firstPixels;
    // LastFrame holds the final frame only, so the hook collects the first pixel of each frame as
    // it is presented. It has to be set before the fade starts.
    platform::headless::SetPresentHook(
        [&](const uint16_t* bits, int, int) { firstPixels.push_back(bits[0]); });
    screen.FadeIn(0, 10);
    ASSERT_EQ(firstPixels.size(), 27u);
    EXPECT_EQ(firstPixels[0], 0);                          // c = 0
    EXPECT_EQ(firstPixels[1], BlendColor(0, kWhite, 10));  // c = 10
    EXPECT_EQ(firstPixels[25], BlendColor(0, kWhite, 250));
    // Frame i has c = 10 * i up to 250. The next value would pass 255, so the last frame is the
    // exact picture and not a blend.
    EXPECT_EQ(firstPixels[26], kWhite);
}

TEST_F(ScreenTest, FadeWithoutStepStillEnds) {
    CScreen screen;
    ASSERT_TRUE(screen.Open(window_));
    screen.Clear(kRed);
    // A step of 0 would never move c forward. Zero and negative steps must give the same two
    // frames as a step of 255: the start and the end.
    screen.FadeOut(kBlue, 0);
    EXPECT_EQ(platform::headless::FrameCount(), 2);
    EXPECT_EQ(GetPixel(screen, 0, 0), kBlue);
    screen.FadeIn(kGreen, -5);
    // The counter runs on from the first fade, so 4 means two more frames.
    EXPECT_EQ(platform::headless::FrameCount(), 4);
}

TEST_F(ScreenTest, FadeWithoutSnapshotLeavesTheBuffer) {
    CScreen screen;
    ASSERT_TRUE(screen.Open(window_));
    screen.Clear(kRed);
    // Armed after Open, whose own buffer has to exist first. The fade then can't get the surface
    // for its snapshot, and must give up before it presents or changes a pixel.
    FailDibSections(1);
    screen.FadeOut(kBlue, 10);
    EXPECT_EQ(platform::headless::FrameCount(), 0);
    EXPECT_EQ(GetPixel(screen, 0, 0), kRed);
}

// --- timer ---------------------------------------------------------------------

class TimerTest : public GfxTest {};

TEST_F(TimerTest, CountsFromItsBaseModulo32Bits) {
    // The clock starts 16 ms before its 32-bit wrap. Advancing it by 0x20 takes it to about 0x10,
    // and only an unsigned difference from the base still yields 0x20.
    platform::headless::SetTime(0xFFFFFFF0u);
    const uint32_t base = ResetTimer();
    EXPECT_GE(base, 0xFFFFFFF0u);
    platform::headless::AdvanceTime(0x20);
    const uint32_t elapsed = TimerElapsed();
    EXPECT_GE(elapsed, 0x20u);
    // The small margin allows for the clock moving on slightly between the calls.
    EXPECT_LE(elapsed, 0x22u);
}

TEST_F(TimerTest, WaitReturnsOnceTheTimeHasPassed) {
    const uint32_t start = platform::headless::Now();
    Wait(0);
    // A wait of 0 must come back at once, give or take one tick. The longer wait below is held to
    // a lower bound only.
    EXPECT_LE(platform::headless::Now() - start, 1u);
    Wait(50);
    EXPECT_GE(platform::headless::Now() - start, 50u);
    EXPECT_GE(TimerElapsed(), 50u);
}

}  // namespace
