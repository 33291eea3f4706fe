// The whole screen as the user sees it, from the whole program on the
// headless backend: the view chosen through the Scale menu (and Stereo
// through the Monitor menu), the button labels, the readouts and the level
// meter, after a fixed stereo input of three tones over a quiet noise floor.
// Each picture must equal its copy in docs/screenshots/ (the README shows
// those), and is written to <build>/screenshots/ as well. After a change
// that is meant to alter the screen, KESTRELAN_UPDATE_PICTURES=1 writes the
// new pictures into docs/screenshots/ instead of comparing.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "app/window/app.h"
#include "app/settings.h"
#include "platform/headless.h"
#include "platform/headless_audio.h"
#include "tests/app/program_fixture.h"
#include "tests/app/program_harness.h"
#include "tests/support/image.h"

namespace {

namespace hl = platform::headless;
using harness::Script;

constexpr int kWidth = 240;
constexpr int kHeight = 320;
constexpr int kBlockFrames = 2048;

// One block of the fixed input: left 440 Hz, 1 kHz and 3.2 kHz; right 1 kHz
// (another phase) and 250 Hz; both over a seeded noise floor.
std::vector<uint8_t> InputBlock(int blockIndex) {
    constexpr double kTwoPi = 6.283185307179586;
    std::vector<uint8_t> bytes(kBlockFrames * 4);
    uint32_t noise = 12345u + static_cast<uint32_t>(blockIndex) * 7919u;
    auto next = [&noise] {
        noise = noise * 1664525u + 1013904223u;
        return static_cast<double>(noise >> 16) / 65536.0 - 0.5;
    };
    for (int i = 0; i < kBlockFrames; ++i) {
        const double t = (static_cast<double>(blockIndex) * kBlockFrames + i) / 44100.0;
        const double left = 5000.0 * std::sin(kTwoPi * 440.0 * t) +
                            9000.0 * std::sin(kTwoPi * 1000.0 * t) +
                            2500.0 * std::sin(kTwoPi * 3200.0 * t) + 600.0 * next();
        const double right = 4000.0 * std::sin(kTwoPi * 1000.0 * t + 1.0) +
                             1500.0 * std::sin(kTwoPi * 250.0 * t) + 600.0 * next();
        const double both[2] = {left, right};
        for (int c = 0; c < 2; ++c) {
            const auto s = static_cast<uint16_t>(static_cast<int16_t>(std::lround(both[c])));
            bytes[i * 4 + c * 2] = static_cast<uint8_t>(s & 0xFF);
            bytes[i * 4 + c * 2 + 1] = static_cast<uint8_t>(s >> 8);
        }
    }
    return bytes;
}

// The centres of the Scale and Monitor buttons, and where a menu's items
// are: the Scale menu's first item is centred at y 71, the Monitor menu's
// at y 127, 28 rows apart.
constexpr int kScaleButtonX = 62, kScaleButtonY = 204;
constexpr int kMonitorButtonX = 62, kMonitorButtonY = 254;
constexpr int kItemX = 120;
constexpr int kScaleFirstItemY = 71;
constexpr int kMonitorFirstItemY = 127;
constexpr int kItemPitch = 28;
// A menu is on screen once its cyan frame is: the top-left corner sits one
// pixel outside the panel (Scale panel top 31, Monitor 87, left 30).
constexpr int kFrameX = 29;
constexpr int kScaleFrameY = 30;
constexpr int kMonitorFrameY = 86;

struct PictureCase {
    const char* name;  // docs/screenshots/program_<name>.png
    int scaleItem;     // 0 Linear ... 7 SPL, picked in the Scale menu
    bool stereo;       // Stereo picked in the Monitor menu
    int blocks;        // input blocks drawn before the picture
    bool scaleMenu;    // the picture shows the Scale menu open
};

void PrintTo(const PictureCase& c, std::ostream* os) {
    *os << c.name;
}

const PictureCase kPictures[] = {
    {"linear", 0, false, 30, false},        {"log", 1, false, 30, false},
    {"octave", 2, false, 30, false},        {"third_octave", 3, false, 30, false},
    {"sixth_octave", 4, false, 30, false},  {"sample", 5, false, 30, false},
    {"spectrograph", 6, false, 110, false}, {"spl", 7, false, 30, false},
    {"octave_stereo", 2, true, 30, false},  {"scale_menu", 0, false, 30, true},
};

class ProgramPictures : public ProgramFixture, public ::testing::WithParamInterface<PictureCase> {
protected:
    void Feed(Script& script, int blocks) {
        for (int i = 0; i < blocks; ++i) {
            script.Do([this] {
                const std::vector<uint8_t> block = InputBlock(fed_++);
                hl::FeedCapture(block.data(), block.size());
                hl::WaitCaptureIdle();
            });
        }
    }

    static void OpenMenu(Script& script, int buttonX, int buttonY, int frameY) {
        script.Click(buttonX, buttonY).Until([frameY] {
            const std::vector<uint16_t> frame = hl::LastFrame();
            return frame.size() == static_cast<size_t>(kWidth * kHeight) &&
                   frame[frameY * kWidth + kFrameX] == PackColor(0, 255, 255);
        });
    }

    int fed_ = 0;
};

TEST_P(ProgramPictures, WholeScreenMatchesTheReadmePicture) {
    const PictureCase& c = GetParam();
    std::vector<uint16_t> shown;
    Script script;
    Feed(script, 4);
    if (c.stereo) {
        OpenMenu(script, kMonitorButtonX, kMonitorButtonY, kMonitorFrameY);
        script.Click(kItemX, kMonitorFirstItemY + 3 * kItemPitch).Until([] {
            return Settings.monitor == kMonitorStereo;
        });
    }
    if (c.scaleItem != 0) {
        OpenMenu(script, kScaleButtonX, kScaleButtonY, kScaleFrameY);
        const int32_t scale = c.scaleItem;
        script.Click(kItemX, kScaleFirstItemY + c.scaleItem * kItemPitch).Until([scale] {
            return Settings.scale == scale;
        });
    }
    Feed(script, c.blocks);
    script.Frames(2);
    if (c.scaleMenu) {
        OpenMenu(script, kScaleButtonX, kScaleButtonY, kScaleFrameY);
    }
    script.Do([&shown] { shown = hl::LastFrame(); }).Close();
    EXPECT_EQ(script.Run(), 0);
    ASSERT_TRUE(script.Finished());
    ASSERT_EQ(shown.size(), static_cast<size_t>(kWidth * kHeight));
    const testimg::Image picture = testimg::ImageOf(shown.data(), kWidth, kHeight);

    const std::string file = std::string("program_") + c.name + ".png";
    const std::string out = std::string(KESTRELAN_BINARY_DIR) + "/screenshots";
    mkdir(out.c_str(), 0755);
    EXPECT_TRUE(testimg::WritePng(out + "/" + file, picture));
    const std::string docs = std::string(KESTRELAN_SOURCE_DIR) + "/docs/screenshots/" + file;
    const char* update = std::getenv("KESTRELAN_UPDATE_PICTURES");
    if (update != nullptr && std::string(update) == "1") {
        ASSERT_TRUE(testimg::WritePng(docs, picture));
        return;
    }
    testimg::Image expected;
    std::string error;
    ASSERT_TRUE(testimg::ReadPng(docs, &expected, &error))
        << docs << ": " << error << " (KESTRELAN_UPDATE_PICTURES=1 writes it)";
    ASSERT_EQ(expected.width, kWidth);
    ASSERT_EQ(expected.height, kHeight);
    int differing = 0;
    for (size_t i = 0; i < shown.size(); ++i) {
        differing += expected.pixels[i] != picture.pixels[i] ? 1 : 0;
    }
    EXPECT_EQ(differing, 0) << "the screen differs from " << docs << " in " << differing
                            << " pixels; see " << out << "/" << file
                            << " (KESTRELAN_UPDATE_PICTURES=1 replaces the README's pictures)";
}

INSTANTIATE_TEST_SUITE_P(Readme, ProgramPictures, ::testing::ValuesIn(kPictures),
                         [](const ::testing::TestParamInfo<PictureCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
