// A 240 x 320 surface, the analysis buffers, the three view fonts and the
// settings at their start values, for drawing views from known spectra.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "analysis/analysis.h"
#include "gfx/gfx.h"
#include "state/state.h"
#include "views/views.h"

namespace viewtest {

constexpr int kWidth = 240;
constexpr int kHeight = 320;

PackedColor Green();  // slot 0 colour (0, 255, 0)
PackedColor Cyan();   // slot 1 colour (0, 255, 255)
PackedColor White();
PackedColor DarkGreen();

// Loads FONT1..FONT3 into the program-wide fonts (once per process).
void LoadViewFonts();

class ViewTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Channel count 1 (Mono) or 2 (Stereo), with the colours an analysis sets.
    void SetChannels(int count);
    void FillLevels(int slot, float level);
    void SetLevels(int slot, int firstBin, int lastBin, float level);
    void FillPowers(int slot, float power);
    void FillSamples(int16_t left, int16_t right);

    PackedColor At(int x, int y) const { return GetPixel(dib_, x, y); }
    // Pixels of one colour in a rectangle (right and bottom excluded).
    int Count(int x0, int y0, int x1, int y1, PackedColor colour) const;
    // True when rows y0..y1-1 of two surfaces are equal.
    static bool RowsEqual(const CDib& a, const CDib& b, int y0, int y1);
    std::vector<uint16_t> Pixels() const;

    CDib dib_;
    ViewSettings view_;  // at its start values, trace off
};

// The same settings with the spectrograph's restart request set.
ViewSettings Restarting(ViewSettings settings);

}  // namespace viewtest
