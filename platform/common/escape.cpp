// Text for the terminal: control characters as escapes (platform.h).
#include <cstdio>
#include <cstring>

#include "platform/platform.h"

namespace platform {
namespace {

// The escape of one byte, or null when it stands for itself.
const char* EscapeOf(unsigned char c, char (&spare)[5]) {
    if (c == '\n') {
        return "\\n";
    }
    if (c == '\t') {
        return "\\t";
    }
    if (c < 0x20 || c == 0x7F) {
        std::snprintf(spare, sizeof spare, "\\x%02x", c);
        return spare;
    }
    return nullptr;
}

}  // namespace

void WriteEscaped(std::FILE* to, const char* text) {
    if (to == nullptr || text == nullptr) {
        return;
    }
    char spare[5];
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p) {
        const char* escape = EscapeOf(*p, spare);
        if (escape != nullptr) {
            std::fputs(escape, to);
        } else {
            std::fputc(*p, to);
        }
    }
}

const char* EscapeText(char* out, size_t size, const char* text) {
    if (out == nullptr || size == 0) {
        return "";
    }
    size_t used = 0;
    char spare[5];
    for (const unsigned char* p =
             reinterpret_cast<const unsigned char*>(text != nullptr ? text : "");
         *p != 0; ++p) {
        char self[2] = {static_cast<char>(*p), '\0'};
        const char* escape = EscapeOf(*p, spare);
        const char* piece = escape != nullptr ? escape : self;
        const size_t n = std::strlen(piece);
        if (used + n >= size) {
            break;  // an escape is never cut in two
        }
        std::memcpy(out + used, piece, n);
        used += n;
    }
    out[used] = '\0';
    return out;
}

}  // namespace platform
