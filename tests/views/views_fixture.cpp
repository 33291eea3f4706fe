/*
 * Prepares a drawing surface, analysis buffers, settings and fonts for the view tests, and
 * supplies helpers that write known input and read pixels back. SetUp rebuilds this state before
 * each test, and TearDown releases the surface and the analysis. The input helpers write to the
 * program-wide Analysis and Samples, while the pixel helpers read the fixture's own surface, so a
 * test fills, draws, then counts.
 */
#include "tests/views/views_fixture.h"

#include <cstring>

#include "app/window/app.h"
#include "platform/headless.h"
#include "platform/platform.h"

namespace viewtest {

PackedColor Green() {
    return PackColor(0, 255, 0);
}
PackedColor Cyan() {
    return PackColor(0, 255, 255);
}
PackedColor White() {
    return PackColor(255, 255, 255);
}
PackedColor DarkGreen() {
    return PackColor(0, 128, 0);
}

// The flag is set before loading, so a failed load is not tried again; SetUp's height checks then
// fail in every later test as well.
void LoadViewFonts() {
    static bool loaded = false;
    if (loaded) {
        return;
    }
    loaded = true;
    platform::ModuleHandle module = platform::GetModuleHandle();
    Font1.Load(module, "FONT1");
    Font2.Load(module, "FONT2");
    Font3.Load(module, "FONT3");
    UseViewResources(ViewResources{&Font1, &Font2, &Font3, &SpectrographImage});
}

void ViewTest::SetUp() {
    platform::headless::Reset(10000);
    OpenDisplay();
    // The pointer is reported in the client coordinates of the focus
    // window, so cursor mode needs one.
    platform::WindowClass wc;
    wc.className = "VIEWTESTCLASS";
    wc.proc = platform::DefaultWindowProc;
    platform::RegisterWindowClass(wc);
    ASSERT_NE(platform::CreateAppWindow("VIEWTESTCLASS", "views", 0, 0, kWidth, kHeight, nullptr),
              nullptr);
    // Must come before the channel, level and power helpers, which work on Analysis and take their
    // loop limit from its binCount.
    ASSERT_TRUE(InitAnalysis());
    Settings = AnalyzerSettings{};
    view_ = ViewSettings{};
    view_.trace = 0;
    Navigation = ViewNavigation{};
    ResetTrace();
    LoadViewFonts();
    ASSERT_GT(Font1.m_Height, 0) << "FONT1 did not load";
    ASSERT_GT(Font2.m_Height, 0) << "FONT2 did not load";
    ASSERT_GT(Font3.m_Height, 0) << "FONT3 did not load";
    SetChannels(1);
    // Only powers and samples are zeroed here; a test that depends on levels sets them itself.
    FillPowers(0, 0.0f);
    FillPowers(1, 0.0f);
    std::memset(Samples.frames, 0, sizeof(int16_t) * kWindowFrames * 2);
    ASSERT_TRUE(dib_.Create(kWidth, kHeight));
    dib_.Clear(0);
}

void ViewTest::TearDown() {
    dib_.Destroy();
    FreeAnalysis();
}

// Any count other than 2 selects mono, with both slots green.
void ViewTest::SetChannels(int count) {
    Analysis.channelCount = count;
    Analysis.monitor = count == 2 ? kMonitorStereo : kMonitorMono;
    Analysis.channelColor[0] = Green();
    Analysis.channelColor[1] = count == 2 ? Cyan() : Green();
}

void ViewTest::FillLevels(int slot, float level) {
    SetLevels(slot, 0, Analysis.binCount - 1, level);
}

// Both ends are included and neither is checked against binCount: 4077 to 4096 sets 20 bins.
void ViewTest::SetLevels(int slot, int firstBin, int lastBin, float level) {
    for (int j = firstBin; j <= lastBin; ++j) {
        Analysis.level[slot][j] = level;
    }
}

void ViewTest::FillPowers(int slot, float power) {
    for (int j = 0; j < Analysis.binCount; ++j) {
        Analysis.power[slot][j] = power;
    }
}

void ViewTest::FillSamples(int16_t left, int16_t right) {
    for (int i = 0; i < kWindowFrames; ++i) {
        Samples.frames[2 * i] = left;
        Samples.frames[2 * i + 1] = right;
    }
}

int ViewTest::Count(int x0, int y0, int x1, int y1, PackedColor colour) const {
    int n = 0;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            n += At(x, y) == colour ? 1 : 0;
        }
    }
    return n;
}

// Heights are not compared, so both surfaces must contain rows y0 to y1-1. An empty range counts
// as equal.
bool ViewTest::RowsEqual(const CDib& a, const CDib& b, int y0, int y1) {
    if (a.m_Width != b.m_Width) {
        return false;
    }
    for (int y = y0; y < y1; ++y) {
        if (std::memcmp(a.m_Bits + y * a.m_Width, b.m_Bits + y * b.m_Width,
                        sizeof(uint16_t) * a.m_Width) != 0) {
            return false;
        }
    }
    return true;
}

std::vector<uint16_t> ViewTest::Pixels() const {
    return std::vector<uint16_t>(dib_.m_Bits, dib_.m_Bits + kWidth * kHeight);
}

// Works on a copy, so the caller's settings do not keep the request for later frames.
ViewSettings Restarting(ViewSettings settings) {
    settings.spectrographRestart = 1;
    return settings;
}

}  // namespace viewtest
