// Text for the terminal: control characters, bidirectional marks and bytes
// that are not UTF-8 as escapes (platform.h).
#include <cstdio>
#include <cstring>

#include "platform/platform.h"

namespace platform {
namespace {

// One piece of the shown text: `length` bytes of the text taken, and what
// they show as (the bytes themselves, or an escape held in `spare`).
struct Piece {
    int length = 1;
    const char* shown = nullptr;  // null: the bytes stand for themselves
};

// The length of the well-formed UTF-8 sequence at p and its code point, or
// 0 when the bytes there are not one (a stray continuation byte, an
// over-long form, a surrogate, past U+10FFFF, cut off by the end).
int DecodeUtf8(const unsigned char* p, unsigned* code) {
    const unsigned char c = p[0];
    int length = 0;
    unsigned value = 0;
    unsigned least = 0;
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
        value = c & 0x1Fu;
        least = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        value = c & 0x0Fu;
        least = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        value = c & 0x07u;
        least = 0x10000;
    } else {
        return 0;
    }
    for (int i = 1; i < length; ++i) {
        if ((p[i] & 0xC0u) != 0x80u) {
            return 0;  // also the terminator: a sequence cut off
        }
        value = (value << 6) | (p[i] & 0x3Fu);
    }
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return 0;
    }
    *code = value;
    return length;
}

// Code points that steer the terminal or reorder what follows: the C1
// controls and the bidirectional marks, embeddings, overrides and isolates.
bool IsHiddenCode(unsigned code) {
    return (code >= 0x80 && code <= 0x9F) || code == 0x061C || code == 0x200E || code == 0x200F ||
           (code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069);
}

Piece NextPiece(const unsigned char* p, char (&spare)[12]) {
    Piece piece;
    const unsigned char c = p[0];
    if (c == '\n') {
        piece.shown = "\\n";
    } else if (c == '\t') {
        piece.shown = "\\t";
    } else if (c < 0x20 || c == 0x7F) {
        std::snprintf(spare, sizeof spare, "\\x%02x", c);
        piece.shown = spare;
    } else if (c >= 0x80) {
        unsigned code = 0;
        const int length = DecodeUtf8(p, &code);
        if (length == 0) {
            std::snprintf(spare, sizeof spare, "\\x%02x", c);
            piece.shown = spare;
        } else {
            piece.length = length;
            if (IsHiddenCode(code)) {
                std::snprintf(spare, sizeof spare, "\\u%04x", code);
                piece.shown = spare;
            }
        }
    }
    return piece;
}

}  // namespace

void WriteEscaped(std::FILE* to, const char* text) {
    if (to == nullptr || text == nullptr) {
        return;
    }
    char spare[12];
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (*p != 0) {
        const Piece piece = NextPiece(p, spare);
        if (piece.shown != nullptr) {
            std::fputs(piece.shown, to);
        } else {
            std::fwrite(p, 1, static_cast<size_t>(piece.length), to);
        }
        p += piece.length;
    }
}

const char* EscapeText(char* out, size_t size, const char* text) {
    if (out == nullptr || size == 0) {
        return "";
    }
    size_t used = 0;
    char spare[12];
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text != nullptr ? text : "");
    while (*p != 0) {
        const Piece piece = NextPiece(p, spare);
        const char* bytes = piece.shown != nullptr ? piece.shown : reinterpret_cast<const char*>(p);
        const size_t n =
            piece.shown != nullptr ? std::strlen(piece.shown) : static_cast<size_t>(piece.length);
        if (used + n >= size) {
            break;  // an escape or a character is never cut in two
        }
        std::memcpy(out + used, bytes, n);
        used += n;
        p += piece.length;
    }
    out[used] = '\0';
    return out;
}

}  // namespace platform
