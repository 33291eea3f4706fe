// app/figure_file.h: a report figure (plot/) put into an output file.
//
// plot/ draws, files/ writes; this is where the two meet, so that neither
// floor includes the other. The figure goes into an OutputFile the caller
// has opened (and publishes, with the run's other outputs, all or nothing):
// a PNG row by row through PngWriter with the text chunks given (the run's
// record), an SVG or a PDF as Cairo writes it. Main thread only; the
// figure's raster is its width x height, nothing more.
#pragma once

#include <string>

#include "files/output_file.h"
#include "files/png_file.h"
#include "plot/plot.h"

// A --size the figures take: 64 to 4096 pixels (points for SVG and PDF)
// on each side.
constexpr int kFigureMinSide = 64;
constexpr int kFigureMaxSide = 4096;
// The size of a figure when none is asked for: about the width of a report
// page's text at 150 pixels an inch, 16 by 10.
constexpr int kFigureWidth = 1200;
constexpr int kFigureHeight = 750;

// False with the cause in `error` (a failed write, a Cairo failure).
bool WriteFigure(const plot::Figure& figure, plot::Format format, int width, int height,
                 OutputFile& out, const PngText* texts, int textCount, std::string* error);
