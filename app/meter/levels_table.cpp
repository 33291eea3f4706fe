// The sound level meter's table: its lines, and the meter with its
// interval roll-over.
#include "app/meter/levels_table.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "state/state.h"

namespace {

// Appends to out at *used, never past size; *used counts the whole text.
void Put(char* out, int size, int* used, const char* format, double value, const char* text) {
    const int room = *used < size ? size - *used : 0;
    char scratch[1];
    const int n = text != nullptr
                      ? std::snprintf(room > 0 ? out + *used : scratch,
                                      static_cast<size_t>(room > 0 ? room : 1), format, text)
                      : std::snprintf(room > 0 ? out + *used : scratch,
                                      static_cast<size_t>(room > 0 ? room : 1), format, value);
    if (n > 0) {
        *used += n;
    }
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

namespace {

// What a quantity's standard name says, for a reader: "LAFmax" is the
// maximum A- and F-weighted level.
std::string QuantityTitle(const std::string& name) {
    if (name.size() < 3 || name[0] != 'L') {
        return name;
    }
    const std::string weighting = std::string(1, name[1]) + "-weighted";
    const std::string rest = name.substr(2);
    if (rest == "eq") {
        return weighting + " equivalent continuous level";
    }
    if (rest == "E") {
        return weighting + " sound exposure level";
    }
    if (rest == "Fmax" || rest == "Fmin") {
        return std::string(rest == "Fmax" ? "Maximum " : "Minimum ") + weighting +
               " level, time weighting F";
    }
    if (rest == "peak") {
        return weighting + " peak level";
    }
    if (rest == "F" || rest == "S") {
        return weighting + " level, time weighting " + rest + ", at the interval's end";
    }
    if (rest.find_first_not_of("0123456789") == std::string::npos) {
        return weighting + " level (time weighting F) exceeded " + rest + " % of the time";
    }
    return name;
}

}  // namespace

files::TableColumns LevelsColumns() {
    files::TableColumns columns;
    columns.push_back({"time_s", "End of the interval (\"total\": the whole run)", "string", "s"});
    columns.push_back({"seconds", "Length of the interval", "double", "s"});
    for (int q = 0; q < meter::kQuantities; ++q) {
        const std::string name = meter::QuantityName(q);
        columns.push_back({name, QuantityTitle(name), "double", "dB"});
    }
    return columns;
}

int FormatLevelsHeader(char* out, int size) {
    int used = 0;
    if (size > 0) {
        out[0] = '\0';
    }
    std::string line;
    for (const files::TableColumn& column : LevelsColumns()) {
        line += (line.empty() ? "" : ",") + column.name;
    }
    line += '\n';
    Put(out, size, &used, "%s", 0.0, line.c_str());
    return used;
}

int FormatLevelsRow(char* out, int size, double endSeconds, bool total,
                    const meter::LevelFigures& figures) {
    int used = 0;
    if (size > 0) {
        out[0] = '\0';
    }
    if (total) {
        Put(out, size, &used, "%s", 0.0, "total");
    } else {
        Put(out, size, &used, "%.3f", endSeconds, nullptr);
    }
    Put(out, size, &used, ",%.3f", figures.seconds, nullptr);
    for (int q = 0; q < meter::kQuantities; ++q) {
        double value = 0.0;
        if (meter::QuantityValue(figures, q, &value)) {
            Put(out, size, &used, ",%.2f", value, nullptr);
        } else {
            Put(out, size, &used, "%s", 0.0, ",");
        }
    }
    Put(out, size, &used, "%s", 0.0, "\n");
    return used;
}

bool LevelsRecorder::Setup(const meter::MeterSetup& setup, double intervalSeconds,
                           LevelsSink* sink) {
    // An interval holds one sample at least, so that every row measures something.
    if (!(intervalSeconds * setup.rate >= 1.0) || !meter_.Setup(setup)) {
        return false;
    }
    sink_ = sink;
    interval_ = intervalSeconds;
    fed_ = 0;
    intervals_ = 0;
    return true;
}

int64_t LevelsRecorder::NextBoundary() const {
    return std::llround(static_cast<double>(intervals_ + 1) * interval_ * meter_.Settings().rate);
}

template <typename Sample>
void LevelsRecorder::AddFrames(const Sample* samples, int64_t frames) {
    const int channels = meter_.Settings().channels;
    while (frames > 0) {
        const int64_t room = NextBoundary() - fed_;
        const int64_t n = frames < room ? frames : room;
        meter_.Add(samples, n);
        fed_ += n;
        samples += n * channels;
        frames -= n;
        if (fed_ == NextBoundary()) {
            ++intervals_;
            const meter::LevelFigures f = meter_.TakeInterval();
            if (sink_ != nullptr) {
                sink_->Row(static_cast<double>(fed_) / meter_.Settings().rate, false, f);
            }
        }
    }
}

void LevelsRecorder::Add(const float* samples, int64_t frames) {
    AddFrames(samples, frames);
}

void LevelsRecorder::Add(const int16_t* samples, int64_t frames) {
    AddFrames(samples, frames);
}

void LevelsRecorder::Finish() {
    const meter::LevelFigures last = meter_.TakeInterval();
    const double end = static_cast<double>(fed_) / meter_.Settings().rate;
    if (sink_ == nullptr) {
        return;
    }
    if (last.seconds > 0.0) {
        sink_->Row(end, false, last);
    }
    sink_->Row(end, true, meter_.Total());
}
