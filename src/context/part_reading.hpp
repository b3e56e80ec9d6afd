// SPDX-License-Identifier: GPL-3.0-or-later
// What a stored part says of itself, read one way for the run log, `status` and `clean`:
// which part of which file its header names, and whether it is damaged and how. The
// part is read line by line, as the server stores it or as it lies in the work
// directory; nothing is changed.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "coding/part_format.hpp"

namespace velkarn {

enum class header_state : std::uint8_t {
    none,        // no line begins with " go_7+."
    unreadable,  // a header line that does not tell which part of which file it is
    no_marker,   // the part is named, but the header lost its eighth bit on the way
    bad_fields,  // the part is named, but the header's other fields do not read
    sound,
};

struct part_reading {
    header_state header_read = header_state::none;
    // The fields of the header (after a repair where one worked); when the part is
    // named, its number, count and file name are what they say.
    coding::header_fields header;
    bool begins_with_header = false;  // no message head before it (a rebuilt part, say)
    std::int32_t data_lines = 0;      // the lines between header and footer
    std::int32_t damaged_lines = 0;   // of those, the ones that fail their checks as read
    std::int32_t marked_missing = 0;  // "Line NNN missing" lines of a rebuilt part

    // false: the data lines are counted, not checked (damaged_lines stays 0), where no
    // one is told of them.
    bool check_lines = true;

    // Reading state.
    bool started = false;         // a line was read
    bool name_line_next = false;  // the header announced a long-name line
    bool ended = false;           // the footer was read
};

// The next line of the part, with its line end, NUL bytes included.
void read_part_line(part_reading& reading, std::string_view line);

// Whether the header tells which part of which file the part is.
inline bool names_its_part(const part_reading& reading) {
    return reading.header_read == header_state::no_marker ||
           reading.header_read == header_state::bad_fields ||
           reading.header_read == header_state::sound;
}

// Whether anything of the part is damaged: its header, or lines of its data.
inline bool is_damaged(const part_reading& reading) {
    return reading.header_read != header_state::sound || reading.damaged_lines > 0;
}

// What is damaged, in words ("no readable 7PLUS part header", "its header lost the eighth
// bit on the way", "160 of 160 lines fail their checks"); empty for a sound part.
std::string damage_words(const part_reading& reading);

}  // namespace velkarn
