// SPDX-License-Identifier: GPL-3.0-or-later
// Hexadecimal fields of 7PLUS texts: part and line numbers, CRC values.
#pragma once
#include <cstdint>
#include <string_view>

namespace velkarn::coding {

// The 16-bit value of the hexadecimal number at the start of the text (leading '0'
// characters skipped, then as the "%x" conversion reads it); 0 when there is none.
std::uint16_t parse_hex_field(std::string_view text);

}  // namespace velkarn::coding
