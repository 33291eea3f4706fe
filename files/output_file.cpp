// Outputs written under a temporary name and renamed when complete.
#include "files/output_file.h"

#include "platform/platform.h"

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
    mode_ = Mode::InPlace;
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
    const int fd = platform::CreateFileBeside(target_, temp_, sizeof temp_);
    if (fd < 0) {
        return Fail("cannot be written", errno);
    }
    stream_ = fdopen(fd, "wb");
    if (stream_ == nullptr) {
        const int err = errno;
        close(fd);
        unlink(temp_);
        temp_[0] = '\0';
        return Fail("cannot be written", err);
    }
    mode_ = Mode::Replace;
    return true;
}

bool OutputFile::Finish() {
    if (stream_ == nullptr) {
        return Fail("not open", 0);
    }
    errno = 0;
    bool ok = std::fflush(stream_) == 0 && !std::ferror(stream_);
    int err = errno;
    if (mode_ != Mode::Stdout && std::fclose(stream_) != 0 && ok) {
        ok = false;
        err = errno;
    }
    stream_ = nullptr;
    if (!ok) {
        Fail("write failed", err);
        Abandon();
        return false;
    }
    finished_ = true;
    return true;
}

bool OutputFile::Publish() {
    if (!finished_) {
        return Fail("not written", 0);
    }
    finished_ = false;
    if (mode_ != Mode::Replace) {
        mode_ = Mode::None;
        return true;
    }
    mode_ = Mode::None;
    const bool ok = std::rename(temp_, target_) == 0;
    if (!ok) {
        Fail("write failed", errno);
        unlink(temp_);
    }
    temp_[0] = '\0';
    return ok;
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
    }
    if (mode_ == Mode::Replace && temp_[0] != '\0') {
        unlink(temp_);
    }
    temp_[0] = '\0';
    mode_ = Mode::None;
}
