// SPDX-License-Identifier: GPL-3.0-or-later
// Part file names and the footer line.
#include <cstdio>

#include "coding/part_format.hpp"

namespace velkarn::coding {

std::string part_file_name(std::string_view base, int part_number, int part_count) {
    std::string name(base);
    if (part_count == 1) return name + ".7PL";
    char extension[16];
    // Two digits are a minimum: part 10 gives .P0A, part 255 .PFF, but 256 would give .P100.
    std::snprintf(extension, sizeof extension, ".P%02X", static_cast<unsigned>(part_number));
    return name + extension;
}

// The name goes in whole, not cut to 12 characters.
std::string format_footer_line(std::string_view name) {
    return " stop_7+. (" + std::string(name) + ")";
}

}  // namespace velkarn::coding
