// The sound level meter's table: its columns, its lines, and the meter with
// its interval roll-over.
#include "app/meter/levels_table.h"

#include <time.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/mic.h"
#include "state/state.h"

namespace {

// Appends to out at *used, never past size (always terminated); *used
// counts the whole text.
void Put(char* out, int size, int* used, const char* format, double value, const char* text) {
    char piece[512];
    const int n = text != nullptr ? std::snprintf(piece, sizeof piece, format, text)
                                  : std::snprintf(piece, sizeof piece, format, value);
    if (n <= 0) {
        return;
    }
    const int length = n < static_cast<int>(sizeof piece) ? n : static_cast<int>(sizeof piece) - 1;
    const int room = *used < size ? size - 1 - *used : 0;
    const int copied = length < room ? length : room;
    if (copied > 0) {
        std::memcpy(out + *used, piece, static_cast<size_t>(copied));
        out[*used + copied] = '\0';
    }
    *used += n;
}

const char* const kChannelPrefix[2] = {"L:", "R:"};
const char* const kChannelTitle[2] = {"left channel: ", "right channel: "};

double WallClockNow() {
    struct timespec now = {};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

}  // namespace

meter::ChannelPick PickForMonitor(int32_t monitor) {
    switch (monitor) {
        case kMonitorRight:
            return meter::ChannelPick::Right;
        case kMonitorLeft:
        case kMonitorStereo:
            return meter::ChannelPick::Left;
        default:
            return meter::ChannelPick::Mono;
    }
}

int ChannelsForMonitor(int32_t monitor) {
    return monitor == kMonitorStereo ? 2 : 1;
}

files::TableColumns LevelsColumns(const LevelsLayout& layout) {
    files::TableColumns columns;
    columns.push_back({"row",
                       "\"interval\", \"total\" for the whole run, or \"gap\" for capture the "
                       "sound server lost",
                       "string", ""});
    if (layout.utc) {
        columns.push_back({"utc", "start of the period, UTC", "dateTime", ""});
    }
    columns.push_back({"time_s", "end of the period since the start", "double", "s"});
    columns.push_back({"seconds", "length of the period", "double", "s"});
    const int channels = layout.channels == 2 ? 2 : 1;
    auto add = [&](const std::string& name, const std::string& title, const char* datatype,
                   const char* unit) {
        for (int c = 0; c < channels; ++c) {
            columns.push_back({channels == 2 ? kChannelPrefix[c] + name : name,
                               channels == 2 ? kChannelTitle[c] + title : title, datatype, unit});
        }
    };
    for (int q = 0; q < meter::kQuantities; ++q) {
        add(meter::QuantityName(q), meter::QuantityTitle(q), "double", "dB SPL");
    }
    add("overload", "1: a sample reached full scale or a weighting left its range", "integer", "");
    add("under_range", "1: LAeq below the lower limit of the linear range", "integer", "");
    for (int b = 0; b < layout.bands; ++b) {
        const std::string name = layout.bandNames[b];
        add(name, "Z-weighted equivalent level in the " + name + " band", "double", "dB SPL");
    }
    return columns;
}

int FormatLevelsHeader(char* out, int size, const LevelsLayout& layout) {
    int used = 0;
    if (size > 0) {
        out[0] = '\0';
    }
    const files::TableColumns columns = LevelsColumns(layout);
    for (size_t c = 0; c < columns.size(); ++c) {
        Put(out, size, &used, c == 0 ? "%s" : ",%s", 0.0, columns[c].name.c_str());
    }
    Put(out, size, &used, "%s", 0.0, "\n");
    return used;
}

int FormatLevelsGap(char* out, int size, const LevelsLayout& layout, double atSeconds,
                    double lostSeconds) {
    int used = 0;
    if (size > 0) {
        out[0] = '\0';
    }
    Put(out, size, &used, "%s", 0.0, layout.utc ? "gap," : "gap");
    Put(out, size, &used, ",%.10f", atSeconds, nullptr);
    Put(out, size, &used, ",%.10f", lostSeconds, nullptr);
    // The rest of the row's fields, empty: the table keeps one width.
    const size_t fields = LevelsColumns(layout).size();
    for (size_t c = layout.utc ? 4 : 3; c < fields; ++c) {
        Put(out, size, &used, "%s", 0.0, ",");
    }
    Put(out, size, &used, "%s", 0.0, "\n");
    return used;
}

void FormatUtc(char* out, int size, double secondsSince1970) {
    if (size <= 0) {
        return;
    }
    double whole = std::floor(secondsSince1970);
    int millis = static_cast<int>(std::lround((secondsSince1970 - whole) * 1000.0));
    if (millis >= 1000) {
        millis -= 1000;
        whole += 1.0;
    }
    const time_t t = static_cast<time_t>(whole);
    struct tm parts = {};
    gmtime_r(&t, &parts);
    const int length = std::snprintf(
        out, static_cast<size_t>(size), "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", parts.tm_year + 1900,
        parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec, millis);
    if (length < 0 || length >= size) {
        out[0] = '\0';  // a time cut short would read as another time: none at all
    }
}

int FormatLevelsRow(char* out, int size, const LevelsLayout& layout, const LevelsRow& row) {
    int used = 0;
    if (size > 0) {
        out[0] = '\0';
    }
    Put(out, size, &used, "%s", 0.0, row.total ? "total" : "interval");
    if (layout.utc) {
        char utc[40] = "";
        if (row.startUtc >= 0.0) {
            FormatUtc(utc, sizeof utc, row.startUtc);
        }
        Put(out, size, &used, ",%s", 0.0, utc);
    }
    const int channels = layout.channels == 2 ? 2 : 1;
    Put(out, size, &used, ",%.10f", row.endSeconds, nullptr);
    Put(out, size, &used, ",%.10f", row.figures[0].seconds, nullptr);
    for (int q = 0; q < meter::kQuantities; ++q) {
        for (int c = 0; c < channels; ++c) {
            double value = 0.0;
            // Every level is finite (the meter keeps non-numbers out), but a
            // field is never "inf" or "nan" whatever comes.
            if (meter::QuantityValue(row.figures[c], q, &value) && std::isfinite(value)) {
                Put(out, size, &used, ",%.2f", value, nullptr);
            } else {
                Put(out, size, &used, "%s", 0.0, ",");
            }
        }
    }
    for (int c = 0; c < channels; ++c) {
        Put(out, size, &used, "%s", 0.0, row.figures[c].overload ? ",1" : ",0");
    }
    for (int c = 0; c < channels; ++c) {
        Put(out, size, &used, "%s", 0.0, row.figures[c].underRange ? ",1" : ",0");
    }
    for (int b = 0; b < layout.bands; ++b) {
        for (int c = 0; c < channels; ++c) {
            const meter::LevelFigures& f = row.figures[c];
            const double value = b < f.bands ? f.band[b] : std::nan("");
            if (std::isfinite(value)) {
                Put(out, size, &used, ",%.2f", value, nullptr);
            } else {
                Put(out, size, &used, "%s", 0.0, ",");
            }
        }
    }
    Put(out, size, &used, "%s", 0.0, "\n");
    return used;
}

void UseMicFilters(LevelsRecorder* recorder) {
    for (int c = 0; c < recorder->Layout().channels; ++c) {
        meter::SoundLevelMeter& m = recorder->Meter(c);
        m.SetInputFilter(MicMeterFilter(m.Settings().rate, c));
    }
}

bool LevelsRecorder::Setup(const meter::MeterSetup& setup, int channels, double intervalSeconds,
                           bool stampUtc, int bandsPerOctave, LevelsSink* sink) {
    // An interval holds one sample at least, so that every row measures something.
    if (!(intervalSeconds * setup.rate >= 1.0) || !meters_[0].Setup(setup)) {
        return false;
    }
    layout_.channels = channels == 2 ? 2 : 1;
    layout_.utc = stampUtc;
    if (layout_.channels == 2) {
        meter::MeterSetup right = setup;
        right.pick = meter::ChannelPick::Right;
        meters_[1].Setup(right);
        meters_[0].SetPick(meter::ChannelPick::Left);
    }
    layout_.bands = 0;
    for (int c = 0; c < layout_.channels; ++c) {
        if (!meters_[c].SetBands(bandsPerOctave)) {
            return false;
        }
    }
    if (const meter::BandBank* bank = meters_[0].Bands()) {
        layout_.bands = bank->Bands();
        for (int b = 0; b < layout_.bands; ++b) {
            layout_.bandNames[b] = bank->BandAt(b).name;
        }
    }
    sink_ = sink;
    interval_ = intervalSeconds;
    fed_ = 0;
    intervals_ = 0;
    stampUtc_ = stampUtc;
    startUtc_ = -1.0;
    return true;
}

void LevelsRecorder::SetPick(meter::ChannelPick pick) {
    if (layout_.channels == 1) {
        meters_[0].SetPick(pick);
    }
}

void LevelsRecorder::SetCalibration(double db) {
    for (int c = 0; c < layout_.channels; ++c) {
        meters_[c].SetCalibration(db);
    }
}

double LevelsRecorder::Seconds() const {
    return static_cast<double>(fed_) / meters_[0].Settings().rate;
}

int64_t LevelsRecorder::NextBoundary() const {
    return std::llround(static_cast<double>(intervals_ + 1) * interval_ *
                        meters_[0].Settings().rate);
}

void LevelsRecorder::Hand(bool total, const meter::LevelFigures* figures, int64_t endSample) {
    if (sink_ == nullptr) {
        return;
    }
    LevelsRow row;
    row.total = total;
    const double rate = meters_[0].Settings().rate;
    row.endSeconds = static_cast<double>(endSample) / rate;
    for (int c = 0; c < layout_.channels; ++c) {
        row.figures[c] = figures[c];
    }
    if (startUtc_ >= 0.0) {
        row.startUtc = startUtc_ + (row.endSeconds - figures[0].seconds);
    }
    sink_->Row(row);
}

void LevelsRecorder::RollOver() {
    const meter::SoundLevelMeter& m = meters_[0];
    if (m.Measured() != NextBoundary()) {
        return;
    }
    ++intervals_;
    meter::LevelFigures f[2];
    for (int c = 0; c < layout_.channels; ++c) {
        f[c] = meters_[c].TakeInterval();
    }
    Hand(false, f, m.Measured());
}

template <typename Sample>
void LevelsRecorder::AddFrames(const Sample* samples, int64_t frames) {
    if (stampUtc_ && startUtc_ < 0.0 && frames > 0) {
        startUtc_ = WallClockNow() - static_cast<double>(frames) / meters_[0].Settings().rate;
    }
    const int channels = meters_[0].Settings().channels;
    while (frames > 0) {
        // Adding n frames measures n less what the filter still drops.
        const meter::SoundLevelMeter& m = meters_[0];
        const int64_t room = NextBoundary() - m.Measured() + m.Dropping();
        const int64_t n = frames < room ? frames : room;
        for (int c = 0; c < layout_.channels; ++c) {
            meters_[c].Add(samples, n);
        }
        fed_ += n;
        samples += n * channels;
        frames -= n;
        RollOver();
    }
}

void LevelsRecorder::Add(const float* samples, int64_t frames) {
    AddFrames(samples, frames);
}

void LevelsRecorder::Add(const int16_t* samples, int64_t frames) {
    AddFrames(samples, frames);
}

void LevelsRecorder::Finish() {
    // The samples inside the correction filter, rows and all.
    while (meters_[0].Held() > 0) {
        const int64_t room = NextBoundary() - meters_[0].Measured();
        int64_t drained = 0;
        for (int c = 0; c < layout_.channels; ++c) {
            drained = meters_[c].Drain(room);
        }
        RollOver();
        if (drained <= 0) {
            break;
        }
    }
    meter::LevelFigures last[2];
    meter::LevelFigures total[2];
    for (int c = 0; c < layout_.channels; ++c) {
        last[c] = meters_[c].TakeInterval();
        total[c] = meters_[c].Total();
    }
    const int64_t end = meters_[0].Measured();
    if (last[0].seconds > 0.0) {
        Hand(false, last, end);
    }
    Hand(true, total, end);
}
