// Microphone correction files: the text form read line by line, the kept
// copy, and the correction curve drawn from the points.
#include "files/mic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "platform/platform.h"

namespace {

constexpr const char* kKeptSourceTag = "# kestrelan-source: ";
constexpr const char* kKeptCrcTag = "# kestrelan-crc32: ";
// The kept copy's last line: the CRC-32 of every byte before it, so that a
// copy changed since it was kept (a digit edited, lines lost) is refused.
constexpr const char* kKeptContentTag = "# kestrelan-content-crc32: ";
// A kept copy's source line holds a name of up to kMicSourceSize - 1 bytes
// after its tag: it may be longer than a correction file's own lines.
constexpr int kKeptMaxLine = 32 + kMicSourceSize;

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// A byte that no text file holds.
bool IsBinary(unsigned char b) {
    return b == 0 || (b < 0x20 && b != '\t' && b != '\n' && b != '\r' && b != '\f' && b != '\v') ||
           b == 0x7F;
}

// Does the text start with a decimal number ("12", "-.5", "+3e2")?
bool StartsWithNumber(const char* p) {
    if (*p == '+' || *p == '-') {
        ++p;
    }
    if (*p == '.') {
        ++p;
    }
    return IsDigit(*p);
}

// Length of the plain decimal number at p ([+-]digits[.digits][e[+-]digits]),
// 0 when there is none.
size_t NumberLength(const char* p) {
    const char* q = p;
    if (*q == '+' || *q == '-') {
        ++q;
    }
    int digits = 0;
    while (IsDigit(*q)) {
        ++q;
        ++digits;
    }
    if (*q == '.') {
        ++q;
        while (IsDigit(*q)) {
            ++q;
            ++digits;
        }
    }
    if (digits == 0) {
        return 0;
    }
    if (*q == 'e' || *q == 'E') {
        const char* e = q + 1;
        if (*e == '+' || *e == '-') {
            ++e;
        }
        if (IsDigit(*e)) {
            while (IsDigit(*e)) {
                ++e;
            }
            q = e;
        }
    }
    return static_cast<size_t>(q - p);
}

// Case-insensitive search.
const char* FindWord(const char* text, const char* word) {
    const size_t n = std::strlen(word);
    for (const char* p = text; *p != '\0'; ++p) {
        if (strncasecmp(p, word, n) == 0) {
            return p;
        }
    }
    return nullptr;
}

// The one text of a field, cut to fit a message.
void Quote(char* out, size_t size, const char* field, size_t length) {
    const int shown = length > 40 ? 40 : static_cast<int>(length);
    std::snprintf(out, size, "%.*s%s", shown, field, length > 40 ? "..." : "");
}

class Parser {
public:
    Parser(MicCurve* curve, bool kept) : curve_(curve), kept_(kept) {}

    bool Line(char* text, int lineNumber) {
        line_ = lineNumber;
        char* p = text;
        if (lineNumber == 1 && std::strncmp(p, "\xEF\xBB\xBF", 3) == 0) {
            p += 3;  // a UTF-8 byte order mark
        }
        while (IsBlank(*p)) {
            ++p;
        }
        if (*p == '\0') {
            return true;
        }
        if (!StartsWithNumber(p)) {
            Header(p);
            return true;
        }
        return Point(p);
    }

    bool Finish() {
        line_ = 0;
        if (curve_->count == 0) {
            return Fail("holds no points (lines of a frequency in Hz and a response in dB)");
        }
        if (curve_->count == 1) {
            return Fail("holds only one point; at least two are needed");
        }
        if (kept_ && (!haveSource_ || !haveCrc_)) {
            return Fail("is not a kept correction (its source and checksum lines are missing)");
        }
        return true;
    }

    const char* Error() const { return error_; }
    uint32_t KeptCrc() const { return keptCrc_; }

private:
    // The cause, after the number of the line it was found on.
    __attribute__((format(printf, 2, 3))) bool Fail(const char* format, ...) {
        char cause[kMicErrorSize - 32];
        va_list args;
        va_start(args, format);
        std::vsnprintf(cause, sizeof cause, format, args);
        va_end(args);
        if (line_ > 0) {
            std::snprintf(error_, sizeof error_, "line %d: %s", line_, cause);
        } else {
            std::snprintf(error_, sizeof error_, "%s", cause);
        }
        return false;
    }

    void Header(const char* p) {
        const size_t sourceTag = std::strlen(kKeptSourceTag);
        const size_t crcTag = std::strlen(kKeptCrcTag);
        if (kept_ && std::strncmp(p, kKeptSourceTag, sourceTag) == 0) {
            std::snprintf(curve_->source, sizeof curve_->source, "%s", p + sourceTag);
            haveSource_ = true;
            return;
        }
        if (kept_ && std::strncmp(p, kKeptCrcTag, crcTag) == 0) {
            char* end = nullptr;
            const unsigned long crc = std::strtoul(p + crcTag, &end, 16);
            haveCrc_ = end != p + crcTag && *end == '\0' && crc <= 0xFFFFFFFFul;
            keptCrc_ = static_cast<uint32_t>(crc);
            return;
        }
        const char* word = FindWord(p, "sens factor");
        if (word == nullptr) {
            word = FindWord(p, "sensitivity");
        }
        if (word == nullptr || curve_->hasSensitivity) {
            return;
        }
        const char* value = word + std::strcspn(word, "=:");
        if (*value == '\0') {
            return;
        }
        ++value;
        while (IsBlank(*value)) {
            ++value;
        }
        if (NumberLength(value) == 0) {
            return;
        }
        const double s = std::strtod(value, nullptr);
        if (std::isfinite(s)) {
            curve_->hasSensitivity = true;
            curve_->sensitivity = s;
        }
    }

    // Is there a blank between two fields of the line (not one that only
    // follows or leads to a comma)?
    static bool BlankSeparated(const char* p) {
        for (const char* q = p; *q != '\0'; ++q) {
            if (!IsBlank(*q)) {
                continue;
            }
            const char* before = q;
            while (*q != '\0' && IsBlank(*q)) {
                ++q;
            }
            if (before > p && before[-1] != ',' && *q != '\0' && *q != ',') {
                return true;
            }
            if (*q == '\0') {
                break;
            }
        }
        return false;
    }

    bool Point(const char* p) {
        start_ = p;
        // Semicolons, when a line has them, are its only separator; else
        // blanks and commas both are. A comma between two digits in a line
        // that has another separator is a decimal comma.
        const bool semicolons = std::strchr(p, ';') != nullptr;
        const bool blanks = BlankSeparated(p);
        for (const char* q = p + 1; *q != '\0'; ++q) {
            if (*q == ',' && IsDigit(q[-1]) && IsDigit(q[1]) && (semicolons || blanks)) {
                return Fail("a decimal comma in '%s': numbers take a decimal point", Token(q));
            }
        }
        double value[3] = {};
        int fields = 0;
        const char* q = p;
        while (*q != '\0') {
            const size_t n = NumberLength(q);
            const char* end = q + n;
            if (n == 0 || !(*end == '\0' || IsBlank(*end) || *end == ',' || *end == ';')) {
                size_t length = std::strcspn(q, " \t,;");
                char field[64];
                Quote(field, sizeof field, q, length > 0 ? length : 1);
                const bool word = strncasecmp(q, "nan", 3) == 0 || strncasecmp(q, "inf", 3) == 0 ||
                                  strncasecmp(q, "-inf", 4) == 0 ||
                                  strncasecmp(q, "+inf", 4) == 0 || strncasecmp(q, "-nan", 4) == 0;
                return Fail(word ? "'%s' is not a finite number" : "'%s' is not a number", field);
            }
            if (fields == 3) {
                return Fail("more than three columns (frequency, response, phase)");
            }
            // Read from the line itself: the quoted copy is cut short for
            // the message and would lose a long number's exponent.
            value[fields] = std::strtod(q, nullptr);
            if (!std::isfinite(value[fields])) {
                char number[64];
                Quote(number, sizeof number, q, n);
                return Fail("'%s' is not a finite number", number);
            }
            ++fields;
            // One separator: blanks, or a comma or semicolon with blanks
            // around it; one at the end of the line is allowed.
            q = end;
            while (IsBlank(*q)) {
                ++q;
            }
            if (*q == ',' || *q == ';') {
                if ((*q == ',') == semicolons) {
                    return Fail("commas and semicolons mixed in one line");
                }
                ++q;
                while (IsBlank(*q)) {
                    ++q;
                }
                if (*q == ',' || *q == ';') {
                    return Fail("an empty column");
                }
            }
        }
        if (fields < 2) {
            return Fail("a frequency without a response in dB");
        }
        const double f = value[0];
        const double db = value[1];
        if (!(f > 0.0)) {
            return Fail("the frequency %g Hz is not above 0", f);
        }
        const int count = curve_->count;
        if (count > 0 && !(f > curve_->frequency[count - 1])) {
            return Fail("frequencies must rise (%g Hz after %g Hz)", f,
                        curve_->frequency[count - 1]);
        }
        if (!(std::fabs(db) <= kMicMaxResponseDb)) {
            return Fail("the response %g dB lies outside -%g to +%g dB", db, kMicMaxResponseDb,
                        kMicMaxResponseDb);
        }
        if (count == kMicMaxPoints) {
            return Fail("more than %d points", kMicMaxPoints);
        }
        curve_->frequency[count] = f;
        curve_->response[count] = db;
        curve_->count = count + 1;
        return true;
    }

    // The field around a position of the line, for a message.
    const char* Token(const char* at) {
        const char* from = at;
        while (from > start_ && !IsBlank(from[-1]) && from[-1] != ';') {
            --from;
        }
        size_t n = 0;
        while (from[n] != '\0' && !IsBlank(from[n]) && from[n] != ';' && n < 40) {
            ++n;
        }
        std::snprintf(token_, sizeof token_, "%.*s", static_cast<int>(n), from);
        return token_;
    }

    MicCurve* curve_;
    bool kept_;
    int line_ = 0;
    const char* start_ = "";
    bool haveSource_ = false;
    bool haveCrc_ = false;
    uint32_t keptCrc_ = 0;
    char token_[48] = {};
    char error_[kMicErrorSize] = {};
};

bool Refuse(MicCurve* curve, char* error, int size, const char* cause) {
    curve->count = 0;
    curve->hasSensitivity = false;
    if (error != nullptr && size > 0) {
        std::snprintf(error, static_cast<size_t>(size), "%s", cause);
    }
    return false;
}

bool ReadCurve(const char* path, MicCurve* curve, char* error, int size, bool kept) {
    if (curve == nullptr) {
        return false;
    }
    curve->count = 0;
    curve->hasSensitivity = false;
    curve->sensitivity = 0.0;
    curve->checksum = 0;
    curve->source[0] = '\0';
    char cause[kMicErrorSize];
    if (path == nullptr || path[0] == '\0') {
        return Refuse(curve, error, size, "no file name");
    }
    // Opened without blocking, so that a FIFO in the file's place is refused
    // rather than waited on.
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        std::snprintf(cause, sizeof cause, "cannot be opened (%s)", std::strerror(errno));
        return Refuse(curve, error, size, cause);
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return Refuse(curve, error, size, "is not a regular file");
    }
    if (st.st_size > kMicMaxFileBytes) {
        close(fd);
        std::snprintf(cause, sizeof cause,
                      "is too large for a correction file (%lld bytes; at most %ld)",
                      static_cast<long long>(st.st_size), kMicMaxFileBytes);
        return Refuse(curve, error, size, cause);
    }
    Parser parser(curve, kept);
    const int maxLine = kept ? kKeptMaxLine : kMicMaxLine;
    char line[kKeptMaxLine + 1];
    int length = 0;
    int lineNumber = 1;
    long total = 0;
    bool ok = true;
    unsigned char chunk[4096];
    uint32_t crc = 0;
    // A kept copy's bytes so far, and before the line being read.
    uint32_t content = 0;
    uint32_t beforeLine = 0;
    bool contentChecked = false;
    for (;;) {
        const ssize_t got = read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            std::snprintf(cause, sizeof cause, "cannot be read (%s)", std::strerror(errno));
            close(fd);
            return Refuse(curve, error, size, cause);
        }
        total += got;
        if (total > kMicMaxFileBytes) {
            close(fd);
            return Refuse(curve, error, size, "is too large for a correction file (it grew)");
        }
        crc = Crc32(crc, chunk, static_cast<size_t>(got));
        // The end of the file ends its last line.
        const bool atEnd = got == 0;
        for (ssize_t i = 0; ok && i < (atEnd ? 1 : got); ++i) {
            const unsigned char b = atEnd ? '\n' : chunk[i];
            if (atEnd && length == 0) {
                break;
            }
            if (IsBinary(b)) {
                std::snprintf(cause, sizeof cause, "is not a text file (binary data on line %d)",
                              lineNumber);
                close(fd);
                return Refuse(curve, error, size, cause);
            }
            if (kept && !atEnd) {
                content = Crc32(content, &b, 1);
            }
            if (b == '\n') {
                if (length > 0 && line[length - 1] == '\r') {
                    --length;
                }
                line[length] = '\0';
                const size_t tag = std::strlen(kKeptContentTag);
                if (kept && (contentChecked || std::strncmp(line, kKeptContentTag, tag) == 0)) {
                    char* end = nullptr;
                    const unsigned long stated = std::strtoul(line + tag, &end, 16);
                    if (contentChecked || end == line + tag || *end != '\0' ||
                        stated != beforeLine) {
                        close(fd);
                        return Refuse(curve, error, size,
                                      "has been changed since it was kept (its content "
                                      "checksum does not match)");
                    }
                    contentChecked = true;
                } else {
                    ok = parser.Line(line, lineNumber);
                }
                length = 0;
                ++lineNumber;
                beforeLine = content;
                continue;
            }
            if (length == maxLine) {
                std::snprintf(cause, sizeof cause, "line %d: longer than %d bytes", lineNumber,
                              maxLine);
                close(fd);
                return Refuse(curve, error, size, cause);
            }
            line[length++] = static_cast<char>(b);
        }
        if (!ok || atEnd) {
            break;
        }
    }
    close(fd);
    if (!ok || !parser.Finish()) {
        return Refuse(curve, error, size, parser.Error());
    }
    curve->checksum = kept ? parser.KeptCrc() : crc;
    if (!kept) {
        std::snprintf(curve->source, sizeof curve->source, "%s", path);
    }
    return true;
}

}  // namespace

uint32_t Crc32(uint32_t crc, const void* data, size_t size) {
    // zlib's, which keeps pace with reading a long file; in pieces its
    // length type holds.
    const auto* p = static_cast<const Bytef*>(data);
    while (size > 0) {
        const uInt n = size < (1u << 30) ? static_cast<uInt>(size) : (1u << 30);
        crc = static_cast<uint32_t>(crc32(crc, p, n));
        p += n;
        size -= n;
    }
    return crc;
}

bool ReadMicFile(const char* path, MicCurve* curve, char* error, int size) {
    return ReadCurve(path, curve, error, size, false);
}

bool ReadKeptMicFile(const char* path, MicCurve* curve, char* error, int size) {
    return ReadCurve(path, curve, error, size, true);
}

int WriteKeptMicFile(const char* path, const MicCurve& curve) {
    if (curve.count < 2 || curve.count > kMicMaxPoints) {
        return EINVAL;
    }
    // Two numbers of at most 24 characters a point, and the header lines.
    const size_t capacity = static_cast<size_t>(curve.count) * 52 + 2 * kMicSourceSize + 256;
    std::unique_ptr<char[]> text(new (std::nothrow) char[capacity]);
    if (!text) {
        return ENOMEM;
    }
    // The source's name on one line, whatever it holds.
    char source[kMicSourceSize];
    std::snprintf(source, sizeof source, "%s", curve.source);
    for (char* c = source; *c != '\0'; ++c) {
        if (IsBinary(static_cast<unsigned char>(*c)) || *c == '\n' || *c == '\r') {
            *c = '?';
        }
    }
    size_t used = 0;
    auto add = [&](const char* format, auto... values) {
        const int n = std::snprintf(text.get() + used, capacity - used, format, values...);
        if (n > 0) {
            used += static_cast<size_t>(n) < capacity - used ? static_cast<size_t>(n)
                                                             : capacity - used - 1;
        }
    };
    add("# The microphone correction kestrelan applies: frequency (Hz), response (dB).\n");
    add("%s%s\n", kKeptSourceTag, source);
    add("%s%08x\n", kKeptCrcTag, static_cast<unsigned>(curve.checksum));
    if (curve.hasSensitivity) {
        add("* Sens Factor = %.17g\n", curve.sensitivity);
    }
    for (int i = 0; i < curve.count; ++i) {
        add("%.17g %.17g\n", curve.frequency[i], curve.response[i]);
    }
    add("%s%08x\n", kKeptContentTag, static_cast<unsigned>(Crc32(0, text.get(), used)));
    return platform::ReplaceFile(path, text.get(), used);
}

double MicCorrectionDb(const MicCurve& curve, double frequency) {
    const int n = curve.count;
    if (n <= 0 || n > kMicMaxPoints) {
        return 0.0;
    }
    double response = 0.0;
    if (n == 1 || !(frequency > curve.frequency[0])) {
        response = curve.response[0];
    } else if (frequency >= curve.frequency[n - 1]) {
        response = curve.response[n - 1];
    } else {
        int lo = 0;
        int hi = n - 1;  // frequency[lo] < frequency < frequency[hi]
        while (hi - lo > 1) {
            const int mid = lo + (hi - lo) / 2;
            (curve.frequency[mid] <= frequency ? lo : hi) = mid;
        }
        const double a = std::log(curve.frequency[lo]);
        const double b = std::log(curve.frequency[hi]);
        const double t = (std::log(frequency) - a) / (b - a);
        response = curve.response[lo] + t * (curve.response[hi] - curve.response[lo]);
    }
    const double correction = -response;
    return correction > kMicMaxBoostDb ? kMicMaxBoostDb : correction;
}

void MicCorrectionTable(const MicCurve& curve, double binWidth, float* table, int count) {
    if (table == nullptr) {
        return;
    }
    for (int j = 0; j < count; ++j) {
        table[j] = static_cast<float>(MicCorrectionDb(curve, j * binWidth));
    }
}
