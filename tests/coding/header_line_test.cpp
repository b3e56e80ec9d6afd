// SPDX-License-Identifier: GPL-3.0-or-later
// Header lines: formatting, the check character, the field reader and the long name.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "coding/alphabet.hpp"
#include "coding/crc.hpp"
#include "coding/part_format.hpp"

namespace velkarn::coding {
namespace {

// Pins the 69-column header line from both sides: what format_header_line writes, and what
// header_check, read_header_fields and read_long_name make of it. Most cases start from one
// header, the string test_bin_header returns, and damage or rebuild a copy of it. The layout is 62
// columns of text, four marker bytes in columns 62 to 65, the check character in column 66 and two
// line CRC digits in columns 67 and 68. The long name tests feed the parsed file name back in as
// the fallback name, so the field reader runs before the name reader.
const std::string marker = "\xB0\xB1\xB2\xDB";

// The result has no line end; tests that need the line as it arrives append "\n" themselves.
std::string test_bin_header() {
    const code_line line = format_header_line(1, 1, "TEST.BIN", 100, 0x80, 2);
    return std::string(line.data(), line.size());
}

// A NUL-terminated copy with room to spare, as the readers hand lines over.
struct line_buffer {
    char text[line_buffer_size + 8]{};
    explicit line_buffer(const std::string& s) {
        EXPECT_LT(s.size(), sizeof text);
        // EXPECT_LT only records a failure and goes on, so the copy is clamped as well. It leaves
        // at least one zero byte from the initialiser as the terminator.
        s.copy(text, std::min(s.size(), sizeof text - 1));
    }
};

int digit_at(const std::string& line, std::size_t column) {
    // The cast matters where char is signed: the marker byte 0xB0 would otherwise become a
    // negative index.
    return decode_table[static_cast<unsigned char>(line[column])];
}

TEST(HeaderLine, TestBinHeaderIsFormattedExactly) {
    const std::string line = test_bin_header();
    // Has to stop the test on failure, because the lines below index columns 66 to 68 directly.
    ASSERT_EQ(line.size(), 69u);
    EXPECT_EQ(line.substr(0, 62), " go_7+. 001 of 001 TEST.BIN     0000100 0080 002 (7PLUS v1.6) ");
    EXPECT_EQ(line.substr(62, 4), marker);
    EXPECT_EQ(digit_at(line, 66), 137);
    // The check character covers columns 0 to 65, marker included, and is the CRC reduced to one
    // base-216 digit.
    EXPECT_EQ(crc_of(std::string_view(line).substr(0, 66)) % 216, 137);
    // The line CRC is stored low digit first: 26 + 216 * 49 = 10610, the value line_crc computes
    // below.
    EXPECT_EQ(digit_at(line, 67), 26);
    EXPECT_EQ(digit_at(line, 68), 49);
    EXPECT_EQ(line_crc(line), 10610);
}

TEST(HeaderLine, FieldsKeepTheirWidths) {
    // Values that fill their fields: the size takes seven decimal digits, the code length four hex
    // digits and the line count three, so 0x200 is printed as 200.
    const code_line wide = format_header_line(255, 255, "ABCDEFGH.ZIP", 8094720, 0x8000, 0x200);
    const std::string line(wide.data(), wide.size());
    EXPECT_EQ(line.substr(0, 62), " go_7+. 255 of 255 ABCDEFGH.ZIP 8094720 8000 200 (7PLUS v1.6) ");
    // A name keeps its letter case; one too long for the field is cut at 12.
    const code_line lower = format_header_line(2, 3, "foo.zip", 5, 0x40, 0x1F0);
    EXPECT_EQ(std::string(lower.data(), 62),
              " go_7+. 002 of 003 foo.zip      0000005 0040 1F0 (7PLUS v1.6) ");
    const code_line longer = format_header_line(1, 1, "VERYLONGNAME.TXT", 1, 0x40, 1);
    EXPECT_EQ(std::string(longer.data(), 62),
              " go_7+. 001 of 001 VERYLONGNAME 0000001 0040 001 (7PLUS v1.6) ");
}

// With false, header_check only compares and answers 1 or 0. With true, it writes the right check
// character and returns its digit value, here 137.
TEST(HeaderCheck, VerifiesAndStamps) {
    line_buffer good(test_bin_header() + "\n");
    EXPECT_EQ(header_check(good.text, false), 1);

    line_buffer wrong(test_bin_header() + "\n");
    // One digit above the right value of 137, so only the check character is wrong.
    wrong.text[66] = static_cast<char>(alphabet[138]);
    EXPECT_EQ(header_check(wrong.text, false), 0);
    EXPECT_EQ(header_check(wrong.text, true), 137);
    EXPECT_EQ(digit_at(wrong.text, 66), 137);
    EXPECT_EQ(header_check(wrong.text, false), 1);

    // A path that cleared the eighth bit leaves no marker pair.
    std::string seven_bit = test_bin_header();
    // Turns the marker B0 B1 B2 DB into 30 31 32 5B, which is plain text to the search for the
    // pair.
    for (char& c : seven_bit) c = static_cast<char>(c & 0x7F);
    line_buffer cleared(seven_bit);
    EXPECT_EQ(header_check(cleared.text, false), 0);
    EXPECT_EQ(header_check(cleared.text, true), 0);
    EXPECT_EQ(std::string(cleared.text), seven_bit) << "stamp mode without a pair writes nothing";

    // The pair may sit anywhere; the check character follows the four marker bytes.
    line_buffer moved("ab" + marker + "?");
    // The CRC runs over the six characters in front of the '?', which is the column that gets
    // stamped.
    EXPECT_EQ(header_check(moved.text, true), crc_of(std::string_view("ab" + marker)) % 216);
    EXPECT_EQ(header_check(moved.text, false), 1);
    // A line that ends before its check character column is never written past.
    line_buffer cut("ab" + marker);
    EXPECT_EQ(header_check(cut.text, true), 0);
    EXPECT_EQ(std::string(cut.text), "ab" + marker);
}

TEST(HeaderFields, WellFormedHeaderGivesTenFields) {
    // The ten fields are the blank-separated tokens after the keyword: number, "of", count, name,
    // size, code length, line count, "(7PLUS", "v1.6)" and the marker.
    const header_fields f = read_header_fields(test_bin_header() + "\n");
    EXPECT_EQ(f.count, 10);
    EXPECT_EQ(f.part_number, 1);
    EXPECT_EQ(f.part_count, 1);
    EXPECT_EQ(f.file_name, "TEST.BIN");
    EXPECT_EQ(f.file_size, 100);
    EXPECT_EQ(f.part_code_length, 0x80);
    EXPECT_EQ(f.lines_per_part, 2);
    // No blank follows the marker, so its token also takes in the check character and both CRC
    // digits: 4 + 1 + 2 = 7.
    EXPECT_EQ(f.marker.size(), 7u);
    EXPECT_EQ(f.marker.view().substr(0, 4), marker);
    EXPECT_FALSE(announces_long_name(f));
    EXPECT_FALSE(is_short_header(test_bin_header() + "\n"));
}

TEST(HeaderFields, ReadsLikeFormattedInput) {
    struct Case {
        std::string line;
        int count;
        int part_number;
        int part_count;
        std::int32_t file_size;
        const char* why;
    };
    // count is the number of fields read before the first that fails; numbers not reached stay 0.
    // In "003 of 0x9 NAME" the count field reads 0, "x9" becomes the name, and "NAME" fails as the
    // size, which leaves four.
    const Case cases[] = {
        {"", 0, 0, 0, 0, "nothing after the keyword"},
        {" go_7+. ", 0, 0, 0, 0, "only the keyword"},
        {" go_7+. abc of 002", 0, 0, 0, 0, "the first number is missing"},
        {" go_7+. 003", 1, 3, 0, 0, "one field"},
        {" go_7+. 003 of 0x9 NAME", 4, 3, 0, 0, "a number stops at its first non-digit"},
        {" go_7+. 003of 004 N 12", 5, 3, 4, 12,
         "the next conversion goes on where a number stopped"},
        {" go_7+. 003 of 004 N x", 4, 3, 4, 0, "the size is not a number"},
        {" go_7+.   7\tof\n8 N 99999999999999999999 1 2", 7, 7, 8, 2147483647,
         "blanks of every kind separate; huge numbers are clamped"},
        {" go_7+. -5 of +6 N -12", 5, -5, 6, -12, "signs"},
    };
    for (const auto& c : cases) {
        const header_fields f = read_header_fields(c.line);
        EXPECT_EQ(f.count, c.count) << c.why;
        EXPECT_EQ(f.part_number, c.part_number) << c.why;
        EXPECT_EQ(f.part_count, c.part_count) << c.why;
        EXPECT_EQ(f.file_size, c.file_size) << c.why;
    }
    // Code length and line count are read as hex in either letter case, while the numbers before
    // them are decimal.
    const header_fields hex = read_header_fields(" go_7+. 1 of 2 N 3 00aB 1f0 (7PLUS v1.6) M");
    EXPECT_EQ(hex.count, 10);
    EXPECT_EQ(hex.part_code_length, 0xAB);
    EXPECT_EQ(hex.lines_per_part, 0x1F0);
    EXPECT_EQ(hex.marker, "M");
}

TEST(HeaderFields, LongTokensAreCutAtTheFieldCapacity) {
    // Longer than either text field holds, and used for both the name and the marker.
    const std::string name(200, 'N');
    const header_fields f =
        read_header_fields(" go_7+. 1 of 2 " + name + " 77 0040 001 a b " + name);
    EXPECT_EQ(f.count, 10);
    EXPECT_EQ(f.file_name.size(), f.file_name.capacity);
    EXPECT_EQ(f.file_size, 77) << "the rest of a long token is skipped, not read as the next";
    EXPECT_EQ(f.marker.size(), f.marker.capacity);
    // A NUL is no blank and no end: it ends a number, and stands in a text field.
    const header_fields nul = read_header_fields(std::string(" go_7+. 1 of\0 2 N\0M", 19));
    EXPECT_EQ(nul.count, 4);
    EXPECT_EQ(nul.part_count, 2);
    EXPECT_EQ(nul.file_name.view(), "N") << "a name is kept up to the NUL";
    EXPECT_TRUE(nul.nul_in_file_name);
    // After the NUL has been taken as the word, "of" is tried as the part count and fails, hence
    // two fields.
    const header_fields in_number = read_header_fields(std::string(" go_7+. 1\0 of 2", 16));
    EXPECT_EQ(in_number.count, 2) << "the number ends at the NUL, which is read as the word";
    EXPECT_FALSE(in_number.nul_in_file_name);
}

// A short header of part 1: 67 characters, '*' as fourth marker byte, no line CRC.
std::string short_header(std::string_view name) {
    std::string line = test_bin_header().substr(0, 66);
    line[65] = '*';
    // The name field starts at column 19 and is 12 wide. name must not be longer than that, as the
    // unsigned subtraction would wrap around.
    line.replace(19, 12, std::string(name) + std::string(12 - name.size(), ' '));
    // Holds column 66 open: header_check writes nothing when the line ends there.
    line += ' ';
    line_buffer stamp(line);
    header_check(stamp.text, true);
    return std::string(stamp.text, 67);
}

std::string long_name_line(std::string_view name, char column_66) {
    std::string line = "/" + std::string(name) + "/";
    // Padding to 66 puts the next character exactly in column 66, which decides whether the line
    // qualifies. The name may have at most 64 characters, or its closing slash is cut off.
    line.resize(66, ' ');
    line += column_66;
    line += "xy\n";
    return line;
}

TEST(LongName, ShortHeaderTakesTheNameBetweenSlashes) {
    const std::string header = short_header("LONGNA~1.TXT") + "\n";
    ASSERT_TRUE(is_short_header(header));
    const header_fields f = read_header_fields(header);
    EXPECT_EQ(f.count, 10);
    // Four marker bytes and the check character, with no CRC digits behind them.
    EXPECT_EQ(f.marker.size(), 5u);
    EXPECT_TRUE(announces_long_name(f));

    line_buffer next(long_name_line("A long file name.text", '/'));
    EXPECT_EQ(read_long_name(header, next.text, f.file_name), "A long file name.text");

    // At most 64 characters are taken.
    line_buffer wide_line("/" + std::string(65, 'L') + "/\n");
    EXPECT_EQ(read_long_name(header, wide_line.text, f.file_name), std::string(64, 'L'));

    // Passing header_check stands for the '/' in column 66.
    std::string checked = "/name.long/" + std::string(51, ' ') + marker + " \n";
    line_buffer checked_line(checked);
    header_check(checked_line.text, true);
    EXPECT_EQ(read_long_name(header, checked_line.text, f.file_name), "name.long");

    // The line qualifies but holds no name: an empty name.
    line_buffer no_slash(std::string(66, 'x') + "/\n");
    EXPECT_EQ(read_long_name(header, no_slash.text, f.file_name), "");
}

TEST(LongName, OtherwiseTheNameStaysTheFileName) {
    const std::string header = short_header("LONGNA~1.TXT") + "\n";
    // Neither condition holds: column 66 is a space, and there is no marker for header_check to
    // find.
    line_buffer plain(long_name_line("A long name", ' '));
    EXPECT_EQ(read_long_name(header, plain.text, "LONGNA~1.TXT"), "LONGNA~1.TXT");
    // The line ends well before column 66, so its slashes alone do not make it a name line.
    line_buffer short_line("/A long name/\n");
    EXPECT_EQ(read_long_name(header, short_line.text, "LONGNA~1.TXT"), "LONGNA~1.TXT");

    // A full header with '*' still announces the line, but its name is not taken.
    std::string full = test_bin_header();
    // The fourth marker byte alone decides announces_long_name. read_long_name also looks at the
    // header itself, and this one still has its CRC digits, so it is not a short header.
    full[65] = '*';
    const header_fields f = read_header_fields(full + "\n");
    EXPECT_TRUE(announces_long_name(f));
    line_buffer next(long_name_line("A long name", '/'));
    EXPECT_EQ(read_long_name(full + "\n", next.text, f.file_name), "TEST.BIN");
}

}  // namespace
}  // namespace velkarn::coding
