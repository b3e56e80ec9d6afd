// SPDX-License-Identifier: GPL-3.0-or-later
// The 7PLUS part format: part file names, header, data and footer lines, their checks,
// and the repair of a line that lost, gained or changed one character.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/fixed_text.hpp"

namespace velkarn::coding {

inline constexpr std::size_t code_line_length = 69;  // a header or data line, without line end
inline constexpr std::size_t data_line_bytes = 62;   // file bytes carried by one data line
inline constexpr std::size_t line_buffer_size = 81;  // a line read with max_chars 80, and its NUL
inline constexpr int max_lines_per_part = 512;
inline constexpr int max_part_count = 255;
inline constexpr std::int32_t max_part_bytes = 31744;  // 512 lines of 62 bytes

using code_line = std::array<char, code_line_length>;
using line_bytes = std::array<std::uint8_t, data_line_bytes>;

// B.7PL for a one-part file, else B.Pnn with the part number in upper-case hex.
std::string part_file_name(std::string_view base, int part_number, int part_count);

// The 69-character header line with its check character and line CRC.
code_line format_header_line(int part_number, int part_count, std::string_view file_name,
                             std::int32_t file_size, std::uint16_t part_code_length,
                             std::uint16_t lines_per_part);

// line is NUL-terminated. Verify mode (stamp false): 1 when the check character is
// right, else 0. Stamp mode: writes the check character and returns its value. Both
// give 0 when the line holds no 0xB0 0xB1 pair.
int header_check(char* line, bool stamp);

code_line encode_data_line(std::span<const std::uint8_t, data_line_bytes> bytes,
                           std::uint16_t line_number);
// The same line written at out (code_line_length characters, no line end), where it is
// to go: an output buffer, say.
void encode_data_line_at(std::span<const std::uint8_t, data_line_bytes> bytes,
                         std::uint16_t line_number, char* out);

// `count` lines of the bytes at `bytes` (62 each), numbered from first_number on, each
// written with its '\n' at out (70 characters a line): a run of lines at once, which
// lets the vector forms take several side by side.
void encode_data_lines_at(const std::uint8_t* bytes, std::size_t count, std::uint16_t first_number,
                          char* out);

namespace detail {
// The forms of encode_data_lines_at, for tests that compare them: the AVX2 ones only
// where avx2_available() and clmul_available() (the second where clmul256_available()),
// the AVX-512 one where avx512_available().
void encode_lines_by_table(const std::uint8_t* bytes, std::size_t count, std::uint16_t first_number,
                           char* out);
void encode_lines_by_avx2(const std::uint8_t* bytes, std::size_t count, std::uint16_t first_number,
                          char* out);
void encode_lines_by_avx2_clmul256(const std::uint8_t* bytes, std::size_t count,
                                   std::uint16_t first_number, char* out);
void encode_lines_by_avx512(const std::uint8_t* bytes, std::size_t count,
                            std::uint16_t first_number, char* out);
}  // namespace detail

// Unpacks columns 0..63; checks nothing.
line_bytes decode_data_line(std::string_view line);
// The same 62 bytes written at out, where they are to go: an output buffer, say.
void decode_data_line_at(std::string_view line, std::uint8_t* out);

struct check_field {
    std::uint16_t data_crc;     // 14 bits
    std::uint32_t line_number;  // may exceed 511 when the field is damaged
};

// Columns beyond the end of a short line read as NUL, which is not in the alphabet.
check_field get_check_field(std::string_view line);
std::uint16_t get_line_crc_field(std::string_view line);
std::uint16_t data_crc(std::string_view line);  // CRC of columns 0..63, 14 bits
std::uint16_t line_crc(std::string_view line);  // CRC of columns 66 down to 0, 15 bits

// Both, as data_crc and line_crc give them, from one pass over the columns.
struct line_crcs {
    std::uint16_t data_crc;
    std::uint16_t line_crc;
};
line_crcs crcs_of_line(std::string_view line);

// line is NUL-terminated, with its line end, in a buffer of at least line_buffer_size
// bytes. Returns 1 when the line was restored in place, else 0 with the line unchanged.
int repair_line(char* line, bool is_header);

// " stop_7+. (name)", without line end.
std::string format_footer_line(std::string_view name);

// The fields of a header line, read from its ninth character on as blank-separated
// conversions "%d %s %d %s %ld %s %s %s %s %s" (the two hex fields through
// parse_hex_field). Tokens are kept whole up to the field's capacity; a file name
// longer than 12 characters is for the caller to refuse.
struct header_fields {
    int count = 0;  // conversions that succeeded, 0..10
    int part_number = 0;
    int part_count = 0;
    fixed_text<79> file_name;       // up to a NUL byte in it
    bool nul_in_file_name = false;  // the name's token holds a NUL byte
    std::int32_t file_size = 0;
    std::uint16_t part_code_length = 0;
    std::uint16_t lines_per_part = 0;
    fixed_text<79> marker;  // the tenth token: the marker bytes and what follows them
};
// The whole line is read, a NUL byte in it included (no blank: it ends a number and is
// kept in a text field).
header_fields read_header_fields(std::string_view line);

// A header of 67 characters before its line end, without line CRC field.
bool is_short_header(std::string_view line);

// Whether the header announces a long-name line ('*' as fourth marker byte).
bool announces_long_name(const header_fields& header);

// The long name taken from the line that follows a header announcing one: read with
// "/%64[^/]" when the header is short and the line passes header_check or has '/' in
// column 66 (empty when the line does not begin with '/'); else the header's file name.
fixed_text<64> read_long_name(std::string_view header_line, char* long_name_line,
                              std::string_view file_name);

}  // namespace velkarn::coding
