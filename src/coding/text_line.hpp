// SPDX-License-Identifier: GPL-3.0-or-later
// The line reader of 7PLUS texts: skips blank lines, turns any line end into LF and
// bounds the line length.
#pragma once
#include <cstdint>

#include "platform/stream.hpp"

namespace velkarn::coding {

// Every caller reads with max_chars 80 into a buffer of 81 bytes.
inline constexpr std::int16_t text_line_chars = 80;

// Reads the next line (at most max_chars characters, a line end stored as LF) into
// buffer, which holds max_chars + 1 bytes. Null when only CR and LF were left; the
// buffer is then unchanged. A read error counts as the end of the stream.
char* read_text_line(char* buffer, std::int16_t max_chars, platform::stream& in);

}  // namespace velkarn::coding
