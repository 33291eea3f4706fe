// Bitmap sections, presented frames, message boxes, help requests, key
// repeat and resources.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/headless.h"
#include "platform/platform.h"
#include "resources/resources.h"

namespace {

using namespace platform;

// Checks sections, frames, recorded requests and resources by calling the platform functions and
// reading the outcome back through headless queries such as LastFrame and MessageBoxes. Those
// records belong to the process, not to a test object, so the fixtures and the records test call
// headless::Reset before anything else. The present tests then register a window class and create
// a window, because a frame is recorded only for a live one. The resource tests compare
// FindResource with the compiled table and with the overrides and hidden names laid over it.
intptr_t PlainProc(WindowHandle w, uint32_t msg, uintptr_t wp, intptr_t lp) {
    return DefaultWindowProc(w, msg, wp, lp);
}

// The sign of the height sets the row order: negative means the top row comes first in memory,
// positive means the bottom row does.
BitmapInfo Info16(int width, int height) {
    BitmapInfo info = {};
    info.header.size = sizeof(BitmapInfoHeader);
    info.header.width = width;
    info.header.height = height;
    info.header.planes = 1;
    info.header.bitCount = 16;
    // Uses the height without its sign and counts no row padding: 567 x -7 gives 7938 bytes, while
    // rows padded to 4 bytes take 7952.
    info.header.sizeImage = static_cast<uint32_t>(width * (height < 0 ? -height : height) * 2);
    return info;
}

class PlatformPresentTest : public ::testing::Test {
protected:
    void SetUp() override {
        headless::Reset();
        WindowClass wc;
        wc.className = "HOSTAPICLASS";
        wc.proc = PlainProc;
        // A fatal failure here or below keeps the test body from running without a window.
        ASSERT_TRUE(RegisterWindowClass(wc));
        int w = 0, h = 0;
        AdjustWindowSize(240, 320, &w, &h);
        window_ = CreateAppWindow("HOSTAPICLASS", "t", 0, 0, w, h, nullptr);
        ASSERT_NE(window_, nullptr);
    }
    WindowHandle window_ = nullptr;
};

// Frame memory: every block zeroed, aligned and apart from every other, a
// block given back taken again zeroed, requests larger than the region
// served all the same, and sizes no block can have refused.
TEST(FrameMemory, BlocksAreZeroedAlignedApartAndReused) {
    // Remembers the size asked for as well as the address, so each new block can be compared with
    // the whole extent of those still held.
    struct Taken {
        uint8_t* p;
        size_t bytes;
    };
    std::vector<Taken> taken;
    // Sizes such as 1, 100 and 65 are no multiple of 64, so a block placed directly after one of
    // them would fail the alignment check.
    for (size_t bytes : {size_t{153600}, size_t{1}, size_t{32768}, size_t{153600}, size_t{100},
                         size_t{5} << 20, size_t{65}}) {
        uint8_t* p = static_cast<uint8_t*>(AllocateFrameMemory(bytes));
        ASSERT_NE(p, nullptr) << bytes;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 64, 0u) << bytes;
        for (size_t i = 0; i < bytes; ++i) {
            ASSERT_EQ(p[i], 0) << "byte " << i << " of " << bytes;
        }
        for (const Taken& t : taken) {
            // The ranges are half open: two blocks may touch, but neither may start before the
            // other has ended.
            EXPECT_TRUE(p + bytes <= t.p || t.p + t.bytes <= p) << bytes << " overlaps " << t.bytes;
        }
        // Dirties the block. Without this, memory given back would still be zero and the second
        // check for zeroes would prove nothing.
        std::memset(p, 0xA5, bytes);
        taken.push_back({p, bytes});
    }
    // Given back and asked for again: zeroed once more.
    FreeFrameMemory(taken[0].p);
    uint8_t* again = static_cast<uint8_t*>(AllocateFrameMemory(taken[0].bytes));
    ASSERT_NE(again, nullptr);
    for (size_t i = 0; i < taken[0].bytes; ++i) {
        ASSERT_EQ(again[i], 0) << "byte " << i;
    }
    // The old pointer was already freed, so the entry must take the new one before the loop below
    // frees each block once.
    taken[0].p = again;
    for (const Taken& t : taken) {
        FreeFrameMemory(t.p);
    }
    EXPECT_EQ(AllocateFrameMemory(0), nullptr);
    // A size that would wrap to a small block when rounded up is refused.
    EXPECT_EQ(AllocateFrameMemory(SIZE_MAX - 10), nullptr);
    FreeFrameMemory(nullptr);
}

TEST_F(PlatformPresentTest, SectionsStartZeroedAndHoldAtLeastEveryPixel) {
    // Odd widths get rows padded to 4 bytes, never less than width x height.
    for (int width : {240, 567, 751, 1, 3}) {
        void* bits = nullptr;
        BitmapHandle b = CreateDibSection(Info16(width, -7), &bits);
        ASSERT_NE(b, nullptr) << width;
        ASSERT_NE(bits, nullptr);
        // Rounds the row up to 4 bytes, then takes 7 rows: width 3 needs 6 bytes, padded to 8, so
        // 56 in all; width 240 needs 480 and gains nothing.
        size_t padded = ((static_cast<size_t>(width) * 2 + 3) / 4) * 4 * 7;
        const uint8_t* p = static_cast<const uint8_t*>(bits);
        for (size_t i = 0; i < padded; ++i) {
            ASSERT_EQ(p[i], 0) << width << " byte " << i;
        }
        std::memset(bits, 0xAB, padded);  // the whole block is writable
        DeleteBitmap(b);
    }
    DeleteBitmap(nullptr);
}

TEST_F(PlatformPresentTest, SectionsThatAreNotPlain16BitPicturesAreRefused) {
    // Zero width, zero height, a good picture that the next line makes 24-bit, and a negative
    // width. Only the height may be negative.
    BitmapInfo bad[4] = {Info16(0, -10), Info16(10, 0), Info16(10, -10), Info16(-4, 10)};
    bad[2].header.bitCount = 24;
    for (const BitmapInfo& info : bad) {
        // Starts from a non-null value, so the check below shows that a refusal itself sets the
        // pointer to null.
        void* bits = reinterpret_cast<void*>(1);
        EXPECT_EQ(CreateDibSection(info, &bits), nullptr);
        EXPECT_EQ(bits, nullptr);
    }
}

TEST_F(PlatformPresentTest, InjectedFailuresHitOnlyTheNextSections) {
    // Each refused call uses up one of the two failures, so the third succeeds without a reset.
    headless::FailDibSections(2);
    void* bits = nullptr;
    EXPECT_EQ(CreateDibSection(Info16(4, -4), &bits), nullptr);
    EXPECT_EQ(CreateDibSection(Info16(4, -4), &bits), nullptr);
    BitmapHandle ok = CreateDibSection(Info16(4, -4), &bits);
    EXPECT_NE(ok, nullptr);
    DeleteBitmap(ok);
}

TEST_F(PlatformPresentTest, PresentCopiesThePictureAndCallsTheHook) {
    std::vector<uint16_t> pixels(240 * 320);
    for (size_t i = 0; i < pixels.size(); ++i) {
        // Neighbouring pixels differ, so a shifted or swapped row would show. Values wrap at 16
        // bits: pixel 9363 is 65541, stored as 5.
        pixels[i] = static_cast<uint16_t>(i * 7);
    }
    int hookCalls = 0;
    uint16_t hookFirst = 0;
    headless::SetPresentHook([&](const uint16_t* bits, int w, int h) {
        ++hookCalls;
        hookFirst = bits[0];
        EXPECT_EQ(w, 240);
        EXPECT_EQ(h, 320);
    });
    EXPECT_EQ(headless::FrameCount(), 0);
    EXPECT_TRUE(headless::LastFrame().empty());
    PresentBits(window_, Info16(240, -320), pixels.data());
    // Pixel 0 was 0 in the first frame. The change tells the two apart, so the checks below show
    // that the hook and LastFrame got the second.
    pixels[0] = 0x7FFF;
    PresentBits(window_, Info16(240, -320), pixels.data());
    EXPECT_EQ(headless::FrameCount(), 2);
    EXPECT_EQ(hookCalls, 2);
    EXPECT_EQ(hookFirst, 0x7FFF);
    std::vector<uint16_t> last = headless::LastFrame();
    EXPECT_EQ(headless::LastFrameWidth(), 240);
    EXPECT_EQ(headless::LastFrameHeight(), 320);
    EXPECT_EQ(last, pixels);
}

TEST_F(PlatformPresentTest, BottomUpPicturesArriveTopRowFirst) {
    // Two rows of 2 pixels, stored bottom row first.
    const uint16_t stored[4] = {1, 2, 3, 4};
    // Rows of 2 pixels are exactly 4 bytes, so no padding lies between them. The positive height
    // makes {3, 4} the top row.
    PresentBits(window_, Info16(2, 2), stored);
    EXPECT_EQ(headless::LastFrame(), (std::vector<uint16_t>{3, 4, 1, 2}));
}

TEST_F(PlatformPresentTest, NothingIsPresentedWithoutAWindowOrPixels) {
    std::vector<uint16_t> pixels(240 * 320);
    PresentBits(window_, Info16(240, -320), nullptr);
    PresentBits(nullptr, Info16(240, -320), pixels.data());
    // The variable keeps its non-null value after this, so the last call shows that a destroyed
    // window is refused too, not just a null one.
    DestroyWindow(window_);
    PresentBits(window_, Info16(240, -320), pixels.data());
    EXPECT_EQ(headless::FrameCount(), 0);
}

TEST(HeadlessRecordsTest, MessageBoxesHelpAndKeyRepeatAreRecorded) {
    headless::Reset();
    // -1 stands for "never set", since 0 is a delay a caller can really ask for, as below.
    EXPECT_EQ(headless::KeyRepeatDelay(), -1);
    EXPECT_EQ(headless::KeyRepeatSpeed(), -1);
    MessageBox(nullptr, "Unable to start WAVEIN thread", "Debug");
    MessageBox(GetFocusWindow(), "CDib::Create Failed", "m_Bitmap = NULL");
    OpenHelp(nullptr, "KESTRELAN.HLP");
    SetKeyRepeat(0, 31);
    auto boxes = headless::MessageBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, "Unable to start WAVEIN thread");
    EXPECT_EQ(boxes[0].caption, "Debug");
    EXPECT_EQ(boxes[1].caption, "m_Bitmap = NULL");
    EXPECT_EQ(headless::HelpRequests(), (std::vector<std::string>{"KESTRELAN.HLP"}));
    EXPECT_EQ(headless::KeyRepeatDelay(), 0);
    EXPECT_EQ(headless::KeyRepeatSpeed(), 31);
    headless::Reset();
    EXPECT_TRUE(headless::MessageBoxes().empty());
    EXPECT_TRUE(headless::HelpRequests().empty());
}

class PlatformResourceTest : public ::testing::Test {
protected:
    void SetUp() override { headless::Reset(); }
};

TEST_F(PlatformResourceTest, EveryCompiledResourceIsFoundByNameAndType) {
    for (size_t i = 0; i < kResourceCount; ++i) {
        ResourceBlock block;
        ASSERT_TRUE(FindResource(GetModuleHandle(), kResources[i].name, kResources[i].type, &block))
            << kResources[i].name;
        // Compares addresses, not contents: without an override the block points straight at the
        // compiled bytes.
        EXPECT_EQ(block.data, kResources[i].data);
        EXPECT_EQ(block.size, kResources[i].size);
    }
}

TEST_F(PlatformResourceTest, MissingNamesTypesAndNullArgumentsAreNotFound) {
    ResourceBlock block;
    EXPECT_FALSE(FindResource(GetModuleHandle(), "NOSUCHRESOURCE", RT_BITMAP, &block));
    EXPECT_FALSE(FindResource(GetModuleHandle(), nullptr, RT_BITMAP, &block));
    EXPECT_FALSE(FindResource(GetModuleHandle(), "METER", nullptr, &block));
    EXPECT_FALSE(FindResource(GetModuleHandle(), "METER", RT_BITMAP, nullptr));
    // The name now exists, but only as text. Name and type must both match.
    headless::OverrideResource("ONLYTEXT", RT_TEXT, {1});
    EXPECT_FALSE(FindResource(GetModuleHandle(), "ONLYTEXT", RT_BITMAP, &block));
}

TEST_F(PlatformResourceTest, OverridesReplaceAndHidingRemoves) {
    headless::OverrideResource("FONT1", RT_TEXT, {1, 2, 3});
    ResourceBlock block;
    ASSERT_TRUE(FindResource(GetModuleHandle(), "FONT1", RT_TEXT, &block));
    ASSERT_EQ(block.size, 3u);
    EXPECT_EQ(block.data[2], 3);
    // Held across the next override, which must neither free nor overwrite bytes a caller may
    // still be using.
    const uint8_t* first = block.data;

    // This replaces the entry made above instead of adding a second one, so the upper-case lookup
    // finds the single new byte.
    headless::OverrideResource("font1", "text", {9});  // names ignore case
    ASSERT_TRUE(FindResource(GetModuleHandle(), "FONT1", RT_TEXT, &block));
    ASSERT_EQ(block.size, 1u);
    EXPECT_EQ(block.data[0], 9);
    EXPECT_EQ(first[2], 3);  // an earlier block stays readable

    headless::HideResource("FONT1", RT_TEXT);
    EXPECT_FALSE(FindResource(GetModuleHandle(), "FONT1", RT_TEXT, &block));
    // An override brings a hidden name back. An empty resource still counts as found: its size is
    // 0 but its data is not null, which tells it from a missing one.
    headless::OverrideResource("FONT1", RT_TEXT, {});
    ASSERT_TRUE(FindResource(GetModuleHandle(), "FONT1", RT_TEXT, &block));
    EXPECT_EQ(block.size, 0u);
    EXPECT_NE(block.data, nullptr);
}

TEST_F(PlatformResourceTest, HidingACompiledResourceLastsUntilReset) {
    // With an empty table there is no first entry to read below.
    if (kResourceCount == 0) {
        GTEST_SKIP() << "no compiled resources in this build";
    }
    const ResourceEntry& e = kResources[0];
    ResourceBlock block;
    headless::HideResource(e.name, e.type);
    EXPECT_FALSE(FindResource(GetModuleHandle(), e.name, e.type, &block));
    headless::Reset();
    EXPECT_TRUE(FindResource(GetModuleHandle(), e.name, e.type, &block));
}

}  // namespace
