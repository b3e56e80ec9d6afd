// SPDX-License-Identifier: GPL-3.0-or-later
// Reading a part file for the sysop's commands.
#include "commands/part_summary.hpp"

#include "platform/stream.hpp"
#include "server/standard_line.hpp"

namespace velkarn {

std::optional<part_summary> read_part_summary(std::string_view path) {
    platform::stream in = platform::open_file(path, platform::open_mode::read_text);
    if (!in) return std::nullopt;
    part_summary part;
    // The lines as the part store hands them on while it stores the part.
    standard_line line;
    while (!part.reading.ended && read_standard_line(in, line))
        read_part_line(part.reading, line.view());
    part.has_header = names_its_part(part.reading);
    part.header = part.reading.header;
    part.header.file_name.to_lower();
    part.marked_missing = part.reading.marked_missing;
    return part;
}

// Returns a view into part, which must outlive it; "dir\x.zip" gives "x.zip".
std::string_view stored_file_name(const part_summary& part) {
    std::string_view name = part.header.file_name.view();
    std::size_t cut = name.find_last_of("\\/:");
    return cut == std::string_view::npos ? name : name.substr(cut + 1);
}

}  // namespace velkarn
