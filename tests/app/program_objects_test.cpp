// The program-wide objects are built in their fixed order before main runs
// and torn down in reverse after it returns.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "state/state.h"

namespace {

constexpr const char* kBuildOrder[] = {
    "SoundEngine",
    "ToneSample",
    "Font1",
    "Font2",
    "Font3",
    "WaveIn",
    "MainButtons",
    "FrameHistory",
    "Background",
    "PinkState",
    "SpectrographImage",
    "App",
    "ButtonFont",
};
constexpr int kObjects = static_cast<int>(sizeof(kBuildOrder) / sizeof(kBuildOrder[0]));

// Puts a space before each name, the first included, so the lists compare by name, count and order
// at once and the result can follow straight after "destroyed:".
std::string Joined(const char* const* names, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) {
        out += ' ';
        out += names[i];
    }
    return out;
}

TEST(ProgramObjects, AreBuiltInTheirFixedOrderBeforeMain) {
    const char* names[kMaxObjectMarks] = {};
    const int count = ConstructedObjects(names, kMaxObjectMarks);
    EXPECT_EQ(Joined(names, count), Joined(kBuildOrder, kObjects));
    EXPECT_EQ(DestroyedObjects(names, kMaxObjectMarks), 0);
}

TEST(ProgramObjectsDeathTest, AreTornDownInReverseAfterMain) {
    const char* reversed[kObjects];
    for (int i = 0; i < kObjects; ++i) {
        reversed[i] = kBuildOrder[kObjects - 1 - i];
    }
    const std::string expected = "destroyed:" + Joined(reversed, kObjects) + "\n";
    // The statement runs in the death test's child, where std::exit destroys the static objects.
    // The child's stderr must then match the whole pattern, from ButtonFont, built last, to
    // SoundEngine, built first.
    EXPECT_EXIT(
        {
            ReportDestructionOrder(true);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "^" + expected + "$");
}

}  // namespace
