// Windows: creation, dispatch to the procedure, close and destroy, painting,
// the extra word, input posted by the test and the foreign-window registry.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <vector>

#include "platform/common/detail.h"
#include "platform/headless.h"
#include "platform/platform.h"

namespace {

using namespace platform;

// Creates windows on the headless platform, feeds them messages, input and signals, and checks
// what reaches the window procedure. RecordingProc() appends each call to gSeen and then hands it
// to default processing, except for a refused close. The fixture resets the platform and registers
// the window class before each test; Create() then opens a window and Pump() moves queued messages
// to the procedure. Creation itself records a WM_CREATE, so many tests clear gSeen after Create()
// and can then index their own messages from 0.
struct Seen {
    WindowHandle window;
    uint32_t msg;
    uintptr_t wparam;
    intptr_t lparam;
};
// Global because the window procedure is a plain function with no access to the fixture.
std::vector<Seen> gSeen;
bool gRefuseClose = false;

intptr_t RecordingProc(WindowHandle w, uint32_t msg, uintptr_t wp, intptr_t lp) {
    // Recorded before it is handled, so a message sent from inside the handling, such as
    // WM_DESTROY during WM_CLOSE, comes later in the list.
    gSeen.push_back({w, msg, wp, lp});
    // Returning here is the refusal: the window is destroyed by default processing, which is not
    // reached.
    if (msg == WM_CLOSE && gRefuseClose) {
        return 0;
    }
    if (msg == WM_DESTROY) {
        // Without this, destroying the window would not end a message loop, and Pump() would not
        // see a quit.
        PostQuitMessage(0);
    }
    return DefaultWindowProc(w, msg, wp, lp);
}

class PlatformWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Has to come before the registration: the reset also forgets window classes, and
        // registering the same name twice fails.
        headless::Reset();
        gSeen.clear();
        gRefuseClose = false;
        WindowClass wc;
        wc.className = "HOSTAPICLASS";
        wc.proc = RecordingProc;
        wc.doubleClicks = true;
        wc.extraWords = 1;
        ASSERT_TRUE(RegisterWindowClass(wc));
    }

    WindowHandle Create(void* param = nullptr) {
        int w = 0, h = 0;
        // Turns the wanted client area of 240 by 320 into the larger outer size that
        // CreateAppWindow takes.
        AdjustWindowSize(240, 320, &w, &h);
        return CreateAppWindow("HOSTAPICLASS", "Kestrelan (v1.0)", 10, 20, w, h, param);
    }

    // Takes and dispatches everything waiting, like a message loop would,
    // up to and including a quit.
    int Pump() {
        int n = 0;
        Message m;
        while (PeekMessage(&m, true)) {
            // The quit is neither dispatched nor counted; it is remembered in quitSeen_.
            if (m.id == WM_QUIT) {
                quitSeen_ = true;
                break;
            }
            // May post a WM_CHAR, which this same loop then takes, dispatches and counts.
            TranslateMessage(m);
            DispatchMessage(m);
            ++n;
        }
        return n;
    }
    // Set by Pump() and not cleared by it; a test that pumps for several windows has to clear it
    // itself.
    bool quitSeen_ = false;

    static int Count(uint32_t msg) {
        int n = 0;
        for (const Seen& s : gSeen) {
            n += s.msg == msg ? 1 : 0;
        }
        return n;
    }
};

TEST_F(PlatformWindowTest, CreationRunsCreateWithTheParameterBeforeReturning) {
    int param = 0;
    WindowHandle w = Create(&param);
    ASSERT_NE(w, nullptr);
    // Nothing was pumped, so WM_CREATE reached the procedure directly and not through the queue.
    ASSERT_EQ(gSeen.size(), 1u);
    EXPECT_EQ(gSeen[0].msg, WM_CREATE);
    EXPECT_EQ(gSeen[0].window, w);
    EXPECT_EQ(gSeen[0].lparam, reinterpret_cast<intptr_t>(&param));
    EXPECT_EQ(headless::AppWindow(), w);
    EXPECT_EQ(headless::WindowsCreated(), 1);
    EXPECT_EQ(headless::AppWindowTitle(), "Kestrelan (v1.0)");
}

TEST_F(PlatformWindowTest, TheClientIsWhatAdjustWindowSizeWasAskedFor) {
    WindowHandle w = Create();
    int cw = 0, ch = 0;
    GetClientSize(w, &cw, &ch);
    EXPECT_EQ(cw, 240);
    EXPECT_EQ(ch, 320);
    int x = 0, y = 0, ow = 0, oh = 0;
    ASSERT_TRUE(headless::AppWindowRect(&x, &y, &ow, &oh));
    EXPECT_EQ(x, 10);
    EXPECT_EQ(y, 20);
    // The frame's thickness is left open; the outer size just has to exceed the client.
    EXPECT_GT(ow, 240);  // the outer size includes a frame
    EXPECT_GT(oh, 320);
}

TEST_F(PlatformWindowTest, UnknownClassOrDuplicateRegistrationFails) {
    EXPECT_EQ(CreateAppWindow("NOSUCHCLASS", "x", 0, 0, 100, 100, nullptr), nullptr);
    WindowClass wc;
    wc.className = "HOSTAPICLASS";
    wc.proc = RecordingProc;
    // SetUp() has already registered this name.
    EXPECT_FALSE(RegisterWindowClass(wc));
    EXPECT_EQ(headless::WindowsCreated(), 0);
}

TEST_F(PlatformWindowTest, PostedMessagesAreDispatchedToTheProcedure) {
    WindowHandle w = Create();
    gSeen.clear();
    ASSERT_TRUE(PostMessage(w, WM_COMMAND, 12, 34));
    headless::PostInput(WM_KEYDOWN, VK_F1, 0);
    // Two and not three, because F1 has no character and so adds no WM_CHAR.
    EXPECT_EQ(Pump(), 2);
    ASSERT_EQ(gSeen.size(), 2u);
    EXPECT_EQ(gSeen[0].msg, WM_COMMAND);
    EXPECT_EQ(gSeen[0].wparam, 12u);
    EXPECT_EQ(gSeen[0].lparam, 34);
    EXPECT_EQ(gSeen[1].msg, WM_KEYDOWN);
    EXPECT_EQ(gSeen[1].wparam, VK_F1);
}

TEST_F(PlatformWindowTest, CloseThroughDefaultProcessingDestroysAndQuits) {
    WindowHandle w = Create();
    gSeen.clear();
    headless::RequestClose();
    Pump();
    // One request gives the whole chain: WM_CLOSE goes to default processing, that destroys the
    // window, WM_DESTROY posts the quit, and Pump() stops at it.
    ASSERT_EQ(gSeen.size(), 2u);
    EXPECT_EQ(gSeen[0].msg, WM_CLOSE);
    EXPECT_EQ(gSeen[1].msg, WM_DESTROY);  // sent while WM_CLOSE was handled
    EXPECT_EQ(headless::AppWindow(), nullptr);
    EXPECT_TRUE(quitSeen_);
    // The window is gone: nothing more is posted or dispatched to it.
    EXPECT_FALSE(PostMessage(w, WM_COMMAND, 1, 0));
    Message stale;
    stale.window = w;
    stale.id = WM_COMMAND;
    // A message taken before the window went away may still name it; dispatching it returns 0
    // without calling the procedure.
    EXPECT_EQ(DispatchMessage(stale), 0);
    EXPECT_EQ(Count(WM_COMMAND), 0);
}

TEST_F(PlatformWindowTest, ARefusedCloseKeepsTheWindow) {
    gRefuseClose = true;
    WindowHandle w = Create();
    headless::RequestClose();
    Pump();
    EXPECT_EQ(headless::AppWindow(), w);
    EXPECT_EQ(Count(WM_DESTROY), 0);
}

TEST_F(PlatformWindowTest, DestroyWindowSendsDestroyOnce) {
    WindowHandle w = Create();
    DestroyWindow(w);
    // The handle is stale by now, and the second call must not send WM_DESTROY again.
    DestroyWindow(w);
    EXPECT_EQ(Count(WM_DESTROY), 1);
    EXPECT_EQ(GetWindowWord(w), nullptr);
}

TEST_F(PlatformWindowTest, ExtraWordHoldsAPointer) {
    WindowHandle w = Create();
    int value = 5;
    EXPECT_EQ(GetWindowWord(w), nullptr);
    SetWindowWord(w, &value);
    EXPECT_EQ(GetWindowWord(w), &value);
}

TEST_F(PlatformWindowTest, AShownWindowIsPaintedOnceUntilValidated) {
    WindowHandle w = Create();
    gSeen.clear();
    Message m;
    EXPECT_FALSE(PeekMessage(&m, true));  // hidden: nothing to paint
    ShowWindow(w);
    EXPECT_TRUE(headless::AppWindowVisible());
    PostMessage(w, WM_COMMAND, 1, 0);
    Pump();
    // The posted message first, then one paint (default processing validates).
    ASSERT_EQ(gSeen.size(), 2u);
    EXPECT_EQ(gSeen[0].msg, WM_COMMAND);
    EXPECT_EQ(gSeen[1].msg, WM_PAINT);
    // Had the paint not been validated, the window would still need painting and this peek would
    // find another WM_PAINT.
    EXPECT_FALSE(PeekMessage(&m, true));
}

TEST_F(PlatformWindowTest, PressAndReleaseSetTheButtonAndPostPoints) {
    Create();
    gSeen.clear();
    headless::PressLeft(15, 200);
    // Button and cursor change at the press itself, before the message is pumped.
    EXPECT_TRUE(IsLeftButtonDown());
    int x = 0, y = 0;
    ASSERT_TRUE(GetCursorClientPos(&x, &y));
    EXPECT_EQ(x, 15);
    EXPECT_EQ(y, 200);
    headless::ReleaseLeft(16, 201);
    EXPECT_FALSE(IsLeftButtonDown());
    Pump();
    ASSERT_EQ(gSeen.size(), 2u);
    EXPECT_EQ(gSeen[0].msg, WM_LBUTTONDOWN);
    EXPECT_EQ(PointParamX(gSeen[0].lparam), 15);
    EXPECT_EQ(PointParamY(gSeen[0].lparam), 200);
    EXPECT_EQ(gSeen[1].msg, WM_LBUTTONUP);
    EXPECT_EQ(PointParamX(gSeen[1].lparam), 16);
}

TEST_F(PlatformWindowTest, AFastSecondPressIsADoubleClick) {
    Create();
    gSeen.clear();
    headless::PressLeft(50, 50);
    headless::ReleaseLeft(50, 50);
    headless::AdvanceTime(100);
    headless::PressLeft(51, 50);  // fast and close: double click
    headless::ReleaseLeft(51, 50);
    // No time passes and the pointer stays put, so this press is plain only because the double
    // click used up the two before it.
    headless::PressLeft(51, 50);  // a third press starts again
    headless::ReleaseLeft(51, 50);
    headless::AdvanceTime(600);
    headless::PressLeft(51, 50);
    headless::ReleaseLeft(51, 50);  // too late: a plain press
    Pump();
    std::vector<uint32_t> presses;
    for (const Seen& s : gSeen) {
        // Leaves out the releases, so the list shows just how each of the four presses was
        // classified.
        if (s.msg != WM_LBUTTONUP) {
            presses.push_back(s.msg);
        }
    }
    EXPECT_EQ(presses, (std::vector<uint32_t>{WM_LBUTTONDOWN, WM_LBUTTONDBLCLK, WM_LBUTTONDOWN,
                                              WM_LBUTTONDOWN}));
}

TEST_F(PlatformWindowTest, PointerMovesWaitingAtTheEndOfTheQueueAreMerged) {
    WindowHandle w = Create();
    gSeen.clear();
    detail::PostMouseMove(w, 0, MakePointParam(1, 1));
    detail::PostMouseMove(w, 0, MakePointParam(2, 2));  // replaces the first
    PostMessage(w, WM_LBUTTONDOWN, MK_LBUTTON, MakePointParam(2, 2));
    // The last message in the queue is now the press, so this move cannot merge with (2,2).
    // Merging past the press would change where the pointer was when the button went down.
    detail::PostMouseMove(w, MK_LBUTTON, MakePointParam(3, 3));  // after the press: kept
    // Replaces (3,3). The five posts end up as three messages: a move to (2,2), the press, and a
    // move to (4,5).
    detail::PostMouseMove(w, MK_LBUTTON, MakePointParam(4, 5));
    Pump();
    ASSERT_EQ(gSeen.size(), 3u);
    EXPECT_EQ(gSeen[0].msg, WM_MOUSEMOVE);
    EXPECT_EQ(PointParamX(gSeen[0].lparam), 2);
    EXPECT_EQ(gSeen[1].msg, WM_LBUTTONDOWN);
    EXPECT_EQ(gSeen[2].msg, WM_MOUSEMOVE);
    EXPECT_EQ(PointParamX(gSeen[2].lparam), 4);
    EXPECT_EQ(PointParamY(gSeen[2].lparam), 5);
    EXPECT_EQ(gSeen[2].wparam, MK_LBUTTON);
}

TEST_F(PlatformWindowTest, PointParamsCarrySignedCoordinates) {
    struct Case {
        int x, y;
    };
    // The last pair holds the limits of a signed 16-bit number, the range each coordinate has.
    // Negative values need the sign restored on reading: -5 is stored as 0xFFFB.
    const Case cases[] = {{0, 0}, {239, 319}, {-5, 7}, {300, -40}, {-32768, 32767}};
    for (const Case& c : cases) {
        intptr_t l = MakePointParam(c.x, c.y);
        EXPECT_EQ(PointParamX(l), c.x);
        EXPECT_EQ(PointParamY(l), c.y);
    }
    // x fills the low 16 bits and y the next 16: 2 * 65536 + 3 = 0x00020003.
    EXPECT_EQ(MakePointParam(3, 2), 0x00020003);
}

TEST_F(PlatformWindowTest, WithoutAWindowThereIsNoCursorAndInputGoesNowhere) {
    int x = 0, y = 0;
    EXPECT_FALSE(GetCursorClientPos(&x, &y));
    // With no window to receive it the key is dropped, not left in the thread's queue.
    headless::PostInput(WM_KEYDOWN, 'S', 0);
    Message m;
    EXPECT_FALSE(PeekMessage(&m, true));
}

TEST_F(PlatformWindowTest, ForeignWindowsAreFoundByClassAndBroughtToFront) {
    EXPECT_EQ(FindWindowByClass("Glyphor"), nullptr);
    headless::AddForeignWindow("Glyphor");
    WindowHandle g = FindWindowByClass("Glyphor");
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(FindWindowByClass("glyphor"), g);  // class names ignore case
    EXPECT_FALSE(headless::ForeignWindowBroughtToFront("Glyphor"));
    BringWindowToFront(g);
    EXPECT_TRUE(headless::ForeignWindowBroughtToFront("Glyphor"));
    // Not the program's window: no messages, no word, no app window.
    EXPECT_FALSE(PostMessage(g, WM_COMMAND, 0, 0));
    EXPECT_EQ(headless::AppWindow(), nullptr);
}

TEST_F(PlatformWindowTest, TheProgramsOwnWindowIsFoundByItsClass) {
    EXPECT_EQ(FindWindowByClass("HOSTAPICLASS"), nullptr);
    WindowHandle w = Create();
    EXPECT_EQ(FindWindowByClass("HOSTAPICLASS"), w);
    DestroyWindow(w);
    // A window is found by class while it exists; the class staying registered is not enough.
    EXPECT_EQ(FindWindowByClass("HOSTAPICLASS"), nullptr);
}

TEST_F(PlatformWindowTest, ResetForgetsWindowsClassesAndQueues) {
    Create();
    headless::AddForeignWindow("Glyphor");
    PostThreadMessage(GetCurrentThreadId(), WM_COMMAND, 0, 0);
    headless::Reset();
    EXPECT_EQ(headless::AppWindow(), nullptr);
    EXPECT_EQ(FindWindowByClass("Glyphor"), nullptr);
    EXPECT_EQ(headless::WindowsCreated(), 0);
    Message m;
    EXPECT_FALSE(PeekMessage(&m, true));
    // The class from SetUp() is gone as well, so creation fails until it is registered again.
    EXPECT_EQ(CreateAppWindow("HOSTAPICLASS", "x", 0, 0, 100, 100, nullptr), nullptr);
}

// Each signal that ends a session closes the window the usual way, ahead of
// everything queued, even when the queue is full of input (the close must
// not wait behind it, nor be refused by it); what was queued for the closed
// window goes with it.
TEST_F(PlatformWindowTest, SignalsBecomeACloseRequestAheadOfAFullQueue) {
    InstallProcessHandlers();
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        // A new window for each signal, since the one before was closed by its signal; the class
        // stays registered throughout.
        WindowHandle w = Create();
        ASSERT_NE(w, nullptr);
        int queued = 0;
        // Posts until one is refused, which fills the queue without relying on its exact size.
        while (PostMessage(w, WM_LBUTTONDOWN, 0, MakePointParam(20, 200))) {
            ++queued;
        }
        ASSERT_GT(queued, 1000);
        gSeen.clear();
        // raise() returns after the handler has run, so the request is already waiting when Pump()
        // starts.
        raise(sig);  // the process goes on; the pump turns it into WM_CLOSE
        Pump();
        ASSERT_GE(gSeen.size(), 1u) << "signal " << sig;
        EXPECT_EQ(gSeen[0].msg, WM_CLOSE) << "signal " << sig;
        // The queued presses were discarded with the window; had the close waited its turn, more
        // than 1000 of them would have been recorded first.
        EXPECT_EQ(Count(WM_LBUTTONDOWN), 0) << "signal " << sig;
        EXPECT_EQ(headless::AppWindow(), nullptr);
        EXPECT_TRUE(quitSeen_);
        quitSeen_ = false;
    }
}

TEST_F(PlatformWindowTest, AWriteToAClosedPipeFailsInsteadOfEndingTheProgram) {
    InstallProcessHandlers();
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // With the read end closed, a write raises SIGPIPE, which by default ends the process. The
    // installed handlers must prevent that, so that write() returns -1 with EPIPE.
    close(fds[0]);
    errno = 0;
    EXPECT_EQ(write(fds[1], "x", 1), -1);
    EXPECT_EQ(errno, EPIPE);
    close(fds[1]);
}

// What a modal loop drops once it is shown: keys, characters, mouse
// messages and commands; a close request, painting and posted work stay, in
// their order.
TEST_F(PlatformWindowTest, DiscardInputDropsOnlyInput) {
    WindowHandle w = Create();
    ASSERT_NE(w, nullptr);
    const uint32_t input[] = {WM_KEYDOWN,   WM_KEYUP,       WM_CHAR,      WM_COMMAND,
                              WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK};
    const uint32_t kept[] = {WM_TIMER, WM_CLOSE, MM_WIM_DATA};
    // The input goes in ahead of the messages to keep, so the discard has to remove entries from
    // the front and leave the rest in order.
    for (uint32_t id : input) {
        ASSERT_TRUE(PostMessage(w, id, 1, 0));
    }
    for (uint32_t id : kept) {
        ASSERT_TRUE(PostMessage(w, id, 2, 0));
    }
    DiscardInput();
    std::vector<uint32_t> left;
    Message m;
    // Messages are taken but not dispatched, so the WM_CLOSE among them does not destroy the
    // window, which is needed again below.
    while (PeekMessage(&m, true) && m.id != WM_QUIT) {
        if (m.id != WM_PAINT) {
            left.push_back(m.id);
        }
    }
    EXPECT_EQ(left, std::vector<uint32_t>(std::begin(kept), std::end(kept)));

    // A key released while its release was dropped is not held any more.
    ASSERT_TRUE(PostMessage(w, WM_KEYDOWN, VK_CONTROL, 0));
    // Taking the key press from the queue is what marks the key as held.
    ASSERT_TRUE(PeekMessage(&m, true));
    EXPECT_TRUE(IsKeyHeld(VK_CONTROL));
    ASSERT_TRUE(PostMessage(w, WM_KEYUP, VK_CONTROL, 0));
    // The release is dropped as input, but it must still update the key state; otherwise Control
    // would seem held until it was pressed and released again.
    DiscardInput();
    EXPECT_FALSE(IsKeyHeld(VK_CONTROL));
}

TEST_F(PlatformWindowTest, FloatingPointErrorsDoNotStopTheProgram) {
    InstallProcessHandlers();
    // volatile makes the division and the logarithm happen at run time, where a trapping
    // floating-point unit would stop the program.
    volatile double zero = 0.0;
    volatile double r = 1.0 / zero;
    // 1.0 / 0.0 gives positive infinity, which is greater than any finite double; the logarithm of
    // -1 gives NaN.
    EXPECT_TRUE(r > 1e308);
    EXPECT_TRUE(std::isnan(std::log(-1.0 + zero)));
}

}  // namespace
