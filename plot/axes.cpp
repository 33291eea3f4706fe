// Axes: the mapping of values onto pixels and the ticks an axis is given.
#include <strings.h>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "plot/plot.h"

namespace plot {

namespace {

// Rounding slack, so a tick on the range's edge (20 Hz, 20 kHz) is kept.
constexpr double kEdge = 1e-9;

bool Within(double v, double min, double max) {
    const double slack = (max - min) * kEdge + std::fabs(max) * kEdge;
    return v >= min - slack && v <= max + slack;
}

std::string Printf(const char* format, double v) {
    char text[48];
    std::snprintf(text, sizeof text, format, v);
    return text;
}

// A step of 1, 2 or 5 times a power of ten, at least `raw`.
double NiceStep(double raw) {
    if (!(raw > 0.0)) {
        return 1.0;
    }
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (const double m : {1.0, 2.0, 5.0, 10.0}) {
        if (m * power >= raw * (1.0 - kEdge)) {
            return m * power;
        }
    }
    return 10.0 * power;
}

std::string NumberLabel(double v, double step) {
    if (std::fabs(v) < step * 1e-6) {
        v = 0.0;  // never "-0"
    }
    int decimals = 0;
    if (step < 1.0) {
        decimals = static_cast<int>(std::ceil(-std::log10(step) - kEdge));
    }
    char text[48];
    std::snprintf(text, sizeof text, "%.*f", decimals, v);
    return text;
}

std::string TimeLabel(double seconds, double max) {
    if (max <= 600.0) {
        const double rounded = std::round(seconds * 1000.0) / 1000.0;
        return Printf("%g", rounded == 0.0 ? 0.0 : rounded);  // never "-0"
    }
    const long long s = std::llround(seconds);
    char text[48];
    if (max <= 36000.0) {
        std::snprintf(text, sizeof text, "%lld:%02lld", s / 60, s % 60);
    } else {
        std::snprintf(text, sizeof text, "%lld:%02lld", s / 3600, (s / 60) % 60);
    }
    return text;
}

std::vector<Tick> LogTicks(const Axis& axis) {
    std::vector<Tick> ticks;
    const double lo = axis.min > 0.0 ? axis.min : 1e-12;
    const double hi = axis.max > lo ? axis.max : lo * 10.0;
    const int first = static_cast<int>(std::floor(std::log10(lo)));
    const int last = static_cast<int>(std::ceil(std::log10(hi)));
    // Over many decades only the powers of ten are labelled.
    const bool wide = last - first > 5;
    for (int d = first; d <= last; ++d) {
        const double power = std::pow(10.0, d);
        for (int m = 1; m <= 9; ++m) {
            const double v = m * power;
            if (!Within(v, lo, hi)) {
                continue;
            }
            const bool labelled = m == 1 || (!wide && (m == 2 || m == 5));
            Tick tick;
            tick.value = v;
            if (labelled) {
                tick.label =
                    axis.style == TickStyle::Frequency ? FrequencyLabel(v) : Printf("%g", v);
            }
            ticks.push_back(tick);
        }
    }
    return ticks;
}

double TimeStep(double raw) {
    static const double kSteps[] = {0.001, 0.002, 0.005, 0.01,  0.02,  0.05, 0.1,  0.2,
                                    0.5,   1,     2,     5,     10,    15,   30,   60,
                                    120,   300,   600,   900,   1800,  3600, 7200, 10800,
                                    14400, 21600, 43200, 86400, 172800};
    for (const double step : kSteps) {
        if (step >= raw * (1.0 - kEdge)) {
            return step;
        }
    }
    return NiceStep(raw / 86400.0) * 86400.0;
}

}  // namespace

double MapToAxis(const Axis& axis, double value, double p0, double p1) {
    double a = axis.min;
    double b = axis.max;
    double v = value;
    if (axis.scale == Scale::Log) {
        a = a > 0.0 ? std::log10(a) : -12.0;
        b = b > 0.0 ? std::log10(b) : a + 1.0;
        v = v > 0.0 ? std::log10(v) : a;
    }
    if (b == a) {
        return p0;
    }
    return p0 + (v - a) / (b - a) * (p1 - p0);
}

std::string FrequencyLabel(double hz) {
    if (std::fabs(hz) < 1000.0) {
        return Printf("%g", std::round(hz * 100.0) / 100.0);
    }
    return Printf("%gk", std::round(hz / 10.0) / 100.0);
}

std::vector<Tick> MakeTicks(const Axis& axis, int target) {
    if (!axis.ticks.empty()) {
        return axis.ticks;
    }
    if (axis.scale == Scale::Log) {
        return LogTicks(axis);
    }
    std::vector<Tick> ticks;
    const double lo = axis.min < axis.max ? axis.min : axis.max;
    const double hi = axis.min < axis.max ? axis.max : axis.min;
    const double span = hi - lo;
    if (!(span > 0.0) || !std::isfinite(span)) {
        ticks.push_back({lo, NumberLabel(lo, 1.0)});
        return ticks;
    }
    const int wanted = target > 1 ? target : 2;
    const double step =
        axis.style == TickStyle::Time ? TimeStep(span / wanted) : NiceStep(span / wanted);
    for (double k = std::ceil(lo / step - kEdge); k * step <= hi + span * kEdge; k += 1.0) {
        const double v = k == 0.0 ? 0.0 : k * step;  // never -0
        Tick tick;
        tick.value = v;
        switch (axis.style) {
            case TickStyle::Frequency:
                tick.label = FrequencyLabel(v);
                break;
            case TickStyle::Time:
                tick.label = TimeLabel(v, hi);
                break;
            case TickStyle::Number:
                tick.label = NumberLabel(v, step);
                break;
        }
        ticks.push_back(tick);
    }
    return ticks;
}

std::string TimeTitle(const char* word, double max) {
    const char* unit = max <= 600.0 ? "s" : max <= 36000.0 ? "min:s" : "h:min";
    return std::string(word) + " (" + unit + ")";
}

bool FormatOfName(const char* name, Format* format) {
    const char* dot = name != nullptr ? std::strrchr(name, '.') : nullptr;
    if (dot == nullptr || std::strchr(dot, '/') != nullptr) {
        return false;
    }
    if (strcasecmp(dot, ".png") == 0) {
        *format = Format::Png;
    } else if (strcasecmp(dot, ".svg") == 0) {
        *format = Format::Svg;
    } else if (strcasecmp(dot, ".pdf") == 0) {
        *format = Format::Pdf;
    } else {
        return false;
    }
    return true;
}

}  // namespace plot
