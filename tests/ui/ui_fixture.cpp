#include "tests/ui/ui_fixture.h"

#include "app/window/app.h"

namespace uitest {

std::vector<platform::Message> Dispatched;

namespace {

intptr_t TestWindowProc(platform::WindowHandle window, uint32_t msg, uintptr_t wparam,
                        intptr_t lparam) {
    platform::Message m;
    m.window = window;
    m.id = msg;
    m.wparam = wparam;
    m.lparam = lparam;
    Dispatched.push_back(m);
    return platform::DefaultWindowProc(window, msg, wparam, lparam);
}

}  // namespace

void UiFixture::SetUp() {
    platform::headless::Reset();
    Dispatched.clear();
    BuildDistanceTable();
    OpenDisplay();
    ASSERT_TRUE(ButtonFont.Load(platform::GetModuleHandle(), "BUTTONFONT"));
    UseButtonFont(&ButtonFont);
    platform::WindowClass wc;
    wc.className = "UITESTCLASS";
    wc.proc = TestWindowProc;
    wc.extraWords = 1;
    platform::RegisterWindowClass(wc);
    window_ = platform::CreateAppWindow("UITESTCLASS", "ui test", 0, 0, kWidth, kHeight, nullptr);
    ASSERT_NE(window_, nullptr);
    ASSERT_TRUE(screen_.Open(window_));
    platform::headless::SetSleepHook([this](uint32_t) {
        if (next_ < steps_.size()) {
            steps_[next_++]();
        } else if (++waitsAfterScript_ % 1000 == 1) {
            platform::PostQuitMessage(0);
        }
    });
}

void UiFixture::TearDown() {
    platform::headless::SetSleepHook(nullptr);
    platform::headless::SetPresentHook(nullptr);
}

void UiFixture::Script(std::vector<Step> steps) {
    steps_ = std::move(steps);
    next_ = 0;
    waitsAfterScript_ = 0;
}

std::vector<Step> UiFixture::Click(int x, int y) {
    return {[x, y] { platform::headless::PressLeft(x, y); },
            [x, y] { platform::headless::ReleaseLeft(x, y); }};
}

void UiFixture::PaintBackground() {
    // Vertical colour bands with a diagonal stripe, so that dimming, the
    // translucent panel and the restore all show in single pixels.
    for (int y = 0; y < screen_.m_Height; ++y) {
        for (int x = 0; x < screen_.m_Width; ++x) {
            const int band = x / 30;
            PackedColor c = PackColor(40 + band * 25, 200 - band * 20, (y * 255) / kHeight);
            if (((x + y) / 8) % 5 == 0) {
                c = PackColor(255, 255, 0);
            }
            screen_.m_Bits[y * screen_.m_Width + x] = c;
        }
    }
}

std::vector<uint16_t> UiFixture::ScreenPixels() const {
    if (screen_.m_Bits == nullptr) {
        return {};
    }
    return std::vector<uint16_t>(screen_.m_Bits,
                                 screen_.m_Bits + screen_.m_Width * screen_.m_Height);
}

}  // namespace uitest
