// SPDX-License-Identifier: GPL-3.0-or-later
// Bounded decimal and word conversions.
#include "server/decimal_text.hpp"

#include <limits>

#include "server/line_text.hpp"

namespace velkarn {

// Takes numbers and words off the front of a text, one call after another. The take functions move
// the caller's view only on success, while leading_decimal works on its own copy and cannot tell a
// missing number from 0.
std::optional<std::int32_t> take_decimal(std::string_view& text) {
    std::size_t pos = 0;
    while (pos < text.size() && is_white(text[pos])) ++pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        negative = text[pos] == '-';
        ++pos;
    }
    if (pos == text.size() || text[pos] < '0' || text[pos] > '9') return std::nullopt;
    // The limit is 2147483648, one above the largest positive result, so that "-2147483648" comes
    // out exact. Holding the value there after each digit keeps the next multiplication far inside
    // 64 bits; "99999999999" ends as 2147483647.
    constexpr std::int64_t limit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    std::int64_t value = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
        value = value * 10 + (text[pos] - '0');
        if (value > limit) value = limit;
        ++pos;
    }
    text.remove_prefix(pos);
    if (negative) return static_cast<std::int32_t>(-value);
    return static_cast<std::int32_t>(value == limit ? limit - 1 : value);
}

std::int32_t leading_decimal(std::string_view text) {
    return take_decimal(text).value_or(0);
}

std::optional<std::string_view> take_word(std::string_view& text) {
    std::size_t pos = 0;
    while (pos < text.size() && is_white(text[pos])) ++pos;
    if (pos == text.size()) return std::nullopt;
    std::size_t end = pos;
    while (end < text.size() && !is_white(text[end])) ++end;
    // The word is a view into the caller's characters and lives no longer than they do.
    std::string_view word = text.substr(pos, end - pos);
    text.remove_prefix(end);
    return word;
}

}  // namespace velkarn
