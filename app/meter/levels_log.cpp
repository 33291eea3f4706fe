// The level log: rows appended whole with write(2), and the window's meter
// that feeds it.
#include "app/meter/levels_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/mic.h"
#include "app/window/app.h"
#include "platform/platform.h"
#include "state/state.h"

LevelsLog::~LevelsLog() {
    Close();
}

bool LevelsLog::Open(const char* path, const LevelsLayout& layout, char* error, int size) {
    Close();
    path_ = path;
    layout_ = layout;
    failed_ = false;
    // Opened without waiting, so a pipe that nobody reads fails at once
    // instead of blocking the start; the rows are then written waiting.
    fd_ = open(path, O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    struct stat st;
    char name[kLevelsLineSize];
    if (fd_ < 0 || fstat(fd_, &st) != 0) {
        const int err = errno;
        platform::EscapeText(name, sizeof name, path);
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
    fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
    if (S_ISREG(st.st_mode) && st.st_size == 0) {
        char header[kLevelsLineSize];
        if (!Append(header, FormatLevelsHeader(header, sizeof header, layout_))) {
            const int err = errno;
            std::snprintf(error, static_cast<size_t>(size), "kestrelan: %s: write failed (%s)",
                          platform::EscapeText(name, sizeof name, path), std::strerror(err));
            Close();
            return false;
        }
    }
    return true;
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
    if (!Append(line, length) && !failed_) {
        failed_ = true;
        const int err = errno;
        char name[kLevelsLineSize];
        std::fprintf(stderr, "kestrelan: %s: write failed (%s); the level log goes on trying\n",
                     platform::EscapeText(name, sizeof name, path_), std::strerror(err));
    }
}

namespace {

// The window's meter and its log; the meter's tables are kept off the stack.
LevelsLog gWindowLog;
LevelsRecorder gWindowLevels;
bool gWindowLevelsOn = false;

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

void UseWindowLevelsMic() {
    if (gWindowLevelsOn) {
        UseMicFilters(&gWindowLevels);
    }
}

bool StartWindowLevels(const char* path, double intervalSeconds, char* error, int size,
                       int bandsPerOctave) {
    const meter::MeterSetup setup = CaptureMeterSetup();
    // The columns are those of the monitor setting at the start: a log
    // started in Stereo keeps both channels, one started otherwise follows
    // the monitor with its one channel.
    gWindowLevelsOn = gWindowLevels.Setup(setup, ChannelsForMonitor(Settings.monitor),
                                          intervalSeconds, true, bandsPerOctave, &gWindowLog);
    if (gWindowLevelsOn && !gWindowLog.Open(path, gWindowLevels.Layout(), error, size)) {
        gWindowLevelsOn = false;
        return false;
    }
    if (!gWindowLevelsOn) {
        std::snprintf(error, static_cast<size_t>(size), "kestrelan: --interval: %g s is too short",
                      intervalSeconds);
        gWindowLog.Close();
    }
    UseWindowLevelsMic();
    return gWindowLevelsOn;
}

void FeedWindowLevels(const int16_t* frames, int count) {
    if (!gWindowLevelsOn) {
        return;
    }
    gWindowLevels.SetPick(PickForMonitor(Settings.monitor));
    gWindowLevels.SetCalibration(Settings.calibration);
    gWindowLevels.Add(frames, count);
}

void FinishWindowLevels() {
    if (gWindowLevelsOn) {
        gWindowLevels.Finish();
        gWindowLevelsOn = false;
    }
    gWindowLog.Close();
}
