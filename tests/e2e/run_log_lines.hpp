// SPDX-License-Identifier: GPL-3.0-or-later
// Reading a run log back in tests: each line with its time stamp checked by pattern and
// taken off, and a run's duration masked, so that what is left is the same every run.
#pragma once
#include <cctype>
#include <string>
#include <string_view>
#include <vector>

namespace velkarn::testing {

// Whether the line begins with a time such as 2026-12-24T15:04:05+01:00 and a blank
// ('9' stands for any digit, '+' for either sign).
inline bool begins_with_time_stamp(std::string_view line) {
    constexpr std::string_view pattern = "9999-99-99T99:99:99+99:99 ";
    if (line.size() < pattern.size()) return false;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char c = line[i];
        const bool fits = pattern[i] == '9'   ? std::isdigit(static_cast<unsigned char>(c)) != 0
                          : pattern[i] == '+' ? c == '+' || c == '-'
                                              : c == pattern[i];
        if (!fits) return false;
    }
    return true;
}

// "0.012 s" and the like become "N s".
inline std::string masked_durations(std::string_view text) {
    auto digit = [&](std::size_t i) {
        return i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) != 0;
    };
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t end = i;
        while (digit(end)) ++end;
        const bool duration = end > i && (i == 0 || !digit(i - 1)) && end < text.size() &&
                              text[end] == '.' && digit(end + 1) && digit(end + 2) &&
                              digit(end + 3) && !digit(end + 4) && text.substr(end + 4, 2) == " s";
        if (duration) {
            out += "N s";
            i = end + 6;
        } else {
            out += text[i++];
        }
    }
    return out;
}

inline std::string log_line_words(const std::string& line) {
    if (!begins_with_time_stamp(line)) return "no time stamp: " + line;
    return masked_durations(std::string_view(line).substr(26));
}

// The words of every line of a log text from line `skip` on.
inline std::vector<std::string> log_text_words(const std::string& text, std::size_t skip = 0) {
    std::vector<std::string> words;
    std::size_t start = 0;
    for (std::size_t n = 0; start < text.size(); ++n) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        if (n >= skip) words.push_back(log_line_words(text.substr(start, end - start)));
        start = end + 1;
    }
    return words;
}

}  // namespace velkarn::testing
