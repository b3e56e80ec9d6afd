// SPDX-License-Identifier: GPL-3.0-or-later
// Reading the fields of a header line the way the formatted-input conversions
// "%d %s %d %s %ld %s %s %s %s %s" read them, and the long-name line that may follow.
#include <cstdint>
#include <cstring>
#include <limits>

#include "coding/hex_field.hpp"
#include "coding/part_format.hpp"

namespace velkarn::coding {
namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// A cursor over the text as the conversions read it. A NUL byte that came with the line
// is a character like any other that is no blank: the fields around it still read
// (a NUL in the file name is its reader's to refuse).
struct input_cursor {
    std::string_view text;
    std::size_t pos = 0;

    bool at_end() const { return pos >= text.size(); }
    char peek() const { return text[pos]; }
    void skip_blanks() {
        while (!at_end() && is_blank(peek())) ++pos;
    }

    // "%d" / "%ld": an optional sign and decimal digits, clamped to the 32-bit range.
    bool read_number(std::int64_t low, std::int64_t high, std::int64_t& value) {
        skip_blanks();
        if (at_end()) return false;
        bool negative = false;
        std::size_t start = pos;
        if (peek() == '+' || peek() == '-') {
            negative = peek() == '-';
            ++pos;
        }
        if (at_end() || peek() < '0' || peek() > '9') {
            pos = start;
            return false;
        }
        std::int64_t magnitude = 0;
        while (!at_end() && peek() >= '0' && peek() <= '9') {
            if (magnitude <= high) magnitude = magnitude * 10 + (peek() - '0');
            ++pos;
        }
        value = negative ? -magnitude : magnitude;
        if (value < low) value = low;
        if (value > high) value = high;
        return true;
    }

    // "%s": a run of characters up to white space, kept up to the field's capacity.
    // The field keeps the text up to a NUL; nul_seen tells of one in the token.
    template <std::size_t N>
    bool read_token(fixed_text<N>* field, bool* nul_seen = nullptr) {
        skip_blanks();
        if (at_end()) return false;
        std::size_t start = pos;
        while (!at_end() && !is_blank(peek())) ++pos;
        const std::string_view token = text.substr(start, pos - start);
        if (field) field->assign(token);
        if (nul_seen) *nul_seen = token.find('\0') != std::string_view::npos;
        return true;
    }
};

}  // namespace

header_fields read_header_fields(std::string_view line) {
    header_fields fields;
    if (line.size() < 8) return fields;
    input_cursor in{line.substr(8)};
    constexpr std::int64_t int_low = std::numeric_limits<std::int32_t>::min();
    constexpr std::int64_t int_high = std::numeric_limits<std::int32_t>::max();
    fixed_text<79> token;
    std::int64_t number = 0;

    if (!in.read_number(int_low, int_high, number)) return fields;
    fields.part_number = static_cast<int>(number);
    ++fields.count;
    if (!in.read_token(&token)) return fields;
    ++fields.count;
    if (!in.read_number(int_low, int_high, number)) return fields;
    fields.part_count = static_cast<int>(number);
    ++fields.count;
    if (!in.read_token(&fields.file_name, &fields.nul_in_file_name)) return fields;
    ++fields.count;
    if (!in.read_number(int_low, int_high, number)) return fields;
    fields.file_size = static_cast<std::int32_t>(number);
    ++fields.count;
    if (!in.read_token(&token)) return fields;
    fields.part_code_length = parse_hex_field(token.view());
    ++fields.count;
    if (!in.read_token(&token)) return fields;
    fields.lines_per_part = parse_hex_field(token.view());
    ++fields.count;
    if (!in.read_token(&token)) return fields;
    ++fields.count;
    if (!in.read_token(&token)) return fields;
    ++fields.count;
    if (!in.read_token(&fields.marker)) return fields;
    ++fields.count;
    return fields;
}

bool is_short_header(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    return line.size() == 67;
}

bool announces_long_name(const header_fields& header) {
    return header.marker.size() >= 4 && header.marker[3] == '*';
}

fixed_text<64> read_long_name(std::string_view header_line, char* long_name_line,
                              std::string_view file_name) {
    fixed_text<64> name;
    std::size_t length = std::strlen(long_name_line);
    bool usable = is_short_header(header_line) && (header_check(long_name_line, false) == 1 ||
                                                   (length > 66 && long_name_line[66] == '/'));
    if (!usable) {
        name = file_name;
        return name;
    }
    // "/%64[^/]": a '/' and then up to 64 characters before the next '/'. A line end is
    // never part of a name.
    if (long_name_line[0] != '/') return name;
    for (std::size_t i = 1; i < length && name.size() < 64; ++i) {
        char c = long_name_line[i];
        if (c == '/' || c == '\n' || c == '\r') break;
        name.push_back(c);
    }
    return name;
}

}  // namespace velkarn::coding
