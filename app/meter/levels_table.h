// app/meter/levels_table.h: the sound level meter's table, shared by the three
// rooms that feed the meter (--analyse --levels, the window's --levels-log,
// the terminal meter).
//
// One CSV row per interval and one for the whole run. Its columns are
// described once, by LevelsColumns, and the header line is written from
// that list (as is any description of the table beside it):
//   "row"      "interval", or "total" for the whole run's row, so that every
//              other column holds numbers only; in a level log also "gap"
//              for capture the sound server lost (FormatLevelsGap);
//   "utc"      (the level log only) the period's start, ISO 8601 in UTC with
//              milliseconds: the wall clock when the first block arrived,
//              plus the samples measured before the period;
//   "time_s"   the period's end, seconds since the start of the measurement
//              (the file's time for a file), 10 decimals;
//   "seconds"  the period's length (the last interval may be shorter), 10
//              decimals, so the rows' lengths add up to the run's to well
//              within a sample;
//   then the quantities by their standard names in dB, two decimals
//   (meter::QuantityName), "overload" and "under_range" (1 or 0; for the
//   total, whether any interval had it), and with --bands the LZeq of each
//   band through the IEC 61260-1 filters of meter/band_filters.h, named by
//   its nominal centre ("31.5", "1k", "1.25k"; only the bands whose upper
//   edge lies at or below 0.45 of the rate).
// In Stereo every column from the quantities on comes twice, the left
// channel's and the right's, their names prefixed "L:" and "R:" as the
// analyser's Stereo CSV names its two channels. A quantity without a value
// (LXFmin in the first half second, LXSmin in the first four) is an empty
// field.
//
// LevelsRecorder is the meter (one, or two in Stereo) with the interval
// roll-over: Add splits what it is fed at the interval boundaries (counted
// in samples measured, so intervals never drift and a correction filter's
// delay never moves a sample into the wrong row) and hands each completed
// interval to a LevelsSink; Finish measures what the correction filter still
// holds, then hands over the last, shorter interval (if any) and the total.
// No allocation after Setup; main thread (or the one thread that feeds it).
#pragma once

#include <cstdint>

#include "files/table_columns.h"
#include "meter/meter.h"

// The channel the meter measures for the analyser's monitor setting: the
// mean of both for mono (the analyser's Mono mix), the left or the right
// one, and for stereo the left one (a recorder set up for two channels
// measures both).
meter::ChannelPick PickForMonitor(int32_t monitor);
// The channels the table measures for the monitor setting: 2 in Stereo.
int ChannelsForMonitor(int32_t monitor);

// The shape of one table, fixed when it starts.
struct LevelsLayout {
    int channels = 1;  // 2: the left and the right channel, each in its own columns
    bool utc = false;  // the "utc" column
    // With --bands: the bands' LZeq columns, named by their nominal centres.
    int bands = 0;
    const char* bandNames[meter::kMaxBands] = {};
};

// The table's columns, in order: the one description the header line and a
// table's metadata are both made from.
files::TableColumns LevelsColumns(const LevelsLayout& layout);

// The header line (from LevelsColumns) and one row, each ending in a
// newline, into out (cut to size, always terminated); return the length of
// the whole line.
int FormatLevelsHeader(char* out, int size, const LevelsLayout& layout);

struct LevelsRow {
    bool total = false;              // the whole run's row
    double endSeconds = 0.0;         // the period's end, seconds since the start
    double startUtc = -1.0;          // the period's start, seconds since 1970 (UTC); < 0: unknown
    meter::LevelFigures figures[2];  // the channels of the layout
};
int FormatLevelsRow(char* out, int size, const LevelsLayout& layout, const LevelsRow& row);
// A gap row: `lostSeconds` of capture the sound server lost (handed on as
// silence, so it lies inside the intervals' rows too) by `atSeconds` of the
// run's time: "gap", an empty utc, atSeconds as time_s, lostSeconds as
// seconds, and every other field empty. Ends in a newline; returns the
// length of the whole line.
int FormatLevelsGap(char* out, int size, const LevelsLayout& layout, double atSeconds,
                    double lostSeconds);
// The longest line any of these makes.
constexpr int kLevelsLineSize = 2048;

// "2027-01-05T03:33:56.123Z" into out (at least 32 bytes).
void FormatUtc(char* out, int size, double secondsSince1970);

class LevelsSink {
public:
    virtual ~LevelsSink() = default;
    virtual void Row(const LevelsRow& row) = 0;
};

class LevelsRecorder;
// The microphone correction in force (app/mic.h) before each channel the
// recorder measures, or none; call it before the first Add.
void UseMicFilters(LevelsRecorder* recorder);

class LevelsRecorder {
public:
    // setup.pick is the one channel measured when `channels` is 1; with 2
    // the left and the right are. stampUtc: rows carry the wall clock (the
    // first block's arrival, less its length). bandsPerOctave: 0, or the
    // octave (1) or third-octave (3) bands' LZeq. False for a rate or
    // channel count the meter does not take, or an interval shorter than
    // one sample.
    bool Setup(const meter::MeterSetup& setup, int channels, double intervalSeconds, bool stampUtc,
               int bandsPerOctave, LevelsSink* sink);
    const LevelsLayout& Layout() const { return layout_; }
    // Channel 0 (the one of a one-channel table, or the left), or 1.
    meter::SoundLevelMeter& Meter(int channel = 0) { return meters_[channel != 0 ? 1 : 0]; }
    // Follows the monitor setting of a one-channel table; a two-channel one
    // keeps measuring left and right.
    void SetPick(meter::ChannelPick pick);
    void SetCalibration(double db);

    void Add(const float* samples, int64_t frames);
    void Add(const int16_t* samples, int64_t frames);
    // What the correction filter still holds, the last interval (when it
    // holds any sample) and the total.
    void Finish();
    // Seconds of input fed.
    double Seconds() const;

private:
    template <typename Sample>
    void AddFrames(const Sample* samples, int64_t frames);
    int64_t NextBoundary() const;
    void RollOver();
    void Hand(bool total, const meter::LevelFigures* figures, int64_t endSample);

    meter::SoundLevelMeter meters_[2];
    LevelsLayout layout_;
    LevelsSink* sink_ = nullptr;
    double interval_ = 1.0;
    int64_t fed_ = 0;        // frames since Setup
    int64_t intervals_ = 0;  // completed
    bool stampUtc_ = false;
    double startUtc_ = -1.0;
};
