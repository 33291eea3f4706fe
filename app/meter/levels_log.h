// app/meter/levels_log.h: the sound level meter's table appended to a file while
// the program runs (--levels-log FILE, in the window and the terminal meter).
//
// Each row goes out in one write(2) on a file opened with O_APPEND as soon
// as its interval is complete, so a run ended by any means (a signal, a
// crash, SIGKILL) leaves every completed row and never half of one; a row
// that could only be written in part is cut off again. A new or empty file
// gets the header line first; an existing one is appended to. A failed
// write is said once on stderr; the rows after it are still tried, and the
// program runs on. The window's log (StartWindowLevels) is fed from the
// frame loop with each captured block; it holds no lock and allocates
// nothing after the start. Main thread only.
#pragma once

#include <cstdint>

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
    bool WriteFailed() const { return failed_; }

private:
    bool Append(const char* line, int length);

    int fd_ = -1;
    const char* path_ = "";
    LevelsLayout layout_;
    bool failed_ = false;
};

// The meter's setup for the capture device's blocks (44100 Hz stereo
// 16-bit) at the settings' monitor and calibration.
meter::MeterSetup CaptureMeterSetup();

// The window's level log: opened before the window, at the capture's rate
// and channels, with the settings' monitor and calibration followed as they
// change; bandsPerOctave (0, 1, 3) as --bands. False, with one line in
// error, when the file cannot be opened.
bool StartWindowLevels(const char* path, double intervalSeconds, char* error, int size,
                       int bandsPerOctave = 0);
// The microphone correction in force, for the window's meter: called when
// the program has read it (at Init), so that the filter is designed once
// there and never in the frame loop. Nothing when no log was started.
void UseWindowLevelsMic();
// One captured block of stereo 16-bit frames; nothing when no log was started.
void FeedWindowLevels(const int16_t* frames, int count);
// At the end of the session: the last, shorter interval and the total.
void FinishWindowLevels();
