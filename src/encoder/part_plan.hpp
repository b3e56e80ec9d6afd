// SPDX-License-Identifier: GPL-3.0-or-later
// How a file is cut into parts: the working part size, the lines of a full part and
// the number of parts, from the file's size and the wanted bytes per part.
#pragma once
#include <cstdint>

namespace velkarn {

struct part_plan {
    std::int32_t part_size = 0;       // file bytes of a full part, a whole number of lines
    std::int32_t lines_per_part = 0;  // data lines of a full part, 1..512
    std::int32_t part_count = 0;      // may exceed 255: then the file is too big to send
};

// file_size must be at least 1 and at most 255 parts of 512 lines.
part_plan plan_parts(std::int32_t file_size, std::int32_t part_bytes);

// The file bytes that the data lines of part k carry (the last part of several may be
// short); a whole number of lines.
std::int32_t part_bytes_of(const part_plan& plan, std::int32_t file_size, int part_number);

}  // namespace velkarn
