// SPDX-License-Identifier: GPL-3.0-or-later
// The 7PLUS line reader and the hex field reader.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "coding/hex_field.hpp"
#include "coding/text_line.hpp"
#include "platform/stream.hpp"
#include "support/temp_dir.hpp"

namespace velkarn::coding {
namespace {

// Every line read_text_line gives for the content, until it gives none.
std::vector<std::string> lines_of(const std::string& content, std::int16_t max_chars = 80) {
    // The content goes through a real file, so the reader meets the line ends as the platform
    // stream delivers them in text mode.
    testing::temp_dir dir;
    dir.write("T.TXT", content);
    platform::stream in = platform::open_file(dir / "T.TXT", platform::open_mode::read_text);
    EXPECT_TRUE(in.is_open());
    std::vector<std::string> lines;
    char buffer[128];
    // The bound ends the test even if the reader never returns null.
    for (int guard = 0; guard < 100; ++guard) {
        // Refilling before each read lets the checks below tell bytes the reader wrote from bytes
        // it left alone.
        std::memset(buffer, '#', sizeof buffer);
        char* line = read_text_line(buffer, max_chars, in);
        if (!line) {
            EXPECT_EQ(buffer[0], '#') << "the buffer stays as it was at the end";
            break;
        }
        EXPECT_EQ(line, buffer);
        const std::size_t length = std::strlen(buffer);
        EXPECT_GE(length, 1u) << "never an empty line";
        EXPECT_LE(length, static_cast<std::size_t>(max_chars));
        // A full chunk uses indexes 0 to max_chars - 1 and its NUL sits at max_chars, so the next
        // byte must still be the filler.
        EXPECT_EQ(buffer[max_chars + 1], '#') << "nothing written behind the NUL";
        lines.emplace_back(buffer);
    }
    return lines;
}

using lines = std::vector<std::string>;

TEST(ReadTextLine, AnyLineEndReadsAsOneLf) {
    struct Case {
        std::string content;
        lines expected;
        const char* why;
    };
    // A line end is one or two characters in either order, and a run of them yields no line. A
    // last line without an end comes back without an LF, so callers can't count on one.
    const Case cases[] = {
        {"abc\ndef\n", {"abc\n", "def\n"}, "LF"},
        {"abc\r\ndef\r\n", {"abc\n", "def\n"}, "CR LF"},
        {"abc\rdef\r", {"abc\n", "def\n"}, "CR"},
        {"abc\n\rdef\n\r", {"abc\n", "def\n"}, "LF CR"},
        {"\r\n\n\rabc\n\n\r\n\ndef\n", {"abc\n", "def\n"}, "blank lines are skipped"},
        {"abc\ndef", {"abc\n", "def"}, "no final line end"},
        {"x", {"x"}, "one character"},
        {"\r\n\r\n\n\r", {}, "only CR and LF"},
        {"", {}, "empty file"},
        {"a b\t\x01\xFF\n", {"a b\t\x01\xFF\n"}, "other bytes are kept"},
    };
    for (const auto& c : cases) EXPECT_EQ(lines_of(c.content), c.expected) << c.why;
}

// The limit counts the LF. With 79 characters the LF still fits; with 80 it does not, and the line
// end left in the stream is skipped as a blank line by the next read instead of showing up as an
// empty line.
TEST(ReadTextLine, LongLinesComeInChunksOfEighty) {
    const std::string s79(79, 'a'), s80(80, 'b'), s100(100, 'c');
    EXPECT_EQ(lines_of(s79 + "\nnext\n"), (lines{s79 + "\n", "next\n"}));
    EXPECT_EQ(lines_of(s80 + "\nnext\n"), (lines{s80, "next\n"}));
    EXPECT_EQ(lines_of(s80 + "\r\nnext\n"), (lines{s80, "next\n"}));
    EXPECT_EQ(lines_of(s100 + "\n"), (lines{std::string(80, 'c'), std::string(20, 'c') + "\n"}));
    EXPECT_EQ(lines_of(s80), (lines{s80}));
}

TEST(ReadTextLine, SmallLimitsStayInsideTheBuffer) {
    // "abc" splits into "ab" and "c" plus LF, which again fills the limit of 2.
    EXPECT_EQ(lines_of("abc\nd\n", 2), (lines{"ab", "c\n", "d\n"}));
    EXPECT_EQ(lines_of("ab\n", 1), (lines{"a", "b"}));
    // With no room for a character the reader gives null at once, although the file has data.
    EXPECT_EQ(lines_of("ab\n", 0), (lines{}));
}

TEST(ReadTextLine, UnopenedStreamGivesNone) {
    platform::stream closed;
    char buffer[81] = "unchanged";
    EXPECT_EQ(read_text_line(buffer, 80, closed), nullptr);
    EXPECT_STREQ(buffer, "unchanged");
}

TEST(ParseHexField, ReadsLikeHexInputAfterLeadingZeros) {
    struct Case {
        std::string_view text;
        std::uint16_t expected;
        const char* why;
    };
    // Zeros are skipped before the conversion, which then accepts white space, a sign and a 0x
    // prefix. So " 0x1F" gives 0x1F, but "0x1F" loses its zero and stops at the x. Only the low 16
    // bits are kept: 12345 becomes 2345. The literal with the NUL is split so that the 2 doesn't
    // join the octal escape, and its length of 3 keeps the byte behind the NUL in the view.
    const Case cases[] = {
        {"00AB\n", 0xAB, "leading zeros and a line end"},
        {"0000", 0, "only zeros"},
        {"", 0, "empty"},
        {"1f", 0x1F, "lower case"},
        {"FfFf", 0xFFFF, "mixed case, largest value"},
        {"1F:", 0x1F, "stops at a non-digit"},
        {"12 34", 0x12, "stops at a blank"},
        {"0  1F", 0x1F, "white space after the zeros is skipped"},
        {" 0x1F", 0x1F, "a 0x prefix after white space"},
        {"0x1F", 0, "zeros are skipped first, then x is no digit"},
        {"G1", 0, "no digit"},
        {"-1", 0xFFFF, "a sign, as the conversion takes it"},
        {"12345", 0x2345, "kept to 16 bits"},
        {"FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF1", 0xFFF1, "long digit strings"},
        {std::string_view("1\0"
                          "2",
                          3),
         0x1, "a NUL ends the text"},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_hex_field(c.text), c.expected) << c.why;
}

}  // namespace
}  // namespace velkarn::coding
