// What the backends' message boxes share: the stderr line every message
// gets, the painter the program gave, and the one face a box is drawn into.
#include <cstdio>

#include "platform/common/detail.h"
#include "platform/platform.h"

namespace platform {
namespace {

MessageBoxPainter gPainter = nullptr;
MessageBoxFace gFace;
bool gFaceInUse = false;

}  // namespace

void SetMessageBoxPainter(MessageBoxPainter painter) {
    gPainter = painter;
}

namespace detail {

void ReportMessage(const char* caption, const char* text) {
    // The text may name a file: its control characters never reach the
    // terminal raw.
    WriteEscaped(stderr, caption != nullptr ? caption : "");
    std::fputs(": ", stderr);
    WriteEscaped(stderr, text != nullptr ? text : "");
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

const MessageBoxFace* TakeMessageBoxFace(const char* text) {
    if (gPainter == nullptr || gFaceInUse) {
        return nullptr;  // none given, or a box is open (drawing one failed)
    }
    gFaceInUse = true;
    gFace.width = 0;
    gFace.height = 0;
    const MessageBoxFace& f = gFace;
    if (!gPainter(text != nullptr ? text : "", &gFace) || f.width <= 0 || f.height <= 0 ||
        f.width > kMessageBoxMaxWidth || f.height > kMessageBoxMaxHeight) {
        gFaceInUse = false;
        return nullptr;
    }
    return &gFace;
}

void ReleaseMessageBoxFace() {
    gFaceInUse = false;
}

}  // namespace detail
}  // namespace platform
