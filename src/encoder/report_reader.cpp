// SPDX-License-Identifier: GPL-3.0-or-later
// The error report reader.
#include "encoder/report_reader.hpp"

#include <cstdio>
#include <string>

#include "coding/hex_field.hpp"
#include "coding/text_line.hpp"

namespace velkarn {
namespace {

bool is_white(int c) {
    return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}
bool is_line_end(int c) {
    return c == '\n' || c == '\r';
}

bool is_hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// More than four hexadecimal digits behind the leading zeros.
bool exceeds_16_bits(std::string_view token) {
    // Leading zeros don't count: 000098 has two digits and passes, 0012345 has five and does not.
    // Counting stops at the first character that is no hexadecimal digit.
    std::size_t pos = token.find_first_not_of('0');
    if (pos == std::string_view::npos) return false;
    std::size_t digits = 0;
    while (pos + digits < token.size() && is_hex_digit(token[pos + digits])) ++digits;
    return digits > 4;
}

}  // namespace

bool find_report_line(platform::stream& in, report_line_text& line) {
    char buffer[coding::text_line_chars + 1];
    while (coding::read_text_line(buffer, coding::text_line_chars, in)) {
        std::string_view chunk(buffer);
        if (!chunk.starts_with("7PLUS ")) continue;
        // Without a line end, the chunk either filled the buffer or met the end of the stream. The
        // loop below then consumes the rest, which leaves the stream at the line where
        // report_list_reader starts.
        const bool whole = chunk.ends_with('\n');
        if (whole) chunk.remove_suffix(1);
        line = chunk;
        if (!whole)
            for (int c = in.get(); c != platform::end_of_file && !is_line_end(c); c = in.get())
                line.push_back(static_cast<char>(c));
        return true;
    }
    return false;
}

report_line_fields parse_report_line(std::string_view line) {
    report_line_fields fields;
    std::string text(line.substr(0, std::min<std::size_t>(line.find('\0'), line.size())));
    if (text.size() <= 20) return fields;
    text.erase(0, 20);

    // Each array has one character more than its width in the sscanf format, for the terminating
    // zero.
    char name[13] = {};
    char lines_per_part[161] = {};
    char long_name[67] = {};
    long size = 0;
    // For "NAME.ZIP 098 20000" the slash doesn't match, so read is 2 and the second scan fetches
    // the size. With a long name between slashes, read reaches 4.
    int read = std::sscanf(text.c_str(), "%12s %160s /%66[^/]/ %ld", name, lines_per_part,
                           long_name, &size);
    if (read < 3) {
        // No long name: the size is the third token.
        char first[161], second[161];
        size = 0;
        std::sscanf(text.c_str(), "%160s %160s %ld", first, second, &size);
    }
    fields.name = name;
    fields.lines_per_part = coding::parse_hex_field(lines_per_part);
    fields.size = size;
    return fields;
}

std::optional<std::uint32_t> report_list_reader::next() {
    // Once ended, further calls return none without touching the stream.
    if (ended_) return std::nullopt;
    int c = in_.get();
    for (; c != platform::end_of_file && (is_white(c) || is_line_end(c)); c = in_.get())
        if (is_line_end(c)) at_line_start_ = true;
    if (c == platform::end_of_file) {
        ended_ = true;
        return std::nullopt;
    }

    // Saved before the flag is cleared, because the end line test below needs to know where this
    // token began.
    const bool began_line = at_line_start_;
    at_line_start_ = false;
    fixed_text<32> token;
    std::size_t length = 0;
    for (; c != platform::end_of_file && !is_white(c) && !is_line_end(c); c = in_.get()) {
        token.push_back(static_cast<char>(c));
        // Counts the characters that no longer fit token too, so that an overlong token is noticed
        // below and not read as its first 32 characters.
        ++length;
    }
    const bool ends_line = c == platform::end_of_file || is_line_end(c);
    // The loop has already consumed this line end, so the next call can't see it and must learn of
    // it from the flag.
    if (is_line_end(c)) at_line_start_ = true;

    // A line of its own that holds only "00" is the report's end line, "/EX" the end
    // of the message.
    if (began_line && ends_line && (token == "00" || token == "/EX")) {
        ended_ = true;
        return std::nullopt;
    }
    // 98 gives 152, while 12345 gives too_large, a value no 16-bit number can equal. A 00 with
    // more tokens behind it on its line gets here and counts as the number 0.
    if (length > token.capacity || exceeds_16_bits(token)) return too_large;
    return coding::parse_hex_field(token);
}

}  // namespace velkarn
