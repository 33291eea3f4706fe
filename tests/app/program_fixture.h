// The fixture of every test that runs the whole program: one run per process
// (others skip), a fresh working directory, and the program-wide state that
// tests of single functions may have changed set back to its start.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "app/window/app.h"
#include "app/settings.h"
#include "platform/headless.h"
#include "platform/headless_audio.h"
#include "tests/app/program_harness.h"
#include "tests/app/temp_dir.h"

// RTA.DAT as a session with the default settings writes it.
inline const std::vector<uint8_t> kDefaultFile = {
    0x00, 0x00, 0xc8, 0x42, 0x44, 0xac, 0x00, 0x00, 0x00, 0x20, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x14, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,
};

class ProgramFixture : public ::testing::Test {
protected:
    void SetUp() override {
        if (!harness::ClaimProgramRun()) {
            GTEST_SKIP() << "the program runs once per process; run one test per process (ctest)";
        }
        ASSERT_TRUE(dir_.ok());
        Settings = AnalyzerSettings{};
        ToneAmplitude = 64;
        platform::headless::Reset();
        platform::headless::ResetCapture();
        platform::headless::ResetSound();
    }
    TempWorkDir dir_;
};
