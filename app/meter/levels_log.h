// app/meter/levels_log.h: the sound level meter's table appended to a file while
// the program runs (--levels-log FILE, in the window and the terminal meter).
//
// Each row goes out in one write(2) on a file opened with O_APPEND as soon
// as its interval is complete, so a run ended by any means (a signal, a
// crash, SIGKILL) leaves every completed row and never half of one; a row
// that could only be written in part is cut off again. A new or empty file
// gets the header line first, under an exclusive lock (flock), so runs
// starting on one file at once write it once; an existing one is appended
// to only when it begins with the same header. A header that cannot be
// written leaves no empty file behind. Writes never wait: a pipe whose
// reader has stopped reading drops the rows it cannot take at once. A
// failed or dropped row is said once on stderr and counted (RowsLost); the
// rows after it are still tried, and the program runs on. The window's log
// (StartWindowLevels) is fed on the capture's thread, under one lock it
// shares with the end of the session; it allocates nothing after the start.
// Otherwise main thread only.
#pragma once

#include <cstdint>

#include "platform/platform.h"

#include "app/meter/levels_table.h"

class LevelsLog : public LevelsSink {
public:
    LevelsLog() = default;
    ~LevelsLog() override;
    LevelsLog(const LevelsLog&) = delete;
    LevelsLog& operator=(const LevelsLog&) = delete;

    // False, with one line (without the newline) in error, when the file
    // cannot be opened or its header not written. The rows have the
    // layout's columns.
    bool Open(const char* path, const LevelsLayout& layout, char* error, int size);
    void Close();
    void Row(const LevelsRow& row) override;
    // Marks a gap the capture could not avoid: `lostSeconds` of audio the
    // sound server lost (and handed on as silence) by `atSeconds` of the
    // log's time, as a row of its own whose `row` is "gap" (FormatLevelsGap).
    // Counted as a lost row when it cannot be written.
    void Gap(double atSeconds, double lostSeconds);
    bool WriteFailed() const { return failed_; }
    // Rows that could not be written (a failed write, a pipe that was full).
    int64_t RowsLost() const { return lost_; }
    const char* Path() const { return path_; }

private:
    bool Append(const char* line, int length);

    int fd_ = -1;
    const char* path_ = "";
    LevelsLayout layout_;
    bool failed_ = false;
    int64_t lost_ = 0;
};

// Marks in `log` the capture the sound server lost since `*lostBefore`
// (platform::CaptureLostBytes, at the capture's rate and channels), if any,
// at `atSeconds`; `*lostBefore` then follows.
void MarkCaptureGap(LevelsLog* log, uint64_t* lostBefore, double atSeconds);

// Whether a level log (null: none) is none of the files the run reads (the
// settings file, the kept microphone correction, the --mic file); false,
// with one line on stderr, when it is one of them.
bool LevelsLogHasItsPlace(const char* log, const char* settingsFile, const char* micOption);

// The meter's setup for the capture device's blocks (44100 Hz stereo
// 16-bit) at the settings' monitor and calibration.
meter::MeterSetup CaptureMeterSetup();

// The window's level log: opened before the window, at the capture's rate
// and channels, with the settings' monitor and calibration followed as they
// change; bandsPerOctave (0, 1, 3) as --bands. Its meter takes every block the capture records, on
// the capture's own thread (the capture's block tap), whatever the window is doing: a menu or a
// message box open, a start-up box waiting. False, with one line in error, when the file cannot be
// opened.
bool StartWindowLevels(const char* path, double intervalSeconds, char* error, int size,
                       int bandsPerOctave = 0);
// Whether a window's level log was started.
bool WindowLevelsOn();
// The microphone correction in force, for the window's meter: called when
// the program has read it (at Init), so that the filter is designed once
// there and never on the capture's thread; the log's metadata sidecar is
// written then, with the settings read. Nothing when no log was started.
void UseWindowLevelsMic();
// Hands the meter the settings' monitor and calibration as they are now;
// the window calls it with each frame (main thread).
void FollowWindowLevelsSettings();
// At the end of the session: the last, shorter interval and the total.
// False when the log lost a row (the session's exit status then says so).
bool FinishWindowLevels();
