// SPDX-License-Identifier: GPL-3.0-or-later
// File names of 7PLUS blocks.
#include "relay/block_file_name.hpp"

#include <cstdio>
#include <string>

#include "server/decimal_text.hpp"
#include "server/line_text.hpp"

namespace velkarn {
namespace {

constexpr std::size_t part_name_chars = 12;

bool is_control(char c) {
    const unsigned char code = static_cast<unsigned char>(c);
    return code < 0x20 || code == 0x7F;
}

// A part's name is a file name in the work directory: separators, colons, control
// characters and runs of full stops are left out.
std::string plain_file_name(std::string_view name) {
    std::string plain;
    for (char c : name) {
        if (c == '\\' || c == '/' || c == ':' || is_control(c)) continue;
        if (c == '.' && (plain.empty() || plain.back() == '.')) continue;
        plain.push_back(c);
    }
    return plain.empty() ? std::string(unnamed_block) : plain;
}

// A text's name may name a file in a directory of the file area (the server keeps it
// there); only control characters are left out.
std::string text_name(std::string_view name) {
    std::string kept;
    for (char c : name)
        if (!is_control(c)) kept.push_back(c);
    return kept.empty() ? std::string(unnamed_block) : kept;
}

std::string part_name(std::string_view fields) {
    int part_number = 0;
    int part_count = 0;
    std::string name;
    std::string_view rest = fields;
    if (auto number = take_decimal(rest)) {
        part_number = *number;
        if (take_word(rest)) {
            if (auto count = take_decimal(rest)) {
                part_count = *count;
                if (auto word = take_word(rest)) name = word->substr(0, part_name_chars);
            }
        }
    }
    name.erase(std::min(name.find('.'), name.size()));
    name = plain_file_name(name);
    char suffix[16];
    if (part_count > 1)
        std::snprintf(suffix, sizeof suffix, ".P%02X", static_cast<unsigned>(part_number));
    else
        std::snprintf(suffix, sizeof suffix, ".7PL");
    return name + suffix;
}

}  // namespace

fixed_text<79> block_file_name(std::string_view line) {
    std::string name;
    if (begins_with_no_case(line, " go_7+.")) {
        name = part_name(line.size() > 8 ? line.substr(8) : std::string_view{});
    } else {
        std::string_view rest = line.size() > 10 ? line.substr(10) : std::string_view{};
        name = text_name(take_word(rest).value_or(std::string_view{}));
    }
    return fixed_text<79>(upper_copy(name));
}

}  // namespace velkarn
