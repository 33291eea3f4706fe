// plot: report figures drawn from numbers, with Cairo and Pango.
//
// A Figure is a title over one or more stacked panels; a panel has an x and a
// y axis (linear or logarithmic, a range, a title with its unit, ticks made
// from the range or given), a grid, series (lines, steps, bars with labels,
// markers), optionally one image (a heat map over the colour map of
// ColorMap, with a colour bar), and a legend when it has more than one named
// series. Nothing here knows the analyser: the rooms that write plots turn
// their tables into a Figure and hand it to Render.
//
//   MapToAxis      where a value lands between two pixel edges of an axis:
//                  the one mapping every mark of a plot goes through
//   MakeTicks      the ticks an axis gets when it names none (1-2-5 per
//                  decade with "k" labels for a frequency axis, whole
//                  seconds, minutes or hours for a time axis)
//   Layout         where each panel's plot area and colour bar fall at a size
//   Render         the figure as PNG pixels (RGB rows), an SVG or a PDF
//
// Threads: any one thread at a time per call; nothing is shared between
// calls. Allocation: figures and rendering allocate (vectors, Cairo
// surfaces); nothing here runs on the live path. A raster's memory is its
// width x height, whatever the data's length. Failures come back as false
// with one line of text; nothing is thrown out of Render. Writing files is
// the caller's (app/figure_file.h puts a figure into an OutputFile, with
// the PNG text chunks): this folder includes only itself, the standard
// library, Cairo and Pango.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace plot {

struct Color {
    double r = 0.0, g = 0.0, b = 0.0;  // 0 to 1, sRGB
};

enum class Scale { Linear, Log };
// How an axis's own ticks are labelled when it gives none.
enum class TickStyle { Number, Frequency, Time };

struct Tick {
    double value = 0.0;
    std::string label;  // empty: a minor tick, a grid line without a label
};

struct Axis {
    Scale scale = Scale::Linear;
    double min = 0.0;
    double max = 1.0;
    std::string title;  // with its unit: "Frequency (Hz)", "Level (dBFS)"
    TickStyle style = TickStyle::Number;
    std::vector<Tick> ticks;  // empty: MakeTicks(*this)
};

enum class SeriesKind {
    Line,     // x[i], y[i] joined
    Steps,    // y[i] held from x[i] to x[i + 1]: x has one more value than y
    Bars,     // from the axis's bottom up to y[i], between left[i] and right[i];
              // labels[i] (when given) under the bar
    Markers,  // a mark at each x[i], y[i]
};
enum class Marker { Circle, Triangle, Cross, Diamond };

struct Series {
    SeriesKind kind = SeriesKind::Line;
    std::string name;  // in the legend; empty: left out of it
    std::vector<double> x, y;
    std::vector<double> left, right;  // Bars
    std::vector<std::string> labels;  // Bars
    Marker marker = Marker::Circle;   // Markers
    int color = -1;                   // an index into the palette; -1: the series' own place
    double width = 1.5;               // line width, pixels
};

// A heat map: columns x rows values, row-major, row 0 at the y axis's low
// end. The columns are equally spaced from x0 to x1 and the rows from y0 to
// y1 in the axis's own measure (in log frequency on a log axis). NaN draws
// nothing. Values map onto the colour map from `low` (darkest) to `high`.
struct Image {
    int columns = 0;
    int rows = 0;
    std::vector<float> values;
    double x0 = 0.0, x1 = 1.0, y0 = 0.0, y1 = 1.0;
    double low = -100.0, high = 0.0;
    std::string barTitle;  // the colour bar's title with its unit: "Level (dBFS)"
};

struct Panel {
    Axis x, y;
    std::vector<Series> series;
    bool hasImage = false;
    Image image;
    double weight = 1.0;  // share of the figure's height among the panels
};

struct Figure {
    std::string title;     // the first line over the panels
    std::string subtitle;  // a second, smaller line (the file, the span); may be empty
    std::vector<Panel> panels;
    // Said by the PDF's metadata (its Subject); PNG text chunks are the caller's.
    std::string description;
};

// The palette series take their colours from: told apart in colour and in
// lightness.
Color SeriesColor(int index);

// The colour of a level t from 0 (lowest) to 1 (highest): a map whose CIELAB
// lightness L* rises steadily from dark violet through blue and green to
// yellow, so a higher level is always a lighter colour.
Color ColorMap(double t);

// Where `value` lands on an axis drawn from pixel p0 (its min) to pixel p1
// (its max): linear in the value, or in its logarithm on a log axis. Values
// outside the range land outside [p0, p1]; a log axis takes a value <= 0 as
// its min.
double MapToAxis(const Axis& axis, double value, double p0, double p1);

// The ticks of an axis that names none: for a log axis the 1-2-5 sequence of
// each decade ("20", "50", "100", "200", "500", "1k", ... "20k" with the
// Frequency style) with unlabelled minor ticks between; for a linear axis a
// step of 1, 2 or 5 times a power of ten giving about `target` labels; with
// the Time style steps of seconds, minutes or hours, labelled "90 s",
// "2:30" (minutes:seconds) or "1:00:00".
std::vector<Tick> MakeTicks(const Axis& axis, int target = 7);
// "20", "1k", "2.5k", "20k": a frequency in Hz as a tick says it.
std::string FrequencyLabel(double hz);
// The title of a time axis whose labels MakeTicks makes for a range ending at
// `max` seconds: "Time (s)" up to 10 minutes, "Time (min:s)" up to 10 hours,
// "Time (h:min)" beyond (for word "Time").
std::string TimeTitle(const char* word, double max);

struct Rect {
    double x = 0.0, y = 0.0, width = 0.0, height = 0.0;
};
struct PanelPlace {
    Rect area;      // the plot area: the x axis's min at area.x, the y axis's min at
                    // area.y + area.height
    Rect colorBar;  // the colour bar, its low end at the bottom; width 0: none
};
// The places of the panels of `figure` drawn at width x height pixels.
std::vector<PanelPlace> Layout(const Figure& figure, int width, int height);

enum class Format { Png, Svg, Pdf };
// The format a file's name asks for by its extension (.png, .svg, .pdf, in
// any case); false for any other.
bool FormatOfName(const char* name, Format* format);

// Hands the PNG's pixels, one row of 3 x width bytes (RGB) at a time, top
// down; false stops the rendering.
using RowSink = bool (*)(void* context, const uint8_t* rgb, int width);

// Draws the figure at width x height (pixels; points for SVG and PDF). PNG:
// the pixels go to `rows` (out is unused); SVG and PDF: the document is
// written to `out`. False with the cause in `error` (a size outside 64 to
// 16384 on either side, a Cairo failure, a write that failed).
bool Render(const Figure& figure, Format format, int width, int height, FILE* out, RowSink rows,
            void* context, std::string* error);

}  // namespace plot
