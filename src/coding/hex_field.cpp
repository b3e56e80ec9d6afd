// SPDX-License-Identifier: GPL-3.0-or-later
// Hexadecimal fields of 7PLUS texts, read the way the "%x" conversion reads them after
// leading zeros, kept to 16 bits.
#include "coding/hex_field.hpp"

namespace velkarn::coding {
namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

std::uint16_t parse_hex_field(std::string_view text) {
    std::size_t end = text.find('\0');
    if (end != std::string_view::npos) text = text.substr(0, end);
    std::size_t pos = 0;
    while (pos < text.size() && text[pos] == '0') ++pos;
    while (pos < text.size() && is_blank(text[pos])) ++pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        negative = text[pos] == '-';
        ++pos;
    }
    // An optional 0x prefix, as the conversion allows.
    if (pos + 2 < text.size() && text[pos] == '0' &&
        (text[pos + 1] == 'x' || text[pos + 1] == 'X') && hex_digit(text[pos + 2]) >= 0)
        pos += 2;
    // Digits beyond 16 bits wrap; long digit strings are harmless.
    std::uint16_t value = 0;
    for (; pos < text.size() && hex_digit(text[pos]) >= 0; ++pos)
        value = static_cast<std::uint16_t>((value << 4) | hex_digit(text[pos]));
    return negative ? static_cast<std::uint16_t>(0u - value) : value;
}

}  // namespace velkarn::coding
