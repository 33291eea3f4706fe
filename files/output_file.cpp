// Outputs written under a temporary name and renamed when complete.
#include "files/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

// The name at the end of a chain of symbolic links from `path` (the file
// there may not exist yet): a link is written through, not replaced.
bool FollowLinks(const char* path, char* out, size_t size) {
    std::snprintf(out, size, "%s", path);
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (lstat(out, &st) != 0 || !S_ISLNK(st.st_mode)) {
            return true;
        }
        char link[PATH_MAX];
        const ssize_t n = readlink(out, link, sizeof link - 1);
        if (n < 0) {
            return false;
        }
        link[n] = '\0';
        char next[PATH_MAX];
        const char* slash = std::strrchr(out, '/');
        int written = 0;
        if (link[0] == '/' || slash == nullptr) {
            written = std::snprintf(next, sizeof next, "%s", link);
        } else {
            written = std::snprintf(next, sizeof next, "%.*s%s", static_cast<int>(slash - out + 1),
                                    out, link);
        }
        if (written < 0 || static_cast<size_t>(written) >= sizeof next ||
            static_cast<size_t>(written) >= size) {
            errno = ENAMETOOLONG;
            return false;
        }
        std::snprintf(out, size, "%s", next);
    }
    errno = ELOOP;
    return false;
}

}  // namespace

OutputFile::~OutputFile() {
    Abandon();
}

bool OutputFile::Fail(const char* cause, int err) {
    if (err != 0) {
        std::snprintf(error_, sizeof error_, "%s (%s)", cause, std::strerror(err));
    } else {
        std::snprintf(error_, sizeof error_, "%s", cause);
    }
    return false;
}

// What an open descriptor writes onto.
void OutputFile::NoteFile(int fd) {
    struct stat st;
    hasFile_ = fstat(fd, &st) == 0;
    device_ = st.st_dev;
    inode_ = st.st_ino;
}

// A character device or a pipe is written as it is: renaming a new file onto
// /dev/null would replace the device. Opened without waiting, so a pipe that
// nobody reads fails at once instead of blocking.
bool OutputFile::OpenInPlace(const char* target) {
    const int fd = open(target, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return errno == ENXIO ? Fail("is a pipe that nobody reads", 0)
                              : Fail("cannot be written", errno);
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    stream_ = fdopen(fd, "wb");
    if (stream_ == nullptr) {
        const int err = errno;
        close(fd);
        return Fail("cannot be written", err);
    }
    NoteFile(fd);
    mode_ = Mode::InPlace;
    return true;
}

// The temporary file beside `path`, and what the output will land on.
bool OutputFile::OpenFile(const char* path, Mode mode) {
    const int error = platform::CreateFileBeside(path, &file_);
    if (error != 0) {
        return Fail("cannot be written", error);
    }
    stream_ = fdopen(file_.fd, "wb");
    if (stream_ == nullptr) {
        const int err = errno;
        platform::DiscardFile(&file_);
        return Fail("cannot be written", err);
    }
    struct stat st;
    if (fstat(file_.folder, &st) == 0) {
        folderDevice_ = st.st_dev;
        folderInode_ = st.st_ino;
    }
    hasFile_ = fstatat(file_.folder, file_.target, &st, 0) == 0;
    device_ = hasFile_ ? st.st_dev : 0;
    inode_ = hasFile_ ? st.st_ino : 0;
    mode_ = mode;
    return true;
}

bool OutputFile::Open(const char* target) {
    Abandon();
    error_[0] = '\0';
    if (target == nullptr || target[0] == '\0') {
        return Fail("no file name", 0);
    }
    if (std::strlen(target) >= sizeof target_) {
        return Fail("file name too long", 0);
    }
    std::snprintf(target_, sizeof target_, "%s", target);
    if (std::strcmp(target, "-") == 0) {
        mode_ = Mode::Stdout;
        stream_ = stdout;
        NoteFile(STDOUT_FILENO);
        return true;
    }
    struct stat st;
    if (stat(target, &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            return Fail("is a directory", 0);
        }
        if (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode)) {
            return OpenInPlace(target);
        }
        if (!S_ISREG(st.st_mode)) {
            return Fail("is not a regular file (a socket or block device)", 0);
        }
    }
    if (!FollowLinks(target, target_, sizeof target_)) {
        return Fail("cannot be written", errno);
    }
    return OpenFile(target_, Mode::Replace);
}

bool OutputFile::OpenNew(const char* beside) {
    Abandon();
    error_[0] = '\0';
    if (beside == nullptr || beside[0] == '\0' || std::strlen(beside) >= sizeof target_) {
        return Fail("no file name", 0);
    }
    std::snprintf(target_, sizeof target_, "%s", beside);
    return OpenFile(beside, Mode::New);
}

bool OutputFile::Rename(const char* name) {
    if (mode_ != Mode::New || name == nullptr || name[0] == '\0' || std::strchr(name, '/') ||
        std::strlen(name) >= sizeof file_.target) {
        return false;
    }
    std::snprintf(file_.target, sizeof file_.target, "%s", name);
    // The folder part of the name stays.
    char* slash = std::strrchr(target_, '/');
    const int folderLength = slash != nullptr ? static_cast<int>(slash - target_) + 1 : 0;
    char folder[sizeof target_];
    std::snprintf(folder, sizeof folder, "%.*s", folderLength, target_);
    std::snprintf(target_, sizeof target_, "%s%s", folder, name);
    hasFile_ = false;
    return true;
}

bool OutputFile::LandsOn(const char* path) const {
    struct stat st;
    return hasFile_ && path != nullptr && stat(path, &st) == 0 && st.st_dev == device_ &&
           st.st_ino == inode_;
}

bool OutputFile::SamePlaceAs(const OutputFile& other) const {
    if (hasFile_ && other.hasFile_) {
        return device_ == other.device_ && inode_ == other.inode_;
    }
    const bool named = mode_ == Mode::Replace || mode_ == Mode::New;
    const bool otherNamed = other.mode_ == Mode::Replace || other.mode_ == Mode::New;
    return !hasFile_ && !other.hasFile_ && named && otherNamed &&
           folderDevice_ == other.folderDevice_ && folderInode_ == other.folderInode_ &&
           std::strcmp(file_.target, other.file_.target) == 0;
}

bool OutputFile::Finish() {
    if (stream_ == nullptr) {
        return Fail("not open", 0);
    }
    errno = 0;
    bool ok = std::fflush(stream_) == 0 && !std::ferror(stream_);
    int err = errno;
    // A file that is to replace another is on the disk before it does.
    if (ok && (mode_ == Mode::Replace || mode_ == Mode::New) && fsync(fileno(stream_)) != 0) {
        ok = false;
        err = errno;
    }
    if (mode_ != Mode::Stdout && std::fclose(stream_) != 0 && ok) {
        ok = false;
        err = errno;
    }
    stream_ = nullptr;
    file_.fd = -1;  // closed with the stream
    if (!ok) {
        Fail("write failed", err);
        Abandon();
        return false;
    }
    finished_ = true;
    return true;
}

bool OutputFile::Commit() {
    OutputFile* self = this;
    return Finish() && PublishTogether(&self, 1);
}

// The most files one run publishes together: a live measurement's seven
// with the room acoustics' table and its sidecar, and room to spare.
constexpr int kMostTogether = 16;

bool PublishTogether(OutputFile* const* outputs, int count) {
    platform::NewFile* files[kMostTogether] = {};
    OutputFile* owners[kMostTogether] = {};
    int n = 0;
    bool replace = true;
    for (int i = 0; i < count; ++i) {
        OutputFile* out = outputs[i];
        out->nameTaken_ = false;
        out->error_[0] = '\0';
        if (!out->finished_) {
            return out->Fail("not written", 0);
        }
        if (out->mode_ == OutputFile::Mode::Replace || out->mode_ == OutputFile::Mode::New) {
            if (n == kMostTogether) {
                return out->Fail("too many outputs", 0);
            }
            replace = replace && out->mode_ == OutputFile::Mode::Replace;
            owners[n] = out;
            files[n++] = &out->file_;
        }
    }
    int failed = 0;
    const int error = platform::PutFilesInPlace(files, n, replace, &failed);
    if (error != 0) {
        OutputFile* out = owners[failed];
        out->nameTaken_ = error == EEXIST && !replace;
        out->Fail(out->nameTaken_ ? "already exists" : "cannot be written",
                  out->nameTaken_ ? 0 : error);
        return false;
    }
    for (int i = 0; i < count; ++i) {
        outputs[i]->finished_ = false;
        outputs[i]->Abandon();  // closes the folder; nothing is left to remove
    }
    return true;
}

void OutputFile::Abandon() {
    finished_ = false;
    if (stream_ != nullptr) {
        if (mode_ == Mode::Stdout) {
            std::fflush(stdout);
        } else {
            std::fclose(stream_);
        }
        stream_ = nullptr;
        file_.fd = -1;
    }
    platform::DiscardFile(&file_);
    mode_ = Mode::None;
}
