// SPDX-License-Identifier: GPL-3.0-or-later
// Repair of a 7PLUS line that lost, gained or changed one character. The candidates are
// taken in a fixed order (columns from the right, characters in value order) and the
// first that passes both checks wins; the candidates whose line CRC matches are solved
// for rather than searched, since the CRC is linear.
//
// The CRC register after some bytes is their polynomial modulo 0x11021, so the line CRC
// of a candidate, whose columns 66 down to 0 are taken in that order, is
//     crc = R(q) * x^(8q) + P(q),
// where R(q) is the register after the candidate's columns 66 down to q and P(q) the
// polynomial of its columns q-1 down to 0. The line CRC matches the stored one when crc
// is stored or stored + 0x8000 (the top bit is masked off), that is when
//     R(q) = (stored + P(q)) / x^(8q)   or that plus 0x8000 / x^(8q).
// The first value, need(q), follows from need(q-1) by one reversed CRC step, the second
// differs from it by a constant of the column. When the candidate puts the character v
// at column q, R(q) = crc_step(upper, v) = crc_step(upper, 0) ^ v with upper the
// register of the columns above q, so v is read off directly: at most two characters
// per column can match. For a changed character the two registers combine into one
// value that does not depend on the line's other columns column by column, which
// makes that most common case cheaper still (fill_wanted).
#include <array>
#include <bit>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "coding/alphabet.hpp"
#include "coding/column_crc.hpp"
#include "coding/crc.hpp"
#include "coding/crc_shift.hpp"
#include "coding/part_format.hpp"

namespace velkarn::coding {
namespace {

constexpr std::size_t crc_columns = 67;  // the line CRC covers columns 66 down to 0

// Entry q is 0x8000 / x^(8q): what the masked top bit of the line CRC means at column q.
constexpr std::array<std::uint16_t, 72> build_top_bit_table() {
    std::array<std::uint16_t, 72> table{};  // 0 past column 67, for whole blocks of eight
    std::uint16_t value = 0x8000;
    for (std::size_t q = 0; q <= crc_columns; ++q) {
        table[q] = value;
        value = crc_unstep(value);
    }
    return table;
}
constexpr auto top_bit_at = build_top_bit_table();

// Entries [0][b] and [1][b]: the byte b as the low and as the high byte of a register
// value, divided by x^(8 count); so a value divided by x^(8 count) is two look-ups.
template <int count>
constexpr std::array<std::array<std::uint16_t, 256>, 2> build_unshift_tables() {
    std::array<std::array<std::uint16_t, 256>, 2> tables{};
    for (int b = 0; b < 256; ++b)
        for (int high = 0; high < 2; ++high) {
            std::uint16_t value = static_cast<std::uint16_t>(high ? b << 8 : b);
            for (int i = 0; i < count; ++i) value = crc_unstep(value);
            tables[high][b] = value;
        }
    return tables;
}

template <int count>
std::uint16_t unshift(std::uint16_t value) {
    static constexpr auto tables = build_unshift_tables<count>();
    return tables[0][value & 0xFF] ^ tables[1][value >> 8];
}

// The full line CRC register (not masked) of columns 66 down to 0.
std::uint16_t line_register(const char* text) {
    const std::uint16_t field =
        crc_step(static_cast<std::uint16_t>((static_cast<std::uint8_t>(text[66]) << 8) |
                                            static_cast<std::uint8_t>(text[65])),
                 static_cast<std::uint8_t>(text[64]));
    return crc_shift<64>(field) ^ backward_crc_of_columns(text);
}

// For a changed character the register wanted after column q and the one the columns
// above bring there differ by (stored + S) / x^(8q) + d[q], S being the damaged line's
// own full line CRC (the columns below q and above q cancel). So the candidate
// characters of column q are wanted[q] ^ d[q] (and that ^ top_bit_at[q]), with
// wanted[q] = (stored + S) / x^(8q): one value divided by successive powers of x^8,
// which four chains of 17 reversed steps give side by side.
void fill_wanted(std::uint16_t value, std::array<std::uint16_t, 72>& wanted) {
    std::uint16_t a = value, b = unshift<17>(value), c = unshift<34>(value), d = unshift<51>(value);
    for (std::size_t i = 0; i < 17; ++i) {
        wanted[i] = a;
        wanted[17 + i] = b;
        wanted[34 + i] = c;
        wanted[51 + i] = d;
        a = crc_unstep(a);
        b = crc_unstep(b);
        c = crc_unstep(c);
        d = crc_unstep(d);
    }
    // Columns past the line CRC's: no value below 256 there, whatever the line holds.
    for (std::size_t q = crc_columns; q < wanted.size(); ++q) wanted[q] = 0xFFFF;
}

// Bit i set: column i of the eight has a candidate, wanted[i] ^ column[i] or that
// ^ top_bit[i] being below 256.
unsigned candidate_columns(const std::uint16_t* wanted, const std::uint8_t* column,
                           const std::uint16_t* top_bit) {
#if defined(__SSE2__)
    const __m128i v =
        _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(wanted)),
                      _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(column)),
                                        _mm_setzero_si128()));
    const __m128i other =
        _mm_xor_si128(v, _mm_loadu_si128(reinterpret_cast<const __m128i*>(top_bit)));
    const __m128i high = _mm_set1_epi16(static_cast<short>(0xFF00));
    const __m128i zero = _mm_setzero_si128();
    const __m128i hit = _mm_or_si128(_mm_cmpeq_epi16(_mm_and_si128(v, high), zero),
                                     _mm_cmpeq_epi16(_mm_and_si128(other, high), zero));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(hit, zero)));
#else
    unsigned hits = 0;
    for (unsigned i = 0; i < 8; ++i) {
        const std::uint16_t v = wanted[i] ^ column[i];
        if ((v >> 8) == 0 || ((v ^ top_bit[i]) >> 8) == 0) hits |= 1u << i;
    }
    return hits;
#endif
}

struct candidate_line {
    char text[code_line_length + 2];  // 69 characters, the line end, NUL
};

// The check that only a candidate with the right line CRC has to pass.
bool passes_second_check(candidate_line& line, bool is_header) {
    std::string_view text(line.text, code_line_length);
    if (is_header) return header_check(line.text, false) == 1;
    return data_crc(text) == get_check_field(text).data_crc;
}

std::uint8_t byte_at(const char* text, std::size_t i) {
    return static_cast<std::uint8_t>(text[i]);
}

// How the candidates of one mode are made from the damaged line.
enum class mistake { lost, changed, added };

// The characters (at most two, in value order) that can stand in a column, given the
// register value wanted after the column and the register of the columns above, moved
// on by one zero byte. Returns how many there are.
int matching_characters(std::uint16_t need, std::uint16_t shifted_upper, std::uint16_t top_bit,
                        std::uint8_t (&found)[2]) {
    int count = 0;
    for (std::uint16_t v : {static_cast<std::uint16_t>(need ^ shifted_upper),
                            static_cast<std::uint16_t>(need ^ shifted_upper ^ top_bit)})
        if (v < 256 && decode_table[v] != not_in_alphabet)
            found[count++] = static_cast<std::uint8_t>(v);
    if (count == 2 && decode_table[found[1]] < decode_table[found[0]])
        std::swap(found[0], found[1]);
    return count;
}

// Builds the candidate of column q (with character c where one is put in).
void build_candidate(candidate_line& work, const char* d, mistake kind, std::size_t q, char c) {
    switch (kind) {
        case mistake::lost:
            std::memcpy(work.text, d, q);
            work.text[q] = c;
            std::memcpy(work.text + q + 1, d + q, code_line_length - q - 1);
            break;
        case mistake::changed:
            std::memcpy(work.text, d, code_line_length);
            work.text[q] = c;
            break;
        case mistake::added:
            std::memcpy(work.text, d, q);
            std::memcpy(work.text + q, d + q + 1, code_line_length - q);
            break;
    }
}

}  // namespace

int repair_line(char* line, bool is_header) {
    const std::size_t length = std::strlen(line);
    if (length != code_line_length && length != code_line_length + 1 &&
        length != code_line_length + 2)
        return 0;
    const mistake kind = length == code_line_length       ? mistake::lost
                         : length == code_line_length + 1 ? mistake::changed
                                                          : mistake::added;
    const char* d = line;  // the damaged line, never changed until a candidate wins

    // The stored line CRC, at columns 67 and 68 of every candidate.
    const std::size_t crc_at = length - 3;
    const std::uint16_t stored = static_cast<std::uint16_t>(
        decode_table[byte_at(d, crc_at)] + 216u * decode_table[byte_at(d, crc_at + 1)]);
    if (stored > 0x7FFF) return 0;  // no candidate's 15-bit line CRC can match

    candidate_line work;
    work.text[code_line_length] = d[length - 1];  // the line end that came with the line
    work.text[code_line_length + 1] = '\0';
    auto try_column = [&](std::size_t q, const std::uint8_t* found, int count) {
        for (int i = 0; i < count; ++i) {
            build_candidate(work, d, kind, q, static_cast<char>(found[i]));
            if (passes_second_check(work, is_header)) {
                std::memcpy(line, work.text, code_line_length + 2);
                return true;
            }
        }
        return false;
    };

    if (kind == mistake::changed) {
        // wanted[q] ^ d[q] is a candidate character of column q when it is below 256, and
        // so is that ^ top_bit_at[q]; a column has one about once in a hundred lines. The
        // columns are tested eight at a time, from the right.
        std::array<std::uint16_t, 72> wanted;
        fill_wanted(static_cast<std::uint16_t>(stored ^ line_register(d)), wanted);
        std::uint8_t columns[72] = {};
        std::memcpy(columns, d, code_line_length);
        for (std::size_t block = 9; block-- > 0;) {
            unsigned hits = candidate_columns(wanted.data() + 8 * block, columns + 8 * block,
                                              top_bit_at.data() + 8 * block);
            while (hits) {
                const unsigned bit = 31 - static_cast<unsigned>(std::countl_zero(hits));
                hits &= ~(1u << bit);
                const std::size_t q = 8 * block + bit;
                if (q >= crc_columns) continue;  // the line CRC field is never changed
                std::uint8_t found[2];
                const int count =
                    matching_characters(wanted[q] ^ columns[q], 0, top_bit_at[q], found);
                if (try_column(q, found, count)) return 1;
            }
        }
        return 0;
    }

    // A character lost or added. For every column q: need[q], the register wanted after the
    // candidate's columns from q up (it depends only on the columns below q, which every candidate
    // takes unchanged from the damaged line), and upper[q], what the candidate has there before its
    // own character at q enters: the register of the columns above q moved on by a zero byte. A
    // removal puts in no character; upper[q] is then the register of the damaged line's columns
    // above q, which are the candidate's columns from q up. One loop makes both, need upward and
    // upper downward, so the two chains run side by side.
    const std::size_t top = kind == mistake::added ? crc_columns : crc_columns - 1;
    std::array<std::uint16_t, crc_columns + 1> need, upper;
    std::uint16_t below = stored;  // need[i], carried in a register
    std::uint16_t above = 0;       // the candidate's columns above q (removal: the line's)
    for (std::size_t i = 0; i <= top; ++i) {
        need[i] = below;
        below = crc_unstep(static_cast<std::uint16_t>(below ^ byte_at(d, i)));
        const std::size_t q = top - i;
        const std::uint16_t shifted = crc_step(above, 0);
        upper[q] = kind == mistake::added ? above : shifted;
        // The damaged line's character that the candidate has in column q (lost: for q > 0).
        const std::size_t next = kind == mistake::lost ? (q > 0 ? q - 1 : 0) : q;
        above = static_cast<std::uint16_t>(shifted ^ byte_at(d, next));
    }

    for (std::size_t q = top + 1; q-- > 0;) {
        std::uint8_t found[2];
        int count;
        if (kind == mistake::added) {
            const std::uint16_t x = need[q] ^ upper[q];
            count = x == 0 || x == top_bit_at[q];
            found[0] = 0;
        } else {
            if (((need[q] ^ upper[q]) >> 8) != 0 &&
                ((need[q] ^ upper[q] ^ top_bit_at[q]) >> 8) != 0)
                continue;
            count = matching_characters(need[q], upper[q], top_bit_at[q], found);
        }
        if (try_column(q, found, count)) return 1;
    }
    return 0;
}

}  // namespace velkarn::coding
