// SPDX-License-Identifier: GPL-3.0-or-later
// Data lines: the packing of 62 bytes into sixteen groups of 31 bits written as
// base-216 digits, the check field and the two line checks. Every line of a file goes
// through here, so the groups are written and read by vector code where the processor
// has it, and the CRCs take the columns sixteen or sixty-four bytes at a time.

#include <array>

#include "coding/alphabet.hpp"
#include "coding/avx2_line.hpp"
#include "coding/base216.hpp"
#include "coding/clmul_sums.hpp"
#include "coding/column_crc.hpp"
#include "coding/column_values.hpp"
#include "coding/crc.hpp"
#include "coding/crc_shift.hpp"
#include "coding/group_characters.hpp"
#include "coding/part_format.hpp"
#include "coding/wide_line.hpp"

namespace velkarn::coding {
namespace {

constexpr std::size_t data_columns = 64;  // the data CRC covers columns 0..63
constexpr std::size_t crc_columns = 67;   // the line CRC covers columns 66 down to 0

using detail::div_216;

std::uint16_t data_crc_of(const char* text) {
    return forward_crc_of_columns(text) & 0x3FFF;
}

// The line CRC from the CRC of columns 63 down to 0 and the check field (columns 66,
// 65 and 64), which come first: the first two enter the register as they are.
std::uint16_t line_crc_from(std::uint16_t data_backward, const char* text) {
    const std::uint16_t field =
        crc_step(static_cast<std::uint16_t>((static_cast<std::uint8_t>(text[66]) << 8) |
                                            static_cast<std::uint8_t>(text[65])),
                 static_cast<std::uint8_t>(text[64]));
    return (crc_shift<data_columns>(field) ^ data_backward) & 0x7FFF;
}

std::uint16_t line_crc_of(const char* text) {
    return line_crc_from(backward_crc_of_columns(text), text);
}

// A line shorter than `columns`, padded with NUL as the missing columns read.
template <std::size_t columns>
struct padded {
    char text[columns]{};
    explicit padded(std::string_view line) { line.copy(text, columns); }
    std::string_view view() const { return {text, columns}; }
};

// What a check field digit's character adds to the line CRC: the CRC is linear in the
// bytes, and the field's characters come first in its order (columns 66, 65, 64), each
// followed by the columns below it. Entry [i][d] is the character of digit d in column
// 64 + i, moved on by those 64 + i columns.
constexpr std::array<std::array<std::uint16_t, alphabet_size>, 3> build_field_shares() {
    std::array<std::array<std::uint16_t, alphabet_size>, 3> shares{};
    for (std::size_t i = 0; i < 3; ++i)
        for (std::size_t d = 0; d < alphabet.size(); ++d) {
            std::uint16_t crc = crc_step(0, alphabet[d]);
            for (std::size_t k = 0; k < data_columns + i; ++k) crc = crc_step(crc, 0);
            shares[i][d] = crc;
        }
    return shares;
}
constexpr auto field_shares = build_field_shares();

// Columns 64 to 68 of a line whose first 64 are written: the check field (the line
// number and the data CRC), then the line CRC over all of them. The digits by
// multiplications and the alphabet, which stays in the cache (the 93 KB pair table,
// looked up at random, would not); the line CRC from the field's digits and the CRC of
// the 64 columns, without reading the field back.
void write_check_columns(column_crcs crcs, std::uint16_t line_number, char* line) {
    const std::uint32_t v =
        (std::uint32_t{line_number} & 0x1FF) * 16384u + (std::uint32_t{crcs.forward} & 0x3FFF);
    const std::uint32_t v1 = div_216(v), v2 = div_216(v1);  // v < 216^3: v2 is a digit
    const std::uint32_t d0 = v - 216 * v1, d1 = v1 - 216 * v2;
    line[64] = static_cast<char>(alphabet[d0]);
    line[65] = static_cast<char>(alphabet[d1]);
    line[66] = static_cast<char>(alphabet[v2]);
    const std::uint32_t crc =
        (field_shares[0][d0] ^ field_shares[1][d1] ^ field_shares[2][v2] ^ crcs.backward) & 0x7FFF;
    const std::uint32_t crc1 = div_216(crc);
    line[67] = static_cast<char>(alphabet[crc - 216 * crc1]);
    line[68] = static_cast<char>(alphabet[crc1]);
}

constexpr std::size_t line_with_end = code_line_length + 1;

#ifdef VELKARN_HAVE_X86_FORMS
// The characters stay in the registers for their CRCs. A line's steps form one long
// chain, so lines are taken several at a time and their chains run side by side: four
// in the AVX-512 form, two in the AVX2 ones, whose sixteen registers four lines
// overfill (1,024 lines took 25 µs four at a time, 17 µs two at a time, 32 µs one at a
// time). One loop for each form, as each has its own instructions.
#define VELKARN_AVX2_CLMUL_TARGET __attribute__((target("avx2,pclmul")))

VELKARN_AVX2_CLMUL_TARGET inline __attribute__((always_inline)) column_crcs avx2_columns(
    const std::uint8_t* bytes, char* line) {
    const __m256i low = detail::avx2_block_characters(bytes);
    const __m256i high = detail::avx2_block_characters(bytes + detail::block_bytes);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(line), low);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(line + 32), high);
    return detail::crcs_of_quarters(_mm256_castsi256_si128(low), _mm256_extracti128_si256(low, 1),
                                    _mm256_castsi256_si128(high),
                                    _mm256_extracti128_si256(high, 1));
}

VELKARN_CLMUL256_TARGET inline __attribute__((always_inline)) column_crcs avx2_columns_clmul256(
    const std::uint8_t* bytes, char* line) {
    const __m256i low = detail::avx2_block_characters(bytes);
    const __m256i high = detail::avx2_block_characters(bytes + detail::block_bytes);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(line), low);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(line + 32), high);
    return detail::crcs_of_halves(low, high);
}

VELKARN_WIDE_TARGET inline column_crcs wide_columns(const std::uint8_t* bytes, char* line) {
    const __m512i columns = detail::wide_group_characters(bytes);
    _mm512_storeu_si512(line, columns);
    return detail::wide_column_crcs(columns);
}

// A line alone, where a run cannot be taken.
VELKARN_AVX2_CLMUL_TARGET column_crcs one_line_by_avx2(const std::uint8_t* bytes, char* line) {
    return avx2_columns(bytes, line);
}
VELKARN_CLMUL256_TARGET column_crcs one_line_by_avx2_clmul256(const std::uint8_t* bytes,
                                                              char* line) {
    return avx2_columns_clmul256(bytes, line);
}

// The check columns and line ends of four lines from `at` on, numbered from `number`.
inline void finish_four(const column_crcs (&crcs)[4], std::uint16_t number, char* at) {
    for (std::size_t k = 0; k < 4; ++k) {
        write_check_columns(crcs[k], static_cast<std::uint16_t>(number + k),
                            at + k * line_with_end);
        at[k * line_with_end + code_line_length] = '\n';
    }
}
#endif

}  // namespace

namespace detail {

// A line at a time by the forms any processor runs.
void encode_lines_by_table(const std::uint8_t* bytes, std::size_t count, std::uint16_t first_number,
                           char* out) {
    for (std::size_t i = 0; i < count; ++i) {
        char* at = out + i * line_with_end;
        group_characters_by_table(line_data(bytes + i * data_line_bytes, data_line_bytes), at);
        write_check_columns(crcs_by_table(at), static_cast<std::uint16_t>(first_number + i), at);
        at[code_line_length] = '\n';
    }
}

#ifdef VELKARN_HAVE_X86_FORMS
VELKARN_AVX2_CLMUL_TARGET void encode_lines_by_avx2(const std::uint8_t* bytes, std::size_t count,
                                                    std::uint16_t first_number, char* out) {
    std::size_t i = 0;
    for (; i + 2 <= count; i += 2) {
        const std::uint8_t* in = bytes + i * data_line_bytes;
        char* at = out + i * line_with_end;
        const column_crcs a = avx2_columns(in, at);
        const column_crcs b = avx2_columns(in + data_line_bytes, at + line_with_end);
        write_check_columns(a, static_cast<std::uint16_t>(first_number + i), at);
        at[code_line_length] = '\n';
        write_check_columns(b, static_cast<std::uint16_t>(first_number + i + 1),
                            at + line_with_end);
        at[line_with_end + code_line_length] = '\n';
    }
    for (; i < count; ++i) {
        char* at = out + i * line_with_end;
        write_check_columns(avx2_columns(bytes + i * data_line_bytes, at),
                            static_cast<std::uint16_t>(first_number + i), at);
        at[code_line_length] = '\n';
    }
}

VELKARN_CLMUL256_TARGET void encode_lines_by_avx2_clmul256(const std::uint8_t* bytes,
                                                           std::size_t count,
                                                           std::uint16_t first_number, char* out) {
    std::size_t i = 0;
    for (; i + 2 <= count; i += 2) {
        const std::uint8_t* in = bytes + i * data_line_bytes;
        char* at = out + i * line_with_end;
        const column_crcs a = avx2_columns_clmul256(in, at);
        const column_crcs b = avx2_columns_clmul256(in + data_line_bytes, at + line_with_end);
        write_check_columns(a, static_cast<std::uint16_t>(first_number + i), at);
        at[code_line_length] = '\n';
        write_check_columns(b, static_cast<std::uint16_t>(first_number + i + 1),
                            at + line_with_end);
        at[line_with_end + code_line_length] = '\n';
    }
    for (; i < count; ++i) {
        char* at = out + i * line_with_end;
        write_check_columns(avx2_columns_clmul256(bytes + i * data_line_bytes, at),
                            static_cast<std::uint16_t>(first_number + i), at);
        at[code_line_length] = '\n';
    }
}

VELKARN_WIDE_TARGET void encode_lines_by_avx512(const std::uint8_t* bytes, std::size_t count,
                                                std::uint16_t first_number, char* out) {
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const std::uint8_t* in = bytes + i * data_line_bytes;
        char* at = out + i * line_with_end;
        const column_crcs crcs[4] = {
            wide_columns(in, at), wide_columns(in + data_line_bytes, at + line_with_end),
            wide_columns(in + 2 * data_line_bytes, at + 2 * line_with_end),
            wide_columns(in + 3 * data_line_bytes, at + 3 * line_with_end)};
        finish_four(crcs, static_cast<std::uint16_t>(first_number + i), at);
    }
    for (; i < count; ++i) {
        char* at = out + i * line_with_end;
        write_check_columns(wide_columns(bytes + i * data_line_bytes, at),
                            static_cast<std::uint16_t>(first_number + i), at);
        at[code_line_length] = '\n';
    }
}
#else
void encode_lines_by_avx2(const std::uint8_t* bytes, std::size_t count, std::uint16_t first_number,
                          char* out) {
    encode_lines_by_table(bytes, count, first_number, out);
}
void encode_lines_by_avx2_clmul256(const std::uint8_t* bytes, std::size_t count,
                                   std::uint16_t first_number, char* out) {
    encode_lines_by_table(bytes, count, first_number, out);
}
void encode_lines_by_avx512(const std::uint8_t* bytes, std::size_t count,
                            std::uint16_t first_number, char* out) {
    encode_lines_by_table(bytes, count, first_number, out);
}
#endif

}  // namespace detail

namespace {

// The widest form the processor runs.
void encode_lines(const std::uint8_t* bytes, std::size_t count, std::uint16_t first_number,
                  char* out) {
    if (detail::avx512_available())
        detail::encode_lines_by_avx512(bytes, count, first_number, out);
    else if (detail::clmul256_available())
        detail::encode_lines_by_avx2_clmul256(bytes, count, first_number, out);
    else if (detail::avx2_available() && detail::clmul_available())
        detail::encode_lines_by_avx2(bytes, count, first_number, out);
    else
        detail::encode_lines_by_table(bytes, count, first_number, out);
}

}  // namespace

code_line encode_data_line(std::span<const std::uint8_t, data_line_bytes> bytes,
                           std::uint16_t line_number) {
    code_line line;
    encode_data_line_at(bytes, line_number, line.data());
    return line;
}

void encode_data_line_at(std::span<const std::uint8_t, data_line_bytes> bytes,
                         std::uint16_t line_number, char* line) {
    // Both CRCs are taken over the 64 characters as written.
    column_crcs crcs;
#ifdef VELKARN_HAVE_X86_FORMS
    if (detail::avx512_available())
        crcs = wide_columns(bytes.data(), line);
    else if (detail::clmul256_available())
        crcs = one_line_by_avx2_clmul256(bytes.data(), line);
    else if (detail::avx2_available() && detail::clmul_available())
        crcs = one_line_by_avx2(bytes.data(), line);
    else
#endif
    {
        detail::group_characters_by_table(bytes, line);
        crcs = detail::crcs_by_table(line);
    }
    write_check_columns(crcs, line_number, line);
}

void encode_data_lines_at(const std::uint8_t* bytes, std::size_t count, std::uint16_t first_number,
                          char* out) {
    encode_lines(bytes, count, first_number, out);
}

line_bytes decode_data_line(std::string_view line) {
    line_bytes bytes;
    decode_data_line_at(line, bytes.data());
    return bytes;
}

void decode_data_line_at(std::string_view line, std::uint8_t* out) {
    if (line.size() < data_columns)
        return unpack_data_columns(padded<data_columns>(line).text, out);
    unpack_data_columns(line.data(), out);
}

check_field get_check_field(std::string_view line) {
    if (line.size() < crc_columns) return get_check_field(padded<crc_columns>(line).view());
    const char* text = line.data();
    const std::uint32_t v =
        digit_of(text[64]) + 216u * digit_of(text[65]) + 46656u * digit_of(text[66]);
    return {static_cast<std::uint16_t>(v & 0x3FFF), v >> 14};
}

std::uint16_t get_line_crc_field(std::string_view line) {
    const auto at = [&](std::size_t i) -> std::uint32_t {
        return decode_table[i < line.size() ? static_cast<std::uint8_t>(line[i]) : 0];
    };
    return static_cast<std::uint16_t>(at(67) + 216u * at(68));
}

std::uint16_t data_crc(std::string_view line) {
    if (line.size() < data_columns) return data_crc_of(padded<data_columns>(line).text);
    return data_crc_of(line.data());
}

std::uint16_t line_crc(std::string_view line) {
    if (line.size() < crc_columns) return line_crc_of(padded<crc_columns>(line).text);
    return line_crc_of(line.data());
}

line_crcs crcs_of_line(std::string_view line) {
    if (line.size() < crc_columns) return crcs_of_line(padded<crc_columns>(line).view());
    const column_crcs crcs = crcs_of_columns(line.data());
    return {static_cast<std::uint16_t>(crcs.forward & 0x3FFF),
            line_crc_from(crcs.backward, line.data())};
}

}  // namespace velkarn::coding
