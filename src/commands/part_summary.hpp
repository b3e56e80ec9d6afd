// SPDX-License-Identifier: GPL-3.0-or-later
// What a 7PLUS part file says about itself, read as the run log reads a part it stores
// (part_reading): the fields of its header line, and what of it is damaged. Nothing is
// changed.
#pragma once
#include <optional>
#include <string_view>

#include "coding/part_format.hpp"
#include "context/part_reading.hpp"

namespace velkarn {

struct part_summary {
    // The header tells which part of which file this is: part 1..255 of 1..255 and a
    // plain file name of at most 12 characters. Its other fields may still be damaged
    // (reading tells).
    bool has_header = false;
    coding::header_fields header;  // file_name in lower case
    part_reading reading;
    int marked_missing = 0;  // "Line NNN missing" lines a rebuilt part holds
};

// None when the file cannot be opened.
std::optional<part_summary> read_part_summary(std::string_view path);

// The file name of a header as the decoder writes it: its last component.
std::string_view stored_file_name(const part_summary& part);

}  // namespace velkarn
