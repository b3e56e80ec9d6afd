// SPDX-License-Identifier: GPL-3.0-or-later
// A piece of an open file, behind a few bytes of its own, held in memory and read as a
// file by itself: an uploaded part read again from where it stands in the export file.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/stream.hpp"

namespace velkarn::platform {

// A stream for reading (mode read_text or read_binary) that holds head followed by the
// length bytes of file from offset on, raw, read without moving file. Unopened when the
// bytes cannot all be read, or mode is another.
stream copy_range_to_memory(const stream& file, std::string_view head, std::int64_t offset,
                            std::size_t length, open_mode mode);

}  // namespace velkarn::platform
