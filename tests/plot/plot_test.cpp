// The report figures: where values land on an axis, the ticks an axis gets,
// and rendered pictures read back as pixels (a tone's peak at its
// frequency's tick, a level at its tick, the colour bar's lightness).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "plot/plot.h"

namespace {

using plot::Axis;
using plot::Scale;
using plot::TickStyle;

Axis FrequencyAxis(Scale scale) {
    Axis a;
    a.scale = scale;
    a.min = 20.0;
    a.max = 20000.0;
    a.style = TickStyle::Frequency;
    a.title = "Frequency (Hz)";
    return a;
}

std::vector<std::string> Labels(const std::vector<plot::Tick>& ticks) {
    std::vector<std::string> out;
    for (const plot::Tick& t : ticks) {
        if (!t.label.empty()) {
            out.push_back(t.label);
        }
    }
    return out;
}

TEST(PlotAxis, MapsValuesLinearlyOrInTheirLogarithm) {
    struct Case {
        Scale scale;
        double value;
        double expected;  // pixels, the axis drawn from 100 to 400
    };
    const Case cases[] = {
        {Scale::Log, 20.0, 100.0},
        {Scale::Log, 20000.0, 400.0},
        {Scale::Log, 1000.0, 100.0 + 300.0 * std::log10(1000.0 / 20.0) / 3.0},
        {Scale::Log, 200.0, 200.0},
        {Scale::Linear, 10010.0, 250.0},
        {Scale::Linear, 20.0, 100.0},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(plot::MapToAxis(FrequencyAxis(c.scale), c.value, 100.0, 400.0), c.expected,
                    1e-9)
            << c.value;
    }
    // A level axis drawn bottom up: pixel 500 is its min.
    Axis level;
    level.min = -100.0;
    level.max = 0.0;
    EXPECT_NEAR(plot::MapToAxis(level, -20.0, 500.0, 100.0), 180.0, 1e-9);
}

TEST(PlotAxis, LogFrequencyTicksAreTheUsualDecadeLabels) {
    const std::vector<plot::Tick> ticks = plot::MakeTicks(FrequencyAxis(Scale::Log));
    EXPECT_EQ(Labels(ticks), (std::vector<std::string>{"20", "50", "100", "200", "500", "1k", "2k",
                                                       "5k", "10k", "20k"}));
    // Every 1 to 9 times a power of ten in range is a tick (grid line).
    EXPECT_EQ(ticks.size(), 8u + 9u + 9u + 2u);  // 20-90, 100-900, 1k-9k, 10k and 20k
}

TEST(PlotAxis, LinearAndTimeTicks) {
    Axis level;
    level.min = -100.0;
    level.max = 0.0;
    EXPECT_EQ(Labels(plot::MakeTicks(level, 6)),
              (std::vector<std::string>{"-100", "-80", "-60", "-40", "-20", "0"}));
    Axis time;
    time.style = TickStyle::Time;
    time.min = 0.0;
    time.max = 3600.0;
    EXPECT_EQ(
        Labels(plot::MakeTicks(time, 6)),
        (std::vector<std::string>{"0:00", "10:00", "20:00", "30:00", "40:00", "50:00", "60:00"}));
    EXPECT_EQ(plot::TimeTitle("Time", 3600.0), "Time (min:s)");
    time.max = 86400.0;
    EXPECT_EQ(
        Labels(plot::MakeTicks(time, 6)),
        (std::vector<std::string>{"0:00", "4:00", "8:00", "12:00", "16:00", "20:00", "24:00"}));
    EXPECT_EQ(plot::TimeTitle("Time", 86400.0), "Time (h:min)");
    time.max = 10.0;
    EXPECT_EQ(Labels(plot::MakeTicks(time, 5)),
              (std::vector<std::string>{"0", "2", "4", "6", "8", "10"}));
    Axis linear = FrequencyAxis(Scale::Linear);
    linear.min = 0.0;
    EXPECT_EQ(Labels(plot::MakeTicks(linear, 5)),
              (std::vector<std::string>{"0", "5k", "10k", "15k", "20k"}));
    EXPECT_EQ(plot::FrequencyLabel(31.5), "31.5");
    EXPECT_EQ(plot::FrequencyLabel(12500.0), "12.5k");
}

TEST(PlotFormat, ComesFromTheExtension) {
    plot::Format f = plot::Format::Png;
    EXPECT_TRUE(plot::FormatOfName("a/b.SVG", &f));
    EXPECT_EQ(f, plot::Format::Svg);
    EXPECT_TRUE(plot::FormatOfName("x.pdf", &f));
    EXPECT_EQ(f, plot::Format::Pdf);
    EXPECT_TRUE(plot::FormatOfName("x.png", &f));
    EXPECT_EQ(f, plot::Format::Png);
    EXPECT_FALSE(plot::FormatOfName("x.jpg", &f));
    EXPECT_FALSE(plot::FormatOfName("x.d/png", &f));
    EXPECT_FALSE(plot::FormatOfName("png", &f));
}

// A rendered PNG's pixels, RGB.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;
    const uint8_t* At(int x, int y) const { return &rgb[3 * (static_cast<size_t>(y) * width + x)]; }
    bool Dark(int x, int y) const {
        const uint8_t* p = At(x, y);
        return p[0] < 80 && p[1] < 80 && p[2] < 80;
    }
};

bool Keep(void* context, const uint8_t* row, int width) {
    auto* p = static_cast<Picture*>(context);
    p->rgb.insert(p->rgb.end(), row, row + 3 * width);
    return true;
}

Picture Draw(const plot::Figure& figure, int width, int height) {
    Picture p;
    p.width = width;
    p.height = height;
    std::string error;
    EXPECT_TRUE(plot::Render(figure, plot::Format::Png, width, height, nullptr, Keep, &p, &error))
        << error;
    EXPECT_EQ(p.rgb.size(), static_cast<size_t>(width) * height * 3);
    return p;
}

// The middles of the runs of dark pixels along a row (or a column).
std::vector<double> DarkRuns(const Picture& p, int fixed, int from, int to, bool alongRow) {
    std::vector<double> middles;
    int start = -1;
    for (int i = from; i <= to + 1; ++i) {
        const bool dark = i <= to && (alongRow ? p.Dark(i, fixed) : p.Dark(fixed, i));
        if (dark && start < 0) {
            start = i;
        }
        if (!dark && start >= 0) {
            middles.push_back(0.5 * (start + i - 1));
            start = -1;
        }
    }
    return middles;
}

// Where the labelled ticks are drawn, read from the pixels under the x axis
// (or left of the y axis): past the minor ticks' length, only the labelled
// ones are dark.
std::vector<double> MajorTickPixels(const Picture& p, const plot::Rect& area, bool xAxis) {
    const int bottom = static_cast<int>(area.y + area.height);
    const int left = static_cast<int>(area.x) - 1;
    if (xAxis) {
        return DarkRuns(p, bottom + 5, static_cast<int>(area.x) - 2,
                        static_cast<int>(area.x + area.width) + 2, true);
    }
    // Top down on the picture: from the axis's max to its min.
    std::vector<double> runs =
        DarkRuns(p, left - 5, static_cast<int>(area.y) - 2, bottom + 2, false);
    return std::vector<double>(runs.rbegin(), runs.rend());
}

// The value's pixel, found between the drawn ticks of the labelled values
// on either side of it (interpolated in the axis's own measure).
double PixelBetweenTicks(const Axis& axis, const std::vector<double>& tickPixels, double value) {
    std::vector<double> values;
    for (const plot::Tick& t : plot::MakeTicks(axis)) {
        if (!t.label.empty()) {
            values.push_back(t.value);
        }
    }
    EXPECT_EQ(values.size(), tickPixels.size());
    const auto measure = [&](double v) { return axis.scale == Scale::Log ? std::log10(v) : v; };
    for (size_t i = 0; i + 1 < values.size() && i + 1 < tickPixels.size(); ++i) {
        const double lo = std::min(values[i], values[i + 1]);
        const double hi = std::max(values[i], values[i + 1]);
        if (value >= lo && value <= hi) {
            const double t = (measure(value) - measure(values[i])) /
                             (measure(values[i + 1]) - measure(values[i]));
            return tickPixels[i] + t * (tickPixels[i + 1] - tickPixels[i]);
        }
    }
    ADD_FAILURE() << value << " lies outside the ticks";
    return -1.0;
}

// A tone's spectrum: a narrow peak of `peakDb` at `hz` over a floor of -90 dB.
plot::Figure ToneFigure(Scale scale, double hz, double peakDb) {
    plot::Figure f;
    f.title = "Spectrum";
    plot::Panel panel;
    panel.x = FrequencyAxis(scale);
    panel.y.min = -100.0;
    panel.y.max = 0.0;
    panel.y.title = "Level (dBFS)";
    plot::Series s;
    for (int i = 0; i <= 4000; ++i) {
        const double v = 20.0 * std::pow(1000.0, i / 4000.0);
        s.x.push_back(v);
        const double d = std::log2(v / hz) * 40.0;
        s.y.push_back(-90.0 + (peakDb + 90.0) * std::exp(-d * d));
    }
    panel.series.push_back(s);
    f.panels.push_back(panel);
    return f;
}

TEST(PlotRender, ATonesPeakLandsAtItsFrequencyAndLevelTicks) {
    struct Case {
        Scale scale;
        double hz;
        double db;
    };
    const Case cases[] = {{Scale::Log, 1000.0, -20.0},
                          {Scale::Log, 3150.0, -33.0},
                          {Scale::Log, 63.0, -6.0},
                          {Scale::Linear, 7000.0, -50.0}};
    for (const Case& c : cases) {
        const plot::Figure figure = ToneFigure(c.scale, c.hz, c.db);
        const int w = 1000;
        const int h = 600;
        const Picture p = Draw(figure, w, h);
        const plot::Rect area = plot::Layout(figure, w, h)[0].area;
        // The peak: the highest pixel of the line's colour in the plot area.
        const plot::Color blue = plot::SeriesColor(0);
        int peakX = -1;
        int peakY = h;
        for (int y = static_cast<int>(area.y); y < area.y + area.height && peakX < 0; ++y) {
            for (int x = static_cast<int>(area.x); x < area.x + area.width; ++x) {
                const uint8_t* q = p.At(x, y);
                if (std::abs(q[0] - blue.r * 255) < 40 && std::abs(q[1] - blue.g * 255) < 40 &&
                    std::abs(q[2] - blue.b * 255) < 40) {
                    peakX = x;
                    peakY = y;
                    break;
                }
            }
        }
        ASSERT_GE(peakX, 0);
        const double x =
            PixelBetweenTicks(figure.panels[0].x, MajorTickPixels(p, area, true), c.hz);
        const double y =
            PixelBetweenTicks(figure.panels[0].y, MajorTickPixels(p, area, false), c.db);
        EXPECT_NEAR(peakX, x, 2.0) << c.hz << " Hz";
        EXPECT_NEAR(peakY, y, 2.0) << c.db << " dB";
    }
}

// CIELAB lightness of an 8-bit sRGB colour (D65).
double Lightness(const uint8_t* rgb) {
    double linear[3];
    for (int i = 0; i < 3; ++i) {
        const double c = rgb[i] / 255.0;
        linear[i] = c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    }
    const double y = 0.2126729 * linear[0] + 0.7151522 * linear[1] + 0.0721750 * linear[2];
    const double f = y > 216.0 / 24389.0 ? std::cbrt(y) : (24389.0 / 27.0 * y + 16.0) / 116.0;
    return 116.0 * f - 16.0;
}

TEST(PlotRender, TheColourBarsLightnessRisesFromBottomToTop) {
    plot::Figure f;
    f.title = "Spectrograph";
    plot::Panel panel;
    panel.x.min = 0.0;
    panel.x.max = 10.0;
    panel.y = FrequencyAxis(Scale::Log);
    panel.hasImage = true;
    panel.image.columns = 4;
    panel.image.rows = 4;
    panel.image.values.assign(16, -50.0f);
    panel.image.x1 = 10.0;
    panel.image.y0 = 20.0;
    panel.image.y1 = 20000.0;
    panel.image.barTitle = "Level (dBFS)";
    f.panels.push_back(panel);
    const Picture p = Draw(f, 800, 500);
    const plot::Rect bar = plot::Layout(f, 800, 500)[0].colorBar;
    ASSERT_GT(bar.width, 4.0);
    const int x = static_cast<int>(bar.x + 0.5 * bar.width);
    const int top = static_cast<int>(bar.y) + 1;
    const int bottom = static_cast<int>(bar.y + bar.height) - 2;
    double previous = Lightness(p.At(x, bottom));
    const double lowest = previous;
    for (int y = bottom - 1; y >= top; --y) {
        const double l = Lightness(p.At(x, y));
        // 8-bit channels round: a step back of a fraction of a unit is rounding.
        EXPECT_GE(l, previous - 0.6) << "row " << y;
        if (bottom - y >= 10) {
            EXPECT_GT(l, Lightness(p.At(x, y + 10))) << "row " << y;
        }
        previous = std::max(previous, l);
    }
    EXPECT_GT(previous - lowest, 60.0);
}

TEST(PlotRender, RefusesASizeOutsideItsRange) {
    std::string error;
    Picture p;
    EXPECT_FALSE(plot::Render(ToneFigure(Scale::Log, 1000.0, -20.0), plot::Format::Png, 10, 600,
                              nullptr, Keep, &p, &error));
    EXPECT_FALSE(error.empty());
}

// Where a panel's value (x, y) is drawn in a picture whose plot area is `area`.
void PixelOf(const plot::Panel& panel, const plot::Rect& area, double x, double y, int* px,
             int* py) {
    *px = static_cast<int>(std::lround(plot::MapToAxis(panel.x, x, area.x, area.x + area.width)));
    *py = static_cast<int>(std::lround(plot::MapToAxis(panel.y, y, area.y + area.height, area.y)));
}

// A linear panel of x 0 to 10 and y 0 to 100, for marks placed by hand.
plot::Panel TenByHundred() {
    plot::Panel panel;
    panel.x.max = 10.0;
    panel.y.max = 100.0;
    return panel;
}

// A pixel of a colour smoothed at a mark's or line's edges: near it, not
// the white around.
bool NearColor(const uint8_t* q, const plot::Color& c) {
    return std::abs(q[0] - c.r * 255) < 60 && std::abs(q[1] - c.g * 255) < 60 &&
           std::abs(q[2] - c.b * 255) < 60;
}

// A line of one point (a one-frame recording's level over time), or a lone
// point between gaps, still shows where it is.
TEST(PlotRender, ALineOfOnePointIsDrawnAsADot) {
    plot::Figure f;
    f.title = "Sound level";
    plot::Panel panel = TenByHundred();
    plot::Series s;
    s.x = {5.0};
    s.y = {50.0};
    panel.series.push_back(s);
    plot::Series gaps;
    gaps.x = {1.0, 2.0, 3.0};
    gaps.y = {20.0, std::nan(""), 80.0};
    gaps.color = 0;
    panel.series.push_back(gaps);
    f.panels.push_back(panel);
    const int w = 600;
    const int h = 400;
    const Picture p = Draw(f, w, h);
    const plot::Rect area = plot::Layout(f, w, h)[0].area;
    const plot::Color blue = plot::SeriesColor(0);
    const auto inkNear = [&](double vx, double vy) {
        int cx = 0;
        int cy = 0;
        PixelOf(panel, area, vx, vy, &cx, &cy);
        for (int y = cy - 2; y <= cy + 2; ++y) {
            for (int x = cx - 2; x <= cx + 2; ++x) {
                if (NearColor(p.At(x, y), blue)) {
                    return true;
                }
            }
        }
        return false;
    };
    EXPECT_TRUE(inkNear(5.0, 50.0));
    EXPECT_TRUE(inkNear(1.0, 20.0));
    EXPECT_TRUE(inkNear(3.0, 80.0));
}

// The legend takes the corner of the plot area where it hides the fewest
// points, and no mark is hidden under it: marks in the top right corner
// (overload crosses under the top edge) stay in sight.
TEST(PlotRender, TheLegendLeavesTheMarksInSight) {
    plot::Figure f;
    f.title = "Levels";
    plot::Panel panel = TenByHundred();
    plot::Series marks;
    marks.kind = plot::SeriesKind::Markers;
    marks.marker = plot::Marker::Cross;
    marks.name = "Overload";
    marks.color = 3;
    for (double x = 0.5; x < 10.0; x += 1.0) {
        marks.x.push_back(x);
        marks.y.push_back(97.0);
    }
    // And where every corner holds some.
    for (double x = 0.25; x < 10.0; x += 1.0) {
        marks.x.push_back(x);
        marks.y.push_back(3.0);
    }
    panel.series.push_back(marks);
    plot::Series line;
    line.name = "Level";
    line.x = {0.0, 10.0};
    line.y = {50.0, 50.0};
    panel.series.push_back(line);
    f.panels.push_back(panel);
    const int w = 700;
    const int h = 400;
    const Picture p = Draw(f, w, h);
    const plot::Rect area = plot::Layout(f, w, h)[0].area;
    const plot::Color c = plot::SeriesColor(3);
    for (size_t i = 0; i < marks.x.size(); ++i) {
        int cx = 0;
        int cy = 0;
        PixelOf(panel, area, marks.x[i], marks.y[i], &cx, &cy);
        // A cross's middle: its colour, not the legend's white.
        EXPECT_TRUE(NearColor(p.At(cx, cy), c)) << "the mark at " << marks.x[i] << " is hidden";
    }
}

// At a small size a long title and subtitle are set smaller to fit the
// picture's width, not cut at its edges.
TEST(PlotRender, TitlesFitANarrowPicture) {
    plot::Figure f = ToneFigure(Scale::Log, 1000.0, -20.0);
    f.title = "Spectrum (Log) of a recording with a long name.wav";
    f.subtitle =
        "0.23 s to 30.00 s, power mean of 642 frames; weighting Off, averaging Off, "
        "decay Medium, gain 0 dB, calibration 100.00 dB";
    const int w = 300;
    const int h = 200;
    const Picture p = Draw(f, w, h);
    const plot::Rect area = plot::Layout(f, w, h)[0].area;
    int inkAtEdges = 0;
    for (int y = 0; y < static_cast<int>(area.y) - 2; ++y) {
        for (const int x : {0, 1, w - 2, w - 1}) {
            const uint8_t* q = p.At(x, y);
            inkAtEdges += q[0] < 200 || q[1] < 200 || q[2] < 200;
        }
    }
    EXPECT_EQ(inkAtEdges, 0);
}

}  // namespace
