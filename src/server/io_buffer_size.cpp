// SPDX-License-Identifier: GPL-3.0-or-later
// Stream buffer size from free memory.
#include "server/io_buffer_size.hpp"

#include <algorithm>

namespace velkarn {

// Derives a stream buffer size from free memory: 25000 bytes give 10000, while 5400 give 200,
// raised to 256.
std::uint32_t io_buffer_size_for(std::uint64_t free_memory) {
    // Without this return the unsigned subtraction below would wrap.
    if (free_memory <= memory_reserve) return smallest_io_buffer;
    std::uint64_t half = (free_memory - memory_reserve) / 2;
    return static_cast<std::uint32_t>(
        std::clamp<std::uint64_t>(half, smallest_io_buffer, largest_io_buffer));
}

}  // namespace velkarn
