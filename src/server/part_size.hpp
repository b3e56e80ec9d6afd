// SPDX-License-Identifier: GPL-3.0-or-later
// How many file bytes the encoder puts into one part: fewer the longer the request was,
// never fewer than the configured minimum allows.
#pragma once
#include <cstdint>

namespace velkarn {

// lines = max_message_size / 69 - (body / 65) * 6 - 1, times 62 bytes, and at least
// (min_message_size / 69 - 2) * 62. A result below one line (possible only with a
// minimum below three lines) is one line: 0 would ask for the whole file in one part.
std::int32_t part_bytes_for(std::int32_t body_bytes, std::int32_t max_message_size,
                            std::int32_t min_message_size);

}  // namespace velkarn
