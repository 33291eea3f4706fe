// The window's zoom: window points to picture points at every zoom, how the
// zoom is chosen, and the Ctrl+plus / Ctrl+minus keys.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "platform/common/detail.h"
#include "platform/headless.h"
#include "platform/picture.h"
#include "platform/platform.h"

namespace {

using namespace platform;

struct Seen {
    uint32_t msg;
    uintptr_t wparam;
    intptr_t lparam;
};
std::vector<Seen> gSeen;

intptr_t RecordingProc(WindowHandle w, uint32_t msg, uintptr_t wp, intptr_t lp) {
    gSeen.push_back({msg, wp, lp});
    return DefaultWindowProc(w, msg, wp, lp);
}

class ZoomTest : public ::testing::Test {
protected:
    void SetUp() override {
        headless::Reset();
        gSeen.clear();
        WindowClass wc;
        wc.className = "HOSTAPICLASS";
        wc.proc = RecordingProc;
        wc.doubleClicks = true;
        ASSERT_TRUE(RegisterWindowClass(wc));
    }

    static WindowHandle Create() {
        int w = 0, h = 0;
        AdjustWindowSize(240, 320, &w, &h);
        return CreateAppWindow("HOSTAPICLASS", "Kestrelan (v1.0)", 100, 50, w, h, nullptr);
    }
    static void Pump() {
        Message m;
        while (PeekMessage(&m, true) && m.id != WM_QUIT) {
            DispatchMessage(m);
        }
    }
    static void ExpectClient(int zoom) {
        int cx = 0, cy = 0, w = 0, h = 0;
        ASSERT_TRUE(headless::AppClientPixels(&cx, &cy, &w, &h));
        EXPECT_EQ(w, 240 * zoom);
        EXPECT_EQ(h, 320 * zoom);
    }
};

// --- window points to picture points -----------------------------------------

struct PointCase {
    int windowX, windowY;    // in units of the zoom: windowX * zoom + offsetX
    int offsetX, offsetY;    // -1 stands for zoom - 1, the last pixel of the square
    int pictureX, pictureY;  // expected
};

// Picture point (px, py) is the square [px * zoom, px * zoom + zoom - 1].
const PointCase kPoints[] = {
    {0, 0, 0, 0, 0, 0},         // the window's first pixel
    {0, 0, -1, -1, 0, 0},       // the last pixel of the first square
    {1, 1, 0, 0, 1, 1},         // the first pixel of the next one
    {67, 200, -1, 0, 67, 200},  // the Scale button's centre square, its right edge
    {239, 319, 0, 0, 239, 319}, {239, 319, -1, -1, 239, 319},  // the window's last pixel
    {240, 320, 0, 0, 240, 320},                                // just outside, right and below
    {0, 0, -2, -2, -1, -1},  // one window pixel left of and above the window
};

class PointMapping : public ZoomTest, public ::testing::WithParamInterface<int> {};

TEST_P(PointMapping, ClicksAndThePointerReachTheProgramAsPicturePoints) {
    const int zoom = GetParam();
    ASSERT_TRUE(SetZoom(zoom));
    ASSERT_NE(Create(), nullptr);
    ExpectClient(zoom);
    int cw = 0, ch = 0;
    GetClientSize(headless::AppWindow(), &cw, &ch);
    EXPECT_EQ(cw, 240);  // the program's coordinates do not change with the zoom
    EXPECT_EQ(ch, 320);
    for (const PointCase& c : kPoints) {
        auto offset = [zoom](int o) { return o == -1 ? zoom - 1 : (o == -2 ? -1 : o); };
        const int x = c.windowX * zoom + offset(c.offsetX);
        const int y = c.windowY * zoom + offset(c.offsetY);
        SCOPED_TRACE("window point " + std::to_string(x) + "," + std::to_string(y));
        EXPECT_EQ(WindowToPicture(x, zoom), c.pictureX);
        EXPECT_EQ(WindowToPicture(y, zoom), c.pictureY);
        gSeen.clear();
        headless::AdvanceTime(1000);  // never a double click
        headless::PressLeft(x, y);
        int gx = 0, gy = 0;
        ASSERT_TRUE(GetCursorClientPos(&gx, &gy));
        EXPECT_EQ(gx, c.pictureX);
        EXPECT_EQ(gy, c.pictureY);
        headless::ReleaseLeft(x, y);
        Pump();
        ASSERT_EQ(gSeen.size(), 2u);
        EXPECT_EQ(gSeen[0].msg, WM_LBUTTONDOWN);
        EXPECT_EQ(PointParamX(gSeen[0].lparam), c.pictureX);
        EXPECT_EQ(PointParamY(gSeen[0].lparam), c.pictureY);
        EXPECT_EQ(gSeen[1].msg, WM_LBUTTONUP);
        EXPECT_EQ(PointParamX(gSeen[1].lparam), c.pictureX);
        EXPECT_EQ(PointParamY(gSeen[1].lparam), c.pictureY);
    }
}

TEST_P(PointMapping, AFastSecondClickIsADoubleClickAtThePicturePoint) {
    const int zoom = GetParam();
    ASSERT_TRUE(SetZoom(zoom));
    ASSERT_NE(Create(), nullptr);
    headless::PressLeft(50 * zoom, 60 * zoom);
    headless::ReleaseLeft(50 * zoom, 60 * zoom);
    headless::AdvanceTime(100);
    headless::PressLeft(50 * zoom + (zoom - 1) / 2, 60 * zoom);
    Pump();
    ASSERT_EQ(gSeen.size(), 4u);  // WM_CREATE, down, up, double click
    EXPECT_EQ(gSeen[3].msg, WM_LBUTTONDBLCLK);
    EXPECT_EQ(PointParamX(gSeen[3].lparam), 50);
    EXPECT_EQ(PointParamY(gSeen[3].lparam), 60);
}

INSTANTIATE_TEST_SUITE_P(Zooms, PointMapping, ::testing::Values(1, 2, 3, 4),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return "Zoom" + std::to_string(info.param);
                         });

// --- how the zoom is chosen --------------------------------------------------

struct ChoiceCase {
    const char* name;
    int asked;                // SetZoom before the window, 0 for none
    const char* environment;  // KESTRELAN_ZOOM, null for unset
    const char* gdkScale;     // GDK_SCALE, null for unset
    int desktopScale;         // Xft.dpi / 96 as the backend reads it
    int expected;
};

void PrintTo(const ChoiceCase& c, std::ostream* os) {
    *os << c.name;
}

const ChoiceCase kChoices[] = {
    {"NothingSaysAnything", 0, nullptr, nullptr, 0, 1},
    {"EnvironmentEmptyIsUnset", 0, "", nullptr, 2, 2},
    {"AskedWinsOverAll", 3, "2", "4", 4, 3},
    {"EnvironmentWinsOverTheDesktop", 0, "2", "3", 4, 2},
    {"EnvironmentAtTheTopOfTheRange", 0, "4", nullptr, 2, 4},
    {"EnvironmentAtTheBottomOfTheRange", 0, "1", "3", 3, 1},
    {"EnvironmentOutOfRangeIsIgnored", 0, "5", nullptr, 3, 3},
    {"EnvironmentNotANumberIsIgnored", 0, "2x", nullptr, 0, 1},
    {"EnvironmentZeroIsIgnored", 0, "0", "2", 0, 2},
    {"GdkScaleWinsOverTheDpi", 0, nullptr, "2", 3, 2},
    {"GdkScaleAboveFourGivesFour", 0, nullptr, "6", 0, 4},
    {"GdkScaleNotANumberIsIgnored", 0, nullptr, "1.5", 2, 2},
    {"DesktopScaleAboveFourGivesFour", 0, nullptr, nullptr, 9, 4},
    {"DesktopScaleTwo", 0, nullptr, nullptr, 2, 2},
};

class ZoomChoice : public ZoomTest, public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(ZoomChoice, TheWindowIsCreatedAtTheChosenZoom) {
    const ChoiceCase& c = GetParam();
    headless::SetEnvironment("KESTRELAN_ZOOM", c.environment);
    headless::SetEnvironment("GDK_SCALE", c.gdkScale);
    headless::SetDesktopScale(c.desktopScale);
    if (c.asked != 0) {
        ASSERT_TRUE(SetZoom(c.asked));
    }
    EXPECT_EQ(GetZoom(), c.expected);
    ASSERT_NE(Create(), nullptr);
    EXPECT_EQ(GetZoom(), c.expected);
    ExpectClient(c.expected);
}

INSTANTIATE_TEST_SUITE_P(Choices, ZoomChoice, ::testing::ValuesIn(kChoices),
                         [](const ::testing::TestParamInfo<ChoiceCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(ZoomTest, SetZoomRefusesZoomsOutsideTheRange) {
    EXPECT_FALSE(SetZoom(5));
    EXPECT_FALSE(SetZoom(-1));
    ASSERT_NE(Create(), nullptr);
    EXPECT_EQ(GetZoom(), 1);
    EXPECT_TRUE(SetZoom(2));  // the running window
    EXPECT_EQ(GetZoom(), 2);
    ExpectClient(2);
    // Both ends of the range.
    EXPECT_TRUE(SetZoom(4));
    ExpectClient(4);
    EXPECT_TRUE(SetZoom(1));
    ExpectClient(1);
}

// --- the keys ------------------------------------------------------------------

TEST_F(ZoomTest, CtrlPlusAndMinusStepTheZoomAboutTheCentreAndReachNoProcedure) {
    ASSERT_NE(Create(), nullptr);
    int cx0 = 0, cy0 = 0, w = 0, h = 0;
    ASSERT_TRUE(headless::AppClientPixels(&cx0, &cy0, &w, &h));
    const int steps[][3] = {
        // key, whether it grows, the zoom after it
        {VK_OEM_PLUS, 1, 2},  {VK_ADD, 1, 3},      {VK_OEM_PLUS, 1, 4}, {VK_ADD, 1, 4},
        {VK_OEM_MINUS, 0, 3}, {VK_SUBTRACT, 0, 2}, {VK_SUBTRACT, 0, 1}, {VK_OEM_MINUS, 0, 1},
    };
    gSeen.clear();
    for (const auto& step : steps) {
        headless::PressKey(static_cast<uint32_t>(step[0]), true);
        EXPECT_EQ(GetZoom(), step[2]) << "after key " << step[0];
        ExpectClient(step[2]);
        int cx = 0, cy = 0;
        ASSERT_TRUE(headless::AppClientPixels(&cx, &cy, &w, &h));
        EXPECT_EQ(cx, cx0);
        EXPECT_EQ(cy, cy0);
    }
    Pump();
    EXPECT_TRUE(gSeen.empty());
    // Without Ctrl they are keys like any other; Ctrl with another key too.
    headless::PressKey(VK_OEM_PLUS, false);
    headless::PressKey('S', true);
    Pump();
    ASSERT_EQ(gSeen.size(), 2u);
    EXPECT_EQ(gSeen[0].msg, WM_KEYDOWN);
    EXPECT_EQ(gSeen[0].wparam, VK_OEM_PLUS);
    EXPECT_EQ(gSeen[1].wparam, static_cast<uintptr_t>('S'));
    EXPECT_EQ(GetZoom(), 1);
}

// --- where the zoomed window goes -----------------------------------------------

struct PlaceCase {
    const char* name;
    detail::ScreenRect old;  // the client area before the step
    int width, height;       // after it
    detail::FrameSides frame;
    detail::ScreenRect desktop;
    int x, y;  // where the client area goes
};

void PrintTo(const PlaceCase& c, std::ostream* os) {
    *os << c.name;
}

// A frame like most managers draw: a 20-pixel title bar over 1-pixel sides.
constexpr detail::FrameSides kFrame = {1, 20, 1, 1};
constexpr detail::ScreenRect kDesktop = {0, 0, 1600, 1200};

const PlaceCase kPlaces[] = {
    {"InTheMiddleTheCentreStays", {681, 460, 240, 320}, 480, 640, kFrame, kDesktop, 561, 300},
    {"ShrinkingTheCentreStays", {441, 140, 720, 960}, 480, 640, kFrame, kDesktop, 561, 300},
    // Centred, the title bar would be above the screen and the left side off it.
    {"NearTheTopLeftTheTitleBarStaysOn", {31, 50, 240, 320}, 480, 640, kFrame, kDesktop, 1, 20},
    {"NearTheBottomRightTheFrameStaysOn",
     {1300, 850, 240, 320},
     480,
     640,
     kFrame,
     kDesktop,
     1119,
     559},
    // 1280 + 21 rows do not fit in 1200: the title bar stays on, centred across.
    {"TallerThanTheDesktopTheTitleBarStaysOn",
     {561, 300, 480, 640},
     960,
     1280,
     kFrame,
     kDesktop,
     321,
     20},
    {"ADesktopWithAPanelAndAnotherScreenLeftOfIt",
     {1631, 40, 240, 320},
     480,
     640,
     {0, 0, 0, 0},
     {1600, 30, 1920, 1050},
     1600,
     30},
    {"NoDesktopKnownOnlyCentres", {31, 50, 240, 320}, 480, 640, kFrame, {0, 0, 0, 0}, -89, -110},
};

class ZoomedPlacement : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(ZoomedPlacement, TheWindowKeepsItsCentreAsFarAsTheDesktopAllows) {
    const PlaceCase& c = GetParam();
    const detail::ScreenRect got =
        detail::ZoomedPlace(c.old, c.width, c.height, c.frame, c.desktop);
    EXPECT_EQ(got.x, c.x);
    EXPECT_EQ(got.y, c.y);
    EXPECT_EQ(got.width, c.width);
    EXPECT_EQ(got.height, c.height);
}

INSTANTIATE_TEST_SUITE_P(Places, ZoomedPlacement, ::testing::ValuesIn(kPlaces),
                         [](const ::testing::TestParamInfo<PlaceCase>& info) {
                             return std::string(info.param.name);
                         });

// Up and back down next to the screen's top: the window returns to where the
// user left it, since it was moved only to keep it on the desktop; moved by
// hand in between, it is centred where it was moved to.
TEST(ZoomPlacer, StepsKeepTheCentreTheUserLeftNotTheOneAStepMadeUp) {
    detail::ZoomPlacer placer;
    const detail::ScreenRect left = {31, 50, 240, 320};
    const detail::ScreenRect grown = placer.Place(left, 480, 640, kFrame, kDesktop);
    EXPECT_EQ(grown.x, 1);
    EXPECT_EQ(grown.y, 20);
    const detail::ScreenRect back = placer.Place(grown, 240, 320, kFrame, kDesktop);
    EXPECT_EQ(back.x, left.x);
    EXPECT_EQ(back.y, left.y);
    const detail::ScreenRect moved = {back.x + 300, back.y + 400, 240, 320};
    const detail::ScreenRect again = placer.Place(moved, 480, 640, kFrame, kDesktop);
    EXPECT_EQ(again.x, moved.x - 120);
    EXPECT_EQ(again.y, moved.y - 160);
}

}  // namespace
