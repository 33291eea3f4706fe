// Threads, events and critical sections: real synchronisation of real threads.
#include <gtest/gtest.h>

#include <atomic>

#include "platform/headless.h"
#include "platform/platform.h"

namespace {

using namespace platform;

// Checks events, thread handles and critical sections with real threads and real waits. Events are
// tested first, since the thread tests use them to hold a worker at a known point: WaitAtGate()
// blocks on one event of a Gate and reports through the other. The critical section tests then let
// several threads compete for one lock. Data shared with a thread lives in the test's own frame,
// so a test waits for the thread, or for its last signal, before returning.
TEST(PlatformEventTest, AutoResetReleasesOneWaitThenResets) {
    // The first argument selects auto-reset, the second the starting state, here unsignalled.
    EventHandle e = CreateEvent(true, false);
    ASSERT_NE(e, nullptr);
    EXPECT_FALSE(WaitForEvent(e, 0));
    SetEvent(e);
    EXPECT_TRUE(WaitForEvent(e, 0));
    // The successful wait above used up the signal.
    EXPECT_FALSE(WaitForEvent(e, 0));
    CloseEvent(e);
}

TEST(PlatformEventTest, ManualResetStaysSignalledUntilReset) {
    EventHandle e = CreateEvent(false, true);
    EXPECT_TRUE(WaitForEvent(e, 0));
    EXPECT_TRUE(WaitForEvent(e, 0));
    ResetEvent(e);
    EXPECT_FALSE(WaitForEvent(e, 0));
    CloseEvent(e);
}

TEST(PlatformEventTest, ATimedWaitOnAnUnsignalledEventFails) {
    EventHandle e = CreateEvent(true, false);
    EXPECT_FALSE(WaitForEvent(e, 5));
    CloseEvent(e);
    // Null handles are accepted: the wait fails at once, and setting or closing does nothing.
    EXPECT_FALSE(WaitForEvent(nullptr, 0));
    SetEvent(nullptr);
    CloseEvent(nullptr);
}

TEST(PlatformEventTest, ASetFromAnotherThreadWakesAnInfiniteWait) {
    EventHandle e = CreateEvent(true, false);
    ThreadHandle t = CreateThread(
        [](void* p) -> uint32_t {
            SetEvent(static_cast<EventHandle>(p));
            return 0;
        },
        e, nullptr);
    ASSERT_NE(t, nullptr);
    // Works whichever thread gets there first, because a signal set early stays until a wait takes
    // it.
    EXPECT_TRUE(WaitForEvent(e, INFINITE_WAIT));
    EXPECT_TRUE(WaitForThread(t, INFINITE_WAIT));
    CloseThread(t);
    CloseEvent(e);
}

// A thread that runs until its event is set.
struct Gate {
    // Manual-reset, so a thread that arrives after the gate was opened still passes.
    EventHandle go = CreateEvent(false, false);
    EventHandle done = CreateEvent(false, false);
    ~Gate() {
        CloseEvent(go);
        CloseEvent(done);
    }
};

uint32_t WaitAtGate(void* p) {
    Gate* g = static_cast<Gate*>(p);
    WaitForEvent(g->go, INFINITE_WAIT);
    SetEvent(g->done);
    return 0;
}

TEST(PlatformThreadTest, AThreadIsActiveUntilItsProcedureReturns) {
    Gate gate;
    ThreadHandle t = CreateThread(WaitAtGate, &gate, nullptr);
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(IsThreadActive(t));
    // A timeout of 0 asks without waiting and 5 waits briefly; both must fail while the gate is
    // shut.
    EXPECT_FALSE(WaitForThread(t, 0));
    EXPECT_FALSE(WaitForThread(t, 5));
    SetEvent(gate.go);
    EXPECT_TRUE(WaitForThread(t, INFINITE_WAIT));
    EXPECT_FALSE(IsThreadActive(t));
    CloseThread(t);
}

TEST(PlatformThreadTest, PrioritiesAreBestEffortAndNeverFail) {
    Gate gate;
    ThreadHandle t = CreateThread(WaitAtGate, &gate, nullptr);
    ASSERT_NE(t, nullptr);
    // 99 and -99 match none of the named levels; the thread must survive them too.
    for (int p : {THREAD_PRIORITY_HIGHEST, THREAD_PRIORITY_TIME_CRITICAL, THREAD_PRIORITY_NORMAL,
                  THREAD_PRIORITY_IDLE, THREAD_PRIORITY_ABOVE_NORMAL, 99, -99}) {
        SetThreadPriority(t, p);
        EXPECT_TRUE(IsThreadActive(t));
    }
    SetThreadPriority(nullptr, THREAD_PRIORITY_HIGHEST);
    SetEvent(gate.go);
    EXPECT_TRUE(WaitForThread(t, INFINITE_WAIT));
    SetThreadPriority(t, THREAD_PRIORITY_HIGHEST);  // ended: ignored
    CloseThread(t);
}

TEST(PlatformThreadTest, ClosingARunningThreadAbandonsItSafely) {
    Gate gate;
    ThreadHandle t = CreateThread(WaitAtGate, &gate, nullptr);
    ASSERT_NE(t, nullptr);
    // Gives up the handle without stopping the thread or waiting for it, so from here on the done
    // event is the one sign of its progress.
    CloseThread(t);  // still waiting at the gate
    SetEvent(gate.go);
    EXPECT_TRUE(WaitForEvent(gate.done, INFINITE_WAIT));  // it ran on after the close
}

TEST(PlatformThreadTest, NullHandlesAndProceduresAreRefused) {
    EXPECT_EQ(CreateThread(nullptr, nullptr, nullptr), nullptr);
    EXPECT_FALSE(IsThreadActive(nullptr));
    EXPECT_FALSE(WaitForThread(nullptr, 0));
    CloseThread(nullptr);
}

TEST(PlatformCriticalSectionTest, IsRecursiveOnOneThread) {
    CriticalSection cs;
    cs.Enter();
    cs.Enter();
    { Lock lock(cs); }
    // Lock has already given back its own level at the closing brace, so two levels remain to be
    // left.
    cs.Leave();
    cs.Leave();
}

struct Shared {
    CriticalSection cs;
    long plain = 0;  // guarded by cs; a lost update shows the lock failing
};

uint32_t AddMany(void* p) {
    Shared* s = static_cast<Shared*>(p);
    for (int i = 0; i < 100000; ++i) {
        Lock lock(s->cs);
        // Read and write are separate steps: if two threads could both read 7, both would write 8
        // and one increment would be lost. With the lock working, 4 threads times 100000 gives
        // exactly 400000.
        long v = s->plain;
        s->plain = v + 1;
    }
    return 0;
}

TEST(PlatformCriticalSectionTest, ExcludesOtherThreads) {
    Shared shared;
    ThreadHandle threads[4];
    for (ThreadHandle& t : threads) {
        t = CreateThread(AddMany, &shared, nullptr);
        ASSERT_NE(t, nullptr);
    }
    for (ThreadHandle t : threads) {
        ASSERT_TRUE(WaitForThread(t, INFINITE_WAIT));
        CloseThread(t);
    }
    EXPECT_EQ(shared.plain, 400000);
}

TEST(PlatformCriticalSectionTest, AnotherThreadWaitsWhileTheLockIsHeld) {
    struct Probe {
        CriticalSection cs;
        std::atomic<bool> entered{false};
    } probe;
    // Taken before the thread is created, so the thread cannot win the lock first.
    probe.cs.Enter();
    ThreadHandle t = CreateThread(
        [](void* p) -> uint32_t {
            Probe* pr = static_cast<Probe*>(p);
            Lock lock(pr->cs);
            pr->entered = true;
            return 0;
        },
        &probe, nullptr);
    ASSERT_NE(t, nullptr);
    EXPECT_FALSE(WaitForThread(t, 20));  // blocked on the lock
    // Atomic because it is read here while the other thread is still running.
    EXPECT_FALSE(probe.entered.load());
    probe.cs.Leave();
    EXPECT_TRUE(WaitForThread(t, INFINITE_WAIT));
    EXPECT_TRUE(probe.entered.load());
    CloseThread(t);
}

}  // namespace
