// SPDX-License-Identifier: GPL-3.0-or-later
// Reading a stored part's header and checking its lines, for all who tell of it.
#include "context/part_reading.hpp"

#include <algorithm>
#include <cstring>

namespace velkarn {
namespace {

constexpr std::string_view header_start = " go_7+.";
constexpr std::string_view footer_start = " stop_7+";

std::string_view without_line_end(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    return line;
}

// "Line %03d missing", as the rebuilt part marks a line the correction did not carry.
bool is_marker_line(std::string_view line) {
    constexpr std::string_view start = "Line ";
    constexpr std::string_view end = " missing";
    line = without_line_end(line);
    if (!line.starts_with(start) || !line.ends_with(end)) return false;
    std::string_view digits = line.substr(start.size(), line.size() - start.size() - end.size());
    if (digits.size() < 3) return false;
    return std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A data line that passes both its checks as it stands, unrepaired.
bool passes_checks(std::string_view line) {
    line = without_line_end(line);
    if (line.size() != coding::code_line_length) return false;
    const coding::line_crcs crcs = coding::crcs_of_line(line);
    return crcs.line_crc == coding::get_line_crc_field(line) &&
           crcs.data_crc == coding::get_check_field(line).data_crc;
}

// Number, "of", count and a plain file name: the header tells which part it is.
bool names_part(const coding::header_fields& h) {
    const std::string_view name = h.file_name.view();
    return h.count >= 4 && h.part_number >= 1 && h.part_count >= 1 &&
           h.part_number <= h.part_count && h.part_count <= coding::max_part_count &&
           !h.nul_in_file_name && !name.empty() && name.size() <= 12;
}

bool fields_sound(const coding::header_fields& h, char* line) {
    if (h.count != 10 || h.file_size < 0 || h.lines_per_part < 1 ||
        h.lines_per_part > coding::max_lines_per_part)
        return false;
    // A short header has no line CRC: its check character alone vouches for it.
    return h.marker.size() != 5 || coding::header_check(line, false) == 1;
}

void read_header(part_reading& reading, std::string_view line) {
    // Room for the repair, which works on a line with its line end in 81 bytes.
    char text[coding::line_buffer_size] = {};
    const std::size_t kept = std::min(line.size(), sizeof text - 1);
    std::memcpy(text, line.data(), kept);
    std::string_view whole(text, kept);
    if (!coding::header_check(text, false) && coding::repair_line(text, true))
        whole = std::string_view(text);
    reading.header = coding::read_header_fields(whole);
    if (!names_part(reading.header))
        reading.header_read = header_state::unreadable;
    else if (whole.find("\xB0\xB1\xB2") == std::string_view::npos)
        reading.header_read = header_state::no_marker;
    else if (!fields_sound(reading.header, text))
        reading.header_read = header_state::bad_fields;
    else
        reading.header_read = header_state::sound;
    reading.name_line_next = reading.header.part_number == 1 &&
                             reading.header_read != header_state::unreadable &&
                             coding::announces_long_name(reading.header);
}

}  // namespace

void read_part_line(part_reading& reading, std::string_view line) {
    const bool first = !reading.started;
    reading.started = true;
    if (reading.ended) return;
    if (reading.header_read == header_state::none) {
        if (!line.starts_with(header_start)) return;
        reading.begins_with_header = first;
        read_header(reading, line);
        return;
    }
    if (reading.name_line_next) {
        reading.name_line_next = false;
        return;
    }
    if (line.starts_with(footer_start)) {
        reading.ended = true;
        return;
    }
    if (is_marker_line(line)) {
        ++reading.marked_missing;
        return;
    }
    ++reading.data_lines;
    if (reading.check_lines && !passes_checks(line)) ++reading.damaged_lines;
}

std::string damage_words(const part_reading& reading) {
    switch (reading.header_read) {
        case header_state::none:
        case header_state::unreadable:
            return "no readable 7PLUS part header";
        case header_state::no_marker:
            return "its header lost the eighth bit on the way";
        case header_state::bad_fields:
            return "the sizes in its header do not read";
        case header_state::sound:
            break;
    }
    if (reading.damaged_lines == 0) return {};
    return std::to_string(reading.damaged_lines) + " of " + std::to_string(reading.data_lines) +
           (reading.data_lines == 1 ? " line fails its checks" : " lines fail their checks");
}

}  // namespace velkarn
