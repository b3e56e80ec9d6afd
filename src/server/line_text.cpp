// SPDX-License-Identifier: GPL-3.0-or-later
// Line end, letter case and word operations.
#include "server/line_text.hpp"

namespace velkarn {

// Cuts at the first line end, not just a trailing one. The result is a view into the caller's
// characters, so it must not outlive them.
std::string_view strip_line_end(std::string_view text) {
    std::size_t end = text.find_first_of("\r\n");
    return end == std::string_view::npos ? text : text.substr(0, end);
}

char to_lower_ascii(char c) {
    // Upper and lower case lie 32 apart in ASCII; every other byte, accented letters included,
    // passes unchanged whatever the locale.
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}
char to_upper_ascii(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

std::string lower_copy(std::string_view text) {
    std::string copy(text);
    for (char& c : copy) c = to_lower_ascii(c);
    return copy;
}

std::string upper_copy(std::string_view text) {
    std::string copy(text);
    for (char& c : copy) c = to_upper_ascii(c);
    return copy;
}

bool begins_with_no_case(std::string_view text, std::string_view prefix) {
    // Without this test the loop would index past the end of a shorter text.
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (to_lower_ascii(text[i]) != to_lower_ascii(prefix[i])) return false;
    return true;
}

std::size_t find_no_case(std::string_view text, std::string_view keyword, std::size_t from) {
    if (keyword.size() > text.size()) return std::string_view::npos;
    // Adding on the left avoids an unsigned subtraction that could wrap. For 10 characters and a
    // keyword of 5, the last start tried is 5.
    for (std::size_t i = from; i + keyword.size() <= text.size(); ++i)
        if (begins_with_no_case(text.substr(i), keyword)) return i;
    return std::string_view::npos;
}

bool is_white(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// Stops at a carriage return or line feed, so a blank line keeps its line end; text of blanks and
// tabs alone gives an empty view.
std::string_view skip_blanks_and_tabs(std::string_view text) {
    std::size_t start = text.find_first_not_of(" \t");
    return start == std::string_view::npos ? std::string_view{} : text.substr(start);
}

// Each round skips white space, then measures one word. For "a b  c" and n = 3 the third round
// returns "c"; an n below 1 matches no round and ends empty.
std::string_view nth_word(std::string_view text, int n) {
    std::size_t pos = 0;
    for (int word = 1;; ++word) {
        while (pos < text.size() && is_white(text[pos])) ++pos;
        if (pos == text.size()) return {};
        std::size_t end = pos;
        while (end < text.size() && !is_white(text[end])) ++end;
        if (word == n) return text.substr(pos, end - pos);
        pos = end;
    }
}

}  // namespace velkarn
