// SPDX-License-Identifier: GPL-3.0-or-later
// The amount of memory the program could still use, from which stream buffers are sized.
#pragma once
#include <cstdint>

namespace velkarn::platform {

// Bytes of memory still available to the program (at most 1 GiB is reported).
std::uint64_t free_memory();

}  // namespace velkarn::platform
