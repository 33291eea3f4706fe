// PNG output through libpng. libpng reports errors by jumping back to the
// setjmp of the call that failed; every call into it sits in a function of
// its own with nothing to destroy, so the jump skips no destructor.
#include "files/png_file.h"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <new>

struct PngState {
    png_structp png = nullptr;
    png_infop info = nullptr;
    char message[200] = {};
};

namespace {

void OnPngError(png_structp png, png_const_charp message) {
    auto* state = static_cast<PngState*>(png_get_error_ptr(png));
    if (state != nullptr) {
        std::snprintf(state->message, sizeof state->message, "%s",
                      message != nullptr ? message : "");
    }
    png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

bool PngBegin(PngState* s, FILE* stream, int width, int height) {
    if (setjmp(png_jmpbuf(s->png)) != 0) {
        return false;
    }
    png_init_io(s->png, stream);
    // libpng refuses pictures over a million rows unless told otherwise; a
    // spectrograph has one row per frame.
    png_set_user_limits(s->png, 0x7FFFFFFF, 0x7FFFFFFF);
    png_set_IHDR(s->png, s->info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height),
                 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(s->png, 6);
    png_write_info(s->png, s->info);
    return true;
}

bool PngRow(PngState* s, const uint8_t* rgb) {
    if (setjmp(png_jmpbuf(s->png)) != 0) {
        return false;
    }
    png_write_row(s->png, rgb);
    return true;
}

bool PngEnd(PngState* s) {
    if (setjmp(png_jmpbuf(s->png)) != 0) {
        return false;
    }
    png_write_end(s->png, s->info);
    return true;
}

uint8_t Expand(uint8_t top) {
    return static_cast<uint8_t>(top | (top >> 5));
}

}  // namespace

void PixelToRgb(PackedColor pixel, uint8_t* rgb) {
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;
    UnpackColor(pixel, &r, &g, &b);
    const bool wideGreen = (DisplayProperties.formatFlags & kFormat565) != 0;
    rgb[0] = Expand(r);
    rgb[1] = wideGreen ? static_cast<uint8_t>(g | (g >> 6)) : Expand(g);
    rgb[2] = Expand(b);
}

PngWriter::~PngWriter() {
    Release();
}

void PngWriter::Release() {
    if (state_ == nullptr) {
        return;
    }
    png_destroy_write_struct(&state_->png, &state_->info);
    delete state_;
    state_ = nullptr;
}

bool PngWriter::Begin(FILE* stream, int width, int height) {
    Release();
    failed_ = false;
    error_[0] = '\0';
    if (stream == nullptr || width <= 0 || height <= 0 || width > 4096 || height > 0x7FFFFFFF / 4) {
        std::snprintf(error_, sizeof error_, "picture size %d x %d cannot be written", width,
                      height);
        failed_ = true;
        return false;
    }
    state_ = new (std::nothrow) PngState;
    if (state_ == nullptr) {
        failed_ = true;
        std::snprintf(error_, sizeof error_, "out of memory");
        return false;
    }
    state_->png = png_create_write_struct(PNG_LIBPNG_VER_STRING, state_, OnPngError, OnPngWarning);
    if (state_->png != nullptr) {
        state_->info = png_create_info_struct(state_->png);
    }
    if (state_->png == nullptr || state_->info == nullptr ||
        !PngBegin(state_, stream, width, height)) {
        std::snprintf(error_, sizeof error_, "PNG output failed (%s)", state_->message);
        failed_ = true;
        return false;
    }
    width_ = width;
    rowsLeft_ = height;
    return true;
}

bool PngWriter::WriteRow(const uint8_t* rgb) {
    if (failed_ || state_ == nullptr || rgb == nullptr || rowsLeft_ <= 0) {
        failed_ = true;
        return false;
    }
    if (!PngRow(state_, rgb)) {
        std::snprintf(error_, sizeof error_, "PNG output failed (%s)", state_->message);
        failed_ = true;
        return false;
    }
    --rowsLeft_;
    return true;
}

bool PngWriter::WritePixels(const uint16_t* pixels, int count) {
    if (pixels == nullptr || count != width_) {
        failed_ = true;
        return false;
    }
    for (int x = 0; x < count; ++x) {
        PixelToRgb(pixels[x], row_ + 3 * x);
    }
    return WriteRow(row_);
}

bool PngWriter::End() {
    if (failed_ || state_ == nullptr || rowsLeft_ != 0) {
        if (error_[0] == '\0') {
            std::snprintf(error_, sizeof error_, "PNG output incomplete");
        }
        Release();
        return false;
    }
    const bool ok = PngEnd(state_);
    if (!ok) {
        std::snprintf(error_, sizeof error_, "PNG output failed (%s)", state_->message);
    }
    Release();
    return ok;
}

bool WriteSurfacePng(const CDib& surface, FILE* stream, char* error, int size) {
    if (surface.m_Bits == nullptr || surface.m_Width <= 0 || surface.m_Height <= 0) {
        std::snprintf(error, static_cast<size_t>(size), "nothing to write");
        return false;
    }
    PngWriter png;
    bool ok = png.Begin(stream, surface.m_Width, surface.m_Height);
    for (int y = 0; ok && y < surface.m_Height; ++y) {
        ok = png.WritePixels(surface.m_Bits + static_cast<size_t>(y) * surface.m_Width,
                             surface.m_Width);
    }
    ok = png.End() && ok;
    if (!ok) {
        std::snprintf(error, static_cast<size_t>(size), "%s", png.Error());
    }
    return ok;
}
