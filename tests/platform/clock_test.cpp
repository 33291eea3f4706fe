// The headless clock: virtual sleeps, the sleep hook and busy waits.
#include <gtest/gtest.h>

#include <vector>

#include "platform/headless.h"
#include "platform/platform.h"

namespace {

using namespace platform;

class HeadlessClockTest : public ::testing::Test {
protected:
    void SetUp() override { headless::Reset(); }
};

TEST_F(HeadlessClockTest, ResetSetsBothClocks) {
    headless::Reset(5000);
    EXPECT_EQ(headless::Now(), 5000u);
    EXPECT_EQ(TimeGetTime(), 5000u);
    EXPECT_EQ(GetTickCount(), 5000u);
    headless::SetTime(7);
    EXPECT_EQ(TimeGetTime(), 7u);
    headless::AdvanceTime(3);
    EXPECT_EQ(headless::Now(), 10u);
}

TEST_F(HeadlessClockTest, SleepAdvancesAtOnceAndCallsTheHookWithTheNewTime) {
    std::vector<uint32_t> calls;
    headless::SetSleepHook([&calls](uint32_t now) { calls.push_back(now); });
    Sleep(1);
    Sleep(30);
    Sleep(2000);
    EXPECT_EQ(calls, (std::vector<uint32_t>{1001, 1031, 3031}));
    EXPECT_EQ(TimeGetTime(), 3031u);
}

TEST_F(HeadlessClockTest, ASleepInsideTheHookMovesTheClockWithoutRecursion) {
    int calls = 0;
    headless::SetSleepHook([&calls](uint32_t) {
        ++calls;
        Sleep(5);
    });
    Sleep(1);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(headless::Now(), 1006u);
}

TEST_F(HeadlessClockTest, TheClockWrapsAsUnsigned32Bits) {
    headless::SetTime(0xFFFFFFF0u);
    uint32_t before = TimeGetTime();
    Sleep(0x20);
    uint32_t after = TimeGetTime();
    EXPECT_EQ(after, 0x10u);
    EXPECT_EQ(after - before, 0x20u);  // elapsed time survives the wrap
}

TEST_F(HeadlessClockTest, ABusyWaitEndsAndAdvancesByOneMillisecondPerStep) {
    // A 2000 ms poll like a splash wait: it must end, and the clock must have
    // moved by exactly the time waited, not more.
    uint32_t start = GetTickCount();
    uint32_t now = start;
    long reads = 0;
    while (now - start < 2000) {
        now = GetTickCount();
        ++reads;
    }
    EXPECT_EQ(now - start, 2000u);
    EXPECT_GE(reads, 2000L * 100);  // "a few hundred" reads per millisecond
    EXPECT_LE(reads, 2000L * 1000);
}

TEST_F(HeadlessClockTest, AReadingLoopThatSleepsSeesOnlyItsSleeps) {
    // The frame loop's pattern: one read and one 1 ms sleep per pass.
    uint32_t start = TimeGetTime();
    for (int pass = 0; pass < 1000; ++pass) {
        TimeGetTime();
        TimeGetTime();
        Sleep(1);
    }
    EXPECT_EQ(TimeGetTime() - start, 1000u);
}

TEST_F(HeadlessClockTest, NowDoesNotMoveTheClock) {
    for (int i = 0; i < 10000; ++i) {
        headless::Now();
    }
    EXPECT_EQ(headless::Now(), 1000u);
}

TEST_F(HeadlessClockTest, SleepOnAnotherThreadLeavesTheVirtualClockAlone) {
    ThreadHandle t = CreateThread(
        [](void*) -> uint32_t {
            Sleep(1);
            return 0;
        },
        nullptr, nullptr);
    ASSERT_NE(t, nullptr);
    ASSERT_TRUE(WaitForThread(t, INFINITE_WAIT));
    CloseThread(t);
    EXPECT_EQ(headless::Now(), 1000u);
}

}  // namespace
