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
// Several new files are put in place together by swapping each with its old
// file, so that a rename that fails can be taken back; the old files go when
// all are in place.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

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

// Makes the renames in a folder durable; a folder that cannot be flushed
// (some file systems refuse) leaves the files in place all the same.
void SyncFolder(int folder) {
    const int fd = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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
void KeepOwnerAndMode(int folder, const char* name, int fd) {
    struct stat old;
    if (fstatat(folder, name, &old, AT_SYMLINK_NOFOLLOW) != 0 || !IsRegular(old)) {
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

// The pid in a temporary name made from `base` ("<base>.<pid>.<counter>.new",
// or, when that would be longer than a name may be, the same with `base`
// cut short to make it exactly that long), or 0 when the name is not one.
pid_t TemporaryNamePid(const char* name, const char* base) {
    const size_t length = std::strlen(name);
    if (length < 4 || std::strcmp(name + length - 4, ".new") != 0) {
        return 0;
    }
    // Backwards: the counter, the pid, and what is left is the base.
    const char* at = name + length - 4;
    const char* counterEnd = at;
    while (at > name && at[-1] >= '0' && at[-1] <= '9') {
        --at;
    }
    if (at == counterEnd || at == name || at[-1] != '.') {
        return 0;
    }
    const char* pidEnd = --at;
    while (at > name && at[-1] >= '0' && at[-1] <= '9' && pidEnd - at < 10) {
        --at;
    }
    if (at == pidEnd || at == name || at[-1] != '.') {
        return 0;
    }
    long pid = 0;
    for (const char* d = at; d < pidEnd; ++d) {
        pid = pid * 10 + (*d - '0');
    }
    const size_t head = static_cast<size_t>(at - 1 - name);
    const size_t baseLength = std::strlen(base);
    const bool whole = head == baseLength;
    const bool shortened = head < baseLength && length == static_cast<size_t>(kFileNameMax);
    if ((!whole && !shortened) || std::strncmp(name, base, head) != 0 || pid <= 0 ||
        pid > INT_MAX) {
        return 0;
    }
    return static_cast<pid_t>(pid);
}

// Removes the temporary files made from `base` in the folder that saves of
// ended processes left behind, so saves stopped again and again do not pile
// them up. A process still running (or one of another user: kill says
// EPERM) keeps its file, and so does a file younger than a minute.
void RemoveStaleTemporaries(int folder, const char* base) {
    const int fd = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* entries = fd >= 0 ? fdopendir(fd) : nullptr;
    if (entries == nullptr) {
        if (fd >= 0) {
            close(fd);
        }
        return;
    }
    const time_t now = time(nullptr);
    while (const dirent* entry = readdir(entries)) {
        const pid_t pid = TemporaryNamePid(entry->d_name, base);
        if (pid == 0 || pid == getpid() || kill(pid, 0) == 0 || errno != ESRCH) {
            continue;
        }
        struct stat st;
        if (fstatat(dirfd(entries), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            IsRegular(st) && now - st.st_mtime >= kStaleTemporaryAgeSeconds) {
            unlinkat(dirfd(entries), entry->d_name, 0);
        }
    }
    closedir(entries);
}

// --- new files removed when a signal ends the process ----------------------------
//
// The list is read by a signal handler: a slot is filled while marked busy
// and only then marked listed, so the handler never reads half a name.
constexpr int kListedFiles = 8;
enum SlotState : int { kFree = 0, kBusy = 1, kListed = 2 };
struct ListedFile {
    std::atomic<int> state{kFree};
    pid_t owner = 0;  // a forked child that gets the signal leaves the parent's files
    int folder = -1;
    char name[kFileNameMax + 1] = {};
};
ListedFile gListed[kListedFiles];

void RemoveListedFiles() {
    const pid_t self = getpid();
    for (ListedFile& f : gListed) {
        if (f.state.load() == kListed && f.owner == self) {
            unlinkat(f.folder, f.name, 0);
        }
    }
}

void OnEndingSignal(int signal) {
    const int saved = errno;
    RemoveListedFiles();
    // Then the signal's own action, so the process ends as it would have.
    struct sigaction sa = {};
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    sigaction(signal, &sa, nullptr);
    raise(signal);  // delivered when the handler returns (a fault: when it recurs)
    errno = saved;
}

// Signals whose default action ends the process; SIGKILL and SIGSTOP cannot
// be caught, and the real-time ones are added from SIGRTMIN to SIGRTMAX.
constexpr int kEndingSignals[] = {SIGHUP,  SIGINT,  SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT,
                                  SIGBUS,  SIGFPE,  SIGUSR1,   SIGSEGV, SIGUSR2, SIGPIPE,
                                  SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU, SIGXFSZ, SIGVTALRM,
                                  SIGPROF, SIGIO,   SIGPWR,    SIGSYS};

// Catches each ending signal whose action is still the default; one the
// program handles itself (its stop signals), one ignored by whoever started
// it, and one a sanitizer watches stay as they are.
void CatchEndingSignals() {
    struct sigaction sa = {};
    sa.sa_handler = OnEndingSignal;
    sigfillset(&sa.sa_mask);
    auto catchOne = [&sa](int signal) {
        struct sigaction old = {};
        if (sigaction(signal, nullptr, &old) == 0 && (old.sa_flags & SA_SIGINFO) == 0 &&
            old.sa_handler == SIG_DFL) {
            sigaction(signal, &sa, nullptr);
        }
    };
    for (const int signal : kEndingSignals) {
        catchOne(signal);
    }
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) {
        catchOne(signal);
    }
}

void List(NewFile* file) {
    for (int i = 0; i < kListedFiles; ++i) {
        int expected = kFree;
        if (gListed[i].state.compare_exchange_strong(expected, kBusy)) {
            gListed[i].owner = getpid();
            gListed[i].folder = file->folder;
            std::memcpy(gListed[i].name, file->name, sizeof gListed[i].name);
            gListed[i].state.store(kListed);
            file->slot = i;
            return;
        }
    }
    // More new files at once than the list holds: this one is only left to
    // the next save's sweep.
}

void Unlist(NewFile* file) {
    if (file->slot >= 0) {
        gListed[file->slot].state.store(kFree);
        file->slot = -1;
    }
}

// Opens the folder of `path` for the *at calls and writes its last name to
// `name`. Opened as a path only, so a folder that may be written but not
// listed still serves.
int OpenFolderOf(const char* path, char* name, size_t capacity, int* folder) {
    const char* slash = std::strrchr(path, '/');
    const char* last = slash != nullptr ? slash + 1 : path;
    if (last[0] == '\0') {
        return EISDIR;
    }
    if (std::strlen(last) >= capacity) {
        return ENAMETOOLONG;
    }
    std::snprintf(name, capacity, "%s", last);
    char dir[PATH_MAX];
    if (slash == nullptr) {
        std::snprintf(dir, sizeof dir, ".");
    } else if (slash == path) {
        std::snprintf(dir, sizeof dir, "/");
    } else if (static_cast<size_t>(slash - path) >= sizeof dir) {
        return ENAMETOOLONG;
    } else {
        std::snprintf(dir, sizeof dir, "%.*s", static_cast<int>(slash - path), path);
    }
    *folder = open(dir, O_PATH | O_DIRECTORY | O_CLOEXEC);
    return *folder >= 0 ? 0 : errno;
}

// How a new file was put in place, while the others follow.
enum Placed : int {
    kNotPlaced = 0,
    kCreated = 1,    // there was no old file
    kExchanged = 2,  // the old file is under the new one's name
    kReplaced = 3,   // the old file is gone (a file system that cannot swap)
};

// Takes back a file put in place: the old file returns to the target (or,
// when there was none, the new file leaves it again) and the new one is
// under its own name once more. An old file already gone stays gone.
void TakeBack(NewFile* file) {
    if (file->placed == kExchanged) {
        renameat2(file->folder, file->name, file->folder, file->target, RENAME_EXCHANGE);
    } else if (file->placed == kCreated) {
        renameat(file->folder, file->target, file->folder, file->name);
    }
    file->placed = kNotPlaced;
}

// Puts one file in place. When `undoable`, an old file is swapped with the
// new one (it stays under the new one's name until all are in place), so
// the step can be taken back.
int PutInPlace(NewFile* file, bool replace, bool undoable) {
    const int folder = file->folder;
    file->placed = kNotPlaced;
    if (!replace) {
        if (renameat2(folder, file->name, folder, file->target, RENAME_NOREPLACE) == 0) {
            file->placed = kCreated;
            return 0;
        }
        if (errno != EINVAL && errno != ENOSYS) {
            return errno;
        }
        // A file system without it: a link is made exclusively too.
        if (linkat(folder, file->name, folder, file->target, 0) != 0) {
            return errno;
        }
        unlinkat(folder, file->name, 0);
        file->placed = kCreated;
        return 0;
    }
    struct stat old;
    const bool hasOld = fstatat(folder, file->target, &old, AT_SYMLINK_NOFOLLOW) == 0;
    if (hasOld && S_ISDIR(old.st_mode)) {
        return EISDIR;  // a swap would put the folder under the new file's name
    }
    if (undoable) {
        if (!hasOld && renameat2(folder, file->name, folder, file->target, RENAME_NOREPLACE) == 0) {
            file->placed = kCreated;
            return 0;
        }
        if (hasOld && renameat2(folder, file->name, folder, file->target, RENAME_EXCHANGE) == 0) {
            file->placed = kExchanged;
            return 0;
        }
        if (errno != EINVAL && errno != ENOSYS && errno != EEXIST && errno != ENOENT) {
            return errno;
        }
        // A file system that cannot swap (or a name that came or went
        // meanwhile): a plain rename, which cannot be taken back.
    }
    if (renameat(folder, file->name, folder, file->target) != 0) {
        return errno;
    }
    file->placed = hasOld ? kReplaced : kCreated;
    return 0;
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

bool SameFile(const char* a, const char* b) {
    if (a == nullptr || b == nullptr) {
        return false;
    }
    if (std::strcmp(a, b) == 0) {
        return true;
    }
    struct stat sa;
    struct stat sb;
    return stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

bool IsSpecialFile(const char* path) {
    struct stat st;
    return path != nullptr && stat(path, &st) == 0 && !IsRegular(st) && !S_ISDIR(st.st_mode);
}

int CreateFileBeside(const char* path, NewFile* file) {
    if (path == nullptr || path[0] == '\0' || file == nullptr) {
        return EINVAL;
    }
    *file = NewFile();
    int error = OpenFolderOf(path, file->target, sizeof file->target, &file->folder);
    if (error != 0) {
        return error;
    }
    std::memcpy(file->origin, file->target, sizeof file->origin);
    // The handlers come before the first new file they are to remove.
    static std::once_flag caught;
    std::call_once(caught, CatchEndingSignals);
    static std::atomic<unsigned> counter{0};
    error = EEXIST;
    for (int attempt = 0; attempt < kTempNameAttempts && error == EEXIST; ++attempt) {
        char suffix[48];
        const int n = std::snprintf(suffix, sizeof suffix, ".%ld.%u.new",
                                    static_cast<long>(getpid()), counter.fetch_add(1));
        // A name too long to take the suffix gives up its end for it.
        const int room = kFileNameMax - n;
        std::snprintf(file->name, sizeof file->name, "%.*s%s", room, file->origin, suffix);
        // No signal between the file's creation and its listing: its
        // handler would end the process with the file left behind.
        sigset_t all;
        sigset_t before;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, &before);
        file->fd = openat(file->folder, file->name,
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        error = file->fd >= 0 ? 0 : errno;
        if (file->fd >= 0) {
            List(file);
        }
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
        if (file->fd >= 0) {
            KeepOwnerAndMode(file->folder, file->target, file->fd);
            return 0;
        }
    }
    close(file->folder);
    *file = NewFile();
    return error;
}

int PutFilesInPlace(NewFile* const* files, int count, bool replace, int* failed) {
    // No signal between the renames: its handler would remove the new files
    // with some of them in place and some not.
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before);
    int error = 0;
    int placed = 0;
    for (; placed < count; ++placed) {
        error = PutInPlace(files[placed], replace, placed + 1 < count);
        if (error != 0) {
            break;
        }
    }
    if (error != 0) {
        if (failed != nullptr) {
            *failed = placed;
        }
        while (placed > 0) {
            TakeBack(files[--placed]);
        }
    } else {
        for (int i = 0; i < count; ++i) {
            NewFile* file = files[i];
            if (file->placed == kExchanged) {
                unlinkat(file->folder, file->name, 0);  // the old file
            }
            file->placed = kNotPlaced;
            file->name[0] = '\0';
            Unlist(file);
        }
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (error == 0) {
        for (int i = 0; i < count; ++i) {
            SyncFolder(files[i]->folder);
            RemoveStaleTemporaries(files[i]->folder, files[i]->origin);
        }
    }
    return error;
}

void DiscardFile(NewFile* file) {
    if (file == nullptr) {
        return;
    }
    if (file->fd >= 0) {
        close(file->fd);
        file->fd = -1;
    }
    if (file->folder >= 0) {
        // Removed before it leaves the list, so a signal in between finds
        // it gone or removes it itself.
        if (file->name[0] != '\0') {
            unlinkat(file->folder, file->name, 0);
        }
        Unlist(file);
        close(file->folder);
    }
    *file = NewFile();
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
    NewFile file;
    int error = CreateFileBeside(path, &file);
    if (error != 0) {
        return error;
    }
    error = WriteAll(file.fd, static_cast<const uint8_t*>(data), size);
    if (error == 0 && fsync(file.fd) != 0) {
        error = errno;
    }
    if (close(file.fd) != 0 && error == 0) {
        error = errno;
    }
    file.fd = -1;
    if (error == 0) {
        NewFile* files[] = {&file};
        error = PutFilesInPlace(files, 1, true);
    }
    DiscardFile(&file);
    return error;
}

int CreateScratchFile(char* folder, size_t capacity) {
    const char* dir = std::getenv("TMPDIR");
    if (dir == nullptr || dir[0] == '\0') {
        dir = "/tmp";
    }
    std::snprintf(folder, capacity, "%s", dir);
    int fd = open(dir, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) {
        return fd;
    }
    // A file system without unnamed files: a named one, unnamed at once.
    char name[PATH_MAX];
    if (std::snprintf(name, sizeof name, "%s/kestrelan-XXXXXX", dir) >=
        static_cast<int>(sizeof name)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    fd = mkostemp(name, O_CLOEXEC);
    if (fd >= 0) {
        unlink(name);
    }
    return fd;
}

}  // namespace platform
