// A microphone correction curve read from a text the test gives, through a
// temporary file, as the program reads one. Header only: the test programs
// that use it link the files/ floor, the support library does not.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "files/mic_file.h"

inline std::unique_ptr<MicCurve> MicCurveOf(const char* text) {
    char path[] = "/tmp/kestrelan-mic-XXXXXX";
    const int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, text, std::strlen(text)), static_cast<ssize_t>(std::strlen(text)));
    close(fd);
    auto curve = std::make_unique<MicCurve>();
    char error[kMicErrorSize] = {};
    EXPECT_TRUE(ReadMicFile(path, curve.get(), error, sizeof error)) << error;
    unlink(path);
    return curve;
}
