// A fresh analysis for every test: analysis settings at their start values, arrays
// allocated, frame rate, trace and sound level reset. Helpers fill the sample
// window with test signals.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "analysis/analysis.h"
#include "state/state.h"

class AnalysisTest : public ::testing::Test {
protected:
    void SetUp() override {
        Settings = AnalyzerSettings{};
        UseWideVectors(true);  // the default: wide where the processor has them
        ASSERT_TRUE(InitAnalysis());
        ResetFrameRate(history_);
        ResetTrace();
        ResetSoundLevel();
    }
    void TearDown() override { FreeAnalysis(); }

    // The analysis settings with the frame rate of the test's own history.
    AnalysisSettings Current() {
        settings_.frameRate = FrameRate(history_);
        return settings_;
    }
    void Analyze() { AnalyzeSamples(Current()); }

    // Every frame of the window from f(i) -> {left, right}.
    template <typename F>
    static void FillWindow(F f) {
        for (int i = 0; i < kWindowFrames; ++i) {
            const auto lr = f(i);
            Samples.frames[2 * i] = static_cast<int16_t>(lr.first);
            Samples.frames[2 * i + 1] = static_cast<int16_t>(lr.second);
        }
    }
    // A sine of the given amplitude centred on `bin`, rounded to the sample.
    static int Sine(int i, double bin, double amplitude = 32767.0) {
        return static_cast<int>(std::lround(amplitude * std::sin(2.0 * M_PI * bin * i / kFftSize)));
    }
    static void FillSilence() {
        FillWindow([](int) { return std::make_pair(0, 0); });
    }
    static void FillLeftSine(double bin) {
        FillWindow([bin](int i) { return std::make_pair(Sine(i, bin), 0); });
    }
    // Sixteen frames 50 ms apart: a frame-rate estimate of 16000 / 750 = 21.
    void RunFramesAt21PerSecond() {
        for (uint32_t k = 0; k < 16; ++k)
            UpdateFrameRate(history_, 5000 + 50 * k);
    }

    AnalysisSettings settings_;
    FrameRateHistory history_;
};
