// SPDX-License-Identifier: GPL-3.0-or-later
// ASCII letter case as DOS names compare: only 'A'..'Z' and 'a'..'z' differ by case.
#pragma once
#include <string_view>

namespace velkarn::platform {

constexpr char to_lower_ascii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

constexpr bool same_without_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (to_lower_ascii(a[i]) != to_lower_ascii(b[i])) return false;
    return true;
}

}  // namespace velkarn::platform
