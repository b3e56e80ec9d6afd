// SPDX-License-Identifier: GPL-3.0-or-later
// Decimal numbers at the start of a text, read as the C library's atol and "%d" read
// them, but bounded: a number too large for 32 bits is held at the nearest limit.
#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

namespace velkarn {

// Skips white space, reads an optional sign and digits; 0 when there are none.
std::int32_t leading_decimal(std::string_view text);

// Like a "%d" conversion: reads the number at the start of text (after white space)
// and advances text behind it; none, with text unchanged, when no digit follows.
std::optional<std::int32_t> take_decimal(std::string_view& text);

// Like a "%s" conversion: the next white-space separated word, text advanced behind
// it; none when only white space is left.
std::optional<std::string_view> take_word(std::string_view& text);

}  // namespace velkarn
