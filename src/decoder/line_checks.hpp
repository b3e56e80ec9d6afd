// SPDX-License-Identifier: GPL-3.0-or-later
// Small pieces that decode mode and correction mode share: prefixes, names in paths,
// and the check (with repair) of a data line.
#pragma once
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

#include "coding/part_format.hpp"
#include "coding/text_line.hpp"
#include "decoder/decode_call.hpp"

namespace velkarn {

inline bool begins_with(const char* line, std::string_view prefix) {
    return std::strncmp(line, prefix.data(), prefix.size()) == 0;
}

// The position just behind the last '\', '/' or ':' of a path.
inline std::size_t file_name_start(std::string_view path) {
    std::size_t pos = path.find_last_of("\\/:");
    return pos == std::string_view::npos ? 0 : pos + 1;
}

inline joined_path join(std::string_view directory, std::string_view name) {
    joined_path path(directory);
    path.append(name);
    return path;
}

// Gives a line that ended at the end of its file the line end the others carry. A
// line cut at max_chars is left as it is. Returns the line's length (strlen).
inline std::size_t ensure_line_end(char* line) {
    std::size_t length = std::strlen(line);
    if (length > 0 && length < static_cast<std::size_t>(coding::text_line_chars) &&
        line[length - 1] != '\n') {
        line[length] = '\n';
        line[++length] = '\0';
    }
    return length;
}

// The line number of a data line that passes its checks, or passes them after repair
// (the line is then replaced in place); none for anything else. The 14-bit data CRC
// cannot see every change (the top two bits of column 62 fall outside it), so a line
// whose line CRC disagrees is given to the repair too; when no repair passes both
// checks, a line that passed its data CRC stands as read. length is the line's strlen,
// and is the repaired line's after a repair.
inline std::optional<std::uint32_t> checked_line_number(char* line, std::size_t& length) {
    std::optional<std::uint32_t> data_passed;  // the number of a line whose data CRC holds
    if (length >= 67) {
        const std::string_view text(line, length);
        const coding::check_field field = coding::get_check_field(text);
        const coding::line_crcs crcs = coding::crcs_of_line(text);
        if (crcs.data_crc == field.data_crc) {
            if (crcs.line_crc == coding::get_line_crc_field(text)) return field.line_number;
            data_passed = field.line_number;
        }
    }
    if (coding::repair_line(line, false)) {
        length = std::strlen(line);
        return coding::get_check_field(std::string_view(line, length)).line_number;
    }
    return data_passed;
}

}  // namespace velkarn
