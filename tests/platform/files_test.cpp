// Small files read and written whole: a file is replaced by a new one (never
// rewritten in place), every failure leaves the old file as it was and no
// temporary file behind, and reading takes only regular files, never waits
// and never follows a link.
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace {

constexpr int kSkipped = 77;
constexpr uid_t kNobody = 65534;

const std::vector<uint8_t> kOld(36, 0x11);
const std::vector<uint8_t> kNew(36, 0x22);

// A fresh directory for one case, removed with what is in it.
class Scratch {
public:
    Scratch() {
        char pattern[] = "/tmp/kestrelan-files-XXXXXX";
        if (mkdtemp(pattern) != nullptr) {
            path_ = pattern;
        }
    }
    ~Scratch() {
        if (!path_.empty()) {
            chmod(path_.c_str(), 0700);
            Remove(path_);
        }
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const char* name) const { return path_ + "/" + name; }

private:
    static void Remove(const std::string& path) {
        struct stat st;
        if (lstat(path.c_str(), &st) != 0) {
            return;
        }
        if (S_ISDIR(st.st_mode)) {
            if (DIR* dir = opendir(path.c_str())) {
                while (dirent* entry = readdir(dir)) {
                    const std::string name = entry->d_name;
                    if (name != "." && name != "..") {
                        Remove(path + "/" + name);
                    }
                }
                closedir(dir);
            }
            umount2(path.c_str(), MNT_DETACH);
            rmdir(path.c_str());
        } else {
            unlink(path.c_str());
        }
    }
    std::string path_;
};

bool Write(const std::string& path, const std::vector<uint8_t>& bytes) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) {
        return false;
    }
    const bool ok = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    return close(fd) == 0 && ok;
}

// The bytes of a file as any reader sees them (follows links); empty when
// it cannot be read.
std::vector<uint8_t> Read(const std::string& path) {
    std::vector<uint8_t> bytes;
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd < 0) {
        return bytes;
    }
    uint8_t buffer[256];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) {
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    close(fd);
    return bytes;
}

std::vector<std::string> Names(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* entry = readdir(d)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") {
                names.push_back(name);
            }
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool IsLink(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Runs `body` in a child process and returns its exit status (or 128 +
// signal). A child that has not ended after 20 s is killed: a call that
// blocks fails the case instead of hanging the run.
int InChild(const std::function<int()>& body) {
    const pid_t pid = fork();
    if (pid == 0) {
        alarm(20);
        _exit(body());
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) {
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// In a child: gives up root for an unprivileged user (root ignores file
// permissions). False when that cannot be done.
bool BecomeUnprivileged() {
    if (geteuid() != 0) {
        return true;  // already unprivileged
    }
    return setgroups(0, nullptr) == 0 && setgid(kNobody) == 0 && setuid(kNobody) == 0 &&
           geteuid() == kNobody;
}

// --- replacing a file ------------------------------------------------------------

struct SaveCase {
    const char* name;
    // Prepares the directory; returns a reason to skip, or "" to go on.
    std::function<std::string(const Scratch&)> setup;
    bool unprivileged;  // the save runs as an unprivileged user
    bool smallDisk;     // the directory is a small, full tmpfs of its own
    int error;          // what ReplaceFile returns
    // The state afterwards; RTA.DAT itself is checked by the test.
    std::function<void(const Scratch&)> check;
};

std::string OldFile(const Scratch& s) {
    return Write(s / "RTA.DAT", kOld) ? "" : "cannot write the old file";
}

// The directory handed to an unprivileged user, as theirs.
std::string GiveAway(const Scratch& s, const char* file) {
    if (geteuid() == 0 && (chown(s.path().c_str(), kNobody, kNobody) != 0 ||
                           (file != nullptr && chown((s / file).c_str(), kNobody, kNobody) != 0))) {
        return "cannot hand the directory to an unprivileged user";
    }
    return "";
}

// An old file of this mode (and, when `owner` is not -1, this owner, which
// only root can give).
std::function<std::string(const Scratch&)> OldFileOf(mode_t mode, uid_t owner) {
    return [mode, owner](const Scratch& s) {
        const std::string why = OldFile(s);
        if (!why.empty()) {
            return why;
        }
        if (owner != static_cast<uid_t>(-1) &&
            (geteuid() != 0 || chown((s / "RTA.DAT").c_str(), owner, owner) != 0)) {
            return std::string("only root can give the old file to another user");
        }
        return chmod((s / "RTA.DAT").c_str(), mode) == 0 ? std::string() : std::string("chmod");
    };
}

// The name RTA.DAT still holds a node of this kind (S_IFDIR, S_IFIFO, ...),
// not a file the save put there.
std::function<void(const Scratch&)> StillA(mode_t kind) {
    return [kind](const Scratch& s) {
        struct stat st;
        EXPECT_TRUE(lstat((s / "RTA.DAT").c_str(), &st) == 0 && (st.st_mode & S_IFMT) == kind);
    };
}

// The new RTA.DAT has these permissions and this owner.
void ExpectModeAndOwner(const Scratch& s, mode_t mode, uid_t owner) {
    struct stat st;
    ASSERT_EQ(stat((s / "RTA.DAT").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode);
    EXPECT_EQ(st.st_uid, owner);
}

const SaveCase kSaveCases[] = {
    {"NoFileYet", [](const Scratch&) { return std::string(); }, false, false, 0,
     [](const Scratch& s) { EXPECT_EQ(Read(s / "RTA.DAT"), kNew); }},
    {"OldFileIsReplaced", OldFile, false, false, 0,
     [](const Scratch& s) { EXPECT_EQ(Read(s / "RTA.DAT"), kNew); }},
    {"SymlinkIsReplacedAndItsTargetUntouched",
     [](const Scratch& s) {
         return Write(s / "target", kOld) && symlink("target", (s / "RTA.DAT").c_str()) == 0
                    ? ""
                    : "cannot make the link";
     },
     false, false, 0,
     [](const Scratch& s) {
         EXPECT_EQ(Read(s / "target"), kOld);
         EXPECT_FALSE(IsLink(s / "RTA.DAT"));
         EXPECT_EQ(Read(s / "RTA.DAT"), kNew);
     }},
    {"DanglingSymlinkCreatesNothingAtItsTarget",
     [](const Scratch& s) {
         return symlink("elsewhere", (s / "RTA.DAT").c_str()) == 0 ? "" : "cannot make the link";
     },
     false, false, 0,
     [](const Scratch& s) {
         EXPECT_EQ(access((s / "elsewhere").c_str(), F_OK), -1);
         EXPECT_EQ(Read(s / "RTA.DAT"), kNew);
     }},
    {"HardLinkKeepsTheOldBytes",
     [](const Scratch& s) {
         return Write(s / "RTA.DAT", kOld) &&
                        link((s / "RTA.DAT").c_str(), (s / "other").c_str()) == 0
                    ? ""
                    : "cannot make the hard link";
     },
     false, false, 0,
     [](const Scratch& s) {
         EXPECT_EQ(Read(s / "other"), kOld);
         EXPECT_EQ(Read(s / "RTA.DAT"), kNew);
     }},
    {"SaveStoppedBetweenOpenAndWriteLeftATemporaryFile",
     [](const Scratch& s) {
         // What a stopped save leaves: the old file whole, and an empty new
         // one beside it, under the name this process would try first.
         const std::string stale = s / "RTA.DAT." + std::to_string(getpid()) + ".0.new";
         return Write(s / "RTA.DAT", kOld) && Write(stale, {}) ? "" : "cannot write the files";
     },
     false, false, 0, [](const Scratch& s) { EXPECT_EQ(Read(s / "RTA.DAT"), kNew); }},
    {"DirectoryNamedLikeTheFile",
     [](const Scratch& s) {
         return mkdir((s / "RTA.DAT").c_str(), 0755) == 0 ? "" : "cannot make the directory";
     },
     false, false, EISDIR, StillA(S_IFDIR)},
    {"ReadOnlyDirectory",
     [](const Scratch& s) {
         const std::string why = OldFile(s);
         if (!why.empty()) {
             return why;
         }
         const std::string given = GiveAway(s, "RTA.DAT");
         return given.empty() && chmod(s.path().c_str(), 0555) == 0 ? given : "cannot chmod";
     },
     true, false, EACCES, [](const Scratch&) {}},
    {"FileOfModeZeroIsReplaced",
     [](const Scratch& s) {
         const std::string why = OldFile(s);
         if (!why.empty()) {
             return why;
         }
         const std::string given = GiveAway(s, "RTA.DAT");
         return given.empty() && chmod((s / "RTA.DAT").c_str(), 0) == 0 ? given : "cannot chmod";
     },
     true, false, 0,
     [](const Scratch& s) {
         // Its owner can read the new one back.
         ExpectModeAndOwner(s, 0600, geteuid() == 0 ? kNobody : geteuid());
         EXPECT_EQ(Read(s / "RTA.DAT"), kNew);
     }},
    // The old file's permissions and owner pass to the new one.
    {"PrivateFileStaysPrivate", OldFileOf(0600, -1), false, false, 0,
     [](const Scratch& s) { ExpectModeAndOwner(s, 0600, geteuid()); }},
    {"FileSharedWithTheGroupStaysShared", OldFileOf(0660, -1), false, false, 0,
     [](const Scratch& s) { ExpectModeAndOwner(s, 0660, geteuid()); }},
    {"ReadOnlyFileIsReplacedWritableByItsOwnerOnly", OldFileOf(0444, -1), false, false, 0,
     [](const Scratch& s) { ExpectModeAndOwner(s, 0644, geteuid()); }},
    {"FileOfAnotherUserSavedByRootStaysTheirs", OldFileOf(0640, kNobody), false, false, 0,
     [](const Scratch& s) {
         ExpectModeAndOwner(s, 0640, kNobody);
         EXPECT_EQ(Read(s / "RTA.DAT"), kNew);
     }},
    // A name such as /dev/null given for the file: the node stays.
    {"FifoIsLeftInPlace",
     [](const Scratch& s) {
         return mkfifo((s / "RTA.DAT").c_str(), 0644) == 0 ? "" : "cannot make the FIFO";
     },
     false, false, EEXIST, StillA(S_IFIFO)},
    {"DeviceIsLeftInPlace",
     [](const Scratch& s) {
         return mknod((s / "RTA.DAT").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0
                    ? ""
                    : "no device file can be made here (needs CAP_MKNOD)";
     },
     false, false, EEXIST, StillA(S_IFCHR)},
    {"LinkToAFifoIsLeftInPlace",
     [](const Scratch& s) {
         return mkfifo((s / "fifo").c_str(), 0644) == 0 &&
                        symlink("fifo", (s / "RTA.DAT").c_str()) == 0
                    ? ""
                    : "cannot make the FIFO and its link";
     },
     false, false, EEXIST, StillA(S_IFLNK)},
    {"FullDisk", OldFile, false, true, ENOSPC, [](const Scratch&) {}},
};

void PrintTo(const SaveCase& c, std::ostream* os) {
    *os << c.name;
}

class ReplaceFileCase : public ::testing::TestWithParam<SaveCase> {};

// Fills the file system under `dir` until it refuses another byte.
bool FillUp(const std::string& dir) {
    const int fd = open((dir + "/filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) {
        return false;
    }
    static const uint8_t kBlock[4096] = {};
    while (write(fd, kBlock, sizeof kBlock) > 0) {
    }
    while (write(fd, kBlock, 1) > 0) {
    }
    const bool full = errno == ENOSPC;
    close(fd);
    return full;
}

TEST_P(ReplaceFileCase, LeavesTheOldFileOrTheNewOneAndNoTemporaryFile) {
    const SaveCase& c = GetParam();
    Scratch s;
    ASSERT_FALSE(s.path().empty());
    if (c.smallDisk) {
        // A small tmpfs of its own, seen only by a child in its own mount
        // namespace, so nothing is left mounted whatever happens.
        const int result = InChild([&]() -> int {
            if (unshare(CLONE_NEWNS) != 0 ||
                mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                mount("tmpfs", s.path().c_str(), "tmpfs", 0, "size=64k") != 0) {
                return kSkipped;
            }
            if (!c.setup(s).empty() || !FillUp(s.path())) {
                return 2;
            }
            const std::vector<std::string> before = Names(s.path());
            if (platform::ReplaceFile((s / "RTA.DAT").c_str(), kNew.data(), kNew.size()) !=
                c.error) {
                return 3;
            }
            if (Read(s / "RTA.DAT") != kOld) {
                return 4;
            }
            return Names(s.path()) == before ? 0 : 5;
        });
        if (result == kSkipped) {
            GTEST_SKIP() << "no small tmpfs can be mounted here (needs CAP_SYS_ADMIN)";
        }
        EXPECT_EQ(result, 0) << "2: could not fill the disk, 3: unexpected result, 4: the old "
                                "file changed, 5: a temporary file was left";
        return;
    }
    const std::string why = c.setup(s);
    if (!why.empty()) {
        GTEST_SKIP() << why;
    }
    const std::vector<uint8_t> before = Read(s / "RTA.DAT");
    const std::vector<std::string> namesBefore = Names(s.path());
    int error = -1;
    if (c.unprivileged) {
        const int result = InChild([&]() -> int {
            if (!BecomeUnprivileged()) {
                return 255;
            }
            return platform::ReplaceFile((s / "RTA.DAT").c_str(), kNew.data(), kNew.size());
        });
        if (result == 255) {
            GTEST_SKIP() << "no unprivileged user to run this as (root ignores permissions)";
        }
        error = result;
        chmod(s.path().c_str(), 0755);
    } else {
        error = platform::ReplaceFile((s / "RTA.DAT").c_str(), kNew.data(), kNew.size());
    }
    EXPECT_EQ(error, c.error) << std::strerror(error);
    if (c.error != 0) {
        chmod((s / "RTA.DAT").c_str(), 0644);
        EXPECT_EQ(Read(s / "RTA.DAT"), before) << "a failed save changed the old file";
    }
    // No new name is left behind: a success replaced RTA.DAT under its own
    // name, a failure removed what it had made (a stale file from before
    // stays).
    std::vector<std::string> expected = namesBefore;
    if (std::find(expected.begin(), expected.end(), "RTA.DAT") == expected.end()) {
        expected.push_back("RTA.DAT");
        std::sort(expected.begin(), expected.end());
    }
    EXPECT_EQ(Names(s.path()), expected);
    c.check(s);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReplaceFileCase, ::testing::ValuesIn(kSaveCases),
                         [](const ::testing::TestParamInfo<SaveCase>& info) {
                             return std::string(info.param.name);
                         });

// A save stopped on its way (the process killed, the machine down) leaves
// its new file beside the old one. The next save removes those of ended
// processes once they are a minute old, and nothing else, so saves stopped
// again and again do not pile them up.
TEST(ReplaceFileLeftovers, RemovesWhatEndedSavesLeftAndNothingElse) {
    Scratch s;
    ASSERT_FALSE(s.path().empty());
    const pid_t child = fork();
    if (child == 0) {
        _exit(0);
    }
    ASSERT_GT(child, 0);
    ASSERT_EQ(waitpid(child, nullptr, 0), child);
    const std::string ended = std::to_string(child);
    struct Leftover {
        std::string name;
        bool old;      // last written an hour ago
        bool removed;  // what the save does with it
    };
    const Leftover kLeftovers[] = {
        {"RTA.DAT." + ended + ".0.new", true, true},
        {"RTA.DAT." + ended + ".17.new", true, true},
        {"RTA.DAT." + ended + ".1.new", false, false},  // young: that save may still run
        {"RTA.DAT.1.0.new", true, false},               // its process runs
        {"RTA.DAT." + std::to_string(getpid()) + ".50.new", true, false},  // this process's
        {"OTHER.DAT." + ended + ".0.new", true, false},                    // another file's
        {"RTA.DAT." + ended + ".0.new.keep", true, false},
        {"RTA.DAT." + ended + ".x.new", true, false},
        {"RTA.DAT." + ended + "..new", true, false},
        {"RTA.DAT.." + ended + ".0.new", true, false},
    };
    for (const Leftover& l : kLeftovers) {
        ASSERT_TRUE(Write(s / l.name.c_str(), kOld)) << l.name;
        if (l.old) {
            const timespec times[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
            ASSERT_EQ(utimensat(AT_FDCWD, (s / l.name.c_str()).c_str(), times, 0), 0);
        }
    }
    ASSERT_EQ(platform::ReplaceFile((s / "RTA.DAT").c_str(), kNew.data(), kNew.size()), 0);
    EXPECT_EQ(Read(s / "RTA.DAT"), kNew);
    for (const Leftover& l : kLeftovers) {
        EXPECT_EQ(access((s / l.name.c_str()).c_str(), F_OK) != 0, l.removed) << l.name;
    }
}

// A save stopped anywhere (killed at a random moment, again and again) and
// a reader that looks at the file while saves follow one another: every
// look finds the whole old file or the whole new one, never less.
TEST(ReplaceFile, AStoppedSaveLeavesAWholeFile) {
    Scratch s;
    ASSERT_TRUE(Write(s / "RTA.DAT", kOld));
    const std::string path = s / "RTA.DAT";
    for (int round = 0; round < 40; ++round) {
        ASSERT_TRUE(Write(path + ".old", kOld));
        ASSERT_EQ(rename((path + ".old").c_str(), path.c_str()), 0);
        const pid_t pid = fork();
        if (pid == 0) {
            for (;;) {
                platform::ReplaceFile(path.c_str(), kNew.data(), kNew.size());
            }
        }
        ASSERT_GT(pid, 0);
        usleep(static_cast<useconds_t>(100 + round * 97 % 2000));
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        const std::vector<uint8_t> now = Read(path);
        EXPECT_TRUE(now == kOld || now == kNew)
            << "round " << round << ": " << now.size() << " bytes";
    }
}

TEST(ReplaceFile, AConcurrentReaderNeverSeesAShortFile) {
    Scratch s;
    const std::string path = s / "RTA.DAT";
    ASSERT_EQ(platform::ReplaceFile(path.c_str(), kOld.data(), kOld.size()), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        for (int i = 0; i < 400; ++i) {
            const std::vector<uint8_t>& bytes = i % 2 == 0 ? kNew : kOld;
            if (platform::ReplaceFile(path.c_str(), bytes.data(), bytes.size()) != 0) {
                _exit(1);
            }
        }
        _exit(0);
    }
    ASSERT_GT(pid, 0);
    int looks = 0;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        const std::vector<uint8_t> now = Read(path);
        ASSERT_TRUE(now == kOld || now == kNew) << "a reader saw " << now.size() << " bytes";
        ++looks;
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_GT(looks, 0);
}

// --- new files put in place together -----------------------------------------------

// Two new files for a.dat and b.dat, written and closed, put in place
// together: all or none. Each row prepares the folder and says what the
// call returns; a failure leaves both names as they were and, once the new
// files are discarded, nothing else beside them.
struct PairCase {
    const char* name;
    std::function<void(const Scratch&)> setup;
    bool replace;
    int error;
};

const PairCase kPairCases[] = {
    {"BothNew", [](const Scratch&) {}, true, 0},
    {"BothReplaced",
     [](const Scratch& s) { ASSERT_TRUE(Write(s / "a.dat", kOld) && Write(s / "b.dat", kOld)); },
     true, 0},
    {"SecondIsAFolder",
     [](const Scratch& s) {
         ASSERT_TRUE(Write(s / "a.dat", kOld));
         ASSERT_EQ(mkdir((s / "b.dat").c_str(), 0755), 0);
     },
     true, EISDIR},
    {"SecondIsAFolderAndTheFirstNew",
     [](const Scratch& s) { ASSERT_EQ(mkdir((s / "b.dat").c_str(), 0755), 0); }, true, EISDIR},
    {"NewOnlyAndTheSecondTaken", [](const Scratch& s) { ASSERT_TRUE(Write(s / "b.dat", kOld)); },
     false, EEXIST},
};

void PrintTo(const PairCase& c, std::ostream* os) {
    *os << c.name;
}

class PutFilesInPlaceCase : public ::testing::TestWithParam<PairCase> {};

TEST_P(PutFilesInPlaceCase, PutsAllOrNone) {
    const PairCase& c = GetParam();
    Scratch s;
    ASSERT_FALSE(s.path().empty());
    c.setup(s);
    const std::vector<std::string> namesBefore = Names(s.path());
    const std::vector<uint8_t> aBefore = Read(s / "a.dat");
    platform::NewFile a;
    platform::NewFile b;
    ASSERT_EQ(platform::CreateFileBeside((s / "a.dat").c_str(), &a), 0);
    ASSERT_EQ(platform::CreateFileBeside((s / "b.dat").c_str(), &b), 0);
    for (platform::NewFile* f : {&a, &b}) {
        ASSERT_EQ(write(f->fd, kNew.data(), kNew.size()), static_cast<ssize_t>(kNew.size()));
        ASSERT_EQ(close(f->fd), 0);
        f->fd = -1;
    }
    platform::NewFile* both[] = {&a, &b};
    int failed = -1;
    EXPECT_EQ(platform::PutFilesInPlace(both, 2, c.replace, &failed), c.error);
    platform::DiscardFile(&a);
    platform::DiscardFile(&b);
    if (c.error == 0) {
        EXPECT_EQ(Read(s / "a.dat"), kNew);
        EXPECT_EQ(Read(s / "b.dat"), kNew);
        EXPECT_EQ(Names(s.path()), (std::vector<std::string>{"a.dat", "b.dat"}));
    } else {
        EXPECT_EQ(failed, 1);
        EXPECT_EQ(Read(s / "a.dat"), aBefore) << "the first file stayed in place";
        EXPECT_EQ(Names(s.path()), namesBefore);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PutFilesInPlaceCase, ::testing::ValuesIn(kPairCases),
                         [](const ::testing::TestParamInfo<PairCase>& info) {
                             return std::string(info.param.name);
                         });

// A name of 255 bytes, the most a folder takes, gets a new file beside it
// (its own name cut short to fit), which a stopped save's sweep knows again.
TEST(CreateFileBeside, TakesTheLongestNameAndItsLeftoversAreSwept) {
    Scratch s;
    ASSERT_FALSE(s.path().empty());
    const std::string name(255, 'n');
    const pid_t child = fork();
    if (child == 0) {
        _exit(0);
    }
    ASSERT_GT(child, 0);
    ASSERT_EQ(waitpid(child, nullptr, 0), child);
    const std::string suffix = "." + std::to_string(child) + ".0.new";
    const std::string leftover = name.substr(0, 255 - suffix.size()) + suffix;
    ASSERT_TRUE(Write(s / leftover.c_str(), kOld));
    const timespec times[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (s / leftover.c_str()).c_str(), times, 0), 0);
    ASSERT_EQ(platform::ReplaceFile((s / name.c_str()).c_str(), kNew.data(), kNew.size()), 0);
    EXPECT_EQ(Read(s / name.c_str()), kNew);
    EXPECT_EQ(Names(s.path()), (std::vector<std::string>{name}));
}

// A stop signal that comes while a new file is being created finds it
// already listed for removal: stopped again and again at varied moments,
// the loop leaves no temporary file behind.
TEST(CreateFileBeside, AStopSignalAtCreationLeavesNoTemporary) {
    Scratch s;
    ASSERT_FALSE(s.path().empty());
    const std::string path = s / "RTA.DAT";
    for (int round = 0; round < 200; ++round) {
        const pid_t pid = fork();
        if (pid == 0) {
            for (;;) {
                platform::NewFile file;
                if (platform::CreateFileBeside(path.c_str(), &file) == 0) {
                    platform::DiscardFile(&file);
                }
            }
        }
        ASSERT_GT(pid, 0);
        usleep(static_cast<useconds_t>(200 + round * 37 % 900));
        kill(pid, SIGTERM);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
        ASSERT_EQ(Names(s.path()), std::vector<std::string>{}) << "round " << round;
    }
}

// --- reading the start of a file ---------------------------------------------------

struct ReadCase {
    const char* name;
    std::function<std::string(const Scratch&)> setup;  // a reason to skip, or ""
    int error;                                         // ReadFileStart's result
    size_t length;
    bool unprivileged = false;  // read as an unprivileged user
};

const ReadCase kReadCases[] = {
    {"Missing", [](const Scratch&) { return std::string(); }, ENOENT, 0},
    {"Short",
     [](const Scratch& s) {
         return Write(s / "RTA.DAT", {1, 2, 3}) ? "" : "write";
     },
     0, 3},
    {"Long",
     [](const Scratch& s) {
         return Write(s / "RTA.DAT", std::vector<uint8_t>(100, 7)) ? "" : "write";
     },
     0, 36},
    {"Fifo",
     [](const Scratch& s) { return mkfifo((s / "RTA.DAT").c_str(), 0644) == 0 ? "" : "mkfifo"; },
     EEXIST, 0},
    {"Device",
     [](const Scratch& s) {
         return mknod((s / "RTA.DAT").c_str(), S_IFCHR | 0644, makedev(1, 5)) == 0
                    ? ""
                    : "no device file can be made here (needs CAP_MKNOD)";
     },
     EEXIST, 0},
    {"Directory",
     [](const Scratch& s) { return mkdir((s / "RTA.DAT").c_str(), 0755) == 0 ? "" : "mkdir"; },
     EISDIR, 0},
    {"LinkToARegularFile",
     [](const Scratch& s) {
         return Write(s / "target", kOld) && symlink("target", (s / "RTA.DAT").c_str()) == 0
                    ? ""
                    : "symlink";
     },
     0, 36},
    {"LinkToAFifo",
     [](const Scratch& s) {
         return mkfifo((s / "pipe").c_str(), 0644) == 0 &&
                        symlink("pipe", (s / "RTA.DAT").c_str()) == 0
                    ? ""
                    : "mkfifo or symlink";
     },
     EEXIST, 0},
    {"DanglingLink",
     [](const Scratch& s) {
         return symlink("elsewhere", (s / "RTA.DAT").c_str()) == 0 ? "" : "symlink";
     },
     ENOENT, 0},
    {"SparseGigabyte",
     [](const Scratch& s) {
         if (!Write(s / "RTA.DAT", kNew)) {
             return "write";
         }
         return truncate((s / "RTA.DAT").c_str(), off_t{1} << 30) == 0 ? "" : "truncate";
     },
     0, 36},
    // A regular file whose reading fails: this process's own memory at 0.
    {"InputOutputError",
     [](const Scratch& s) {
         return symlink("/proc/self/mem", (s / "RTA.DAT").c_str()) == 0 ? "" : "symlink";
     },
     EIO, 0},
    // The owner's own file, mode 000, read by an unprivileged owner.
    {"NoPermission",
     [](const Scratch& s) {
         if (!Write(s / "RTA.DAT", kOld) || chmod((s / "RTA.DAT").c_str(), 0) != 0) {
             return std::string("write or chmod");
         }
         return GiveAway(s, "RTA.DAT");
     },
     EACCES, 0, true},
};

void PrintTo(const ReadCase& c, std::ostream* os) {
    *os << c.name;
}

class ReadFileStartCase : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadFileStartCase, ReadsOnlyRegularFilesNeverWaitsAndSaysWhyNot) {
    const ReadCase& c = GetParam();
    Scratch s;
    ASSERT_FALSE(s.path().empty());
    const std::string why = c.setup(s);
    if (!why.empty()) {
        GTEST_SKIP() << why;
    }
    // In a child, so a read that blocked (a FIFO with no writer) fails the
    // case after the child's time-out instead of hanging the run.
    const int result = InChild([&]() -> int {
        if (c.unprivileged && !BecomeUnprivileged()) {
            return 3;
        }
        uint8_t buffer[36] = {};
        size_t length = 99;
        const int error =
            platform::ReadFileStart((s / "RTA.DAT").c_str(), buffer, sizeof buffer, &length);
        if (error != c.error) {
            return 1;
        }
        if (length != c.length) {
            return 2;
        }
        return 0;
    });
    EXPECT_EQ(result, 0)
        << "1: wrong result, 2: wrong length, 3: cannot become nobody, 142: blocked";
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadFileStartCase, ::testing::ValuesIn(kReadCases),
                         [](const ::testing::TestParamInfo<ReadCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
