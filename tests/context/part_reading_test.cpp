// SPDX-License-Identifier: GPL-3.0-or-later
// The one reading of a stored part: which part its header names, and what is damaged.
#include "context/part_reading.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velkarn {
namespace {

// The sizes agree with one another for a part of ten lines, since 10 * 62 is 620 and 10 * 64 is
// 640. They do not depend on number or count, so a caller can ask for an impossible part such as 3
// of 2 and still get a well-formed line.
std::string header_of(int number, int count, std::string_view name) {
    const coding::code_line line = coding::format_header_line(number, count, name, 620, 640, 10);
    return std::string(line.data(), line.size()) + "\n";
}

std::string data_line(std::uint16_t number) {
    coding::line_bytes bytes{};
    bytes[0] = static_cast<std::uint8_t>(number);
    const coding::code_line line = coding::encode_data_line(bytes, number);
    return std::string(line.data(), line.size()) + "\n";
}

// What was read so far lives in the reading that is passed along, so the order of the lines
// matters: the same line counts differently before the header, after it and after the footer.
part_reading read_lines(const std::vector<std::string>& lines) {
    part_reading reading;
    for (const std::string& line : lines) read_part_line(reading, line);
    return reading;
}

TEST(PartReading, NamesThePartAndTellsWhatIsDamaged) {
    const std::string head = "SP KORMUL < USER\n";
    const std::string good = header_of(1, 2, "JUNK.ZIP");
    std::string stripped = good;
    for (char& c : stripped) c = static_cast<char>(c & 0x7F);
    std::string sizes_gone = good;
    // The replacement is 16 characters long, like the text it covers, so whatever follows the
    // sizes keeps its column.
    sizes_gone.replace(32, 16, "sizes gone here!");
    std::string bad_line = data_line(1);
    // The swap picks the letter that is not there yet, so the line changes whatever the encoder
    // produced.
    bad_line[10] = bad_line[10] == 'A' ? 'B' : 'A';
    const std::string footer = " stop_7+. (JUNK.P01)\n";
    struct reading_case {
        std::vector<std::string> lines;
        header_state header;
        int damaged_lines;
        const char* words;
        const char* why;
    };
    // In the second case two data lines stand before the footer and one fails, which gives "1 of
    // 2"; the garbage after the footer counts neither as a line nor as damage.
    const reading_case cases[] = {
        {{head, good, data_line(0), data_line(1), footer}, header_state::sound, 0, "", "sound"},
        {{head, good, data_line(0), bad_line, footer, "garbage after the footer\n"},
         header_state::sound,
         1,
         "1 of 2 lines fail their checks",
         "a line changed"},
        {{head, "text\n"}, header_state::none, 0, "no readable 7PLUS part header", "no header"},
        {{head, " go_7+. damaged beyond reading\n"},
         header_state::unreadable,
         0,
         "no readable 7PLUS part header",
         "no number, count and name"},
        {{head, header_of(3, 2, "JUNK.ZIP")},
         header_state::unreadable,
         0,
         "no readable 7PLUS part header",
         "part 3 of 2"},
        {{head, stripped, data_line(0), footer},
         header_state::no_marker,
         0,
         "its header lost the eighth bit on the way",
         "the eighth bit stripped"},
        {{head, sizes_gone, data_line(0), footer},
         header_state::bad_fields,
         0,
         "the sizes in its header do not read",
         "sizes gone"},
    };
    for (const reading_case& c : cases) {
        const part_reading reading = read_lines(c.lines);
        EXPECT_EQ(reading.header_read, c.header) << c.why;
        EXPECT_EQ(reading.damaged_lines, c.damaged_lines) << c.why;
        EXPECT_EQ(damage_words(reading), c.words) << c.why;
        EXPECT_FALSE(reading.begins_with_header) << c.why;
    }
    // Index 5 is the case with the eighth bit stripped, so this lookup depends on the order of the
    // table. A header without its marker still names its part.
    const part_reading named = read_lines(cases[5].lines);
    EXPECT_TRUE(names_its_part(named));
    EXPECT_EQ(named.header.part_number, 1);
    EXPECT_EQ(named.header.part_count, 2);
    EXPECT_EQ(named.header.file_name.view(), "JUNK.ZIP");
}

TEST(PartReading, MarkedLinesAndALongNameLineAreNoDataLines) {
    std::string header = header_of(1, 1, "JUNK.ZIP");
    header[65] = '*';  // announces a long-name line; the check is stamped again
    header[66] = ' ';
    coding::header_check(header.data(), true);
    const part_reading reading =
        read_lines({header, "/A LONG NAME.ZIP/\n", data_line(0), "Line 001 missing\n", data_line(2),
                    " stop_7+. (JUNK.7PL)\n"});
    EXPECT_TRUE(reading.begins_with_header);
    EXPECT_EQ(reading.data_lines, 2);
    EXPECT_EQ(reading.damaged_lines, 0);
    EXPECT_EQ(reading.marked_missing, 1);
}

}  // namespace
}  // namespace velkarn
