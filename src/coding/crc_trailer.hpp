// SPDX-License-Identifier: GPL-3.0-or-later
// The message CRC trailer "CRC %04X" behind error reports and correction texts:
// written after the covered lines, and checked on received texts.
#pragma once
#include <cstdint>
#include <string_view>

#include "platform/fixed_text.hpp"
#include "platform/stream.hpp"

namespace velkarn::coding {

// The one-line explanation a failing operation leaves behind.
using error_text = fixed_text<59>;

inline constexpr std::int16_t trailer_ok = 0;
inline constexpr std::int16_t trailer_failed = -7;

// Covers the lines from the first one at or after start_offset that begins with
// start_prefix through the first that begins with end_prefix. Write mode appends the
// trailer line to the file; verify mode compares it with the line behind the end line.
// Returns trailer_ok, or trailer_failed with the reason stored in error_detail.
std::int16_t crc_trailer(std::string_view path, std::string_view start_prefix,
                         std::string_view end_prefix, bool verify, std::int32_t start_offset,
                         error_text& error_detail);

// The check of verify mode on an open stream, read from start_offset (the stream is
// left anywhere): for a text that has no name, or whose name is not to be trusted.
std::int16_t check_crc_trailer(platform::stream& in, std::string_view start_prefix,
                               std::string_view end_prefix, std::int32_t start_offset,
                               error_text& error_detail);

}  // namespace velkarn::coding
