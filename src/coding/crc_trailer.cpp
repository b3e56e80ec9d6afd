// SPDX-License-Identifier: GPL-3.0-or-later
// The message CRC trailer: the CRC of the lines from a start line through an end line,
// appended as "CRC %04X" or compared with the line that follows the end line.
#include "coding/crc_trailer.hpp"

#include "coding/crc.hpp"
#include "coding/hex_field.hpp"
#include "coding/text_line.hpp"
#include "platform/stream.hpp"

namespace velkarn::coding {
namespace {

bool begins_with(const char* line, std::string_view prefix) {
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (line[i] != prefix[i]) return false;  // also stops at the line's NUL
    return true;
}

std::int16_t fail(error_text& error_detail, const char* text) {
    error_detail = text;
    return trailer_failed;
}

constexpr const char* not_opened = "Failure when trying CRC. File not not found\n";

// The CRC of the covered lines of in, and the line behind them in `line` (empty when
// there is none); trailer_failed with the reason when they cannot be found.
std::int16_t covered_crc(platform::stream& in, std::string_view start_prefix,
                         std::string_view end_prefix, std::int32_t start_offset,
                         error_text& error_detail, std::uint16_t& crc,
                         char (&line)[text_line_chars + 1]) {
    if (!in) return fail(error_detail, not_opened);
    // A position that cannot be sought has no start line behind it.
    if (!in.seek(start_offset)) return fail(error_detail, "Failure CRC no start found in\n");

    do {
        if (!read_text_line(line, text_line_chars, in))
            return fail(error_detail, "Failure CRC no start found in\n");
    } while (!begins_with(line, start_prefix));

    crc = 0;
    for (;;) {
        for (const char* c = line; *c; ++c) crc = crc_step(crc, static_cast<std::uint8_t>(*c));
        if (begins_with(line, end_prefix)) break;
        if (!read_text_line(line, text_line_chars, in))
            return fail(error_detail, "Failure CRC no end found in\n");
    }

    if (!read_text_line(line, text_line_chars, in)) line[0] = '\0';
    return trailer_ok;
}

// Compares the line behind the covered lines with their CRC.
std::int16_t compare_trailer(const char* line, std::uint16_t crc, error_text& error_detail) {
    if (!begins_with(line, "CRC ")) return fail(error_detail, "Bad CRC. Wrong version ??\n");
    if (parse_hex_field(line + 4) != crc) return fail(error_detail, "Is corrupted\n");
    return trailer_ok;
}

}  // namespace

std::int16_t crc_trailer(std::string_view path, std::string_view start_prefix,
                         std::string_view end_prefix, bool verify, std::int32_t start_offset,
                         error_text& error_detail) {
    platform::stream in = platform::open_file(path, platform::open_mode::read_text);
    std::uint16_t crc = 0;
    char line[text_line_chars + 1];
    if (covered_crc(in, start_prefix, end_prefix, start_offset, error_detail, crc, line) !=
        trailer_ok)
        return trailer_failed;
    in.close();

    if (!verify) {
        platform::stream out = platform::open_file(path, platform::open_mode::append_text);
        if (!out) return fail(error_detail, not_opened);
        bool written = out.print("CRC %04X\n", static_cast<unsigned>(crc));
        if (!out.close() || !written) return fail(error_detail, not_opened);
        return trailer_ok;
    }
    return compare_trailer(line, crc, error_detail);
}

std::int16_t check_crc_trailer(platform::stream& in, std::string_view start_prefix,
                               std::string_view end_prefix, std::int32_t start_offset,
                               error_text& error_detail) {
    std::uint16_t crc = 0;
    char line[text_line_chars + 1];
    if (covered_crc(in, start_prefix, end_prefix, start_offset, error_detail, crc, line) !=
        trailer_ok)
        return trailer_failed;
    return compare_trailer(line, crc, error_detail);
}

}  // namespace velkarn::coding
