// Message queues: order, per-thread queues, quit, translation and dispatch.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "platform/headless.h"
#include "platform/platform.h"

namespace {

using namespace platform;

// Posts messages to the calling thread and to worker threads, then checks what comes out of their
// queues and in which order. Each test starts from headless::Reset(), so messages left by one test
// are not counted in the next. Results are read with single PeekMessage or GetMessage calls, or
// with Drain(), which empties the queue into a vector. Tests that collect messages from workers
// wait for the threads to end before draining, because a peek does not wait for posts still to
// come. The last two tests run GetMessage against the virtual clock instead of real time.
class MessageQueueTest : public ::testing::Test {
protected:
    void SetUp() override { headless::Reset(); }

    // Everything waiting in the calling thread's queue, in order.
    static std::vector<Message> Drain() {
        std::vector<Message> out;
        Message m;
        while (PeekMessage(&m, true)) {
            out.push_back(m);
            // The quit is stored as the last element and ends the drain; anything still queued
            // behind it stays there.
            if (m.id == WM_QUIT) {
                break;
            }
        }
        return out;
    }
};

TEST_F(MessageQueueTest, ThreadMessagesComeOutInPostingOrder) {
    uint32_t me = GetCurrentThreadId();
    for (uint32_t i = 0; i < 5; ++i) {
        // The lparam runs from 0 down to -4, which shows that its sign survives the queue.
        ASSERT_TRUE(PostThreadMessage(me, WM_COMMAND, i, -static_cast<intptr_t>(i)));
    }
    std::vector<Message> got = Drain();
    ASSERT_EQ(got.size(), 5u);
    for (uint32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(got[i].id, WM_COMMAND);
        EXPECT_EQ(got[i].wparam, i);
        EXPECT_EQ(got[i].lparam, -static_cast<intptr_t>(i));
        // Posted to a thread and not to a window, so there is no handle to dispatch to.
        EXPECT_EQ(got[i].window, nullptr);
    }
}

TEST_F(MessageQueueTest, PeekWithoutRemoveLeavesTheMessage) {
    PostThreadMessage(GetCurrentThreadId(), WM_TIMER, 7, 0);
    Message m;
    ASSERT_TRUE(PeekMessage(&m, false));
    // The second peek must find the same message again; the later removing peek takes it, and the
    // one after that proves there was a single copy.
    ASSERT_TRUE(PeekMessage(&m, false));
    EXPECT_EQ(m.wparam, 7u);
    ASSERT_TRUE(PeekMessage(&m, true));
    EXPECT_FALSE(PeekMessage(&m, true));
}

TEST_F(MessageQueueTest, QuitArrivesAfterEverythingPostedAndOnlyOnce) {
    uint32_t me = GetCurrentThreadId();
    PostThreadMessage(me, WM_COMMAND, 1, 0);
    // Requested between the two commands, yet held back until the queue is empty: the reads give
    // 1, 2 and then the quit, with exit code 3 in wparam.
    PostQuitMessage(3);
    PostThreadMessage(me, WM_COMMAND, 2, 0);
    Message m;
    ASSERT_TRUE(GetMessage(&m));
    EXPECT_EQ(m.wparam, 1u);
    ASSERT_TRUE(GetMessage(&m));
    EXPECT_EQ(m.wparam, 2u);
    // GetMessage returns false for the quit but still fills in the message, so the exit code can
    // be read from it.
    EXPECT_FALSE(GetMessage(&m));
    EXPECT_EQ(m.id, WM_QUIT);
    EXPECT_EQ(m.wparam, 3u);
    EXPECT_FALSE(PeekMessage(&m, true));
}

TEST_F(MessageQueueTest, AFullQueueRefusesPostsAndKeepsOrderAcrossTheWrap) {
    // Must equal the queue's real limit: all 2048 posts have to succeed and the next one has to
    // fail.
    constexpr uintptr_t kCapacity = 2048;
    uint32_t me = GetCurrentThreadId();
    for (uintptr_t i = 0; i < kCapacity; ++i) {
        ASSERT_TRUE(PostThreadMessage(me, WM_COMMAND, i, 0)) << i;
    }
    // A refused post must leave the queue as it was; 9999 does not turn up in the reads below.
    EXPECT_FALSE(PostThreadMessage(me, WM_COMMAND, 9999, 0));
    Message m;
    // Taking out 0 to 99 frees 100 places, which the posts of 2048 to 2147 then fill.
    for (uintptr_t i = 0; i < 100; ++i) {
        ASSERT_TRUE(PeekMessage(&m, true));
        ASSERT_EQ(m.wparam, i);
    }
    for (uintptr_t i = kCapacity; i < kCapacity + 100; ++i) {
        ASSERT_TRUE(PostThreadMessage(me, WM_COMMAND, i, 0)) << i;  // written over the start
    }
    // Reads 100 to 2147 in one unbroken run, across the point where the storage wraps.
    for (uintptr_t i = 100; i < kCapacity + 100; ++i) {
        ASSERT_TRUE(PeekMessage(&m, true));
        ASSERT_EQ(m.wparam, i);
    }
    EXPECT_FALSE(PeekMessage(&m, true));
}

TEST_F(MessageQueueTest, ThreadIdsAreSmallStableAndDistinct) {
    uint32_t me = GetCurrentThreadId();
    EXPECT_EQ(GetCurrentThreadId(), me);
    EXPECT_GT(me, 0u);
    EXPECT_LT(me, 1000u);
    struct Ids {
        uint32_t reported = 0;
        std::atomic<uint32_t> seen{0};
    } ids;
    ThreadHandle t = CreateThread(
        [](void* p) -> uint32_t {
            static_cast<Ids*>(p)->seen = GetCurrentThreadId();
            return 0;
        },
        &ids, &ids.reported);
    ASSERT_NE(t, nullptr);
    // The thread writes into ids, a local of this test, so it has to end before the values are
    // read and the frame goes away.
    ASSERT_TRUE(WaitForThread(t, INFINITE_WAIT));
    CloseThread(t);
    EXPECT_EQ(ids.seen.load(), ids.reported);
    EXPECT_NE(ids.reported, me);
}

// A worker that echoes every WM_COMMAND back to the poster until WM_QUIT.
struct Echo {
    // Set before the worker starts and not changed afterwards, so it needs no lock.
    uint32_t replyTo = 0;
    std::atomic<int> handled{0};
};

uint32_t EchoProc(void* p) {
    Echo* e = static_cast<Echo*>(p);
    Message m;
    while (GetMessage(&m)) {
        if (m.id == WM_COMMAND) {
            ++e->handled;
            // The offset tells replies from requests: 0, 1 and 2 come back as 100, 101 and 102.
            PostThreadMessage(e->replyTo, WM_COMMAND, m.wparam + 100, 0);
        }
    }
    return 0;
}

TEST_F(MessageQueueTest, PostsReachAnotherThreadsQueueBeforeItRuns) {
    Echo echo;
    echo.replyTo = GetCurrentThreadId();
    uint32_t workerId = 0;
    ThreadHandle t = CreateThread(EchoProc, &echo, &workerId);
    ASSERT_NE(t, nullptr);
    // Posted at once: the queue exists as soon as CreateThread returns.
    for (uintptr_t i = 0; i < 3; ++i) {
        ASSERT_TRUE(PostThreadMessage(workerId, WM_COMMAND, i, 0));
    }
    PostThreadMessage(workerId, WM_QUIT, 0, 0);  // a posted WM_QUIT also ends GetMessage
    // Once the worker has ended, its replies are all in this thread's queue, so Drain() cannot run
    // too early.
    ASSERT_TRUE(WaitForThread(t, INFINITE_WAIT));
    CloseThread(t);
    EXPECT_EQ(echo.handled.load(), 3);
    std::vector<Message> replies = Drain();
    ASSERT_EQ(replies.size(), 3u);
    for (uintptr_t i = 0; i < 3; ++i) {
        EXPECT_EQ(replies[i].wparam, i + 100);
    }
}

TEST_F(MessageQueueTest, PostingToAnEndedOrUnknownThreadFails) {
    uint32_t id = 0;
    ThreadHandle t = CreateThread([](void*) -> uint32_t { return 0; }, nullptr, &id);
    ASSERT_NE(t, nullptr);
    ASSERT_TRUE(WaitForThread(t, INFINITE_WAIT));
    CloseThread(t);
    EXPECT_FALSE(PostThreadMessage(id, WM_COMMAND, 0, 0));
    // A number far above the small ids that threads get here.
    EXPECT_FALSE(PostThreadMessage(0xFFFFFF, WM_COMMAND, 0, 0));
}

TEST_F(MessageQueueTest, ManyThreadsPostingConcurrentlyLoseNothing) {
    constexpr int kThreads = 4;
    constexpr int kEach = 200;
    struct Poster {
        uint32_t target;
        int index;
    };
    Poster posters[kThreads];
    ThreadHandle threads[kThreads];
    for (int i = 0; i < kThreads; ++i) {
        // The target id is taken here, on the receiving thread; inside the lambda the same call
        // would give the poster's own id.
        posters[i] = {GetCurrentThreadId(), i};
        threads[i] = CreateThread(
            [](void* p) -> uint32_t {
                Poster* poster = static_cast<Poster*>(p);
                for (int k = 0; k < kEach; ++k) {
                    // The number carries both sender and position: message 17 of poster 2 is 2017,
                    // and 2017 / 1000 = 2, 2017 % 1000 = 17. This needs kEach to stay at or below
                    // 1000. The 800 posts in total also fit the queue, which is not read until the
                    // posters have ended.
                    PostThreadMessage(poster->target, WM_COMMAND,
                                      static_cast<uintptr_t>(poster->index * 1000 + k), 0);
                }
                return 0;
            },
            &posters[i], nullptr);
        ASSERT_NE(threads[i], nullptr);
    }
    for (ThreadHandle t : threads) {
        ASSERT_TRUE(WaitForThread(t, INFINITE_WAIT));
        CloseThread(t);
    }
    // Each poster's messages arrive complete and in its own order.
    int next[kThreads] = {};
    for (const Message& m : Drain()) {
        int poster = static_cast<int>(m.wparam / 1000);
        ASSERT_GE(poster, 0);
        ASSERT_LT(poster, kThreads);
        // Posters may interleave freely; what is checked is that each one's own numbers rise by
        // one without a gap.
        EXPECT_EQ(static_cast<int>(m.wparam % 1000), next[poster]);
        ++next[poster];
    }
    for (int n : next) {
        EXPECT_EQ(n, kEach);
    }
}

TEST_F(MessageQueueTest, TranslateTurnsCharacterKeysIntoCharMessages) {
    struct Case {
        uint32_t vk;
        uintptr_t ch;  // 0: no WM_CHAR
    };
    const Case cases[] = {{'A', 'a'}, {'Z', 'z'},    {'7', '7'},   {VK_SPACE, ' '}, {VK_RETURN, 13},
                          {VK_F1, 0}, {VK_PRIOR, 0}, {VK_LEFT, 0}, {VK_SHIFT, 0}};
    for (const Case& c : cases) {
        Message key;
        key.id = WM_KEYDOWN;
        key.wparam = c.vk;
        // The key message itself is not posted, so whatever the peek finds was put there by the
        // translation.
        TranslateMessage(key);
        Message m;
        if (c.ch == 0) {
            EXPECT_FALSE(PeekMessage(&m, true)) << "vk " << c.vk;
        } else {
            ASSERT_TRUE(PeekMessage(&m, true)) << "vk " << c.vk;
            EXPECT_EQ(m.id, WM_CHAR);
            EXPECT_EQ(m.wparam, c.ch);
        }
    }
    // The same key that gave 'a' on the way down must give nothing on the way up.
    Message up;
    up.id = WM_KEYUP;
    up.wparam = 'A';
    TranslateMessage(up);
    Message m;
    EXPECT_FALSE(PeekMessage(&m, true));
}

TEST_F(MessageQueueTest, GetMessageOnAnEmptyMainQueueWaitsInVirtualTime) {
    // The sleep hook posts after 25 ms of waiting; GetMessage returns it.
    uint32_t start = headless::Now();
    headless::SetSleepHook([start](uint32_t now) {
        // Equality, not >=, so that one message is posted; it relies on the hook being called at
        // exactly 25 ms.
        if (now - start == 25) {
            PostThreadMessage(GetCurrentThreadId(), WM_TIMER, 9, 0);
        }
    });
    Message m;
    ASSERT_TRUE(GetMessage(&m));
    EXPECT_EQ(m.id, WM_TIMER);
    EXPECT_EQ(headless::Now() - start, 25u);
}

TEST_F(MessageQueueTest, GetMessageGivesUpWithQuitWhenNothingEverArrives) {
    Message m;
    // With no message and no hook to post one, the wait has to end by itself, reported as a quit,
    // after the virtual clock has reached at least 601000.
    EXPECT_FALSE(GetMessage(&m));
    EXPECT_EQ(m.id, WM_QUIT);
    EXPECT_GE(headless::Now() - 1000, 600000u);
}

}  // namespace
