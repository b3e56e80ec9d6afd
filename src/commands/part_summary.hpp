// What a 7PLUS part file says about itself, read through the coding core: the fields of
// its header line, and whether a correction has rebuilt it. Nothing is changed.
#pragma once
#include <optional>
#include <string_view>

#include "coding/part_format.hpp"

namespace velkarn {

struct part_summary {
    // A header line was found whose fields (checked, and repaired where they can be)
    // make sense: 10 fields, the 8-bit marker, part 1..255 of 1..255, 1..512 lines per
    // part, a plain file name of at most 12 characters.
    bool has_header = false;
    coding::header_fields header;  // file_name in lower case
    // The part begins with its header line: the server's rebuilt copy after a
    // correction (a stored upload begins with the message's address line).
    bool rebuilt = false;
    int marked_missing = 0;  // "Line NNN missing" lines a rebuilt part holds
};

// None when the file cannot be opened.
std::optional<part_summary> read_part_summary(std::string_view path);

// The file name of a header as the decoder writes it: its last component.
std::string_view stored_file_name(const part_summary& part);

}  // namespace velkarn
