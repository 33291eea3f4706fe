// The SDL backend on a real display: the window's geometry and class, the
// picture that reaches the X server, another program's window found and
// raised, input turned into messages. Tests that need a display skip without
// one; waits for the X server are bounded by a count of 1 ms passes, not by
// a deadline.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/common/host.h"
#include "platform/platform.h"
#include "platform/sdl/sdl_detail.h"
#include "platform/x11/x11.h"

#if __has_include(<X11/Xlib.h>)
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#define PLATFORM_TEST_X11 1
#endif

extern char** environ;

namespace {

using namespace platform;

constexpr int kMaxPasses = 5000;  // of about 1 ms each

std::vector<Message> gSeen;

intptr_t RecordingProc(WindowHandle w, uint32_t msg, uintptr_t wp, intptr_t lp) {
    gSeen.push_back({w, msg, wp, lp});
    if (msg == WM_PAINT) {
        BeginPaint(w);
        EndPaint(w);
        return 0;
    }
    return DefaultWindowProc(w, msg, wp, lp);
}

bool Seen(uint32_t msg) {
    for (const Message& m : gSeen) {
        if (m.id == msg) {
            return true;
        }
    }
    return false;
}

class SdlWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        int w = 0, h = 0;
        GetScreenSize(&w, &h);
        if (w <= 0 || h <= 0) {
            GTEST_SKIP() << "no display";
        }
        gSeen.clear();
        WindowClass wc;
        wc.className = "HOSTAPICLASS";
        wc.proc = RecordingProc;
        wc.doubleClicks = true;
        wc.extraWords = 1;
        wc.iconResource = "PROGRAMICON";
        RegisterWindowClass(wc);  // false when an earlier test registered it
        int ow = 0, oh = 0;
        AdjustWindowSize(240, 320, &ow, &oh);
        int x = (w - ow) / 2, y = (h - oh) / 2;
        Place(w, ow, &x, &y);
        window_ = CreateAppWindow("HOSTAPICLASS", "Kestrelan (v1.0)", x, y, ow, oh, nullptr);
        ASSERT_NE(window_, nullptr);
        ShowWindow(window_);
    }

    // Where the window goes; centred unless a test needs a place of its own.
    virtual void Place(int screenWidth, int outerWidth, int* x, int* y) {
        (void)screenWidth;
        (void)outerWidth;
        (void)x;
        (void)y;
    }

    void TearDown() override {
        if (window_ != nullptr) {
            DestroyWindow(window_);
        }
    }

    // Runs a message loop until `done` holds or the passes run out.
    template <typename Done>
    bool PumpUntil(Done done) {
        for (int pass = 0; pass < kMaxPasses; ++pass) {
            Message m;
            while (PeekMessage(&m, true)) {
                TranslateMessage(m);
                DispatchMessage(m);
            }
            if (done()) {
                return true;
            }
            Sleep(1);
        }
        return false;
    }

    WindowHandle window_ = nullptr;
};

TEST_F(SdlWindowTest, ClientIsExactly240By320AndThePaintArrives) {
    int cw = 0, ch = 0;
    GetClientSize(window_, &cw, &ch);
    EXPECT_EQ(cw, 240);
    EXPECT_EQ(ch, 320);
    EXPECT_TRUE(PumpUntil([] { return Seen(WM_PAINT); }));
    EXPECT_EQ(gSeen.front().id, WM_CREATE);
}

#ifdef PLATFORM_TEST_X11

// A connection of the test's own, as another program would have.
class XDisplay {
public:
    XDisplay() : d_(XOpenDisplay(nullptr)) {}
    ~XDisplay() {
        if (d_ != nullptr) {
            XCloseDisplay(d_);
        }
    }
    Display* get() const { return d_; }

private:
    Display* d_;
};

bool IsMapped(Display* d, ::Window w) {
    XWindowAttributes a;
    return XGetWindowAttributes(d, w, &a) != 0 && a.map_state == IsViewable;
}

TEST_F(SdlWindowTest, TheX11WindowCarriesTheClassAndTheClientSize) {
    XDisplay x;
    if (x.get() == nullptr) {
        GTEST_SKIP() << "not an X11 display";
    }
    uint64_t id = sdl::X11WindowOf(window_);
    ASSERT_NE(id, 0u);
    EXPECT_NE(x11::FindWindowByClass("HOSTAPICLASS"), 0u);
    ::Window root;
    int gx = 0, gy = 0;
    unsigned int w = 0, h = 0, border = 0, depth = 0;
    ASSERT_NE(
        XGetGeometry(x.get(), static_cast<::Window>(id), &root, &gx, &gy, &w, &h, &border, &depth),
        0);
    EXPECT_EQ(w, 240u);
    EXPECT_EQ(h, 320u);
    XClassHint hint = {nullptr, nullptr};
    ASSERT_NE(XGetClassHint(x.get(), static_cast<::Window>(id), &hint), 0);
    EXPECT_STREQ(hint.res_class, "HOSTAPICLASS");
    XFree(hint.res_name);
    XFree(hint.res_class);
}

struct Probe {
    int x, y;
    unsigned long rgb;
};

class SdlPresentTest : public SdlWindowTest {
protected:
    void SetUp() override {
        SdlWindowTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        info_.header.size = sizeof(BitmapInfoHeader);
        info_.header.width = 240;
        info_.header.height = -320;
        info_.header.planes = 1;
        info_.header.bitCount = 16;
        bitmap_ = CreateDibSection(info_, &bits_);
        ASSERT_NE(bitmap_, nullptr);
    }
    void TearDown() override {
        DeleteBitmap(bitmap_);
        SdlWindowTest::TearDown();
    }

    // Presents the picture, then reads the window back from the X server until
    // every probe shows its colour. Windows of other tests on the same display
    // may cover this one, so it is raised, its paint requests are handled and
    // the picture presented again, a bounded number of times.
    bool PresentAndCheck(Display* d, ::Window w, const std::vector<Probe>& probes) {
        PresentBits(window_, info_, bits_);
        for (int attempt = 0; attempt < 50; ++attempt) {
            XSync(d, False);
            XImage* img = XGetImage(d, w, 0, 0, 240, 320, AllPlanes, ZPixmap);
            if (img == nullptr) {
                return false;
            }
            bool all = true;
            for (const Probe& p : probes) {
                all = all && (XGetPixel(img, p.x, p.y) & 0xFFFFFF) == p.rgb;
            }
            XDestroyImage(img);
            if (all) {
                return true;
            }
            XRaiseWindow(d, w);
            XSync(d, False);
            PumpUntil([] { return true; });
            PresentBits(window_, info_, bits_);
        }
        return false;
    }

    void CheckColours() {
        XDisplay x;
        if (x.get() == nullptr || DefaultDepth(x.get(), DefaultScreen(x.get())) != 24) {
            GTEST_SKIP() << "not a 24-bit X11 display";
        }
        ::Window xw = static_cast<::Window>(sdl::X11WindowOf(window_));
        ASSERT_NE(xw, 0u);
        ASSERT_TRUE(PumpUntil([&] { return Seen(WM_PAINT) && IsMapped(x.get(), xw); }));

        // Top row: white, red, green, blue, a mid grey, black; bottom-right white.
        uint16_t* px = static_cast<uint16_t*>(bits_);
        const uint16_t colours[] = {0x7FFF, 0x7C00, 0x03E0, 0x001F, 0x4210};
        for (int i = 0; i < 5; ++i) {
            px[i] = colours[i];
        }
        px[240 * 320 - 1] = 0x7FFF;
        EXPECT_TRUE(PresentAndCheck(x.get(), xw,
                                    {{0, 0, 0xFFFFFF},
                                     {1, 0, 0xFF0000},
                                     {2, 0, 0x00FF00},
                                     {3, 0, 0x0000FF},
                                     {4, 0, 0x848484},
                                     {5, 0, 0x000000},
                                     {239, 319, 0xFFFFFF}}));

        // A second picture that differs in one row: that row changes, the rest stays.
        px[240 * 100 + 7] = 0x7C00;
        EXPECT_TRUE(PresentAndCheck(x.get(), xw,
                                    {{7, 100, 0xFF0000}, {0, 0, 0xFFFFFF}, {239, 319, 0xFFFFFF}}));
    }

    BitmapInfo info_ = {};
    void* bits_ = nullptr;
    BitmapHandle bitmap_ = nullptr;
};

TEST_F(SdlPresentTest, APresentedPictureReachesTheWindowInFullColour) {
    CheckColours();
}

// The same through SDL's window surface, the path for displays without
// shared memory.
class SdlSurfacePresentTest : public SdlPresentTest {
protected:
    void SetUp() override {
        setenv("KESTRELAN_PRESENT", "sdl", 1);
        SdlPresentTest::SetUp();
    }
};

TEST_F(SdlSurfacePresentTest, APresentedPictureReachesTheWindowInFullColour) {
    CheckColours();
}

TEST_F(SdlWindowTest, AnotherProgramsWindowIsFoundByClassAndBroughtToFront) {
    XDisplay x;
    if (x.get() == nullptr) {
        GTEST_SKIP() << "not an X11 display";
    }
    Display* d = x.get();
    ::Window other =
        XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 50, 50, 0, 0, WhitePixel(d, 0));
    // A class of this process's own, so tests sharing a display never meet.
    std::string cls = "Glyphor" + std::to_string(getpid());
    XClassHint hint;
    hint.res_name = const_cast<char*>("glyphor");
    hint.res_class = &cls[0];
    XSetClassHint(d, other, &hint);
    XSync(d, False);  // created, not mapped

    WindowHandle found = FindWindowByClass(cls.c_str());
    ASSERT_NE(found, nullptr);
    EXPECT_NE(found, window_);
    EXPECT_EQ(GetWindowWord(found), nullptr);
    EXPECT_FALSE(PostMessage(found, WM_COMMAND, 0, 0));
    EXPECT_FALSE(IsMapped(d, other));
    BringWindowToFront(found);
    EXPECT_TRUE(PumpUntil([&] { return IsMapped(d, other); }));
    XDestroyWindow(d, other);
    XSync(d, False);
    EXPECT_EQ(x11::FindWindowByClass(cls.c_str()), 0u);
}

// Sends `count` client messages numbered from `first` to the connection's
// own window and waits until the server has sent them all back.
void SendNumbered(Display* d, ::Window w, long first, int count) {
    for (int n = 0; n < count; ++n) {
        XEvent e = {};
        e.xclient.type = ClientMessage;
        e.xclient.window = w;
        e.xclient.format = 32;
        e.xclient.data.l[0] = first + n;
        XSendEvent(d, w, False, 0, &e);
    }
    XSync(d, False);
}

// Takes `count` events from the queue; false unless they are the client
// messages numbered from `first`, in order.
bool TakeNumbered(Display* d, long first, int count) {
    for (int n = 0; n < count; ++n) {
        XEvent e;
        XNextEvent(d, &e);
        if (e.type != ClientMessage || e.xclient.data.l[0] != first + n) {
            return false;
        }
    }
    return true;
}

// A connection of the test's own and a window on it, whose events it reads.
class X11QueueTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (d == nullptr) {
            GTEST_SKIP() << "not an X11 display";
        }
        w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 10, 10, 0, 0, 0);
        XSync(d, False);
    }
    void TearDown() override {
        if (w != 0) {
            XDestroyWindow(d, w);
        }
    }
    XDisplay x;
    Display* d = x.get();
    ::Window w = 0;
};

TEST_F(X11QueueTest, ABurstIsCountedAndItsSparesGoWhileTheQueueKeepsWorking) {
    const uint64_t start = x11::EventsRead(d);
    SendNumbered(d, w, 0, 3000);
    EXPECT_EQ(x11::EventsRead(d) - start, 3000u);
    // While events wait, nothing is released and none is lost.
    ASSERT_TRUE(TakeNumbered(d, 0, 1000));
    EXPECT_FALSE(x11::ReleaseQueueSpares(d));
    ASSERT_TRUE(TakeNumbered(d, 1000, 2000));
    EXPECT_TRUE(x11::ReleaseQueueSpares(d));
    EXPECT_TRUE(x11::ReleaseQueueSpares(d));  // nothing more to free
    // The queue still takes bursts, larger than what was kept, whole.
    SendNumbered(d, w, 5000, 500);
    EXPECT_EQ(XPending(d), 500);
    EXPECT_TRUE(TakeNumbered(d, 5000, 500));
    EXPECT_TRUE(x11::ReleaseQueueSpares(d));
}

// Sends one input event of `type` (KeyPress, ButtonRelease, MotionNotify...)
// to the window, as the server would deliver it to its owner.
void SendInput(Display* d, ::Window w, int type, unsigned detail) {
    XEvent e = {};
    e.type = type;
    e.xany.window = w;
    if (type == KeyPress || type == KeyRelease) {
        e.xkey.keycode = detail;
    } else if (type == ButtonPress || type == ButtonRelease) {
        e.xbutton.button = detail;
    }
    XSendEvent(d, w, False, 0, &e);
}

// Past the bound, presses and moves are dropped with the releases of the
// presses dropped; a release whose press was kept, and every event that is
// not input, always arrive. Once the queue is drained, input comes whole.
TEST_F(X11QueueTest, AFloodOfInputIsCutAtTheBoundAndNoKeyIsLeftHeld) {
    constexpr int kBound = 64;
    x11::BoundQueuedInput(d, kBound);
    const uint64_t droppedBefore = x11::InputDropped();
    SendInput(d, w, KeyPress, 40);  // held across the point where the queue fills
    SendNumbered(d, w, 0, 100);
    SendInput(d, w, KeyRelease, 40);
    for (int n = 0; n < 1000; ++n) {
        SendInput(d, w, KeyPress, 38);
        SendInput(d, w, MotionNotify, 0);
        SendInput(d, w, KeyRelease, 38);
        SendInput(d, w, ButtonPress, 1);
        SendInput(d, w, ButtonRelease, 1);
    }
    SendNumbered(d, w, 100, 100);
    XSync(d, False);
    EXPECT_GT(x11::InputDropped() - droppedBefore, 4900u);

    long next = 0;  // the client message expected next
    int held40 = 0, presses40 = 0, releases40 = 0, others = 0;
    while (XPending(d) > 0) {
        XEvent e;
        XNextEvent(d, &e);
        if (e.type == ClientMessage) {
            EXPECT_EQ(e.xclient.data.l[0], next);
            ++next;
        } else if (e.type == KeyPress && e.xkey.keycode == 40) {
            ++presses40;
            ++held40;
        } else if (e.type == KeyRelease && e.xkey.keycode == 40) {
            ++releases40;
            --held40;
        } else {
            ++others;
        }
    }
    EXPECT_EQ(next, 200) << "a message that is not input was dropped";
    EXPECT_EQ(presses40, 1);
    EXPECT_EQ(releases40, 1);
    EXPECT_EQ(held40, 0);
    EXPECT_EQ(others, 0) << "input past the bound was kept";

    // A drained queue takes input again, pairs whole.
    SendInput(d, w, KeyPress, 38);
    SendInput(d, w, KeyRelease, 38);
    XSync(d, False);
    ASSERT_EQ(XPending(d), 2);
    XEvent e;
    XNextEvent(d, &e);
    EXPECT_EQ(e.type, KeyPress);
    XNextEvent(d, &e);
    EXPECT_EQ(e.type, KeyRelease);
}

// Runs xdotool with these arguments and waits for it; false without it.
bool RunXdotool(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    std::string tool = "xdotool";
    argv.push_back(&tool[0]);
    std::vector<std::string> copy = args;
    for (std::string& a : copy) {
        argv.push_back(&a[0]);
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, "xdotool", nullptr, nullptr, argv.data(), environ) != 0) {
        return false;
    }
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// In the top-right corner, away from the centred windows of other tests that
// may share the display, so the pointer's moves reach this window.
class SdlInputTest : public SdlWindowTest {
protected:
    void Place(int screenWidth, int outerWidth, int* x, int* y) override {
        *x = screenWidth - outerWidth;
        *y = 0;
    }
};

TEST_F(SdlInputTest, MouseAndKeysBecomeMessagesWithClientPointsAndKeyCodes) {
    XDisplay x;
    if (x.get() == nullptr) {
        GTEST_SKIP() << "not an X11 display";
    }
    ::Window xw = static_cast<::Window>(sdl::X11WindowOf(window_));
    ASSERT_NE(xw, 0u);
    ASSERT_TRUE(PumpUntil([&] { return IsMapped(x.get(), xw); }));
    std::string id = std::to_string(xw);
    // Sent to this window itself, so other windows on the display do not matter.
    if (!RunXdotool({"mousemove", "--window", id, "12", "34", "click", "--window", id, "1"})) {
        GTEST_SKIP() << "xdotool is not available";
    }
    ASSERT_TRUE(PumpUntil([] { return Seen(WM_LBUTTONUP); }));
    ASSERT_TRUE(RunXdotool({"windowfocus", id, "key", "--window", id, "Prior", "F1", "s", "Down"}));
    ASSERT_TRUE(PumpUntil([] {
        int ups = 0;
        for (const Message& m : gSeen) {
            ups += m.id == WM_KEYUP ? 1 : 0;
        }
        return ups >= 4;
    }));
    std::vector<uintptr_t> keys;
    for (const Message& m : gSeen) {
        if (m.id == WM_LBUTTONDOWN) {
            EXPECT_EQ(PointParamX(m.lparam), 12);
            EXPECT_EQ(PointParamY(m.lparam), 34);
            EXPECT_NE(m.wparam & MK_LBUTTON, 0u);
        }
        if (m.id == WM_KEYDOWN) {
            keys.push_back(m.wparam);
        }
    }
    EXPECT_EQ(keys, (std::vector<uintptr_t>{VK_PRIOR, VK_F1, 'S', VK_DOWN}));
    EXPECT_TRUE(Seen(WM_CHAR));  // from the 's' key, through TranslateMessage
    // The pointer in client coordinates, as the X server reports it (read
    // twice around the call: another program may move the pointer meanwhile).
    ::Window root, child;
    int rx, ry, before[2], after[2], got[2];
    unsigned int mask;
    XQueryPointer(x.get(), xw, &root, &child, &rx, &ry, &before[0], &before[1], &mask);
    ASSERT_TRUE(GetCursorClientPos(&got[0], &got[1]));
    XQueryPointer(x.get(), xw, &root, &child, &rx, &ry, &after[0], &after[1], &mask);
    if (before[0] == after[0] && before[1] == after[1]) {
        EXPECT_EQ(got[0], before[0]);
        EXPECT_EQ(got[1], before[1]);
    }
}

#endif  // PLATFORM_TEST_X11

// --- no display needed ------------------------------------------------------

TEST(SdlClockTest, SleepingMovesBothClocksForward) {
    uint32_t t0 = TimeGetTime();
    uint32_t k0 = GetTickCount();
    Sleep(5);
    EXPECT_GE(TimeGetTime() - t0, 5u);
    EXPECT_GE(GetTickCount() - k0, 5u);
}

TEST(SdlBitmapTest, SectionsAreZeroedAndNothingIsPresentedWithoutAWindow) {
    BitmapInfo info = {};
    info.header.size = sizeof(BitmapInfoHeader);
    info.header.width = 567;
    info.header.height = -3;
    info.header.planes = 1;
    info.header.bitCount = 16;
    void* bits = nullptr;
    BitmapHandle b = CreateDibSection(info, &bits);
    ASSERT_NE(b, nullptr);
    const uint16_t* px = static_cast<const uint16_t*>(bits);
    for (int i = 0; i < 567 * 3; ++i) {
        ASSERT_EQ(px[i], 0);
    }
    PresentBits(nullptr, info, bits);  // no window: nothing happens
    DeleteBitmap(b);
}

TEST(SdlHelpTest, TheHelpFileIsLookedForInTheWorkingDirectoryFirst) {
    char dir[] = "/tmp/kestrelan-help-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    char old[4096];
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    ASSERT_EQ(chdir(dir), 0);
    char path[4096];
    EXPECT_FALSE(host::LocateHelpFile("NOSUCHFILE.HLP", path, sizeof path));
    FILE* f = std::fopen("TEST.HLP", "w");
    ASSERT_NE(f, nullptr);
    std::fputs("help\n", f);
    std::fclose(f);
    ASSERT_TRUE(host::LocateHelpFile("TEST.HLP", path, sizeof path));
    EXPECT_EQ(std::string(path), std::string(dir) + "/TEST.HLP");
    // Names with a directory part, and directories, are not help files.
    EXPECT_FALSE(host::LocateHelpFile("../TEST.HLP", path, sizeof path));
    mkdir("DIR.HLP", 0700);
    EXPECT_FALSE(host::LocateHelpFile("DIR.HLP", path, sizeof path));
    rmdir("DIR.HLP");
    std::remove("TEST.HLP");
    ASSERT_EQ(chdir(old), 0);
    rmdir(dir);
}

}  // namespace
