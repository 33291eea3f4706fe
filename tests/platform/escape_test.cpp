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
    {"\xc2\x9b"
     "2J",
     "\\u009b2J"},  // C1: CSI
    {"\xc2\x85\xc2\x80\xc2\x9f\xc2\xa0", "\\u0085\\u0080\\u009f\xc2\xa0"},
    {"a\xe2\x80\xaetxt.exe", "a\\u202etxt.exe"},  // right-to-left override
    {"\xe2\x80\x8e\xe2\x80\x8f\xe2\x81\xa6\xe2\x81\xa9\xd8\x9c",
     "\\u200e\\u200f\\u2066\\u2069\\u061c"},
    {"\xff\xfe", "\\xff\\xfe"},                    // not UTF-8
    {"\xc3", "\\xc3"},                             // cut off by the end
    {"\xc3(", "\\xc3("},                           // cut off by the next character
    {"\xc0\xaf", "\\xc0\\xaf"},                    // over-long '/'
    {"\xed\xa0\x80", "\\xed\\xa0\\x80"},           // a surrogate
    {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},  // past U+10FFFF
    {"\xf0\x9f\x8e\xb5", "\xf0\x9f\x8e\xb5"},      // four bytes stay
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
    // Nor is a character: "\xc3\xa9" takes two bytes or none.
    EXPECT_STREQ(platform::EscapeText(out, 4, "ab\xc3\xa9"), "ab");
}

}  // namespace
