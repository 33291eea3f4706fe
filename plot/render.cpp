// Rendering: the layout of a figure and its drawing with Cairo and Pango.
//
// All sizes follow one text size, a 45th of the figure's smaller side (8 to
// 32 pixels), so a figure keeps its proportions at any size. Text is laid
// out with hinting of its metrics off, so a figure measures the same on the
// raster and the vector surfaces and Layout tells where Render draws.
#include <cairo-pdf.h>
#include <cairo-svg.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "plot/plot.h"

namespace plot {

namespace {

constexpr int kMinSide = 64;
constexpr int kMaxSide = 16384;
constexpr const char* kFontFamily = "DejaVu Sans, Sans";
const Color kInk = {0.13, 0.13, 0.13};
const Color kGridMajor = {0.80, 0.80, 0.80};
const Color kGridMinor = {0.91, 0.91, 0.91};

struct Metrics {
    double text = 12.0;  // the text size, pixels
    double line() const { return 1.3 * text; }
    double tick() const { return 0.5 * text; }
    double minorTick() const { return 0.3 * text; }
};

Metrics MetricsFor(int width, int height) {
    Metrics m;
    const double side = std::min(width, height);
    m.text = std::round(std::clamp(side / 45.0, 8.0, 32.0));
    return m;
}

struct CairoDeleter {
    void operator()(cairo_t* cr) const { cairo_destroy(cr); }
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
using Context = std::unique_ptr<cairo_t, CairoDeleter>;
using Surface = std::unique_ptr<cairo_surface_t, CairoDeleter>;

// One piece of text, laid out for a context.
class Text {
public:
    Text(cairo_t* cr, const std::string& text, double size, bool bold) {
        layout_ = pango_cairo_create_layout(cr);
        cairo_font_options_t* options = cairo_font_options_create();
        cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
        cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
        pango_cairo_context_set_font_options(pango_layout_get_context(layout_), options);
        cairo_font_options_destroy(options);
        pango_layout_context_changed(layout_);
        PangoFontDescription* font = pango_font_description_from_string(kFontFamily);
        pango_font_description_set_absolute_size(font, size * PANGO_SCALE);
        pango_font_description_set_weight(font, bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
        pango_layout_set_font_description(layout_, font);
        pango_font_description_free(font);
        pango_layout_set_text(layout_, text.c_str(), -1);
        PangoRectangle logical;
        pango_layout_get_extents(layout_, nullptr, &logical);
        width_ = static_cast<double>(logical.width) / PANGO_SCALE;
        height_ = static_cast<double>(logical.height) / PANGO_SCALE;
    }
    ~Text() { g_object_unref(layout_); }
    Text(const Text&) = delete;
    Text& operator=(const Text&) = delete;

    double Width() const { return width_; }
    double Height() const { return height_; }
    // Draws with the point (x, y) at the fractions (ax, ay) of the text's box
    // (0 its left or top, 1 its right or bottom), turned by `angle` radians.
    void Draw(cairo_t* cr, double x, double y, double ax, double ay, double angle = 0.0) {
        cairo_save(cr);
        cairo_translate(cr, x, y);
        cairo_rotate(cr, angle);
        cairo_move_to(cr, -ax * width_, -ay * height_);
        pango_cairo_update_layout(cr, layout_);
        pango_cairo_show_layout(cr, layout_);
        cairo_restore(cr);
    }

private:
    PangoLayout* layout_ = nullptr;
    double width_ = 0.0;
    double height_ = 0.0;
};

void SetColor(cairo_t* cr, const Color& c, double alpha = 1.0) {
    cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha);
}

bool HasImage(const Figure& figure) {
    for (const Panel& p : figure.panels) {
        if (p.hasImage) {
            return true;
        }
    }
    return false;
}

Axis BarAxis(const Image& image) {
    Axis axis;
    axis.min = image.low;
    axis.max = image.high > image.low ? image.high : image.low + 1.0;
    return axis;
}

double WidestLabel(cairo_t* cr, const std::vector<Tick>& ticks, double size) {
    double widest = 0.0;
    for (const Tick& t : ticks) {
        if (!t.label.empty()) {
            widest = std::max(widest, Text(cr, t.label, size, false).Width());
        }
    }
    return widest;
}

std::vector<PanelPlace> LayOut(cairo_t* cr, const Figure& figure, int width, int height) {
    const Metrics m = MetricsFor(width, height);
    const double f = m.text;
    const double pad = f;
    double top = pad + 1.35 * f * 1.3;
    if (!figure.subtitle.empty()) {
        top += 0.3 * f + m.line();
    }
    top += 0.8 * f;
    double labels = 0.0;
    double barLabels = 0.0;
    for (const Panel& p : figure.panels) {
        labels = std::max(labels, WidestLabel(cr, MakeTicks(p.y), f));
        if (p.hasImage) {
            barLabels = std::max(barLabels, WidestLabel(cr, MakeTicks(BarAxis(p.image)), f));
        }
    }
    const double left = std::round(pad + m.line() + 0.5 * f + labels + 0.3 * f + m.tick());
    double right = pad + 1.5 * f;
    const double barWidth = 1.2 * f;
    const double barGap = 1.0 * f;
    if (HasImage(figure)) {
        right = pad + barGap + barWidth + m.tick() + 0.3 * f + barLabels + 0.5 * f + m.line();
    }
    const double below = m.tick() + 0.2 * f + m.line() + 0.2 * f + m.line();
    const double gap = 1.0 * f;
    const int n = static_cast<int>(figure.panels.size());
    double weights = 0.0;
    for (const Panel& p : figure.panels) {
        weights += p.weight > 0.0 ? p.weight : 1.0;
    }
    const double room = height - top - pad - n * below - (n > 0 ? (n - 1) * gap : 0.0);
    const double areaWidth = std::max(1.0, std::round(width - left - right));
    std::vector<PanelPlace> places;
    double y = std::round(top);
    for (const Panel& p : figure.panels) {
        const double share = (p.weight > 0.0 ? p.weight : 1.0) / weights;
        PanelPlace place;
        place.area.x = left;
        place.area.y = y;
        place.area.width = areaWidth;
        place.area.height = std::max(1.0, std::round(room * share));
        if (p.hasImage) {
            place.colorBar.x = std::round(left + areaWidth + barGap);
            place.colorBar.y = place.area.y;
            place.colorBar.width = std::round(barWidth);
            place.colorBar.height = place.area.height;
        }
        places.push_back(place);
        y = std::round(y + place.area.height + below + gap);
    }
    return places;
}

// A colour as a Cairo image pixel (opaque, 0xAARRGGBB).
uint32_t Pixel(const Color& c) {
    const auto channel = [](double x) {
        return static_cast<uint32_t>(std::lround(std::clamp(x, 0.0, 1.0) * 255.0));
    };
    return 0xff000000u | channel(c.r) << 16 | channel(c.g) << 8 | channel(c.b);
}

// The x (or y) of a pixel line at `v`: the middle of its pixel, so a line
// one pixel wide is crisp.
double Crisp(double v) {
    return std::floor(v) + 0.5;
}

struct Mapper {
    const Panel& panel;
    const Rect& area;
    double X(double v) const { return MapToAxis(panel.x, v, area.x, area.x + area.width); }
    double Y(double v) const { return MapToAxis(panel.y, v, area.y + area.height, area.y); }
};

void DrawImage(cairo_t* cr, const Mapper& map) {
    const Image& image = map.panel.image;
    if (image.columns <= 0 || image.rows <= 0 ||
        image.values.size() < static_cast<size_t>(image.columns) * image.rows) {
        return;
    }
    Surface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, image.columns, image.rows));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
        return;
    }
    cairo_surface_flush(surface.get());
    unsigned char* data = cairo_image_surface_get_data(surface.get());
    const int stride = cairo_image_surface_get_stride(surface.get());
    const double span = image.high > image.low ? image.high - image.low : 1.0;
    for (int r = 0; r < image.rows; ++r) {
        // Row 0 is the low end of the axis: the bottom of the picture.
        auto* out = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(image.rows - 1 - r) *
                                                           static_cast<size_t>(stride));
        const float* in = image.values.data() + static_cast<size_t>(r) * image.columns;
        for (int c = 0; c < image.columns; ++c) {
            const float v = in[c];
            if (std::isnan(v)) {
                out[c] = 0;
                continue;
            }
            const Color color = ColorMap((v - image.low) / span);
            const auto channel = [](double x) {
                return static_cast<uint32_t>(std::lround(std::clamp(x, 0.0, 1.0) * 255.0));
            };
            out[c] =
                0xff000000u | channel(color.r) << 16 | channel(color.g) << 8 | channel(color.b);
        }
    }
    cairo_surface_mark_dirty(surface.get());
    const double x0 = map.X(image.x0);
    const double x1 = map.X(image.x1);
    const double y0 = map.Y(image.y0);
    const double y1 = map.Y(image.y1);
    cairo_save(cr);
    cairo_translate(cr, x0, y1);
    cairo_scale(cr, (x1 - x0) / image.columns, (y0 - y1) / image.rows);
    cairo_set_source_surface(cr, surface.get(), 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_rectangle(cr, 0, 0, image.columns, image.rows);
    cairo_fill(cr);
    cairo_restore(cr);
}

void DrawGrid(cairo_t* cr, const Mapper& map, const std::vector<Tick>& xt,
              const std::vector<Tick>& yt) {
    const Rect& a = map.area;
    cairo_set_line_width(cr, 1.0);
    for (int pass = 0; pass < 2; ++pass) {
        const bool major = pass == 1;
        SetColor(cr, major ? kGridMajor : kGridMinor);
        for (const Tick& t : xt) {
            if (t.label.empty() == major) {
                continue;
            }
            const double x = Crisp(map.X(t.value));
            cairo_move_to(cr, x, a.y);
            cairo_line_to(cr, x, a.y + a.height);
        }
        for (const Tick& t : yt) {
            if (t.label.empty() == major) {
                continue;
            }
            const double y = Crisp(map.Y(t.value));
            cairo_move_to(cr, a.x, y);
            cairo_line_to(cr, a.x + a.width, y);
        }
        cairo_stroke(cr);
    }
}

void MarkPath(cairo_t* cr, Marker marker, double x, double y, double r) {
    switch (marker) {
        case Marker::Circle:
            cairo_new_sub_path(cr);
            cairo_arc(cr, x, y, r, 0.0, 2.0 * M_PI);
            break;
        case Marker::Triangle:
            cairo_move_to(cr, x, y - r);
            cairo_line_to(cr, x + 0.9 * r, y + 0.6 * r);
            cairo_line_to(cr, x - 0.9 * r, y + 0.6 * r);
            cairo_close_path(cr);
            break;
        case Marker::Diamond:
            cairo_move_to(cr, x, y - r);
            cairo_line_to(cr, x + r, y);
            cairo_line_to(cr, x, y + r);
            cairo_line_to(cr, x - r, y);
            cairo_close_path(cr);
            break;
        case Marker::Cross:
            cairo_move_to(cr, x - r, y - r);
            cairo_line_to(cr, x + r, y + r);
            cairo_move_to(cr, x + r, y - r);
            cairo_line_to(cr, x - r, y + r);
            break;
    }
}

void DrawMark(cairo_t* cr, Marker marker, double x, double y, double r, const Color& c) {
    MarkPath(cr, marker, x, y, r);
    if (marker == Marker::Cross) {
        SetColor(cr, c);
        cairo_set_line_width(cr, std::max(1.5, 0.35 * r));
        cairo_stroke(cr);
        return;
    }
    SetColor(cr, c);
    cairo_fill_preserve(cr);
    SetColor(cr, kInk);
    cairo_set_line_width(cr, 0.8);
    cairo_stroke(cr);
}

Color ColorOf(const Series& s, int index) {
    return SeriesColor(s.color >= 0 ? s.color : index);
}

void DrawSeries(cairo_t* cr, const Mapper& map, const Series& s, const Color& color,
                const Metrics& m) {
    const size_t n = s.y.size();
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    switch (s.kind) {
        case SeriesKind::Line: {
            const size_t count = std::min(n, s.x.size());
            const auto drawn = [&](size_t i) {
                return i < count && std::isfinite(s.x[i]) && std::isfinite(s.y[i]);
            };
            bool pen = false;
            for (size_t i = 0; i < count; ++i) {
                if (!drawn(i)) {
                    pen = false;
                    continue;
                }
                const double x = map.X(s.x[i]);
                const double y = map.Y(s.y[i]);
                pen ? cairo_line_to(cr, x, y) : cairo_move_to(cr, x, y);
                pen = true;
            }
            SetColor(cr, color);
            cairo_set_line_width(cr, s.width);
            cairo_stroke(cr);
            // A point with no neighbour to join (a one-frame span, a lone
            // reading between gaps) would draw nothing: it gets a dot.
            for (size_t i = 0; i < count; ++i) {
                if (drawn(i) && (i == 0 || !drawn(i - 1)) && !drawn(i + 1)) {
                    cairo_new_sub_path(cr);
                    cairo_arc(cr, map.X(s.x[i]), map.Y(s.y[i]), std::max(2.0, 1.5 * s.width), 0.0,
                              2.0 * M_PI);
                }
            }
            cairo_fill(cr);
            break;
        }
        case SeriesKind::Steps: {
            bool pen = false;
            for (size_t i = 0; i < n && i + 1 < s.x.size(); ++i) {
                if (!std::isfinite(s.y[i])) {
                    pen = false;
                    continue;
                }
                const double y = map.Y(s.y[i]);
                const double x0 = map.X(s.x[i]);
                pen ? cairo_line_to(cr, x0, y) : cairo_move_to(cr, x0, y);
                cairo_line_to(cr, map.X(s.x[i + 1]), y);
                pen = true;
            }
            SetColor(cr, color);
            cairo_set_line_width(cr, s.width);
            cairo_stroke(cr);
            break;
        }
        case SeriesKind::Bars: {
            const double bottom = map.area.y + map.area.height;
            for (size_t i = 0; i < n && i < s.left.size() && i < s.right.size(); ++i) {
                if (!std::isfinite(s.y[i])) {
                    continue;
                }
                const double x0 = map.X(s.left[i]);
                const double x1 = map.X(s.right[i]);
                const double y = std::max(map.Y(s.y[i]), map.area.y - 1.0);
                if (y >= bottom) {
                    continue;
                }
                cairo_rectangle(cr, x0, y, x1 - x0, bottom - y);
                SetColor(cr, color, 0.85);
                cairo_fill_preserve(cr);
                SetColor(cr, kInk, 0.6);
                cairo_set_line_width(cr, 0.6);
                cairo_stroke(cr);
            }
            const double size = 0.8 * m.text;
            for (size_t i = 0;
                 i < n && i < s.labels.size() && i < s.left.size() && i < s.right.size(); ++i) {
                if (s.labels[i].empty() || !std::isfinite(s.y[i])) {
                    continue;
                }
                Text label(cr, s.labels[i], size, false);
                const double x0 = map.X(s.left[i]);
                const double x1 = map.X(s.right[i]);
                const double y = std::min(map.Y(s.y[i]), bottom) - 0.2 * m.text;
                SetColor(cr, kInk);
                if (label.Width() <= x1 - x0) {
                    label.Draw(cr, 0.5 * (x0 + x1), y, 0.5, 1.0);
                } else {
                    label.Draw(cr, 0.5 * (x0 + x1), y, 0.0, 0.5, -M_PI / 2.0);
                }
            }
            break;
        }
        case SeriesKind::Markers: {
            for (size_t i = 0; i < n && i < s.x.size(); ++i) {
                if (std::isfinite(s.x[i]) && std::isfinite(s.y[i])) {
                    DrawMark(cr, s.marker, map.X(s.x[i]), map.Y(s.y[i]), 0.4 * m.text, color);
                }
            }
            break;
        }
    }
}

void DrawLegend(cairo_t* cr, const Panel& panel, const Rect& area, const Metrics& m) {
    std::vector<int> named;
    for (size_t i = 0; i < panel.series.size(); ++i) {
        if (!panel.series[i].name.empty()) {
            named.push_back(static_cast<int>(i));
        }
    }
    if (named.size() < 2) {
        return;
    }
    const double f = m.text;
    const double sample = 2.0 * f;
    double widest = 0.0;
    for (const int i : named) {
        widest = std::max(widest, Text(cr, panel.series[i].name, f, false).Width());
    }
    const double row = m.line();
    const double w = 0.5 * f + sample + 0.5 * f + widest + 0.5 * f;
    const double h = 0.3 * f + row * named.size() + 0.3 * f;
    // The corner (top right first) where the box hides the fewest of the
    // panel's points and bars.
    const Mapper map{panel, area};
    const double left = area.x + 0.5 * f;
    const double right = area.x + area.width - w - 0.5 * f;
    const double top = area.y + 0.5 * f;
    const double bottom = area.y + area.height - h - 0.5 * f;
    const double corners[4][2] = {{right, top}, {left, top}, {right, bottom}, {left, bottom}};
    double x = right;
    double y = top;
    size_t fewest = SIZE_MAX;
    for (const auto& corner : corners) {
        const double cx = corner[0];
        const double cy = corner[1];
        size_t hidden = 0;
        for (const Series& s : panel.series) {
            if (s.kind == SeriesKind::Bars) {
                for (size_t i = 0; i < s.y.size() && i < s.left.size() && i < s.right.size(); ++i) {
                    const double x0 = map.X(s.left[i]);
                    const double x1 = map.X(s.right[i]);
                    hidden += std::isfinite(s.y[i]) && x1 >= cx && x0 <= cx + w &&
                              map.Y(s.y[i]) <= cy + h;
                }
                continue;
            }
            for (size_t i = 0; i < s.y.size() && i < s.x.size(); ++i) {
                const double px = map.X(s.x[i]);
                const double py = map.Y(s.y[i]);
                hidden += px >= cx && px <= cx + w && py >= cy && py <= cy + h;
            }
        }
        if (hidden < fewest) {
            fewest = hidden;
            x = cx;
            y = cy;
        }
    }
    cairo_rectangle(cr, Crisp(x), Crisp(y), std::round(w), std::round(h));
    cairo_set_source_rgba(cr, 1, 1, 1, 0.88);
    cairo_fill_preserve(cr);
    SetColor(cr, {0.6, 0.6, 0.6});
    cairo_set_line_width(cr, 1.0);
    cairo_stroke(cr);
    for (size_t k = 0; k < named.size(); ++k) {
        const Series& s = panel.series[named[k]];
        const Color c = ColorOf(s, named[k]);
        const double cy = y + 0.3 * f + row * (k + 0.5);
        const double sx = x + 0.5 * f;
        switch (s.kind) {
            case SeriesKind::Line:
            case SeriesKind::Steps:
                cairo_move_to(cr, sx, cy);
                cairo_line_to(cr, sx + sample, cy);
                SetColor(cr, c);
                cairo_set_line_width(cr, std::max(s.width, 2.0));
                cairo_stroke(cr);
                break;
            case SeriesKind::Bars:
                cairo_rectangle(cr, sx, cy - 0.35 * f, sample, 0.7 * f);
                SetColor(cr, c, 0.85);
                cairo_fill(cr);
                break;
            case SeriesKind::Markers:
                DrawMark(cr, s.marker, sx + 0.5 * sample, cy, 0.4 * f, c);
                break;
        }
        SetColor(cr, kInk);
        Text(cr, s.name, f, false).Draw(cr, sx + sample + 0.5 * f, cy, 0.0, 0.5);
    }
}

void DrawXLabels(cairo_t* cr, const Mapper& map, const std::vector<Tick>& ticks, const Metrics& m) {
    const Rect& a = map.area;
    const double bottom = a.y + a.height;
    cairo_set_line_width(cr, 1.0);
    SetColor(cr, kInk);
    for (const Tick& t : ticks) {
        const double x = map.X(t.value);
        if (x < a.x - 0.5 || x > a.x + a.width + 0.5) {
            continue;
        }
        cairo_move_to(cr, Crisp(x), bottom);
        cairo_line_to(cr, Crisp(x), bottom + (t.label.empty() ? m.minorTick() : m.tick()));
    }
    cairo_stroke(cr);
    double taken = -1e9;  // the right edge of the last label drawn
    for (const Tick& t : ticks) {
        const double x = map.X(t.value);
        if (t.label.empty() || x < a.x - 0.5 || x > a.x + a.width + 0.5) {
            continue;
        }
        Text label(cr, t.label, m.text, false);
        if (x - 0.5 * label.Width() < taken + 0.4 * m.text) {
            continue;  // would run into the one before
        }
        label.Draw(cr, Crisp(x), bottom + m.tick() + 0.2 * m.text, 0.5, 0.0);
        taken = x + 0.5 * label.Width();
    }
}

void DrawYLabels(cairo_t* cr, const Mapper& map, const std::vector<Tick>& ticks, const Metrics& m) {
    const Rect& a = map.area;
    cairo_set_line_width(cr, 1.0);
    SetColor(cr, kInk);
    for (const Tick& t : ticks) {
        const double y = map.Y(t.value);
        if (y < a.y - 0.5 || y > a.y + a.height + 0.5) {
            continue;
        }
        cairo_move_to(cr, a.x, Crisp(y));
        cairo_line_to(cr, a.x - (t.label.empty() ? m.minorTick() : m.tick()), Crisp(y));
    }
    cairo_stroke(cr);
    for (const Tick& t : ticks) {
        const double y = map.Y(t.value);
        if (t.label.empty() || y < a.y - 0.5 || y > a.y + a.height + 0.5) {
            continue;
        }
        Text(cr, t.label, m.text, false)
            .Draw(cr, a.x - m.tick() - 0.3 * m.text, Crisp(y), 1.0, 0.5);
    }
}

void DrawColorBar(cairo_t* cr, const Image& image, const Rect& bar, const Metrics& m,
                  double figureRight) {
    const int rows = std::max(2, static_cast<int>(std::ceil(bar.height)));
    Surface ramp(cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, rows));
    if (cairo_surface_status(ramp.get()) != CAIRO_STATUS_SUCCESS) {
        return;
    }
    cairo_surface_flush(ramp.get());
    unsigned char* data = cairo_image_surface_get_data(ramp.get());
    const int stride = cairo_image_surface_get_stride(ramp.get());
    for (int r = 0; r < rows; ++r) {
        // The top row holds the highest level.
        *reinterpret_cast<uint32_t*>(data + static_cast<size_t>(r) * stride) =
            Pixel(ColorMap(1.0 - (r + 0.5) / rows));
    }
    cairo_surface_mark_dirty(ramp.get());
    cairo_save(cr);
    cairo_translate(cr, bar.x, bar.y);
    cairo_scale(cr, bar.width, bar.height / rows);
    cairo_set_source_surface(cr, ramp.get(), 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_rectangle(cr, 0, 0, 1, rows);
    cairo_fill(cr);
    cairo_restore(cr);
    SetColor(cr, kInk);
    cairo_set_line_width(cr, 1.0);
    cairo_rectangle(cr, bar.x - 0.5, bar.y - 0.5, bar.width + 1.0, bar.height + 1.0);
    cairo_stroke(cr);
    const Axis axis = BarAxis(image);
    const std::vector<Tick> ticks = MakeTicks(axis);
    const double right = bar.x + bar.width;
    for (const Tick& t : ticks) {
        const double y = Crisp(MapToAxis(axis, t.value, bar.y + bar.height, bar.y));
        cairo_move_to(cr, right, y);
        cairo_line_to(cr, right + m.tick(), y);
    }
    cairo_stroke(cr);
    for (const Tick& t : ticks) {
        const double y = Crisp(MapToAxis(axis, t.value, bar.y + bar.height, bar.y));
        Text(cr, t.label, m.text, false).Draw(cr, right + m.tick() + 0.3 * m.text, y, 0.0, 0.5);
    }
    if (!image.barTitle.empty()) {
        Text(cr, image.barTitle, m.text, false)
            .Draw(cr, figureRight - m.text - 0.5 * m.line(), bar.y + 0.5 * bar.height, 0.5, 0.5,
                  -M_PI / 2.0);
    }
}

void DrawFigure(cairo_t* cr, const Figure& figure, int width, int height) {
    const Metrics m = MetricsFor(width, height);
    const double f = m.text;
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    SetColor(cr, kInk);
    // A title wider than the picture is set smaller to fit it, in the same
    // line's room.
    const auto fitted = [&](const std::string& text, double size, bool bold) {
        const double room = width - 2.0 * f;
        const double wide = Text(cr, text, size, bold).Width();
        return wide > room && room > 0.0 ? size * room / wide : size;
    };
    double y = f;
    {
        Text title(cr, figure.title, fitted(figure.title, 1.35 * f, true), true);
        title.Draw(cr, 0.5 * width, y, 0.5, 0.0);
        y += 1.35 * f * 1.3;
    }
    if (!figure.subtitle.empty()) {
        y += 0.3 * f;
        Text(cr, figure.subtitle, fitted(figure.subtitle, f, false), false)
            .Draw(cr, 0.5 * width, y, 0.5, 0.0);
    }
    const std::vector<PanelPlace> places = LayOut(cr, figure, width, height);
    for (size_t i = 0; i < figure.panels.size(); ++i) {
        const Panel& panel = figure.panels[i];
        const Rect& a = places[i].area;
        const Mapper map{panel, a};
        const std::vector<Tick> xt = MakeTicks(panel.x);
        const std::vector<Tick> yt = MakeTicks(panel.y);
        cairo_save(cr);
        cairo_rectangle(cr, a.x, a.y, a.width, a.height);
        cairo_clip(cr);
        if (panel.hasImage) {
            DrawImage(cr, map);
        } else {
            DrawGrid(cr, map, xt, yt);
        }
        // Lines and bars, the legend over them, then the marks, which stay
        // in sight where the legend's corner holds some.
        for (const bool marks : {false, true}) {
            for (size_t s = 0; s < panel.series.size(); ++s) {
                const Series& series = panel.series[s];
                if ((series.kind == SeriesKind::Markers) == marks) {
                    DrawSeries(cr, map, series, ColorOf(series, static_cast<int>(s)), m);
                }
            }
            if (!marks) {
                DrawLegend(cr, panel, a, m);
            }
        }
        cairo_restore(cr);
        SetColor(cr, kInk);
        cairo_set_line_width(cr, 1.0);
        cairo_rectangle(cr, a.x - 0.5, a.y - 0.5, a.width + 1.0, a.height + 1.0);
        cairo_stroke(cr);
        DrawXLabels(cr, map, xt, m);
        DrawYLabels(cr, map, yt, m);
        SetColor(cr, kInk);
        Text(cr, panel.x.title, f, false)
            .Draw(cr, a.x + 0.5 * a.width, a.y + a.height + m.tick() + 0.4 * f + m.line(), 0.5,
                  0.0);
        Text(cr, panel.y.title, f, false).Draw(cr, f, a.y + 0.5 * a.height, 0.5, 0.0, -M_PI / 2.0);
        if (panel.hasImage && places[i].colorBar.width > 0.0) {
            DrawColorBar(cr, panel.image, places[i].colorBar, m, width);
        }
    }
}

struct StreamState {
    FILE* out = nullptr;
    std::string* buffer = nullptr;
    bool failed = false;
};

cairo_status_t WriteToStream(void* closure, const unsigned char* data, unsigned int length) {
    auto* s = static_cast<StreamState*>(closure);
    if (s->buffer != nullptr) {
        s->buffer->append(reinterpret_cast<const char*>(data), length);
        return CAIRO_STATUS_SUCCESS;
    }
    if (std::fwrite(data, 1, length, s->out) != length) {
        s->failed = true;
        return CAIRO_STATUS_WRITE_ERROR;
    }
    return CAIRO_STATUS_SUCCESS;
}

std::string XmlEscaped(const std::string& text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '&':
                out += "&amp;";
                break;
            default:
                // Control characters other than tab and newline are not XML.
                if (static_cast<unsigned char>(c) >= 0x20 || c == '\t' || c == '\n') {
                    out += c;
                }
        }
    }
    return out;
}

bool Fail(std::string* error, const std::string& cause) {
    if (error != nullptr) {
        *error = cause;
    }
    return false;
}

bool CairoFailed(cairo_status_t status, std::string* error) {
    return Fail(error, std::string("cannot be drawn (") + cairo_status_to_string(status) + ")");
}

bool RenderPng(const Figure& figure, int width, int height, RowSink rows, void* context,
               std::string* error) {
    Surface surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
        return CairoFailed(cairo_surface_status(surface.get()), error);
    }
    {
        Context cr(cairo_create(surface.get()));
        DrawFigure(cr.get(), figure, width, height);
        if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) {
            return CairoFailed(cairo_status(cr.get()), error);
        }
    }
    cairo_surface_flush(surface.get());
    const unsigned char* data = cairo_image_surface_get_data(surface.get());
    const int stride = cairo_image_surface_get_stride(surface.get());
    std::vector<uint8_t> row(static_cast<size_t>(width) * 3);
    for (int y = 0; y < height; ++y) {
        const auto* in = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride);
        for (int x = 0; x < width; ++x) {
            row[3 * x] = static_cast<uint8_t>(in[x] >> 16);
            row[3 * x + 1] = static_cast<uint8_t>(in[x] >> 8);
            row[3 * x + 2] = static_cast<uint8_t>(in[x]);
        }
        if (!rows(context, row.data(), width)) {
            return Fail(error, "write failed");
        }
    }
    return true;
}

bool RenderVector(const Figure& figure, Format format, int width, int height, FILE* out,
                  std::string* error) {
    StreamState state;
    state.out = out;
    std::string svg;
    if (format == Format::Svg) {
        state.buffer = &svg;  // the title goes in before it is written
    }
    Surface surface(
        format == Format::Svg
            ? cairo_svg_surface_create_for_stream(WriteToStream, &state, width, height)
            : cairo_pdf_surface_create_for_stream(WriteToStream, &state, width, height));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
        return CairoFailed(cairo_surface_status(surface.get()), error);
    }
    if (format == Format::Pdf) {
        cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_TITLE,
                                       figure.title.c_str());
        if (!figure.description.empty()) {
            cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_SUBJECT,
                                           figure.description.c_str());
        }
    }
    {
        Context cr(cairo_create(surface.get()));
        DrawFigure(cr.get(), figure, width, height);
        if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) {
            return CairoFailed(cairo_status(cr.get()), error);
        }
    }
    cairo_surface_finish(surface.get());
    if (state.failed) {
        return Fail(error, "write failed");
    }
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
        return CairoFailed(cairo_surface_status(surface.get()), error);
    }
    if (format == Format::Svg) {
        // Cairo draws text as outlines: the title and the description are
        // said once more as the document's <title> and <desc>, for readers
        // and search.
        const size_t open = svg.find("<svg");
        const size_t end = open == std::string::npos ? open : svg.find('>', open);
        if (end != std::string::npos) {
            std::string head = "\n<title>" + XmlEscaped(figure.title) + "</title>\n";
            if (!figure.description.empty()) {
                head += "<desc>" + XmlEscaped(figure.description) + "</desc>\n";
            }
            svg.insert(end + 1, head);
        }
        if (std::fwrite(svg.data(), 1, svg.size(), out) != svg.size()) {
            return Fail(error, "write failed");
        }
    }
    return true;
}

}  // namespace

std::vector<PanelPlace> Layout(const Figure& figure, int width, int height) {
    Surface surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1));
    Context cr(cairo_create(surface.get()));
    return LayOut(cr.get(), figure, width, height);
}

bool Render(const Figure& figure, Format format, int width, int height, FILE* out, RowSink rows,
            void* context, std::string* error) {
    if (width < kMinSide || height < kMinSide || width > kMaxSide || height > kMaxSide) {
        return Fail(error, "the size must be 64 to 16384 on each side");
    }
    if (figure.panels.empty()) {
        return Fail(error, "the figure has no panel");
    }
    if (format == Format::Png) {
        if (rows == nullptr) {
            return Fail(error, "no place for the pixels");
        }
        return RenderPng(figure, width, height, rows, context, error);
    }
    if (out == nullptr) {
        return Fail(error, "no stream to write to");
    }
    return RenderVector(figure, format, width, height, out, error);
}

}  // namespace plot
