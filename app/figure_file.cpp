// A figure written into an output file.
#include "app/figure_file.h"

namespace {

bool TakeRow(void* context, const uint8_t* rgb, int) {
    return static_cast<PngWriter*>(context)->WriteRow(rgb);
}

}  // namespace

bool WriteFigure(const plot::Figure& figure, plot::Format format, int width, int height,
                 OutputFile& out, const PngText* texts, int textCount, std::string* error) {
    if (format != plot::Format::Png) {
        return plot::Render(figure, format, width, height, out.Stream(), nullptr, nullptr, error);
    }
    PngWriter png;
    png.SetTexts(texts, textCount);
    if (!png.Begin(out.Stream(), width, height)) {
        *error = png.Error()[0] != '\0' ? png.Error() : "write failed";
        return false;
    }
    const bool drawn = plot::Render(figure, format, width, height, nullptr, TakeRow, &png, error);
    const bool ended = png.End();
    if (drawn && !ended) {
        *error = png.Error()[0] != '\0' ? png.Error() : "write failed";
    }
    return drawn && ended;
}
