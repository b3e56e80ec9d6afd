// SPDX-License-Identifier: GPL-3.0-or-later
// The result codes of the file server's handlers: 0 or more means nothing to report,
// incomplete_set is not reported, every other negative code selects an error reply.
#pragma once
#include <cstdint>

#include "coding/crc_trailer.hpp"

namespace velkarn::result {

inline constexpr std::int16_t ok = 0;
inline constexpr std::int16_t cannot_open = 1;           // request or import file
inline constexpr std::int16_t no_file_name = -1;         // "No filename given"
inline constexpr std::int16_t file_not_found = -2;       // "File not found"
inline constexpr std::int16_t file_too_big = -3;         // "File to big"
inline constexpr std::int16_t write_error = -4;          // "Write Error"
inline constexpr std::int16_t bit8_stripped = -6;        // "Bit 8 has been stripped of..."
inline constexpr std::int16_t general_failure = -7;      // "General failure in"
inline constexpr std::int16_t incomplete_set = -8;       // not reported
inline constexpr std::int16_t no_start_line = -9;        // "No start in 7+ file found"
inline constexpr std::int16_t not_a_valid_path = -10;    // "Not a valid path"
inline constexpr std::int16_t wrong_part = -12;          // "Some part contain's not right part"
inline constexpr std::int16_t lines_still_missing = 16;  // correction applied, lines missing

// A decoded file stored under the numbered extension k is reported as renamed_base - k.
inline constexpr std::int16_t renamed_base = -12;
constexpr std::int16_t renamed(int k) {
    return static_cast<std::int16_t>(renamed_base - k);
}

static_assert(general_failure == coding::trailer_failed);

}  // namespace velkarn::result
