// Where the settings file is kept: the desktop's folder for each value of
// XDG_CONFIG_HOME and HOME, the folders made 0700 when missing, no file at
// all (never the working directory's) when none can be named, and the
// command line's choice over both.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>

#include "app/settings_place.h"
#include "tests/app/temp_dir.h"

namespace {

struct PlaceCase {
    const char* name;
    const char* xdgConfigHome;
    const char* home;
    const char* accountHome;  // the account's home folder
    bool ok;
    const char* path;
};
void PrintTo(const PlaceCase& c, std::ostream* os) {
    *os << c.name;
}

class DesktopPlace : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(DesktopPlace, FollowsTheBaseDirectoryRules) {
    const PlaceCase& c = GetParam();
    const SettingsPlace place = DesktopSettingsPlace(c.xdgConfigHome, c.home, c.accountHome);
    EXPECT_EQ(place.ok, c.ok) << place.error;
    EXPECT_STREQ(place.path, c.path);
    if (!c.ok) {
        EXPECT_EQ(std::strncmp(place.error, "kestrelan: ", 11), 0) << place.error;
    }
}

// An absolute folder whose settings file could not have a path.
const std::string kTooLong = "/" + std::string(kMaxSettingsPath, 'x');

const PlaceCase kPlaces[] = {
    {"ConfigHome", "/c", "/h", "/a", true, "/c/kestrelan/RTA.DAT"},
    {"HomeWhenConfigHomeUnset", nullptr, "/h", "/a", true, "/h/.config/kestrelan/RTA.DAT"},
    {"HomeWhenConfigHomeEmpty", "", "/h", "/a", true, "/h/.config/kestrelan/RTA.DAT"},
    {"HomeWhenConfigHomeRelative", "conf", "/h", "/a", true, "/h/.config/kestrelan/RTA.DAT"},
    {"ConfigHomeWithoutHome", "/c", nullptr, "/a", true, "/c/kestrelan/RTA.DAT"},
    {"AccountHomeWhenHomeUnset", nullptr, nullptr, "/a", true, "/a/.config/kestrelan/RTA.DAT"},
    {"AccountHomeWhenHomeEmpty", "", "", "/a", true, "/a/.config/kestrelan/RTA.DAT"},
    {"AccountHomeWhenHomeRelative", "conf", "h", "/a", true, "/a/.config/kestrelan/RTA.DAT"},
    // Never the working directory's file instead.
    {"NoneWithoutAny", nullptr, nullptr, nullptr, false, ""},
    {"NoneWhenAllRelative", "", "h", "a", false, ""},
    {"NoneWhenConfigHomeTooLong", kTooLong.c_str(), "/h", "/a", false, ""},
    {"NoneWhenHomeTooLong", nullptr, kTooLong.c_str(), "/a", false, ""},
};
INSTANTIATE_TEST_SUITE_P(Environments, DesktopPlace, ::testing::ValuesIn(kPlaces),
                         [](const ::testing::TestParamInfo<PlaceCase>& info) {
                             return std::string(info.param.name);
                         });

class ChosenPlace : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.ok());
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        root_ = cwd;
        Save("XDG_CONFIG_HOME", &xdg_);
        Save("HOME", &home_);
    }
    void TearDown() override {
        Restore("XDG_CONFIG_HOME", xdg_);
        Restore("HOME", home_);
        rmdir((root_ + "/conf/deep/kestrelan").c_str());
        rmdir((root_ + "/conf/deep").c_str());
        rmdir((root_ + "/conf/kestrelan").c_str());
        rmdir((root_ + "/conf").c_str());
    }
    static void Save(const char* name, std::string* out) {
        const char* v = std::getenv(name);
        *out = v != nullptr ? std::string("=") + v : "";
    }
    static void Restore(const char* name, const std::string& saved) {
        if (saved.empty()) {
            unsetenv(name);
        } else {
            setenv(name, saved.c_str() + 1, 1);
        }
    }
    static int Mode(const std::string& path) {
        struct stat st;
        return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)
                   ? static_cast<int>(st.st_mode & 0777)
                   : -1;
    }

    TempWorkDir dir_;
    std::string root_, xdg_, home_;
};

TEST_F(ChosenPlace, DesktopMakesTheMissingFoldersPrivate) {
    ASSERT_EQ(setenv("XDG_CONFIG_HOME", (root_ + "/conf/deep").c_str(), 1), 0);
    CommandLine options;
    options.desktop = true;
    const SettingsPlace place = ChooseSettingsPlace(options);
    ASSERT_TRUE(place.ok) << place.error;
    EXPECT_EQ(std::string(place.path), root_ + "/conf/deep/kestrelan/RTA.DAT");
    EXPECT_EQ(Mode(root_ + "/conf"), 0700);
    EXPECT_EQ(Mode(root_ + "/conf/deep/kestrelan"), 0700);
    // A second start finds the folder there and leaves it as it is.
    ASSERT_EQ(chmod((root_ + "/conf/deep/kestrelan").c_str(), 0750), 0);
    EXPECT_TRUE(ChooseSettingsPlace(options).ok);
    EXPECT_EQ(Mode(root_ + "/conf/deep/kestrelan"), 0750);
}

TEST_F(ChosenPlace, DesktopFolderThatCannotBeMadeIsSaidAndItsFileStaysNamed) {
    ASSERT_TRUE(WriteFileBytes("conf", {1}));  // a file where the folder should be
    ASSERT_EQ(setenv("XDG_CONFIG_HOME", (root_ + "/conf").c_str(), 1), 0);
    CommandLine options;
    options.desktop = true;
    const SettingsPlace place = ChooseSettingsPlace(options);
    EXPECT_TRUE(place.ok);
    EXPECT_EQ(std::string(place.path), root_ + "/conf/kestrelan/RTA.DAT");
    EXPECT_NE(std::strstr(place.error, "cannot make the settings folder"), nullptr) << place.error;
    EXPECT_NE(std::strstr(place.error, (root_ + "/conf/kestrelan").c_str()), nullptr)
        << place.error;
    std::remove("conf");
}

// The folder's name in that message reaches the terminal escaped: a
// terminal sequence and a right-to-left override in it stay text.
TEST_F(ChosenPlace, DesktopFolderThatCannotBeMadeIsNamedEscaped) {
    const std::string name = "c\x1b[2J\xe2\x80\xae";
    ASSERT_TRUE(WriteFileBytes(name.c_str(), {1}));
    ASSERT_EQ(setenv("XDG_CONFIG_HOME", (root_ + "/" + name).c_str(), 1), 0);
    CommandLine options;
    options.desktop = true;
    const SettingsPlace place = ChooseSettingsPlace(options);
    std::remove(name.c_str());
    EXPECT_NE(std::strstr(place.error, "/c\\x1b[2J\\u202e/kestrelan"), nullptr) << place.error;
    EXPECT_EQ(std::strchr(place.error, '\x1b'), nullptr);
}

TEST_F(ChosenPlace, DesktopFolderNameTooLongForTheSystemNamesNoFile) {
    const std::string folder = root_ + "/" + std::string(300, 'n');
    ASSERT_EQ(setenv("XDG_CONFIG_HOME", folder.c_str(), 1), 0);
    CommandLine options;
    options.desktop = true;
    const SettingsPlace place = ChooseSettingsPlace(options);
    EXPECT_FALSE(place.ok);
    EXPECT_STREQ(place.path, "");
    EXPECT_NE(std::strstr(place.error, std::strerror(ENAMETOOLONG)), nullptr) << place.error;
}

TEST_F(ChosenPlace, SettingsFileTooLongIsNotCutToAnotherName) {
    // Cut at the buffer's end it would be "./././.../RTA.D".
    std::string longName;
    while (longName.size() + 12 <= kMaxSettingsPath + 4) {
        longName += "./";
    }
    longName += "RTA.DAT.mine";
    CommandLine options;
    options.settingsFile = longName.c_str();
    const SettingsPlace place = ChooseSettingsPlace(options);
    EXPECT_FALSE(place.ok);
    EXPECT_STREQ(place.path, "");
    EXPECT_NE(std::strstr(place.error, "too long"), nullptr) << place.error;
}

TEST_F(ChosenPlace, SettingsFileWinsAndNothingIsMade) {
    ASSERT_EQ(setenv("XDG_CONFIG_HOME", (root_ + "/conf").c_str(), 1), 0);
    CommandLine options;
    options.desktop = true;
    options.settingsFile = "mine.dat";
    SettingsPlace place = ChooseSettingsPlace(options);
    EXPECT_TRUE(place.ok);
    EXPECT_STREQ(place.path, "mine.dat");
    EXPECT_EQ(Mode(root_ + "/conf"), -1);

    place = ChooseSettingsPlace(CommandLine{});
    EXPECT_TRUE(place.ok);
    EXPECT_STREQ(place.path, "RTA.DAT");
    EXPECT_EQ(Mode(root_ + "/conf"), -1);
}

}  // namespace
