// SPDX-License-Identifier: GPL-3.0-or-later
// The header line: its formatting and its check character.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "coding/alphabet.hpp"
#include "coding/crc.hpp"
#include "coding/part_format.hpp"

namespace velkarn::coding {
namespace {

// These bytes fill columns 62 to 65. header_check finds the first two and takes the character four
// columns after the first, 62 + 4 = 66, which has to equal check_column.
inline constexpr unsigned char header_marker[4] = {0xB0, 0xB1, 0xB2, 0xDB};
inline constexpr std::size_t check_column = 66;

}  // namespace

// The order is fixed: the check character covers the text and marker, and the line CRC covers the
// check character too.
code_line format_header_line(int part_number, int part_count, std::string_view file_name,
                             std::int32_t file_size, std::uint16_t part_code_length,
                             std::uint16_t lines_per_part) {
    // Values are kept to their field widths so that the line is always 69 characters.
    char text[128];
    // The %-12 width pads a short name but would not cut a long one. The precision is passed
    // because a view need not end in NUL.
    std::string_view name = file_name.substr(0, std::min<std::size_t>(file_name.size(), 12));
    int n = std::snprintf(text, sizeof text,
                          " go_7+. %03d of %03d %-12.*s %07ld %04X %03X (7PLUS v1.6) ",
                          std::clamp(part_number, 0, 999), std::clamp(part_count, 0, 999),
                          static_cast<int>(name.size()), name.data(),
                          static_cast<long>(std::clamp<std::int32_t>(file_size, 0, 9999999)),
                          static_cast<unsigned>(part_code_length),
                          static_cast<unsigned>(std::min<std::uint16_t>(lines_per_part, 0xFFF)));
    code_line line;
    // The blank left in column 66 matters: a NUL there would end the string early for
    // header_check, which would then stamp nothing.
    line.fill(' ');
    std::memcpy(line.data(), text, std::min<std::size_t>(static_cast<std::size_t>(n), 62));
    std::memcpy(line.data() + 62, header_marker, sizeof header_marker);
    // header_check needs a NUL-terminated string, and code_line has no room for the NUL.
    char stamped[code_line_length + 1];
    std::memcpy(stamped, line.data(), code_line_length);
    stamped[check_column + 1] = '\0';
    header_check(stamped, true);
    line[check_column] = stamped[check_column];
    std::uint16_t crc = line_crc(std::string_view(line.data(), line.size()));
    // Low base-216 digit first, as repair_line reads it back: 1000 gives digits 136 and 4, and 136
    // + 216 * 4 = 1000.
    line[67] = static_cast<char>(alphabet[crc % alphabet_size]);
    line[68] = static_cast<char>(alphabet[crc / alphabet_size]);
    return line;
}

int header_check(char* line, bool stamp) {
    std::size_t length = std::strlen(line);
    std::size_t p = 0;
    while (p + 1 < length && !(static_cast<unsigned char>(line[p]) == 0xB0 &&
                               static_cast<unsigned char>(line[p + 1]) == 0xB1))
        ++p;
    // No pair, or a line that ends before its check character.
    if (p + 1 >= length || p + 4 >= length) return 0;
    std::uint16_t crc = 0;
    // Runs from column 0 through the fourth marker byte, so the check character itself stays out.
    for (std::size_t i = 0; i <= p + 3; ++i)
        crc = crc_step(crc, static_cast<std::uint8_t>(line[i]));
    std::uint16_t value = crc % alphabet_size;
    if (stamp) {
        line[p + 4] = static_cast<char>(alphabet[value]);
        return value;
    }
    return digit_of(line[p + 4]) == value ? 1 : 0;
}

}  // namespace velkarn::coding
