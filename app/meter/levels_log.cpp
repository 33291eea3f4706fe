// The level log: rows appended whole with write(2), and the window's meter
// that feeds it.
#include "app/meter/levels_log.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "app/mic.h"
#include "app/run_record.h"
#include "app/window/app.h"
#include "platform/platform.h"
#include "state/state.h"

LevelsLog::~LevelsLog() {
    Close();
}

void LevelsLog::Gap(double atSeconds, double lostSeconds) {
    char line[kLevelsLineSize];
    const int length = FormatLevelsGap(line, sizeof line, layout_, atSeconds, lostSeconds);
    if (!Append(line, length)) {
        ++lost_;
        failed_ = true;
    }
}

void MarkCaptureGap(LevelsLog* log, uint64_t* lostBefore, double atSeconds) {
    const uint64_t lost = platform::CaptureLostBytes();
    if (lost == *lostBefore) {
        return;
    }
    const double frameBytes = kCaptureChannels * (kCaptureBits / 8);
    if (log != nullptr) {
        log->Gap(atSeconds, static_cast<double>(lost - *lostBefore) / frameBytes / kCaptureRate);
    }
    *lostBefore = lost;
}

namespace {

// Whether the regular file open as `fd` begins with `header` (its first
// line, newline included). Read through a descriptor of its own, opened on
// the same file: the log's own is open for writing only.
bool BeginsWith(int fd, const char* path, const char* header, int length) {
    struct stat mine;
    struct stat read;
    const int in = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (in < 0) {
        return false;
    }
    char start[kLevelsLineSize];
    ssize_t got = -1;
    if (fstat(fd, &mine) == 0 && fstat(in, &read) == 0 && mine.st_dev == read.st_dev &&
        mine.st_ino == read.st_ino) {
        do {
            got = pread(in, start, static_cast<size_t>(length), 0);
        } while (got < 0 && errno == EINTR);
    }
    close(in);
    return got == length && std::memcmp(start, header, static_cast<size_t>(length)) == 0;
}

}  // namespace

bool LevelsLog::Open(const char* path, const LevelsLayout& layout, char* error, int size) {
    Close();
    path_ = path;
    layout_ = layout;
    failed_ = false;
    lost_ = 0;
    // Opened without waiting, so a pipe that nobody reads fails at once
    // instead of blocking the start, and kept so: a row that a pipe cannot
    // take at once (its reader has stopped reading) is dropped and counted,
    // never waited for.
    fd_ = open(path, O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    struct stat st;
    char name[kLevelsLineSize];
    platform::EscapeText(name, sizeof name, path);
    if (fd_ < 0 || fstat(fd_, &st) != 0) {
        const int err = errno;
        if (err == ENXIO) {
            std::snprintf(error, static_cast<size_t>(size),
                          "kestrelan: %s: is a pipe that nobody reads", name);
        } else {
            std::snprintf(error, static_cast<size_t>(size), "kestrelan: %s: cannot open (%s)", name,
                          std::strerror(err));
        }
        Close();
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        return true;  // a pipe or a device takes the rows as they come
    }
    // Runs starting on one file at once: the first writes the header, the
    // others find it there.
    while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
    char header[kLevelsLineSize];
    const int length = FormatLevelsHeader(header, sizeof header, layout_);
    bool ok = true;
    if (fstat(fd_, &st) == 0 && st.st_size == 0) {
        if (!Append(header, length)) {
            const int err = errno;
            std::snprintf(error, static_cast<size_t>(size), "kestrelan: %s: write failed (%s)",
                          name, std::strerror(err));
            // Nothing of it is left: an empty log is no log.
            if (fstat(fd_, &st) == 0 && st.st_size == 0) {
                unlink(path);
            }
            ok = false;
        }
    } else if (!BeginsWith(fd_, path, header, length)) {
        std::snprintf(error, static_cast<size_t>(size),
                      "kestrelan: %s: holds another table (its first line is not this "
                      "program's header); nothing was appended",
                      name);
        ok = false;
    }
    flock(fd_, LOCK_UN);
    if (!ok) {
        Close();
    }
    return ok;
}

void LevelsLog::Close() {
    if (fd_ >= 0) {
        close(fd_);
        fd_ = -1;
    }
}

bool LevelsLog::Append(const char* line, int length) {
    if (fd_ < 0) {
        return false;
    }
    ssize_t written;
    do {
        written = write(fd_, line, static_cast<size_t>(length));
    } while (written < 0 && errno == EINTR);
    if (written == length) {
        return true;
    }
    const int err = written < 0 ? errno : ENOSPC;
    if (written > 0) {
        // Half a row would join the next one: cut it off again.
        const off_t end = lseek(fd_, 0, SEEK_END);
        if (end >= written && ftruncate(fd_, end - written) != 0) {
            // The cut failed too; the row stays torn, and the failure is said below.
        }
    }
    errno = err;
    return false;
}

void LevelsLog::Row(const LevelsRow& row) {
    char line[kLevelsLineSize];
    const int length = FormatLevelsRow(line, sizeof line, layout_, row);
    if (Append(line, length)) {
        return;
    }
    const int err = errno;
    ++lost_;
    if (!failed_) {
        failed_ = true;
        char name[kLevelsLineSize];
        platform::EscapeText(name, sizeof name, path_);
        if (err == EAGAIN) {
            std::fprintf(stderr,
                         "kestrelan: %s: its reader does not take the rows; the rows it cannot "
                         "take are dropped\n",
                         name);
        } else {
            std::fprintf(stderr, "kestrelan: %s: write failed (%s); the level log goes on trying\n",
                         name, std::strerror(err));
        }
    }
}

bool LevelsLogHasItsPlace(const char* log, const char* settingsFile, const char* micOption) {
    const char* role = log != nullptr ? OwnFileRole(log, settingsFile, micOption) : nullptr;
    if (role == nullptr) {
        return true;
    }
    char name[kLevelsLineSize];
    std::fprintf(stderr, "kestrelan: %s: is %s; the level log must be another file\n",
                 platform::EscapeText(name, sizeof name, log), role);
    return false;
}

namespace {

// The window's meter and its log; the meter's tables are kept off the stack.
// The capture's block tap feeds the meter on the device's thread, whatever
// the main thread is doing; the lock keeps the end of the session (which
// may come from the main thread while capture still runs, when the display
// is lost) from meeting a block on its way in.
std::mutex gWindowLevelsLock;
LevelsLog gWindowLog;
LevelsRecorder gWindowLevels;
bool gWindowLevelsOn = false;
double gWindowInterval = 1.0;
int16_t gWindowBlock[kCaptureBufferBytes / 2];
// Capture the sound server had lost when the meter last looked.
uint64_t gWindowLost = 0;
// The monitor and calibration the main thread last published.
std::atomic<int32_t> gWindowMonitor{0};
std::atomic<float> gWindowCalibration{0.0f};

void TapWindowLevels(const uint8_t* data, uint32_t bytes) {
    std::lock_guard<std::mutex> lock(gWindowLevelsLock);
    if (!gWindowLevelsOn) {
        return;
    }
    const uint32_t n = bytes < sizeof gWindowBlock ? bytes : sizeof gWindowBlock;
    std::memcpy(gWindowBlock, data, n);
    // A hole the server reported comes in this block as silence.
    MarkCaptureGap(&gWindowLog, &gWindowLost, gWindowLevels.Seconds());
    gWindowLevels.SetPick(PickForMonitor(gWindowMonitor.load()));
    gWindowLevels.SetCalibration(gWindowCalibration.load());
    gWindowLevels.Add(gWindowBlock, static_cast<int64_t>(n / (2 * sizeof(int16_t))));
}

}  // namespace

meter::MeterSetup CaptureMeterSetup() {
    meter::MeterSetup setup;
    setup.rate = static_cast<int>(kCaptureRate);
    setup.channels = kCaptureChannels;
    setup.pick = PickForMonitor(Settings.monitor);
    setup.calibration = Settings.calibration;
    setup.range = meter::RangeOfFormat(16, false);
    return setup;
}

namespace {

void FollowWindowMic() {
    std::lock_guard<std::mutex> lock(gWindowLevelsLock);
    if (gWindowLevelsOn) {
        UseMicFilters(&gWindowLevels);
    }
}

}  // namespace

void UseWindowLevelsMic() {
    FollowWindowMic();
    if (!gWindowLevelsOn) {
        return;
    }
    // The settings are read by now: the log's sidecar says them.
    SettingOrigins origins;
    origins.settingsFile = App.settingsFile;
    origins.settingsRead = App.settingsLoad == 0;
    origins.mic = App.micOption != nullptr;
    files::Json record = RunRecord(origins);
    record["levels_interval_s"] = gWindowInterval;
    record["note"] = "the window's log: the settings as they stood when it started";
    DescribeLog(gWindowLog.Path(), LevelsColumns(gWindowLevels.Layout()), record);
}

bool StartWindowLevels(const char* path, double intervalSeconds, char* error, int size,
                       int bandsPerOctave) {
    const meter::MeterSetup setup = CaptureMeterSetup();
    FollowWindowLevelsSettings();
    {
        // The columns are those of the monitor setting at the start: a log
        // started in Stereo keeps both channels, one started otherwise
        // follows the monitor with its one channel.
        std::lock_guard<std::mutex> lock(gWindowLevelsLock);
        gWindowLevelsOn = gWindowLevels.Setup(setup, ChannelsForMonitor(Settings.monitor),
                                              intervalSeconds, true, bandsPerOctave, &gWindowLog);
    }
    if (!gWindowLevelsOn) {
        std::snprintf(error, static_cast<size_t>(size), "kestrelan: --interval: %g s is too short",
                      intervalSeconds);
        return false;
    }
    if (!gWindowLog.Open(path, gWindowLevels.Layout(), error, size)) {
        gWindowLevelsOn = false;
        return false;
    }
    gWindowInterval = intervalSeconds;
    FollowWindowMic();
    gWindowLost = platform::CaptureLostBytes();
    WaveIn.SetBlockTap(TapWindowLevels);
    return true;
}

bool WindowLevelsOn() {
    return gWindowLevelsOn;
}

void FollowWindowLevelsSettings() {
    gWindowMonitor.store(Settings.monitor);
    gWindowCalibration.store(Settings.calibration);
}

bool FinishWindowLevels() {
    std::lock_guard<std::mutex> lock(gWindowLevelsLock);
    if (gWindowLevelsOn) {
        gWindowLevels.Finish();
        gWindowLevelsOn = false;
    }
    gWindowLog.Close();
    return !gWindowLog.WriteFailed();
}
