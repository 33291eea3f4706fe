// tests/gfx/gfx_test_util.h: the fixture and small helpers of the gfx tests.
#pragma once

#include <gtest/gtest.h>

#include <set>
#include <utility>

#include "gfx/gfx.h"
#include "platform/headless.h"

// Every gfx test starts from a fresh headless platform and the 5-5-5 display.
class GfxTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::headless::Reset();
        OpenDisplay();
    }
    void TearDown() override { DisplayProperties.formatFlags = kFormat555; }

    // A w x h surface filled with `fill`.
    static void Make(CDib& dib, int w, int h, PackedColor fill = 0) {
        ASSERT_TRUE(dib.Create(w, h));
        dib.Clear(fill);
    }
};

using PixelSet = std::set<std::pair<int, int>>;

// The pixels of a surface that are not `background`.
inline PixelSet PixelsNot(const CDib& dib, PackedColor background) {
    PixelSet set;
    for (int y = 0; y < dib.m_Height; ++y) {
        for (int x = 0; x < dib.m_Width; ++x) {
            if (GetPixel(dib, x, y) != background)
                set.insert({x, y});
        }
    }
    return set;
}

// All pixels x0 <= x < x1, y0 <= y < y1.
inline PixelSet Rect(int x0, int y0, int x1, int y1) {
    PixelSet set;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x)
            set.insert({x, y});
    }
    return set;
}

constexpr PackedColor kWhite = 0x7FFF;
constexpr PackedColor kRed = 0x7C00;
constexpr PackedColor kGreen = 0x03E0;
constexpr PackedColor kBlue = 0x001F;
