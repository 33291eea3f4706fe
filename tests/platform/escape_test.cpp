// Names and values shown to the terminal: control characters as escapes,
// everything else as it is, and a buffer never overrun or left open.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/platform.h"

namespace {

struct Case {
    const char* text;
    const char* shown;
};
const Case kCases[] = {
    {"loopin", "loopin"},
    {"", ""},
    {"\x1b[2J", "\\x1b[2J"},
    {"a\nb\tc", "a\\nb\\tc"},
    {"\x01\x1f\x7f", "\\x01\\x1f\\x7f"},
    {"\r", "\\x0d"},
    {"caf\xc3\xa9 ~ \\", "caf\xc3\xa9 ~ \\"},  // UTF-8 and a backslash stay
};

TEST(Escape, ControlCharactersBecomeEscapesBothWays) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.shown);
        char out[64];
        EXPECT_STREQ(platform::EscapeText(out, sizeof out, c.text), c.shown);

        std::FILE* file = std::tmpfile();
        ASSERT_NE(file, nullptr);
        platform::WriteEscaped(file, c.text);
        std::rewind(file);
        char back[64] = {};
        const size_t n = std::fread(back, 1, sizeof back - 1, file);
        std::fclose(file);
        EXPECT_EQ(std::string(back, n), c.shown);
    }
}

TEST(Escape, ASmallBufferEndsBeforeAnEscapeItCannotHoldWhole) {
    char out[8];
    std::memset(out, 'z', sizeof out);
    // "ab\x1b..." shown is "ab\\x1b": six bytes and the terminator fit, then
    // "\\n" does not.
    EXPECT_STREQ(platform::EscapeText(out, sizeof out, "ab\x1b\ncd"), "ab\\x1b");
    EXPECT_STREQ(platform::EscapeText(out, 4, "ab\x1b"), "ab");
    EXPECT_STREQ(platform::EscapeText(out, 1, "ab"), "");
    EXPECT_STREQ(platform::EscapeText(out, sizeof out, nullptr), "");
}

}  // namespace
