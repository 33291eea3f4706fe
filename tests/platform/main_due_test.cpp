// The main thread's timed work (SetMainDueIn), on the headless backend's
// clock: what a capture device leaves for the main thread (the later block of
// a fragment) runs once, on the main thread, no earlier than asked and at the
// first look after that, while the main thread waits in WaitMessage; a later
// ask replaces an earlier one; a cleared slot never runs.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "platform/common/capture_queue.h"
#include "platform/common/detail.h"
#include "platform/platform.h"

namespace {

using platform::TimeGetTime;
using platform::detail::ClearMainDue;
using platform::detail::SetMainDueIn;

struct Runs {
    std::vector<uint32_t> atMs;  // the clock at each run
    bool onMain = true;
};

void Note(void* arg) {
    Runs* runs = static_cast<Runs*>(arg);
    runs->atMs.push_back(TimeGetTime());
    runs->onMain = runs->onMain && platform::detail::IsMainThread();
    platform::WakeMainThread();  // as a posted block wakes it
}

class MainDueTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(platform::detail::IsMainThread());
        platform::WaitMessage(0);  // the main thread serves timed work from now on
    }
    void TearDown() override { ClearMainDue(&runs); }
    Runs runs;
};

TEST_F(MainDueTest, RunsOnceAtItsTimeAndEndsTheWait) {
    const uint32_t asked = TimeGetTime();
    ASSERT_TRUE(SetMainDueIn(30000, &Note, &runs));
    EXPECT_FALSE(platform::WaitMessage(5000));
    const uint32_t returned = TimeGetTime();
    ASSERT_EQ(runs.atMs.size(), 1u);
    EXPECT_TRUE(runs.onMain);
    EXPECT_GE(runs.atMs[0] - asked, 30u);
    // The wait ends at the run, not at its own limit; a block is never kept
    // past its time by more than the rounding of the clock.
    EXPECT_LE(runs.atMs[0] - asked, 33u);
    EXPECT_LE(returned - runs.atMs[0], 2u);
    platform::WaitMessage(60);
    EXPECT_EQ(runs.atMs.size(), 1u);  // not again
}

TEST_F(MainDueTest, ALaterAskReplacesAndAClearedSlotNeverRuns) {
    const uint32_t asked = TimeGetTime();
    ASSERT_TRUE(SetMainDueIn(50000, &Note, &runs));
    ASSERT_TRUE(SetMainDueIn(10000, &Note, &runs));
    platform::WaitMessage(5000);
    ASSERT_EQ(runs.atMs.size(), 1u);
    EXPECT_GE(runs.atMs[0] - asked, 10u);
    EXPECT_LE(runs.atMs[0] - asked, 13u);
    platform::WaitMessage(80);
    EXPECT_EQ(runs.atMs.size(), 1u);

    ASSERT_TRUE(SetMainDueIn(10000, &Note, &runs));
    ClearMainDue(&runs);
    platform::WaitMessage(40);
    EXPECT_EQ(runs.atMs.size(), 1u);

    ASSERT_TRUE(SetMainDueIn(10000, &Note, &runs));
    ASSERT_TRUE(SetMainDueIn(-1, nullptr, &runs));
    platform::WaitMessage(40);
    EXPECT_EQ(runs.atMs.size(), 1u);
}

// Asked for from another thread (the sound server's), which then wakes the
// main thread: the wake ends one wait, and the next runs the work at its time.
TEST_F(MainDueTest, AskedFromAnotherThread) {
    std::atomic<uint32_t> asked{0};
    std::thread source([this, &asked] {
        asked.store(TimeGetTime());
        SetMainDueIn(20000, &Note, &runs);
        platform::WakeMainThread();
    });
    source.join();
    for (int k = 0; k < 3 && runs.atMs.empty(); ++k) {
        platform::WaitMessage(5000);
    }
    ASSERT_EQ(runs.atMs.size(), 1u);
    EXPECT_TRUE(runs.onMain);
    EXPECT_GE(runs.atMs[0] - asked.load(), 20u);
}

}  // namespace
