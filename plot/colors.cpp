// Colours: the series palette and the heat map's colour map.
//
// The colour map is made in CIELAB (D65): lightness L* rises linearly from
// 16 to 92 while the hue turns from violet (318 degrees) through blue-green
// to yellow (92 degrees), at a chroma that dips in the middle; where a colour
// falls outside sRGB its chroma is lowered (lightness and hue kept) until it
// fits. Lightness alone orders the levels, so the map reads the same in grey.
#include <cmath>

#include "plot/plot.h"

namespace plot {

namespace {

constexpr int kMapSize = 1024;
constexpr double kPi = 3.14159265358979323846;

double LabToXyz(double t) {
    constexpr double d = 6.0 / 29.0;
    return t > d ? t * t * t : 3.0 * d * d * (t - 4.0 / 29.0);
}

double Encode(double c) {
    return c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1.0 / 2.4) - 0.055;
}

// The sRGB colour of L*, a*, b*; false when it lies outside the gamut.
bool LabToSrgb(double l, double a, double b, Color* out) {
    const double fy = (l + 16.0) / 116.0;
    const double x = 0.95047 * LabToXyz(fy + a / 500.0);
    const double y = LabToXyz(fy);
    const double z = 1.08883 * LabToXyz(fy - b / 200.0);
    const double r = 3.2404542 * x - 1.5371385 * y - 0.4985314 * z;
    const double g = -0.9692660 * x + 1.8760108 * y + 0.0415560 * z;
    const double bl = 0.0556434 * x - 0.2040259 * y + 1.0572252 * z;
    constexpr double slack = 1e-9;
    const bool inside = r >= -slack && r <= 1.0 + slack && g >= -slack && g <= 1.0 + slack &&
                        bl >= -slack && bl <= 1.0 + slack;
    auto clamp = [](double c) { return c < 0.0 ? 0.0 : c > 1.0 ? 1.0 : c; };
    out->r = Encode(clamp(r));
    out->g = Encode(clamp(g));
    out->b = Encode(clamp(bl));
    return inside;
}

Color MapEntry(double t) {
    const double l = 16.0 + 76.0 * t;
    const double hue = (318.0 - 226.0 * t) * kPi / 180.0;
    double chroma = 48.0 - 62.0 * t + 96.0 * t * t;
    Color c;
    if (LabToSrgb(l, chroma * std::cos(hue), chroma * std::sin(hue), &c)) {
        return c;
    }
    double lo = 0.0;
    double hi = chroma;
    for (int i = 0; i < 30; ++i) {
        chroma = 0.5 * (lo + hi);
        if (LabToSrgb(l, chroma * std::cos(hue), chroma * std::sin(hue), &c)) {
            lo = chroma;
        } else {
            hi = chroma;
        }
    }
    LabToSrgb(l, lo * std::cos(hue), lo * std::sin(hue), &c);
    return c;
}

struct MapTable {
    Color entries[kMapSize];
    MapTable() {
        for (int i = 0; i < kMapSize; ++i) {
            entries[i] = MapEntry(static_cast<double>(i) / (kMapSize - 1));
        }
    }
};

}  // namespace

Color ColorMap(double t) {
    static const MapTable table;
    if (!(t > 0.0)) {
        return table.entries[0];
    }
    if (t >= 1.0) {
        return table.entries[kMapSize - 1];
    }
    return table.entries[static_cast<int>(t * (kMapSize - 1) + 0.5)];
}

Color SeriesColor(int index) {
    static const Color kPalette[] = {
        {0.00, 0.35, 0.70},  // blue
        {0.85, 0.37, 0.01},  // orange
        {0.10, 0.55, 0.25},  // green
        {0.75, 0.10, 0.30},  // crimson
        {0.45, 0.30, 0.65},  // violet
        {0.35, 0.35, 0.35},  // grey
        {0.60, 0.45, 0.10},  // ochre
        {0.10, 0.60, 0.65},  // teal
    };
    constexpr int count = static_cast<int>(sizeof kPalette / sizeof kPalette[0]);
    const int i = index < 0 ? 0 : index % count;
    return kPalette[i];
}

}  // namespace plot
