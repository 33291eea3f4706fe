// The command line's capture devices: --list-devices prints the devices that
// record 44100 Hz stereo 16-bit, default first; --device NAME leaves only
// that device for the capture object, and a name that matches none is one
// error line followed by the devices there are.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "app/capture_devices.h"
#include "audio/audio.h"
#include "platform/headless_audio.h"
#include "platform/platform.h"

namespace {

namespace hl = platform::headless;

// What a FILE* received.
class Captured {
public:
    Captured() : file_(std::tmpfile()) {}
    ~Captured() {
        // tmpfile can return null, and fclose must not be given a null pointer.
        if (file_ != nullptr) {
            std::fclose(file_);
        }
    }
    std::FILE* file() { return file_; }
    std::string Text() {
        std::string text;
        // A stream that was written to has to be flushed or repositioned before it is read.
        // Rewinding also makes each call return everything from the start.
        std::fflush(file_);
        std::rewind(file_);
        char buf[256];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, file_)) > 0) {
            text.append(buf, n);
        }
        return text;
    }

private:
    std::FILE* file_;
};

// Sets up four devices whose order matters: index 0 is the default-built one, 1 is mono and so
// must be left out of the list, 2 is usb-mic and 3 is line-in. The device list belongs to the
// headless platform, not to the fixture, so it is reset both before and after each test.
class CaptureDevices : public ::testing::Test {
protected:
    void SetUp() override {
        hl::ResetCapture();
        hl::CaptureDevice mono;
        mono.name = "mono-only";
        mono.channels = 1;
        hl::CaptureDevice usb;
        usb.name = "usb-mic";
        hl::CaptureDevice line;
        line.name = "line-in";
        hl::SetCaptureDevices({hl::CaptureDevice{}, mono, usb, line});
    }
    void TearDown() override { hl::ResetCapture(); }

    // Always opens index 0, so the device that answers shows how a choice has remapped the
    // numbering.
    static bool OpenFirst(platform::WaveInHandle* h) {
        return platform::WaveInOpen(h, 0, PcmFormat(2, 44100, 16), platform::GetCurrentThreadId(),
                                    nullptr);
    }
};

TEST_F(CaptureDevices, ListIsTheDevicesThatRecordTheFormatDefaultFirst) {
    Captured out, err;
    EXPECT_EQ(ListCaptureDevices(out.file(), err.file()), 0);
    EXPECT_EQ(out.Text(), "Scripted input 0\nusb-mic\nline-in\n");
    EXPECT_EQ(err.Text(), "");
}

// No device at all is a failure (exit status 1) whose line names what was
// tried.
TEST_F(CaptureDevices, NoDeviceIsAFailureNamingWhatWasTried) {
    hl::SetCaptureDevices({});
    Captured out, err;
    EXPECT_EQ(ListCaptureDevices(out.file(), err.file()), 1);
    EXPECT_EQ(out.Text(), "");
    EXPECT_EQ(err.Text(),
              "kestrelan: no capture device records 44100 Hz stereo 16-bit: the test backend's "
              "scripted devices offer none\n");
}

TEST_F(CaptureDevices, ChosenDeviceIsTheOnlyOne) {
    Captured err;
    ASSERT_TRUE(ChooseCaptureDevice("line-in", err.file()));
    EXPECT_EQ(err.Text(), "");
    // The choice narrows what the platform reports, so code that opens index 0 needs no knowledge
    // of it.
    EXPECT_EQ(platform::WaveInGetNumDevs(), 1u);
    platform::WaveInHandle h = nullptr;
    ASSERT_TRUE(OpenFirst(&h));
    // The headless side still counts in its own list, where line-in is 3, although it was opened
    // as index 0.
    EXPECT_EQ(hl::CaptureOpenDevice(), 3);
    EXPECT_TRUE(platform::WaveInClose(h));
}

TEST_F(CaptureDevices, UnknownNameIsOneLineThenTheList) {
    Captured err;
    // Names must match in full; accepting "usb" would silently pick usb-mic.
    EXPECT_FALSE(ChooseCaptureDevice("usb", err.file()));  // a prefix is not a name
    EXPECT_EQ(err.Text(),
              "kestrelan: no capture device named 'usb'; the devices are:\n"
              "  Scripted input 0\n  usb-mic\n  line-in\n");
    // The count is 4 and not 3 because it includes the mono device, which only the printed list
    // filters out.
    EXPECT_EQ(platform::WaveInGetNumDevs(), 4u);  // nothing was chosen
}

TEST_F(CaptureDevices, UnknownNameWithoutDevicesSaysSo) {
    hl::SetCaptureDevices({});
    Captured err;
    // With nothing to list, the message ends on the same line instead of announcing devices and
    // printing none.
    EXPECT_FALSE(ChooseCaptureDevice("usb-mic", err.file()));
    EXPECT_EQ(err.Text(),
              "kestrelan: no capture device named 'usb-mic'; there is no capture device\n");
}

}  // namespace
