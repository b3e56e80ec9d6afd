// SPDX-License-Identifier: GPL-3.0-or-later
// The size of the stream buffers of the encoder and decoder, from the free memory.
#pragma once
#include <cstdint>

namespace velkarn {

inline constexpr std::uint64_t memory_reserve = 5000;
// Large enough to move a part of 512 lines in a call or two, and far below the run's
// memory budget.
inline constexpr std::uint32_t largest_io_buffer = 65536;
// Taken when the memory beyond the reserve gives less: small enough to be had even
// then, and large enough that a stream still moves whole lines at a time.
inline constexpr std::uint32_t smallest_io_buffer = 256;

// Half of the free memory beyond the reserve, between the smallest and largest size.
std::uint32_t io_buffer_size_for(std::uint64_t free_memory);

}  // namespace velkarn
