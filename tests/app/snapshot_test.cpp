// Ctrl+S in the whole program: snapshots taken one after another never
// replace each other (the names of one second get "-2", "-3"...), and the
// readout line names each one as it is saved.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/window/snapshot.h"
#include "gfx/gfx.h"
#include "state/objects.h"
#include "tests/app/program_fixture.h"
#include "views/views.h"

namespace hl = platform::headless;
using harness::Script;

namespace {

class ProgramSnapshot : public ProgramFixture {};

std::vector<std::string> Names(const char* folder = ".") {
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder)) {
        while (dirent* e = readdir(dir)) {
            names.emplace_back(e->d_name);
        }
        closedir(dir);
    }
    return names;
}

// "kestrelan-YYYYMMDD-HHMMSS" and its suffix number (1 for none), so that
// names sort in the order they were taken.
std::pair<std::string, int> Order(const std::string& stem) {
    const std::string time = stem.substr(0, 25);
    return {time, stem.size() > 26 ? std::atoi(stem.c_str() + 26) : 1};
}

// The snapshots in the working directory, in the order they were taken; each
// has its table beside its picture.
std::vector<std::string> Stems() {
    std::vector<std::string> stems;
    for (const std::string& name : Names()) {
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0) {
            const std::string stem = name.substr(0, name.size() - 4);
            EXPECT_EQ(access((stem + ".csv").c_str(), F_OK), 0) << stem;
            stems.push_back(stem);
        }
    }
    std::sort(stems.begin(), stems.end(),
              [](const std::string& a, const std::string& b) { return Order(a) < Order(b); });
    return stems;
}

TEST_F(ProgramSnapshot, EachPressSavesAPairOfItsOwnAndTheNoticeNamesIt) {
    constexpr int kPresses = 4;
    std::vector<std::string> seen;  // per press: the newest snapshot, or what was wrong
    Script script;
    script.FeedBlocks(6);  // the view drawn
    for (int i = 0; i < kPresses; ++i) {
        script.Key(platform::VK_CONTROL).Key('S').FeedBlock().Frames(1).Do([&seen, i] {
            const std::vector<std::string> stems = Stems();
            if (stems.size() != static_cast<size_t>(i + 1)) {
                seen.push_back(std::to_string(stems.size()) + " snapshots");
                return;
            }
            const std::string& stem = stems.back();
            const std::string text = "Saved " + stem.substr(10);
            // The frame as it would be with this snapshot's notice drawn on it.
            const std::vector<uint16_t> frame = hl::LastFrame();
            CDib expected;
            if (stem.compare(0, 10, "kestrelan-") != 0 ||
                !expected.Create(hl::LastFrameWidth(), hl::LastFrameHeight()) ||
                frame.size() != static_cast<size_t>(expected.m_Width) * expected.m_Height) {
                seen.push_back("no frame for " + stem);
                return;
            }
            std::copy(frame.begin(), frame.end(), expected.m_Bits);
            DrawReadoutNotice(expected, Background, text.c_str());
            seen.push_back(std::equal(frame.begin(), frame.end(), expected.m_Bits)
                               ? stem
                               : "a notice other than \"" + text + "\"");
        });
    }
    script.Close();
    ASSERT_EQ(script.Run(), 0);
    ASSERT_EQ(seen.size(), static_cast<size_t>(kPresses));
    const std::vector<std::string> stems = Stems();
    EXPECT_EQ(seen, stems);
    // The first of a second keeps the plain name.
    ASSERT_FALSE(stems.empty());
    EXPECT_EQ(stems[0].size(), 25u) << stems[0];
}

// A settings file in a folder puts its snapshots in that folder, beside
// it: "cfg/RTA.DAT" gives "cfg/kestrelan-...", none in the working folder.
TEST_F(ProgramSnapshot, GoesIntoTheSettingsFilesFolder) {
    ASSERT_EQ(mkdir("cfg", 0700), 0);
    App.settingsFile = "cfg/RTA.DAT";
    Script script;
    script.FeedBlocks(6).Key(platform::VK_CONTROL).Key('S').FeedBlock().Frames(1).Close();
    ASSERT_EQ(script.Run(), 0);
    std::vector<std::string> inFolder;
    for (const std::string& name : Names("cfg")) {
        if (name.compare(0, 10, "kestrelan-") == 0) {
            inFolder.push_back(name.substr(name.size() - 4));
        }
        unlink(("cfg/" + name).c_str());
    }
    rmdir("cfg");
    std::sort(inFolder.begin(), inFolder.end());
    EXPECT_EQ(inFolder, (std::vector<std::string>{".csv", ".png"}));
    for (const std::string& name : Names()) {
        EXPECT_EQ(name.find("kestrelan-"), std::string::npos) << name << " in the working folder";
    }
}

// A settings "file" that is a device (--settings /dev/null) gets no
// snapshot beside it: the press fails with one line, and /dev is left alone.
TEST(SnapshotBesideADevice, IsNotWritten) {
    auto inDev = [] {
        int n = 0;
        if (DIR* dir = opendir("/dev")) {
            while (dirent* e = readdir(dir)) {
                n += std::string(e->d_name).rfind("kestrelan-", 0) == 0 ? 1 : 0;
            }
            closedir(dir);
        }
        return n;
    };
    const int before = inDev();
    CDib screen;
    ASSERT_TRUE(screen.Create(240, 320));
    ::testing::internal::CaptureStderr();
    TakeSnapshot(screen, "/dev/null");
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(inDev(), before);
    EXPECT_EQ(said,
              "kestrelan: /dev/null: the settings file is a device, FIFO or socket; no snapshot "
              "is written beside it\n");
}

}  // namespace
