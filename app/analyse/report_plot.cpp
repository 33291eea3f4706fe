// The file analysis's report plot: the run's numbers gathered frame by
// frame, then drawn as a figure.
#include "app/analyse/report_plot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "analysis/analysis.h"
#include "app/analyse/spectrum_table.h"
#include "state/state.h"

namespace {

constexpr double kLogLowHz = 20.0;
constexpr double kLogHighHz = 20000.0;
// The spectrograph's rows at most: more would only repeat bins.
constexpr int kMaxImageRows = 1024;
// The level axis: from the floor to at least 0 dB, in steps of 10 dB.
constexpr double kLevelTop = 0.0;
// A frame's time step: one block.
constexpr double kFrameSeconds = static_cast<double>(kBlockFrames) / 44100.0;

double HalfRate() {
    const int rate = Settings.displaySampleRate > 0 ? Settings.displaySampleRate : 44100;
    return rate / 2.0;
}

// Octave fractions of the band scales: 1, 3 or 6 bands an octave.
int BandsPerOctave(int32_t scale) {
    return scale == kScaleOctave ? 1 : scale == kScaleThird ? 3 : 6;
}

std::string Printf(const char* format, double v) {
    char text[64];
    std::snprintf(text, sizeof text, format, v);
    return text;
}

std::string Word(const char* word) {
    return word != nullptr ? word : "?";
}

}  // namespace

bool ReportPlot::Setup(const PlotRequest& request, int32_t scale, int channels,
                       int64_t expectedFrames, std::string* error) {
    *this = ReportPlot();  // nothing of an earlier run
    request_ = request;
    scale_ = scale;
    channels_ = channels == 2 ? 2 : 1;
    offset_ = request.calibrated ? Settings.calibration : 0.0;
    if (request.levels) {
        kind_ = Kind::Levels;
        return true;
    }
    switch (scale) {
        case kScaleLinear:
        case kScaleLog:
            kind_ = Kind::Spectrum;
            break;
        case kScaleOctave:
        case kScaleThird:
        case kScaleSixth:
            kind_ = Kind::Bands;
            break;
        case kScaleSpectrograph:
            kind_ = Kind::Spectrograph;
            break;
        case kScaleSpl:
            kind_ = Kind::Spl;
            break;
        default:
            *error = "the Sample scale has no report plot (choose another --scale, or --levels)";
            return false;
    }
    if (kind_ == Kind::Spectrum || kind_ == Kind::Bands) {
        const SpectrumSpan span = SpectrumSpanOf(scale);
        // The channels of the run (the analysis has not run yet).
        levels_.assign(static_cast<size_t>(span.count) * channels_, 0.0);
        power_.assign(levels_.size(), 0.0);
        hz_.resize(static_cast<size_t>(span.count));
        for (int i = 0; i < span.count; ++i) {
            hz_[i] = SpectrumColumnHz(scale, i);
        }
        return true;
    }
    // The columns are the plot area's pixels at the figure's size.
    const std::vector<plot::PanelPlace> places =
        plot::Layout(Skeleton(), request.width, request.height);
    const int width = std::max(2, static_cast<int>(places[0].area.width));
    if (kind_ == Kind::Spl) {
        spl_.Setup(width, channels_, expectedFrames);
        return true;
    }
    const int rows = std::clamp(static_cast<int>(places[0].area.height), 2, kMaxImageRows);
    const plot::Axis axis = FrequencyAxis();
    const int bins = std::min(kBinCount, static_cast<int>(HalfRate() / Analysis.binWidth) + 1);
    rowFirst_.resize(rows);
    rowEnd_.resize(rows);
    rowLevels_.resize(rows);
    // A row's frequency range: the values that map into its pixel.
    auto edge = [&](double t) {
        return axis.scale == plot::Scale::Log ? axis.min * std::pow(axis.max / axis.min, t)
                                              : axis.min + (axis.max - axis.min) * t;
    };
    for (int r = 0; r < rows; ++r) {
        const double lo = edge(static_cast<double>(r) / rows);
        const double hi = edge(static_cast<double>(r + 1) / rows);
        int first = static_cast<int>(std::ceil(lo / Analysis.binWidth));
        int end = static_cast<int>(std::ceil(hi / Analysis.binWidth));
        first = std::clamp(first, 0, bins);
        end = std::clamp(end, 0, bins);
        if (end <= first) {
            // No bin falls inside: the nearest one to the row's middle.
            const int nearest =
                static_cast<int>(std::lround(edge((r + 0.5) / rows) / Analysis.binWidth));
            first = std::clamp(nearest, 0, bins - 1);
            end = first + 1;
        }
        rowFirst_[r] = first;
        rowEnd_[r] = end;
    }
    for (int c = 0; c < channels_; ++c) {
        columns_[c].Setup(width, rows, expectedFrames);
    }
    return true;
}

void ReportPlot::Frame(double time) {
    if (kind_ == Kind::Levels) {
        return;  // its times are the meter's intervals
    }
    if (firstTime_ < 0.0) {
        firstTime_ = time;
    }
    lastTime_ = time;
    ++frames_;
    switch (kind_) {
        case Kind::Spectrum:
        case Kind::Bands:
            AddSpectrumFrame();
            break;
        case Kind::Spectrograph:
            AddSpectrographFrame();
            break;
        case Kind::Spl:
            AddSplFrame();
            break;
        case Kind::Levels:
            break;
    }
}

void ReportPlot::AddSpectrumFrame() {
    static double levels[kMaxSpectrumLevels];
    if (request_.at >= 0.0) {
        if (!taken_ && lastTime_ >= request_.at) {
            const int n = SpectrumLevels(scale_, levels);
            levels_.assign(levels, levels + std::min<size_t>(n, levels_.size()));
            taken_ = true;
            frames_ = 1;
            firstTime_ = lastTime_;
        }
        return;
    }
    const int n = std::min<int>(SpectrumLevels(scale_, levels), static_cast<int>(power_.size()));
    for (int i = 0; i < n; ++i) {
        power_[i] += std::pow(10.0, 0.1 * levels[i]);
    }
}

// Mono, Left, Right: the reading (held, as the panel and spl_db show it).
// Stereo: each channel's power sum of the octave bands plus the calibration,
// frame by frame, since the reading's hold follows the left channel only.
void ReportPlot::AddSplFrame() {
    float levels[2] = {HeldSoundLevel(), 0.0f};
    if (channels_ == 2) {
        Band bands[kMaxBands];
        const int count = ComputeBandLevels(OctaveBands, static_cast<int>(2.0 * HalfRate()), bands);
        for (int c = 0; c < 2; ++c) {
            Band slot[kMaxBands];
            for (int b = 0; b < count; ++b) {
                slot[b] = bands[b];
                slot[b].level[0] = bands[b].level[c];
            }
            levels[c] = static_cast<float>(BandPowerSumDb(slot, count) + Settings.calibration);
        }
    }
    spl_.Add(levels);
}

void ReportPlot::AddSpectrographFrame() {
    for (int c = 0; c < channels_; ++c) {
        const float* level = Analysis.level[c];
        for (size_t r = 0; r < rowLevels_.size(); ++r) {
            float highest = level[rowFirst_[r]];
            for (int j = rowFirst_[r] + 1; j < rowEnd_[r]; ++j) {
                highest = std::max(highest, level[j]);
            }
            rowLevels_[r] = highest;
        }
        columns_[c].Add(rowLevels_.data());
    }
}

void ReportPlot::AddLevelsRow(const LevelsRow& row, int channels) {
    if (kind_ != Kind::Levels || row.total) {
        return;
    }
    levelChannels_ = channels == 2 ? 2 : 1;
    const double seconds = row.figures[0].seconds;
    if (firstTime_ < 0.0) {
        firstTime_ = row.endSeconds - seconds;
    }
    lastTime_ = row.endSeconds;
    ++frames_;
    for (int c = 0; c < levelChannels_; ++c) {
        const meter::LevelFigures& f = row.figures[c];
        points_[c].push_back({row.endSeconds - seconds, row.endSeconds, f.eq[0], f.fast[0],
                              f.fastMax[0], f.cPeak, f.overload});
    }
}

plot::Axis ReportPlot::FrequencyAxis() const {
    plot::Axis a;
    a.style = plot::TickStyle::Frequency;
    a.title = "Frequency (Hz)";
    const double top = HalfRate();
    if (request_.linearFrequency) {
        a.min = 0.0;
        a.max = top;
    } else {
        a.scale = plot::Scale::Log;
        a.min = kLogLowHz;
        a.max = std::min(kLogHighHz, top);
    }
    if (request_.fmin > 0.0 || (request_.linearFrequency && request_.fmin == 0.0)) {
        a.min = request_.fmin;
    }
    if (request_.fmax > 0.0) {
        a.max = std::min(request_.fmax, top);
    }
    if (!(a.max > a.min)) {
        a.max = a.min * 2.0 + 1.0;
    }
    return a;
}

plot::Axis ReportPlot::LevelAxis(const char* what) const {
    plot::Axis a;
    const char* weighting = WeightWord(Settings.weighting);
    std::string title = what;
    if (Settings.weighting != kWeightNone && weighting != nullptr) {
        title += std::string(", ") + weighting + "-weighted";
    }
    title += request_.calibrated ? " (dB SPL)" : " (dBFS)";
    a.title = title;
    a.min = kFloorDb + offset_;
    a.max = kLevelTop + offset_;
    return a;
}

std::string ReportPlot::ChannelName(int channel) const {
    if (channels_ == 2) {
        return channel == 0 ? "Left" : "Right";
    }
    switch (Settings.monitor) {
        case kMonitorLeft:
            return "Left";
        case kMonitorRight:
            return "Right";
        default:
            return "Mono (both channels' mean)";
    }
}

std::string ReportPlot::Span() const {
    if (kind_ != Kind::Levels && request_.at >= 0.0) {
        return Printf("the frame at %.2f s", firstTime_);
    }
    const double start = firstTime_ < 0.0 ? 0.0 : firstTime_;
    std::string span = Printf("%.2f s", start) + Printf(" to %.2f s", lastTime_);
    if (kind_ == Kind::Spectrum || kind_ == Kind::Bands) {
        span += Printf(", power mean of %.0f frames", static_cast<double>(frames_));
    }
    return span;
}

plot::Figure ReportPlot::Skeleton() const {
    plot::Figure f;
    f.title = request_.source;
    plot::Panel panel;
    panel.x.min = 0.0;
    panel.x.max = 1.0;
    panel.x.style = plot::TickStyle::Time;
    panel.x.title = plot::TimeTitle("Time", 1.0);
    if (kind_ == Kind::Spectrograph) {
        panel.y = FrequencyAxis();
        panel.hasImage = true;
        panel.image.low = kFloorDb + offset_;
        panel.image.high = kLevelTop + offset_;
        panel.image.barTitle = LevelAxis("Level").title;
        for (int c = 0; c < channels_; ++c) {
            panel.y.title = "Frequency (Hz), " + ChannelName(c);
            f.panels.push_back(panel);
        }
        return f;
    }
    panel.y = LevelAxis("Sound level");
    f.panels.push_back(panel);
    return f;
}

plot::Figure ReportPlot::SpectrumFigure() const {
    plot::Figure f;
    const bool bands = kind_ == Kind::Bands;
    plot::Panel panel;
    panel.x = FrequencyAxis();
    panel.y = LevelAxis("Level");
    const size_t count = hz_.size();
    const int b = BandsPerOctave(scale_);
    if (bands && count > 0) {
        // The bands' own range, from the first one's lower edge (0 Hz on a
        // linear axis) to the last one's upper.
        const double half = std::pow(2.0, 0.5 / b);
        panel.x.min = request_.linearFrequency ? 0.0 : hz_.front() / half;
        panel.x.max = hz_.back() * half;
    }
    double highest = kFloorDb + offset_;
    for (int c = 0; c < channels_; ++c) {
        plot::Series s;
        s.kind = bands ? plot::SeriesKind::Bars : plot::SeriesKind::Line;
        s.name = ChannelName(c);
        for (size_t i = 0; i < count; ++i) {
            const size_t k = i * channels_ + c;
            double level = request_.at >= 0.0 ? levels_[k]
                                              : (frames_ > 0 && power_[k] > 0.0
                                                     ? 10.0 * std::log10(power_[k] / frames_)
                                                     : kFloorDb);
            level = std::max(level, kFloorDb) + offset_;
            highest = std::max(highest, level);
            if (!bands && panel.x.scale == plot::Scale::Log && hz_[i] <= 0.0) {
                continue;
            }
            s.x.push_back(hz_[i]);
            s.y.push_back(level);
            if (bands) {
                // The band's share of its octave fraction, split between the channels.
                const double lo = hz_[i] / std::pow(2.0, 0.42 / b);
                const double hi = hz_[i] * std::pow(2.0, 0.42 / b);
                const double step = std::pow(hi / lo, 1.0 / channels_);
                s.left.push_back(lo * std::pow(step, c));
                s.right.push_back(lo * std::pow(step, c + 1));
                s.labels.push_back(c == 0 ? plot::FrequencyLabel(hz_[i]) : "");
            }
        }
        panel.series.push_back(std::move(s));
    }
    panel.y.max = std::max(panel.y.max, std::ceil((highest + 3.0) / 10.0) * 10.0);
    f.panels.push_back(std::move(panel));
    const char* scale = ScaleWord(scale_);
    f.title =
        std::string(bands ? "Bands" : "Spectrum") + " (" + Word(scale) + ") of " + request_.source;
    return f;
}

plot::Figure ReportPlot::SpectrographFigure() const {
    plot::Figure f = Skeleton();
    const double end = (firstTime_ < 0.0 ? 0.0 : firstTime_) + frames_ * kFrameSeconds;
    for (int c = 0; c < channels_; ++c) {
        plot::Panel& panel = f.panels[c];
        const FrameColumns& columns = columns_[c];
        const int used = columns.Used();
        const int rows = static_cast<int>(rowFirst_.size());
        panel.x.min = firstTime_ < 0.0 ? 0.0 : firstTime_;
        panel.x.max = end > panel.x.min ? end : panel.x.min + kFrameSeconds;
        panel.x.title = plot::TimeTitle("Time", panel.x.max);
        plot::Image& image = panel.image;
        image.columns = std::max(used, 1);
        image.rows = rows;
        image.values.assign(static_cast<size_t>(image.columns) * rows, NAN);
        for (int r = 0; r < rows; ++r) {
            for (int col = 0; col < used; ++col) {
                image.values[static_cast<size_t>(r) * image.columns + col] =
                    static_cast<float>(columns.Level(col, r) + offset_);
            }
        }
        image.x0 = panel.x.min;
        image.x1 = panel.x.min + static_cast<double>(image.columns) *
                                     static_cast<double>(columns.FramesPerColumn()) * kFrameSeconds;
        image.y0 = panel.y.min;
        image.y1 = panel.y.max;
    }
    f.title = "Spectrograph of " + request_.source;
    return f;
}

plot::Figure ReportPlot::SplFigure() const {
    plot::Figure f = Skeleton();
    plot::Panel& panel = f.panels[0];
    const double start = firstTime_ < 0.0 ? 0.0 : firstTime_;
    panel.x.min = start;
    panel.x.max = std::max(start + kFrameSeconds, start + frames_ * kFrameSeconds);
    panel.x.title = plot::TimeTitle("Time", panel.x.max);
    // The reading always carries the calibration.
    const char* weighting = WeightWord(Settings.weighting);
    panel.y.title = std::string("Sound level reading") +
                    (Settings.weighting != kWeightNone && weighting != nullptr
                         ? std::string(", ") + weighting + "-weighted"
                         : std::string()) +
                    " (dB" + (request_.calibrated ? " SPL" : "") + ", calibration " +
                    Printf("%.2f dB)", Settings.calibration);
    double low = 1e9;
    double high = -1e9;
    const double step = static_cast<double>(spl_.FramesPerColumn()) * kFrameSeconds;
    for (int channel = 0; channel < channels_; ++channel) {
        plot::Series s;
        s.name = ChannelName(channel);
        for (int c = 0; c < spl_.Used(); ++c) {
            const double level = spl_.Level(c, channel);
            if (!std::isfinite(level)) {
                continue;
            }
            s.x.push_back(start + (c + 0.5) * step);
            s.y.push_back(level);
            low = std::min(low, level);
            high = std::max(high, level);
        }
        panel.series.push_back(std::move(s));
    }
    if (low > high) {
        low = 0.0;
        high = 100.0;
    }
    panel.y.min = std::floor((low - 5.0) / 10.0) * 10.0;
    panel.y.max = std::ceil((high + 5.0) / 10.0) * 10.0;
    f.title = "Sound level of " + request_.source;
    return f;
}

plot::Figure ReportPlot::LevelsFigure() const {
    plot::Figure f = Skeleton();
    plot::Panel& panel = f.panels[0];
    const std::vector<LevelsPoint>& first = points_[0];
    const double start = first.empty() ? 0.0 : first.front().start;
    const double end = first.empty() ? 1.0 : first.back().end;
    panel.x.min = start;
    panel.x.max = end > start ? end : start + 1.0;
    panel.x.title = plot::TimeTitle("Time", panel.x.max);
    panel.y.title = request_.calibrated ? "Level (dB SPL)" : "Level (dB, with the calibration)";
    double low = 1e9;
    double high = -1e9;
    plot::Series overload;
    overload.kind = plot::SeriesKind::Markers;
    overload.marker = plot::Marker::Cross;
    overload.name = "Overload";
    overload.color = 3;
    std::vector<plot::Series> series;
    for (int c = 0; c < levelChannels_; ++c) {
        const std::string side = levelChannels_ == 2 ? (c == 0 ? ", left" : ", right") : "";
        plot::Series laeq, laf, lafmax, lcpeak;
        laeq.kind = plot::SeriesKind::Steps;
        laeq.name = "LAeq per interval" + side;
        laeq.width = 2.0;
        laf.name = "LAF at the interval's end" + side;
        laf.width = 1.2;
        lafmax.kind = plot::SeriesKind::Markers;
        lafmax.marker = plot::Marker::Triangle;
        lafmax.name = "LAFmax" + side;
        lcpeak.kind = plot::SeriesKind::Markers;
        lcpeak.marker = plot::Marker::Diamond;
        lcpeak.name = "LCpeak" + side;
        // The channels in two sets of colours.
        laeq.color = 4 * c;
        laf.color = 4 * c + 1;
        lafmax.color = 4 * c + 2;
        lcpeak.color = 4 * c + 3 == 3 ? 4 : 4 * c + 3;
        for (const LevelsPoint& p : points_[c]) {
            laeq.x.push_back(p.start);
            laeq.y.push_back(p.laeq);
            laf.x.push_back(p.end);
            laf.y.push_back(p.laf);
            lafmax.x.push_back(0.5 * (p.start + p.end));
            lafmax.y.push_back(p.lafmax);
            lcpeak.x.push_back(0.5 * (p.start + p.end));
            lcpeak.y.push_back(p.lcpeak);
            if (p.overload) {
                overload.x.push_back(0.5 * (p.start + p.end));
            }
            for (const double v : {p.laeq, p.laf, p.lafmax, p.lcpeak}) {
                if (std::isfinite(v)) {
                    low = std::min(low, v);
                    high = std::max(high, v);
                }
            }
        }
        if (!points_[c].empty()) {
            laeq.x.push_back(points_[c].back().end);
        }
        series.insert(series.end(), {laeq, laf, lafmax, lcpeak});
    }
    if (low > high) {
        low = 0.0;
        high = 100.0;
    }
    panel.y.min = std::floor((low - 5.0) / 10.0) * 10.0;
    panel.y.max = std::ceil((high + 10.0) / 10.0) * 10.0;
    // An interval the meter marks as overloaded: a cross under the top edge.
    overload.y.assign(overload.x.size(), panel.y.max - 0.03 * (panel.y.max - panel.y.min));
    if (!overload.x.empty()) {
        series.push_back(overload);
    }
    panel.series = std::move(series);
    f.title = "Sound level meter: " + request_.source;
    return f;
}

plot::Figure ReportPlot::Figure(const std::string& description) const {
    plot::Figure f;
    switch (kind_) {
        case Kind::Spectrum:
        case Kind::Bands:
            f = SpectrumFigure();
            break;
        case Kind::Spectrograph:
            f = SpectrographFigure();
            break;
        case Kind::Spl:
            f = SplFigure();
            break;
        case Kind::Levels:
            f = LevelsFigure();
            break;
    }
    std::string settings = Span();
    if (kind_ == Kind::Levels) {
        f.subtitle = settings + "; monitor " + Word(MonitorWord(Settings.monitor)) +
                     Printf(", calibration %.2f dB", Settings.calibration);
        f.description = description;
        return f;
    }
    settings += "; weighting " + Word(WeightWord(Settings.weighting));
    settings += ", averaging " + Word(AverageWord(Settings.averaging));
    settings += ", decay " + Word(DecayWord(Settings.decay));
    settings += Printf(", gain %g dB", Settings.gain);
    settings += Printf(", calibration %.2f dB", Settings.calibration);
    f.subtitle = settings;
    f.description = description;
    return f;
}
