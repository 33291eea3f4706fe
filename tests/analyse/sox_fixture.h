// The fixture of the tests that make their sound files with sox: every test
// runs in a fresh working directory, and is skipped where sox is missing.
#pragma once

#include <gtest/gtest.h>

#include "tests/analyse/analyse_support.h"
#include "tests/app/temp_dir.h"

namespace analyse_test {

template <class Base>
class InWorkDir : public Base {
protected:
    void SetUp() override {
        if (!HaveSox()) {
            GTEST_SKIP() << "sox is not installed";
        }
        ASSERT_TRUE(dir.ok());
    }
    TempWorkDir dir;
};

}  // namespace analyse_test
