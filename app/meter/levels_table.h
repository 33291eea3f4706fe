// app/meter/levels_table.h: the sound level meter's table, shared by the three
// rooms that feed the meter (--analyse --levels, the window's --levels-log,
// the terminal meter).
//
// One CSV row per interval: "time_s" (the interval's end, seconds since the
// start of the measurement: the file's time for a file), "seconds" (the
// interval's length; the last one may be shorter), then the quantities by
// their standard names in dB, two decimals: LAeq LCeq LZeq LAE LCE LZE
// LAFmax LCFmax LZFmax LAFmin LCFmin LZFmin LCpeak LA10 LA50 LA90. A
// quantity without a value (the F minimum and the percentiles before the F
// weighting has settled, in the first half second) is an empty field. The
// whole run's row has "total" in place of time_s.
//
// LevelsRecorder is a meter with the interval roll-over: Add splits what
// it is fed at the interval boundaries (counted in samples, so intervals
// never drift) and hands each completed interval to a LevelsSink; Finish
// hands over the last, shorter interval (if any) and the total. No
// allocation; main thread (or the one thread that feeds it).
#pragma once

#include <cstdint>

#include "files/table_columns.h"
#include "meter/meter.h"

// The channel the meter measures for the analyser's monitor setting: the
// mean of both for mono, the left or the right one, and the left one in
// stereo (as the analyser's sound level reading takes it).
meter::ChannelPick PickForMonitor(int32_t monitor);

// The table's columns in order (names as the header has them, titles,
// units): the header line is made from this list, and so is the table's
// metadata sidecar. Allocates: made once per table.
files::TableColumns LevelsColumns();
// The header line and one row, each ending in a newline, into out (cut to
// size, always terminated); return the length of the whole line.
int FormatLevelsHeader(char* out, int size);
// total: the row of the whole run ("total" in the time column).
int FormatLevelsRow(char* out, int size, double endSeconds, bool total,
                    const meter::LevelFigures& figures);
// The longest line either makes.
constexpr int kLevelsLineSize = 512;

class LevelsSink {
public:
    virtual ~LevelsSink() = default;
    // An interval ended `endSeconds` after the start; total: the whole run.
    virtual void Row(double endSeconds, bool total, const meter::LevelFigures& figures) = 0;
};

class LevelsRecorder {
public:
    // False for a rate or channel count the meter does not take, or an
    // interval shorter than one sample.
    bool Setup(const meter::MeterSetup& setup, double intervalSeconds, LevelsSink* sink);
    meter::SoundLevelMeter& Meter() { return meter_; }

    void Add(const float* samples, int64_t frames);
    void Add(const int16_t* samples, int64_t frames);
    // The last interval (when it holds any sample) and the total.
    void Finish();
    double Seconds() const { return meter_.Seconds(); }

private:
    template <typename Sample>
    void AddFrames(const Sample* samples, int64_t frames);
    int64_t NextBoundary() const;

    meter::SoundLevelMeter meter_;
    LevelsSink* sink_ = nullptr;
    double interval_ = 1.0;
    int64_t fed_ = 0;        // frames since Setup
    int64_t intervals_ = 0;  // completed
};
