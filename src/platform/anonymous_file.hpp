// SPDX-License-Identifier: GPL-3.0-or-later
// A file that has no name anywhere and is gone when it is closed: a message held for
// a moment between its writer and its reader.
#pragma once
#include <cstddef>

#include "platform/stream.hpp"

namespace velkarn::platform {

inline constexpr std::size_t anonymous_memory_limit = std::size_t{1} << 20;

// Open for reading and writing: written first (mode write_text or write_binary; any
// other gives an unopened stream), then read from its start after rewind_for_reading(),
// in the same mode. Held in the stream's own buffer while it has at most memory_limit
// bytes, so that it costs no system call; past that, and with a limit of 0 from the
// start, a file made with memfd_create; without it with O_TMPFILE in the current
// directory; without that under a scratch name there, removed at once.
stream open_anonymous(open_mode mode = open_mode::write_text,
                      std::size_t memory_limit = anonymous_memory_limit);

}  // namespace velkarn::platform
