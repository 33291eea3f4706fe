// Every view against the extremes: levels at both clamps and far beyond,
// the largest zoom, view offsets left anywhere, an edited display rate,
// a huge calibration, the pointer held in the plot, and surfaces smaller
// than the plot. A view must draw only in its own rows of the surface (the
// sanitizer builds check that nothing is written outside it).
#include <cfloat>
#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/headless.h"
#include "tests/views/views_fixture.h"

using namespace viewtest;

namespace {

struct NamedView {
    const char* name;
    std::function<void(CDib&, const ViewSettings&)> draw;
};

std::vector<NamedView> AllViews() {
    return {
        {"linear", [](CDib& d, const ViewSettings& s) { DrawLinearView(d, s); }},
        {"log", [](CDib& d, const ViewSettings& s) { DrawLogView(d, s); }},
        {"octave", [](CDib& d, const ViewSettings& s) { DrawBandView(d, OctaveBands, s); }},
        {"third", [](CDib& d, const ViewSettings& s) { DrawBandView(d, ThirdOctaveBands, s); }},
        {"sixth", [](CDib& d, const ViewSettings& s) { DrawBandView(d, SixthOctaveBands, s); }},
        {"sample", [](CDib& d, const ViewSettings& s) { DrawSampleView(d, s); }},
        {"spectrograph", [](CDib& d, const ViewSettings& s) { DrawSpectrograph(d, s); }},
        {"meter", [](CDib& d, const ViewSettings&) { DrawInputLevelMeter(d); }},
    };
}

struct Extreme {
    const char* name;
    float level;  // every bin; odd bins get the negation when alternate is set
    bool alternate;
    float power;
    bool inRange;    // levels within the analysis clamps
    int floorEvery;  // every n-th bin at the floor instead (0: none)
};

// A 240 x 320 surface inside a larger block whose guard rows above and
// below must survive every drawing call.
class GuardedSurface {
public:
    static constexpr int kGuardRows = 64;
    static constexpr uint16_t kGuard = 0x5A5A;
    GuardedSurface() : memory_(static_cast<size_t>(kWidth) * (kHeight + 2 * kGuardRows), kGuard) {
        dib.m_Bits = memory_.data() + kWidth * kGuardRows;
        dib.m_Width = kWidth;
        dib.m_Height = kHeight;
    }
    ~GuardedSurface() { dib.m_Bits = nullptr; }  // the memory is ours, not a bitmap's
    bool GuardsIntact() const {
        const size_t guard = static_cast<size_t>(kWidth) * kGuardRows;
        for (size_t i = 0; i < guard; ++i) {
            if (memory_[i] != kGuard || memory_[memory_.size() - 1 - i] != kGuard) {
                return false;
            }
        }
        return true;
    }
    CDib dib;

private:
    std::vector<uint16_t> memory_;
};

class ViewSafety : public ViewTest {
protected:
    void SetUp() override {
        ViewTest::SetUp();
        ResetSpectrograph();
        SetChannels(2);
        view_.trace = 1;
    }
    void Fill(const Extreme& e) {
        for (int s = 0; s < 2; ++s) {
            for (int j = 0; j < Analysis.binCount; ++j) {
                Analysis.level[s][j] = e.alternate && (j & 1) ? -e.level : e.level;
                if (e.floorEvery > 0 && j % e.floorEvery == 0) {
                    Analysis.level[s][j] = -100.0f;
                }
                Analysis.power[s][j] = e.power;
            }
        }
        for (int i = 0; i < kWindowFrames; ++i) {
            Samples.frames[2 * i] = (i % 3) ? 32767 : -32768;
            Samples.frames[2 * i + 1] = -32768;
        }
    }
    // Draws every view into a guarded surface, which must keep its guards,
    // and, with levels in range, onto the fixture's surface, where rows from
    // 185 down (the buttons) must stay as they were.
    void DrawAll(const std::string& what, bool inRange = true) {
        for (const NamedView& v : AllViews()) {
            GuardedSurface guarded;
            v.draw(guarded.dib, view_);
            EXPECT_TRUE(guarded.GuardsIntact()) << v.name << " with " << what;
            if (!inRange) {
                continue;
            }
            dib_.Clear(0x1234);
            v.draw(dib_, view_);
            const int firstClean = 185;
            EXPECT_EQ(Count(0, firstClean, kWidth, kHeight, 0x1234),
                      kWidth * (kHeight - firstClean))
                << v.name << " with " << what;
        }
    }
};

TEST_F(ViewSafety, ExtremeLevelsZoomAndOffsetsStayInTheirRows) {
    const Extreme extremes[] = {
        {"ceiling", 20.0f, false, 1e6f, true, 0},     {"floor", -100.0f, false, 0.0f, true, 0},
        {"both clamps", 20.0f, false, 1.0f, true, 3}, {"huge", FLT_MAX, true, FLT_MAX, false, 0},
        {"1e30", 1e30f, false, 1e30f, false, 0},      {"-1e30", -1e30f, false, 1e-30f, false, 7},
    };
    const double magnifications[] = {1.0, 2.0, 250.0};
    const int offsets[] = {0, 1, 2000, 4095, 4096};
    for (const Extreme& e : extremes) {
        Fill(e);
        for (double m : magnifications) {
            for (int offset : offsets) {
                Navigation.magnification = m;
                Navigation.viewOffset = offset;
                DrawAll(
                    std::string(e.name) + " x" + std::to_string(m) + " @" + std::to_string(offset),
                    e.inRange);
            }
        }
    }
}

TEST_F(ViewSafety, NavigationOutsideItsRangeIsHeldToIt) {
    Fill({"ceiling", 20.0f, false, 1.0f, true, 3});
    const double magnifications[] = {0.0, -5.0, 1e300, 1e9};
    const int offsets[] = {-1, INT_MIN, INT_MAX, 5000};
    for (double m : magnifications) {
        for (int offset : offsets) {
            Navigation.magnification = m;
            Navigation.viewOffset = offset;
            DrawAll("x" + std::to_string(m) + " @" + std::to_string(offset));
        }
    }
}

TEST_F(ViewSafety, EditedDisplayRatesAndCalibrations) {
    Fill({"ceiling", 20.0f, false, 1.0f, true, 3});
    view_.splPanel = 1;
    const int32_t rates[] = {0, 1, -44100, 8000, 96000, INT_MAX, INT_MIN};
    const float calibrations[] = {1e30f, -FLT_MAX, 200.0f};
    for (int32_t rate : rates) {
        for (float calibration : calibrations) {
            view_.displaySampleRate = rate;
            view_.calibration = calibration;
            for (double m : {1.0, 250.0}) {
                Navigation.magnification = m;
                DrawAll("rate " + std::to_string(rate) + " x" + std::to_string(m));
            }
        }
    }
}

TEST_F(ViewSafety, PointerHeldAnywhereInThePlots) {
    Fill({"alternating", 20.0f, true, 1.0f, true, 0});
    platform::headless::SetLeftButton(true);
    for (int x : {29, 100, 227}) {
        for (int y : {66, 120, 164}) {
            platform::headless::SetCursor(x, y);
            for (double m : {1.0, 250.0}) {
                Navigation.magnification = m;
                DrawAll("pointer " + std::to_string(x) + "," + std::to_string(y));
            }
        }
    }
}

TEST_F(ViewSafety, SurfacesSmallerThanThePlot) {
    Fill({"ceiling", 20.0f, false, 1.0f, true, 3});
    for (int size : {1, 50, 170}) {
        CDib small;
        ASSERT_TRUE(small.Create(size, size));
        for (const NamedView& v : AllViews()) {
            small.Clear(0);
            v.draw(small, view_);
        }
    }
    SUCCEED();
}

TEST_F(ViewSafety, SpectrographWithoutItsImageDrawsTheFrameOnly) {
    Fill({"ceiling", 20.0f, false, 1.0f, true, 3});
    SpectrographImage.Destroy();
    dib_.Clear(0);
    DrawSpectrograph(dib_, view_);
    EXPECT_EQ(Count(20, 165, 220, 166, White()), 200);
    platform::headless::FailDibSections(1);
    DrawSpectrograph(dib_, Restarting(view_));  // the reset fails to allocate
    DrawSpectrograph(dib_, view_);
    SUCCEED();
}

}  // namespace
