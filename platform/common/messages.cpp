// Per-thread message queues, window classes and window slots, dispatch.
//
// Every thread gets a small id the first time it asks for one (or when
// CreateThread starts it) and a fixed-size ring of messages with it; the ring
// is allocated once, so posting never allocates. Messages for a window go to
// the queue of the thread that created it. The quit request is a flag, not a
// queued message: it is seen once the queue holds nothing else. A window that
// needs painting yields WM_PAINT after the quit check, until EndPaint.
#include <strings.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "platform/common/capture_queue.h"
#include "platform/common/detail.h"
#include "platform/platform.h"

namespace platform {
namespace detail {
namespace {

constexpr size_t kQueueCapacity = 2048;

struct Queue {
    std::mutex m;
    std::condition_variable cv;
    Message ring[kQueueCapacity];
    size_t head = 0;
    size_t count = 0;
    bool quit = false;
    int quitCode = 0;
    bool waiting = false;  // the owner is blocked in WaitThreadMessage
};

// Never destroyed: threads and static destructors may still post at exit.
struct Registry {
    std::mutex m;
    std::map<uint32_t, std::shared_ptr<Queue>> queues;
    uint32_t nextId = 1;
};
Registry& Reg() {
    static Registry* r = new Registry;
    return *r;
}

std::atomic<uint32_t> gMainThreadId{0};
// Keys down as of the last key message the main thread took (IsKeyHeld).
constexpr uint32_t kKeyStates = 256;
std::atomic<bool> gKeyHeld[kKeyStates];
// Main thread: a signal asked for the window to close and it has not yet
// been handed out.
bool gCloseDue = false;
thread_local uint32_t tThreadId = 0;
thread_local std::shared_ptr<Queue> tQueue;

// Drops the queue of a thread that got its id lazily, when the thread ends.
struct QueueReleaser {
    uint32_t id = 0;
    ~QueueReleaser() {
        if (id != 0) {
            Registry& r = Reg();
            std::lock_guard<std::mutex> lock(r.m);
            r.queues.erase(id);
        }
    }
};
thread_local QueueReleaser tReleaser;

std::shared_ptr<Queue> QueueOf(uint32_t id) {
    Registry& r = Reg();
    std::lock_guard<std::mutex> lock(r.m);
    auto it = r.queues.find(id);
    if (it == r.queues.end()) {
        return nullptr;
    }
    return it->second;
}

Queue& OwnQueue() {
    if (!tQueue) {
        uint32_t id = GetCurrentThreadId();
        tQueue = QueueOf(id);
        if (!tQueue) {
            // The queue went away (a reset raced with this thread); make a new one.
            auto q = std::make_shared<Queue>();
            Registry& r = Reg();
            std::lock_guard<std::mutex> lock(r.m);
            r.queues[id] = q;
            tQueue = q;
        }
    }
    return *tQueue;
}

bool Push(Queue& q, const Message& msg, bool coalesceMouseMove) {
    {
        std::lock_guard<std::mutex> lock(q.m);
        if (coalesceMouseMove && q.count > 0) {
            Message& last = q.ring[(q.head + q.count - 1) % kQueueCapacity];
            if (last.id == WM_MOUSEMOVE && last.window == msg.window) {
                last = msg;
                return true;
            }
        }
        if (q.count == kQueueCapacity) {
            return false;
        }
        q.ring[(q.head + q.count) % kQueueCapacity] = msg;
        ++q.count;
    }
    // Outside the lock, so the woken thread does not at once block on it.
    q.cv.notify_one();
    return true;
}

// Removes the queued messages that `drop` picks; the others keep their order.
template <typename Drop>
void DropWhere(Queue& q, Drop drop) {
    std::lock_guard<std::mutex> lock(q.m);
    size_t kept = 0;
    for (size_t i = 0; i < q.count; ++i) {
        const Message& m = q.ring[(q.head + i) % kQueueCapacity];
        if (!drop(m)) {
            q.ring[(q.head + kept) % kQueueCapacity] = m;
            ++kept;
        }
    }
    q.count = kept;
}

bool PostTo(uint32_t threadId, const Message& msg, bool coalesce) {
    std::shared_ptr<Queue> q = QueueOf(threadId);
    if (!q) {
        return false;
    }
    bool ok = Push(*q, msg, coalesce);
    if (ok && threadId == gMainThreadId.load() && !IsMainThread()) {
        BackendWake();
    }
    return ok;
}

// --- window classes and slots ------------------------------------------------
std::mutex gWindowMutex;
ClassEntry gClasses[kMaxClasses];
Window gWindows[kMaxWindows];

}  // namespace

uint32_t RegisterQueueForNewThread() {
    auto q = std::make_shared<Queue>();
    Registry& r = Reg();
    std::lock_guard<std::mutex> lock(r.m);
    uint32_t id = r.nextId++;
    r.queues[id] = q;
    return id;
}

void AdoptThreadId(uint32_t id) {
    tThreadId = id;
    tQueue = QueueOf(id);
}

void ReleaseThreadQueue(uint32_t id) {
    tQueue.reset();
    Registry& r = Reg();
    std::lock_guard<std::mutex> lock(r.m);
    r.queues.erase(id);
}

bool IsMainThread() {
    static const pid_t pid = getpid();
    thread_local const bool isMain = static_cast<pid_t>(syscall(SYS_gettid)) == pid;
    return isMain;
}

int CompareNoCase(const char* a, const char* b) {
    if (a == nullptr || b == nullptr) {
        return a == b ? 0 : 1;
    }
    return strcasecmp(a, b);
}

void CopyText(char* dst, int capacity, const char* src) {
    if (capacity <= 0) {
        return;
    }
    if (src == nullptr) {
        dst[0] = '\0';
        return;
    }
    size_t n = strnlen(src, static_cast<size_t>(capacity - 1));
    std::memcpy(dst, src, n);
    dst[n] = '\0';
}

const ClassEntry* FindClass(const char* name) {
    if (name == nullptr) {
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(gWindowMutex);
    for (const ClassEntry& c : gClasses) {
        if (c.used && CompareNoCase(c.name, name) == 0) {
            return &c;
        }
    }
    return nullptr;
}

Window* AllocWindowSlot() {
    std::lock_guard<std::mutex> lock(gWindowMutex);
    for (Window& w : gWindows) {
        if (!w.used) {
            w = Window();
            w.used = true;
            return &w;
        }
    }
    // Every slot was used once: reuse one whose window is gone.
    for (Window& w : gWindows) {
        if (!w.live && !w.destroying) {
            w = Window();
            w.used = true;
            return &w;
        }
    }
    return nullptr;
}

Window* AppWindowPtr() {
    std::lock_guard<std::mutex> lock(gWindowMutex);
    for (Window& w : gWindows) {
        if (w.used && w.live && !w.foreign) {
            return &w;
        }
    }
    return nullptr;
}

Window* FindLiveWindowByClass(const char* className, bool foreign) {
    if (className == nullptr) {
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(gWindowMutex);
    for (Window& w : gWindows) {
        if (w.used && w.live && w.foreign == foreign && CompareNoCase(w.cls.name, className) == 0) {
            return &w;
        }
    }
    return nullptr;
}

Window* ForeignWindowSlot(const char* className, uintptr_t native) {
    {
        std::lock_guard<std::mutex> lock(gWindowMutex);
        for (Window& w : gWindows) {
            if (w.used && w.foreign && w.native == native) {
                CopyText(w.cls.name, kMaxClassName, className);
                w.live = true;
                return &w;
            }
        }
    }
    Window* w = AllocWindowSlot();
    if (w == nullptr) {
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(gWindowMutex);
    w->foreign = true;
    w->live = true;
    w->native = native;
    CopyText(w->cls.name, kMaxClassName, className);
    return w;
}

bool IsLiveWindow(WindowHandle w) {
    if (w == nullptr) {
        return false;
    }
    std::lock_guard<std::mutex> lock(gWindowMutex);
    for (Window& s : gWindows) {
        if (&s == w) {
            return s.used && s.live;
        }
    }
    return false;
}

void ResetWindows() {
    std::lock_guard<std::mutex> lock(gWindowMutex);
    for (ClassEntry& c : gClasses) {
        c = ClassEntry();
    }
    for (Window& w : gWindows) {
        w = Window();
    }
}

void DropQueuedFor(WindowHandle window) {
    std::shared_ptr<Queue> q = QueueOf(window->ownerThread);
    if (!q) {
        return;
    }
    DropWhere(*q, [window](const Message& m) { return m.window == window; });
}

void ResetQueues() {
    for (auto& held : gKeyHeld) {
        held.store(false);
    }
    Registry& r = Reg();
    std::lock_guard<std::mutex> lock(r.m);
    for (auto& entry : r.queues) {
        Queue& q = *entry.second;
        std::lock_guard<std::mutex> qlock(q.m);
        q.head = 0;
        q.count = 0;
        q.quit = false;
        q.quitCode = 0;
    }
    gCloseDue = false;
}

void NoteKeyState(const Message& msg) {
    if ((msg.id == WM_KEYDOWN || msg.id == WM_KEYUP) && msg.window != nullptr &&
        msg.wparam < kKeyStates) {
        gKeyHeld[msg.wparam].store(msg.id == WM_KEYDOWN);
    }
}

bool IsKeyHeldState(uint32_t virtualKey) {
    return virtualKey < kKeyStates && gKeyHeld[virtualKey].load();
}

bool PostMouseMove(WindowHandle window, uintptr_t wparam, intptr_t lparam) {
    if (!IsLiveWindow(window) || window->foreign) {
        return false;
    }
    Message msg;
    msg.window = window;
    msg.id = WM_MOUSEMOVE;
    msg.wparam = wparam;
    msg.lparam = lparam;
    return PostTo(window->ownerThread, msg, true);
}

}  // namespace detail

using detail::AppWindowPtr;
using detail::IsLiveWindow;

bool IsKeyHeld(uint32_t virtualKey) {
    return detail::IsKeyHeldState(virtualKey);
}

uint32_t GetCurrentThreadId() {
    if (detail::tThreadId == 0) {
        uint32_t id = detail::RegisterQueueForNewThread();
        detail::tThreadId = id;
        if (detail::IsMainThread()) {
            detail::gMainThreadId.store(id);
        } else {
            detail::tReleaser.id = id;
        }
    }
    return detail::tThreadId;
}

bool RegisterWindowClass(const WindowClass& wc) {
    if (wc.className == nullptr || wc.className[0] == '\0' || wc.proc == nullptr) {
        return false;
    }
    std::lock_guard<std::mutex> lock(detail::gWindowMutex);
    for (detail::ClassEntry& c : detail::gClasses) {
        if (c.used && detail::CompareNoCase(c.name, wc.className) == 0) {
            return false;  // already registered
        }
    }
    for (detail::ClassEntry& c : detail::gClasses) {
        if (!c.used) {
            c.used = true;
            detail::CopyText(c.name, detail::kMaxClassName, wc.className);
            detail::CopyText(c.icon, detail::kMaxClassName, wc.iconResource);
            c.proc = wc.proc;
            c.doubleClicks = wc.doubleClicks;
            c.extraWords = wc.extraWords;
            return true;
        }
    }
    return false;
}

WindowHandle CreateAppWindow(const char* className, const char* title, int x, int y, int outerWidth,
                             int outerHeight, void* createParam) {
    const detail::ClassEntry* cls = detail::FindClass(className);
    if (cls == nullptr) {
        return nullptr;
    }
    Window* w = detail::AllocWindowSlot();
    if (w == nullptr) {
        return nullptr;
    }
    w->cls = *cls;
    detail::CopyText(w->title, detail::kMaxTitle, title);
    w->x = x;
    w->y = y;
    w->outerWidth = outerWidth;
    w->outerHeight = outerHeight;
    w->ownerThread = GetCurrentThreadId();
    w->zoom = detail::ChooseZoom();
    if (!detail::BackendCreateWindow(w)) {
        w->used = false;
        return nullptr;
    }
    w->live = true;
    intptr_t result = w->cls.proc(w, WM_CREATE, 0, reinterpret_cast<intptr_t>(createParam));
    if (result == -1) {
        DestroyWindow(w);
        return nullptr;
    }
    return w;
}

void ShowWindow(WindowHandle window) {
    if (!IsLiveWindow(window)) {
        return;
    }
    if (window->foreign) {
        BringWindowToFront(window);
        return;
    }
    window->visible = true;
    window->invalid = true;
    detail::BackendShowWindow(window);
}

void DestroyWindow(WindowHandle window) {
    if (!IsLiveWindow(window) || window->destroying || window->foreign) {
        return;
    }
    window->destroying = true;
    if (window->cls.proc != nullptr) {
        window->cls.proc(window, WM_DESTROY, 0, 0);
    }
    detail::BackendDestroyWindow(window);
    // Messages still queued for the window go with it.
    detail::DropQueuedFor(window);
    window->live = false;
    window->visible = false;
    window->invalid = false;
    window->destroying = false;
}

void GetClientSize(WindowHandle window, int* width, int* height) {
    int w = 0, h = 0;
    if (IsLiveWindow(window)) {
        w = window->clientWidth;
        h = window->clientHeight;
    }
    if (width != nullptr) {
        *width = w;
    }
    if (height != nullptr) {
        *height = h;
    }
}

void SetWindowWord(WindowHandle window, void* value) {
    if (IsLiveWindow(window) && !window->foreign) {
        window->word = value;
    }
}

void* GetWindowWord(WindowHandle window) {
    if (!IsLiveWindow(window) || window->foreign) {
        return nullptr;
    }
    return window->word;
}

intptr_t DefaultWindowProc(WindowHandle window, uint32_t msg, uintptr_t, intptr_t) {
    switch (msg) {
        case WM_CLOSE:
            DestroyWindow(window);
            break;
        case WM_PAINT:
            BeginPaint(window);
            EndPaint(window);
            break;
        default:
            break;
    }
    return 0;
}

void BeginPaint(WindowHandle window) {
    if (IsLiveWindow(window)) {
        window->invalid = false;
    }
}

void EndPaint(WindowHandle window) {
    if (IsLiveWindow(window)) {
        window->invalid = false;
    }
}

bool PeekMessage(Message* msg, bool remove) {
    if (msg == nullptr) {
        return false;
    }
    if (detail::IsMainThread()) {
        detail::BackendPump();
        detail::RunMainDue();
        // A close asked for by a signal goes ahead of everything queued, so
        // a full queue of input can neither lose nor delay it.
        if (detail::TakeSignalCloseRequest()) {
            detail::gCloseDue = true;
        }
        if (detail::gCloseDue) {
            Window* app = AppWindowPtr();
            if (app != nullptr) {
                *msg = Message();
                msg->window = app;
                msg->id = WM_CLOSE;
                if (remove) {
                    detail::gCloseDue = false;
                }
                return true;
            }
        }
    }
    detail::Queue& q = detail::OwnQueue();
    {
        std::lock_guard<std::mutex> lock(q.m);
        if (q.count > 0) {
            *msg = q.ring[q.head];
            if (remove) {
                q.head = (q.head + 1) % detail::kQueueCapacity;
                --q.count;
                detail::NoteKeyState(*msg);
            }
            return true;
        }
        if (q.quit) {
            *msg = Message();
            msg->id = WM_QUIT;
            msg->wparam = static_cast<uintptr_t>(q.quitCode);
            if (remove) {
                q.quit = false;
            }
            return true;
        }
    }
    // A window of this thread that needs painting. Windows belong to the main
    // thread, so no other thread looks at them.
    if (!detail::IsMainThread()) {
        return false;
    }
    Window* app = AppWindowPtr();
    if (app != nullptr && app->invalid && app->visible &&
        app->ownerThread == GetCurrentThreadId()) {
        *msg = Message();
        msg->window = app;
        msg->id = WM_PAINT;
        return true;
    }
    return false;
}

namespace {
std::atomic<bool> gMainWoken{false};
}  // namespace

// A wake already pending is not sent again: the main thread takes the flag
// before it waits again, and the wake that set it stops a wait begun since.
void WakeMainThread() {
    if (!gMainWoken.exchange(true) && !detail::IsMainThread()) {
        detail::BackendWake();
    }
}

bool WaitMessage(uint32_t timeoutMs) {
    Message msg;
    const uint32_t start = TimeGetTime();
    if (detail::IsMainThread()) {
        detail::NoteMainServesDue();
    }
    for (;;) {
        if (PeekMessage(&msg, false)) {
            return true;
        }
        if (detail::IsMainThread() && gMainWoken.exchange(false)) {
            return false;
        }
        const uint32_t elapsed = TimeGetTime() - start;
        if (elapsed >= timeoutMs) {
            return false;
        }
        if (!detail::IsMainThread()) {
            Sleep(1);
            continue;
        }
        // No longer than until the timed work is due (PeekMessage runs it).
        uint32_t wait = timeoutMs - elapsed;
        const int64_t dueMs = detail::MainDueInMs();
        if (dueMs >= 0 && dueMs < static_cast<int64_t>(wait)) {
            wait = static_cast<uint32_t>(dueMs);
        }
        detail::BackendWaitInput(wait);
    }
}

bool WaitThreadMessage(uint32_t timeoutMs) {
    if (detail::IsMainThread()) {
        return WaitMessage(timeoutMs);
    }
    detail::BackendWillBlock();
    detail::Queue& q = detail::OwnQueue();
    std::unique_lock<std::mutex> lock(q.m);
    q.waiting = true;
    const bool got = q.cv.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                   [&q] { return q.count > 0 || q.quit; });
    q.waiting = false;
    return got;
}

bool detail::ThreadWaitsIdle(uint32_t threadId) {
    std::shared_ptr<Queue> q = QueueOf(threadId);
    if (!q) {
        return false;
    }
    std::lock_guard<std::mutex> lock(q->m);
    return q->waiting && q->count == 0;
}

bool GetMessage(Message* msg) {
    if (msg == nullptr) {
        return false;
    }
    for (uint32_t rounds = 1;; ++rounds) {
        if (PeekMessage(msg, true)) {
            return msg->id != WM_QUIT;
        }
        if (detail::IsMainThread()) {
            if (detail::BackendIdle(rounds)) {
                *msg = Message();
                msg->id = WM_QUIT;
                return false;
            }
            continue;
        }
        detail::BackendWillBlock();
        detail::Queue& q = detail::OwnQueue();
        std::unique_lock<std::mutex> lock(q.m);
        q.waiting = true;
        q.cv.wait_for(lock, std::chrono::milliseconds(50), [&q] { return q.count > 0 || q.quit; });
        q.waiting = false;
    }
}

namespace {
bool IsInputMessage(uint32_t id) {
    return (id >= WM_KEYDOWN && id <= WM_CHAR) || id == WM_COMMAND ||
           (id >= WM_MOUSEMOVE && id <= WM_RBUTTONDBLCLK);
}
}  // namespace

void DiscardInput() {
    if (!detail::IsMainThread()) {
        return;
    }
    detail::BackendPump();
    // A dropped key still went down or up.
    detail::DropWhere(detail::OwnQueue(), [](const Message& m) {
        detail::NoteKeyState(m);
        return IsInputMessage(m.id);
    });
}

void TranslateMessage(const Message& msg) {
    if (msg.id != WM_KEYDOWN) {
        return;
    }
    uint32_t vk = static_cast<uint32_t>(msg.wparam);
    uint32_t ch = 0;
    if (vk >= 'A' && vk <= 'Z') {
        ch = vk - 'A' + 'a';
    } else if ((vk >= '0' && vk <= '9') || vk == VK_SPACE || vk == VK_RETURN) {
        ch = vk;
    }
    if (ch != 0) {
        if (msg.window == nullptr) {
            PostThreadMessage(GetCurrentThreadId(), WM_CHAR, ch, msg.lparam);
        } else {
            PostMessage(msg.window, WM_CHAR, ch, msg.lparam);
        }
    }
}

intptr_t DispatchMessage(const Message& msg) {
    WindowHandle w = msg.window;
    if (!IsLiveWindow(w) || w->foreign || w->cls.proc == nullptr) {
        return 0;
    }
    return w->cls.proc(w, msg.id, msg.wparam, msg.lparam);
}

bool PostMessage(WindowHandle window, uint32_t id, uintptr_t wparam, intptr_t lparam) {
    Message msg;
    msg.window = window;
    msg.id = id;
    msg.wparam = wparam;
    msg.lparam = lparam;
    if (window == nullptr) {
        return detail::PostTo(GetCurrentThreadId(), msg, false);
    }
    if (!IsLiveWindow(window) || window->foreign) {
        return false;
    }
    return detail::PostTo(window->ownerThread, msg, false);
}

bool PostThreadMessage(uint32_t threadId, uint32_t id, uintptr_t wparam, intptr_t lparam) {
    Message msg;
    msg.id = id;
    msg.wparam = wparam;
    msg.lparam = lparam;
    return detail::PostTo(threadId, msg, false);
}

namespace {
// The main thread gets its id (and queue) while the program starts, so other
// threads can post to it before it first looks at its queue.
const uint32_t gMainThreadIdAtStart = GetCurrentThreadId();
}  // namespace

void PostQuitMessage(int code) {
    detail::Queue& q = detail::OwnQueue();
    std::lock_guard<std::mutex> lock(q.m);
    q.quit = true;
    q.quitCode = code;
    q.cv.notify_one();
}

}  // namespace platform
