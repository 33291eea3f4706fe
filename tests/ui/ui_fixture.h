// A headless window with a 240 x 320 screen, the button font loaded, and a
// scripted sleep hook that plays mouse input while a menu waits for a pick.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "gfx/gfx.h"
#include "platform/headless.h"
#include "platform/platform.h"

namespace uitest {

constexpr int kWidth = 240;
constexpr int kHeight = 320;

// Messages that reached the test window's procedure.
extern std::vector<platform::Message> Dispatched;

// One scripted step, run from the sleep hook (which the headless backend
// calls whenever the main thread waits with nothing to do).
using Step = std::function<void()>;

class UiFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Plays the steps one per wait; once they are used up, posts the quit
    // message (again every 1000 waits) so that a menu that never sees a pick
    // cannot hang the test.
    void Script(std::vector<Step> steps);
    // A press and a release at the same point, as two steps.
    static std::vector<Step> Click(int x, int y);
    // The screen filled with a simple, non-uniform picture.
    void PaintBackground();
    std::vector<uint16_t> ScreenPixels() const;

    platform::WindowHandle window_ = nullptr;
    CScreen screen_;
    std::vector<Step> steps_;
    size_t next_ = 0;
    int waitsAfterScript_ = 0;
};

}  // namespace uitest
