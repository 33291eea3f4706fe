// Threads, events and critical sections on POSIX threads.
//
// A thread's message queue and id exist before it runs, so a message posted
// to the id CreateThread reported is never lost. Priorities map to nice
// values of the thread relative to the process; a refused change (raising
// priority needs privileges on Linux) leaves the thread where it was.
#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>

#include "platform/common/detail.h"
#include "platform/platform.h"

namespace platform {
namespace {

struct ThreadState {
    std::mutex m;
    std::condition_variable cv;
    bool started = false;
    bool finished = false;
    pid_t tid = 0;
    uint32_t id = 0;
    ThreadProc proc = nullptr;
    void* arg = nullptr;
    uint32_t exitCode = 0;
    std::atomic<int> refs{2};  // the thread and its handle
};

void Release(ThreadState* st) {
    if (st->refs.fetch_sub(1) == 1) {
        delete st;
    }
}

void* Trampoline(void* p) {
    ThreadState* st = static_cast<ThreadState*>(p);
    detail::AdoptThreadId(st->id);
    {
        std::lock_guard<std::mutex> lock(st->m);
        st->tid = static_cast<pid_t>(syscall(SYS_gettid));
        st->started = true;
    }
    st->cv.notify_all();
    uint32_t code = st->proc(st->arg);
    detail::ReleaseThreadQueue(st->id);
    {
        std::lock_guard<std::mutex> lock(st->m);
        st->exitCode = code;
        st->finished = true;
    }
    st->cv.notify_all();
    Release(st);
    return nullptr;
}

int BaseNice() {
    static const int base = [] {
        errno = 0;
        int n = getpriority(PRIO_PROCESS, 0);
        return errno == 0 ? n : 0;
    }();
    return base;
}

int NiceOffset(int priority) {
    if (priority >= THREAD_PRIORITY_TIME_CRITICAL) {
        return -15;
    }
    if (priority <= THREAD_PRIORITY_IDLE) {
        return 19;
    }
    switch (priority) {
        case THREAD_PRIORITY_HIGHEST:
            return -10;
        case THREAD_PRIORITY_ABOVE_NORMAL:
            return -5;
        case THREAD_PRIORITY_BELOW_NORMAL:
            return 5;
        case THREAD_PRIORITY_LOWEST:
            return 10;
        default:
            return priority > 0 ? -5 : (priority < 0 ? 5 : 0);
    }
}

template <typename Pred>
bool WaitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, uint32_t timeoutMs,
             Pred pred) {
    if (timeoutMs == INFINITE_WAIT) {
        cv.wait(lock, pred);
        return true;
    }
    if (timeoutMs == 0) {
        return pred();  // a poll: no trip into the kernel
    }
    return cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), pred);
}

}  // namespace

struct Thread {
    pthread_t pt;
    ThreadState* st;
};

ThreadHandle CreateThread(ThreadProc proc, void* arg, uint32_t* threadId) {
    if (proc == nullptr) {
        return nullptr;
    }
    Thread* t = new (std::nothrow) Thread;
    ThreadState* st = new (std::nothrow) ThreadState;
    if (t == nullptr || st == nullptr) {
        delete t;
        delete st;
        return nullptr;
    }
    st->proc = proc;
    st->arg = arg;
    st->id = detail::RegisterQueueForNewThread();
    t->st = st;
    if (pthread_create(&t->pt, nullptr, Trampoline, st) != 0) {
        detail::ReleaseThreadQueue(st->id);
        delete st;
        delete t;
        return nullptr;
    }
    {
        // Wait until the thread knows its kernel id, so its priority can be set
        // as soon as this returns.
        std::unique_lock<std::mutex> lock(st->m);
        st->cv.wait(lock, [st] { return st->started; });
    }
    if (threadId != nullptr) {
        *threadId = st->id;
    }
    return t;
}

bool IsThreadActive(ThreadHandle thread) {
    if (thread == nullptr) {
        return false;
    }
    std::lock_guard<std::mutex> lock(thread->st->m);
    return !thread->st->finished;
}

void SetThreadPriority(ThreadHandle thread, int priority) {
    if (thread == nullptr) {
        return;
    }
    pid_t tid;
    {
        std::lock_guard<std::mutex> lock(thread->st->m);
        if (thread->st->finished) {
            return;
        }
        tid = thread->st->tid;
    }
    int nice = BaseNice() + NiceOffset(priority);
    nice = nice < -20 ? -20 : (nice > 19 ? 19 : nice);
    // Refused (EACCES/EPERM) when raising without privileges: keep the old one.
    setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice);
}

bool WaitForThread(ThreadHandle thread, uint32_t timeoutMs) {
    if (thread == nullptr) {
        return false;
    }
    detail::BackendWillBlock();
    ThreadState* st = thread->st;
    std::unique_lock<std::mutex> lock(st->m);
    return WaitFor(lock, st->cv, timeoutMs, [st] { return st->finished; });
}

void CloseThread(ThreadHandle thread) {
    if (thread == nullptr) {
        return;
    }
    bool finished;
    {
        std::lock_guard<std::mutex> lock(thread->st->m);
        finished = thread->st->finished;
    }
    if (finished) {
        pthread_join(thread->pt, nullptr);
    } else {
        pthread_detach(thread->pt);  // abandoned: it frees its state when it ends
    }
    Release(thread->st);
    delete thread;
}

// ---------------------------------------------------------------------------
// Events
// ---------------------------------------------------------------------------
struct Event {
    std::mutex m;
    std::condition_variable cv;
    bool signalled = false;
    bool autoReset = true;
};

EventHandle CreateEvent(bool autoReset, bool initiallySignalled) {
    Event* e = new (std::nothrow) Event;
    if (e != nullptr) {
        e->autoReset = autoReset;
        e->signalled = initiallySignalled;
    }
    return e;
}

void SetEvent(EventHandle event) {
    if (event == nullptr) {
        return;
    }
    // Notified under the lock: a waiter that wakes may close the event at once.
    std::lock_guard<std::mutex> lock(event->m);
    event->signalled = true;
    if (event->autoReset) {
        event->cv.notify_one();
    } else {
        event->cv.notify_all();
    }
}

void ResetEvent(EventHandle event) {
    if (event == nullptr) {
        return;
    }
    std::lock_guard<std::mutex> lock(event->m);
    event->signalled = false;
}

bool WaitForEvent(EventHandle event, uint32_t timeoutMs) {
    if (event == nullptr) {
        return false;
    }
    detail::BackendWillBlock();
    std::unique_lock<std::mutex> lock(event->m);
    if (!WaitFor(lock, event->cv, timeoutMs, [event] { return event->signalled; })) {
        return false;
    }
    if (event->autoReset) {
        event->signalled = false;
    }
    return true;
}

void CloseEvent(EventHandle event) {
    delete event;
}

// ---------------------------------------------------------------------------
// Critical sections: a recursive mutex built in the object's own storage.
// ---------------------------------------------------------------------------
static_assert(sizeof(std::recursive_mutex) <= 64, "the lock fits its storage");
static_assert(alignof(std::recursive_mutex) <= 8, "the lock's storage is aligned enough");

CriticalSection::CriticalSection() {
    new (storage_) std::recursive_mutex;
}

CriticalSection::~CriticalSection() {
    std::launder(reinterpret_cast<std::recursive_mutex*>(storage_))->~recursive_mutex();
}

void CriticalSection::Enter() {
    std::launder(reinterpret_cast<std::recursive_mutex*>(storage_))->lock();
}

void CriticalSection::Leave() {
    std::launder(reinterpret_cast<std::recursive_mutex*>(storage_))->unlock();
}

}  // namespace platform
