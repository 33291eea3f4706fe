// Small binary files read and written whole: the start of a regular file,
// and a file replaced by a new one in one rename.
//
// Reading looks at what the name leads to before opening it and opens only
// a regular file, never waiting (a FIFO would block the open until a writer
// came, a device may act on being opened). A link to a regular file is read,
// so settings kept elsewhere and linked in are used; the next save replaces
// the link with a file of its own. Writing never touches the old file: the
// bytes go to a new file created beside it (exclusively, so nothing already
// there is followed or reused), are flushed to the disk, and the new file is
// renamed over the old name. A reader sees the old file or the new one,
// whole; a link or a directory entry that shared the old file keeps it.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/platform.h"

namespace platform {
namespace {

// Attempts at a temporary name before giving up (each one is new: pid and
// a counter).
constexpr int kTempNameAttempts = 100;

bool IsRegular(const struct stat& st) {
    return S_ISREG(st.st_mode);
}

// Why a name that is no regular file is not read: EISDIR, or EEXIST for a
// device, FIFO or socket.
int NotRegularError(const struct stat& st) {
    return S_ISDIR(st.st_mode) ? EISDIR : EEXIST;
}

// Writes all of the bytes, going on after interruptions and short writes.
int WriteAll(int fd, const uint8_t* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n = write(fd, data + done, size - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        if (n == 0) {
            return EIO;
        }
        done += static_cast<size_t>(n);
    }
    return 0;
}

// The directory part of a path ("." for a bare name), for its fsync.
void DirectoryOf(const char* path, char* dir, size_t capacity) {
    const char* slash = std::strrchr(path, '/');
    if (slash == nullptr) {
        std::snprintf(dir, capacity, ".");
    } else if (slash == path) {
        std::snprintf(dir, capacity, "/");
    } else {
        std::snprintf(dir, capacity, "%.*s", static_cast<int>(slash - path), path);
    }
}

// Makes the rename itself durable; a directory that cannot be flushed
// (some file systems refuse) leaves the file replaced all the same.
void SyncDirectoryOf(const char* path) {
    char dir[PATH_MAX];
    DirectoryOf(path, dir, sizeof dir);
    const int fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        (void)fsync(fd);
        close(fd);
    }
}

// The new file takes the owner and permissions of the regular file it
// replaces, so a file made private (or shared with a group) stays so, and a
// save by root leaves the user's file the user's; only its owner's read and
// write are always added, or the file could not be read back. Where the
// owner cannot be given (only root may give a file away) the new file is
// the saver's, and a name that is no regular file leaves it as created.
void KeepOwnerAndMode(const char* path, int fd) {
    struct stat old;
    if (lstat(path, &old) != 0 || !IsRegular(old)) {
        return;
    }
    if (fchown(fd, old.st_uid, old.st_gid) != 0) {
        // Not this user's to give: the saver keeps it.
    }
    (void)fchmod(fd, (old.st_mode & 0777) | S_IRUSR | S_IWUSR);
}

// A temporary file this old, of a process that has ended, is what a save
// stopped on its way (killed, or the machine down) left; a younger one may
// belong to a save still running where this process cannot see it (another
// PID namespace sharing the folder).
constexpr time_t kStaleTemporaryAgeSeconds = 60;

// The pid in a temporary name of `base` ("<base>.<pid>.<counter>.new"), or
// 0 when the name is not one.
pid_t TemporaryNamePid(const char* name, const char* base) {
    const size_t baseLength = std::strlen(base);
    if (std::strncmp(name, base, baseLength) != 0 || name[baseLength] != '.') {
        return 0;
    }
    const char* at = name + baseLength + 1;
    long pid = 0;
    int digits = 0;
    for (; *at >= '0' && *at <= '9' && digits < 10; ++at, ++digits) {
        pid = pid * 10 + (*at - '0');
    }
    if (digits == 0 || *at != '.' || pid <= 0 || pid > INT_MAX) {
        return 0;
    }
    ++at;
    int counterDigits = 0;
    for (; *at >= '0' && *at <= '9'; ++at) {
        ++counterDigits;
    }
    return counterDigits > 0 && std::strcmp(at, ".new") == 0 ? static_cast<pid_t>(pid) : 0;
}

// Removes the temporary files beside `path` that saves of ended processes
// left behind, so saves stopped again and again do not pile them up. A
// process still running (or one of another user: kill says EPERM) keeps
// its file, and so does a file younger than a minute.
void RemoveStaleTemporaries(const char* path) {
    char dir[PATH_MAX];
    DirectoryOf(path, dir, sizeof dir);
    const char* slash = std::strrchr(path, '/');
    const char* base = slash != nullptr ? slash + 1 : path;
    DIR* folder = opendir(dir);
    if (folder == nullptr) {
        return;
    }
    const time_t now = time(nullptr);
    while (const dirent* entry = readdir(folder)) {
        const pid_t pid = TemporaryNamePid(entry->d_name, base);
        if (pid == 0 || pid == getpid() || kill(pid, 0) == 0 || errno != ESRCH) {
            continue;
        }
        struct stat st;
        if (fstatat(dirfd(folder), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && IsRegular(st) &&
            now - st.st_mtime >= kStaleTemporaryAgeSeconds) {
            unlinkat(dirfd(folder), entry->d_name, 0);
        }
    }
    closedir(folder);
}

}  // namespace

int ReadFileStart(const char* path, void* buffer, size_t capacity, size_t* length) {
    if (length != nullptr) {
        *length = 0;
    }
    if (path == nullptr || (buffer == nullptr && capacity > 0)) {
        return EINVAL;
    }
    struct stat st;
    if (stat(path, &st) != 0) {
        return errno;
    }
    if (!IsRegular(st)) {
        return NotRegularError(st);
    }
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return errno;
    }
    // The name may have been changed between the look and the open.
    const int changed = fstat(fd, &st) != 0 ? errno : IsRegular(st) ? 0 : NotRegularError(st);
    if (changed != 0) {
        close(fd);
        return changed;
    }
    auto* bytes = static_cast<uint8_t*>(buffer);
    size_t got = 0;
    int error = 0;
    while (got < capacity) {
        const ssize_t n = read(fd, bytes + got, capacity - got);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            error = errno;
            break;
        }
        if (n == 0) {
            break;
        }
        got += static_cast<size_t>(n);
    }
    close(fd);
    if (length != nullptr) {
        *length = error == 0 ? got : 0;
    }
    return error;
}

int CreateFileBeside(const char* path, char* temp, size_t capacity) {
    if (path == nullptr || path[0] == '\0' || temp == nullptr || capacity == 0) {
        errno = EINVAL;
        return -1;
    }
    static std::atomic<unsigned> counter{0};
    int error = EEXIST;
    for (int attempt = 0; attempt < kTempNameAttempts && error == EEXIST; ++attempt) {
        const int n = std::snprintf(temp, capacity, "%s.%ld.%u.new", path,
                                    static_cast<long>(getpid()), counter.fetch_add(1));
        if (n < 0 || static_cast<size_t>(n) >= capacity) {
            error = ENAMETOOLONG;
            break;
        }
        const int fd = open(temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            return fd;
        }
        error = errno;
    }
    temp[0] = '\0';
    errno = error;
    return -1;
}

int ReplaceFile(const char* path, const void* data, size_t size) {
    if (path == nullptr || path[0] == '\0' || (data == nullptr && size > 0)) {
        return EINVAL;
    }
    // A device, FIFO or socket is never replaced: a name such as /dev/null
    // given for the file would otherwise lose the system its node.
    struct stat st;
    if (stat(path, &st) == 0 && !IsRegular(st) && !S_ISDIR(st.st_mode)) {
        return EEXIST;
    }
    char temp[PATH_MAX];
    const int fd = CreateFileBeside(path, temp, sizeof temp);
    if (fd < 0) {
        return errno;
    }
    KeepOwnerAndMode(path, fd);
    int error = WriteAll(fd, static_cast<const uint8_t*>(data), size);
    if (error == 0 && fsync(fd) != 0) {
        error = errno;
    }
    if (close(fd) != 0 && error == 0) {
        error = errno;
    }
    if (error == 0 && rename(temp, path) != 0) {
        error = errno;
    }
    if (error != 0) {
        unlink(temp);
        return error;
    }
    SyncDirectoryOf(path);
    RemoveStaleTemporaries(path);
    return 0;
}

}  // namespace platform
