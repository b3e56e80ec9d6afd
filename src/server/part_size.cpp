// SPDX-License-Identifier: GPL-3.0-or-later
// The part size of the encoder.
#include "server/part_size.hpp"

#include <algorithm>
#include <limits>

namespace velkarn {

std::int32_t part_bytes_for(std::int32_t body_bytes, std::int32_t max_message_size,
                            std::int32_t min_message_size) {
    // Wide enough that no setting or request size can overflow the arithmetic.
    const std::int64_t lines = std::int64_t{max_message_size} / 69 - (body_bytes / 65) * 6LL - 1;
    std::int64_t part_bytes = lines * 62;
    const std::int64_t floor = (std::int64_t{min_message_size} / 69 - 2) * 62;
    if (part_bytes < floor) part_bytes = floor;
    if (part_bytes < 62) part_bytes = 62;
    return static_cast<std::int32_t>(
        std::min<std::int64_t>(part_bytes, std::numeric_limits<std::int32_t>::max()));
}

}  // namespace velkarn
