// SPDX-License-Identifier: GPL-3.0-or-later
// Small operations on request and configuration lines: line ends, letter case, words.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace velkarn {

// The text up to its first carriage return or line feed.
std::string_view strip_line_end(std::string_view text);

char to_lower_ascii(char c);
char to_upper_ascii(char c);
std::string lower_copy(std::string_view text);
std::string upper_copy(std::string_view text);

// Keyword matching without regard to ASCII letter case.
bool begins_with_no_case(std::string_view text, std::string_view prefix);
std::size_t find_no_case(std::string_view text, std::string_view keyword, std::size_t from = 0);

// Blank, tab, carriage return, line feed, vertical tab, form feed.
bool is_white(char c);
std::string_view skip_blanks_and_tabs(std::string_view text);

// The n-th word (counting from 1) of white-space separated words; empty when there
// are fewer words.
std::string_view nth_word(std::string_view text, int n);
inline std::string_view first_word(std::string_view text) {
    return nth_word(text, 1);
}

}  // namespace velkarn
