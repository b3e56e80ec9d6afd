// Data lines: the packing of 62 bytes into sixteen groups of 31 bits written as
// base-216 digits, the check field and the two line checks. Every line of a file goes
// through here, so the packing works on whole words and the CRCs take eight bytes a step.
#include <array>
#include <bit>
#include <cstring>

#include "coding/alphabet.hpp"
#include "coding/column_crc.hpp"
#include "coding/crc.hpp"
#include "coding/crc_shift.hpp"
#include "coding/part_format.hpp"

namespace velkarn::coding {
namespace {

constexpr std::size_t block_bytes = 31;
constexpr std::uint32_t group_mask = 0x7FFFFFFFu;
constexpr std::size_t data_columns = 64;  // the data CRC covers columns 0..63
constexpr std::size_t crc_columns = 67;   // the line CRC covers columns 66 down to 0

// x / divisor for every x below 2^31, as one multiplication and a shift. The multiplier
// is 2^shift / divisor rounded up; the static_assert shows that its excess over the
// exact quotient, times any x below 2^31, stays below 1 / divisor, so the floor is right.
template <std::uint64_t divisor, int shift>
constexpr std::uint32_t divide_small(std::uint32_t x) {
    constexpr std::uint64_t power = std::uint64_t{1} << shift;
    constexpr std::uint64_t multiplier = (power + divisor - 1) / divisor;
    static_assert((multiplier * divisor - power) << 31 <= power);
    static_assert(multiplier < (std::uint64_t{1} << 33));  // x * multiplier fits 64 bits
    return static_cast<std::uint32_t>((x * multiplier) >> shift);
}

constexpr std::uint32_t div_216(std::uint32_t x) {
    return divide_small<216, 40>(x);
}
constexpr std::uint32_t div_216_2(std::uint32_t x) {
    return divide_small<46656, 48>(x);
}
constexpr std::uint32_t div_216_3(std::uint32_t x) {
    return divide_small<10077696, 56>(x);
}

// Writes x (below 2^31) as `digits` base-216 digits, least significant first.
template <int digits>
[[gnu::always_inline]] inline void write_digits(char* out, std::uint32_t x) {
    const std::uint32_t q1 = div_216(x), q2 = div_216_2(x), q3 = div_216_3(x);
    out[0] = static_cast<char>(alphabet[x - 216 * q1]);
    out[1] = static_cast<char>(alphabet[q1 - 216 * q2]);
    if constexpr (digits == 2) return;
    out[2] = static_cast<char>(alphabet[q2 - 216 * q3]);
    if constexpr (digits == 4) out[3] = static_cast<char>(alphabet[q3]);
}

// Entry p (below 216^2) holds the characters of the digits p mod 216 and p div 216,
// the first in its low byte: two digits with one look-up.
constexpr std::size_t pair_count = 216 * 216;
constexpr std::array<std::uint16_t, pair_count> build_digit_pairs() {
    std::array<std::uint16_t, pair_count> pairs{};
    for (std::size_t p = 0; p < pair_count; ++p)
        pairs[p] = static_cast<std::uint16_t>(alphabet[p % 216] | (alphabet[p / 216] << 8));
    return pairs;
}
constexpr std::array<std::uint16_t, pair_count> digit_pairs = build_digit_pairs();

// The four characters of a group (below 2^31), the first in the low byte.
std::uint32_t group_characters(std::uint32_t g) {
    const std::uint32_t high = div_216_2(g);
    return digit_pairs[g - 46656 * high] | (std::uint32_t{digit_pairs[high]} << 16);
}

void store_little_endian(char* p, std::uint64_t word) {
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    std::memcpy(p, &word, 8);
}

std::uint32_t digit(const char* text, std::size_t i) {
    return decode_table[static_cast<std::uint8_t>(text[i])];
}

// Four digits at text, least significant first; damaged characters (255) are taken at
// their value, which cannot overflow 32 bits.
std::uint32_t read_group(const char* text) {
    return digit(text, 0) + 216u * digit(text, 1) + 46656u * digit(text, 2) +
           10077696u * digit(text, 3);
}

std::uint64_t load_big_endian(const std::uint8_t* p) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
    return word;
}

void store_big_endian(std::uint8_t* p, std::uint64_t word) {
    if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
    std::memcpy(p, &word, 8);
}

// The 31 bytes of a block as four words of 62 bits (two groups each), from the top.
struct block_pairs {
    std::uint64_t pair[4];
};

block_pairs split_block(const std::uint8_t* bytes) {
    // The block's 248 bits: three whole words, then the last 56 bits, read as the word
    // that ends with the block.
    constexpr std::uint64_t low_56 = (std::uint64_t{1} << 56) - 1;
    constexpr std::uint64_t low_62 = (std::uint64_t{1} << 62) - 1;
    const std::uint64_t w0 = load_big_endian(bytes);
    const std::uint64_t w1 = load_big_endian(bytes + 8);
    const std::uint64_t w2 = load_big_endian(bytes + 16);
    const std::uint64_t w3 = load_big_endian(bytes + 23) & low_56;
    return {{w0 >> 2, ((w0 << 60) | (w1 >> 4)) & low_62, ((w1 << 58) | (w2 >> 6)) & low_62,
             ((w2 << 56) | w3) & low_62}};
}

void join_block(const block_pairs& b, std::uint8_t* bytes) {
    // The last 56 bits go first, as the word that ends with the block; its top byte is
    // then overwritten by the third word.
    constexpr std::uint64_t low_56 = (std::uint64_t{1} << 56) - 1;
    store_big_endian(bytes + 23, b.pair[3] & low_56);
    store_big_endian(bytes, (b.pair[0] << 2) | (b.pair[1] >> 60));
    store_big_endian(bytes + 8, (b.pair[1] << 4) | (b.pair[2] >> 58));
    store_big_endian(bytes + 16, (b.pair[2] << 6) | (b.pair[3] >> 56));
}

// The 64 code columns of a line as words, column 8k + i in bits 8i..8i+7 of word k.
void load_columns(const char* text, column_words& words) {
    for (std::size_t k = 0; k < 8; ++k) {
        std::uint64_t word;
        std::memcpy(&word, text + 8 * k, 8);
        if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
        words[k] = word;
    }
}

std::uint16_t data_crc_of(const char* text) {
    column_words words;
    load_columns(text, words);
    return forward_crc_of_columns(words) & 0x3FFF;
}

// The CRC of columns 63 down to 0, the part of the line CRC below the check field.
std::uint16_t data_columns_backward(const char* text) {
    column_words words;
    load_columns(text, words);
    return backward_crc_of_columns(words);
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
    return line_crc_from(data_columns_backward(text), text);
}

// A line shorter than `columns`, padded with NUL as the missing columns read.
template <std::size_t columns>
struct padded {
    char text[columns]{};
    explicit padded(std::string_view line) { line.copy(text, columns); }
    std::string_view view() const { return {text, columns}; }
};

}  // namespace

code_line encode_data_line(std::span<const std::uint8_t, data_line_bytes> bytes,
                           std::uint16_t line_number) {
    // The 64 code characters as eight words, column 8k + i in byte i of word k; both
    // CRCs take them from there, the data CRC from the first column and the line CRC's
    // lower part from the last.
    column_words words;
    for (std::size_t block = 0; block < 2; ++block) {
        const block_pairs b = split_block(bytes.data() + block * block_bytes);
        for (std::size_t p = 0; p < 4; ++p)
            words[4 * block + p] =
                group_characters(static_cast<std::uint32_t>(b.pair[p] >> 31)) |
                (std::uint64_t{group_characters(static_cast<std::uint32_t>(b.pair[p]) & group_mask)}
                 << 32);
    }
    code_line line;
    for (std::size_t k = 0; k < 8; ++k) store_little_endian(line.data() + 8 * k, words[k]);
    const column_crcs crcs = crcs_of_columns(words);
    const std::uint32_t forward = crcs.forward, backward = crcs.backward;
    const std::uint32_t v = (std::uint32_t{line_number} & 0x1FF) * 16384u + (forward & 0x3FFF);
    const std::uint32_t v_high = div_216_2(v);
    const std::uint16_t v_low = digit_pairs[v - 46656 * v_high];
    line[64] = static_cast<char>(v_low & 0xFF);
    line[65] = static_cast<char>(v_low >> 8);
    line[66] = static_cast<char>(alphabet[v_high]);
    const std::uint16_t crc = line_crc_from(static_cast<std::uint16_t>(backward), line.data());
    line[67] = static_cast<char>(digit_pairs[crc] & 0xFF);
    line[68] = static_cast<char>(digit_pairs[crc] >> 8);
    return line;
}

line_bytes decode_data_line(std::string_view line) {
    if (line.size() < data_columns) return decode_data_line(padded<data_columns>(line).view());
    line_bytes bytes;
    const char* text = line.data();
    for (std::size_t block = 0; block < 2; ++block) {
        block_pairs b;
        for (std::size_t p = 0; p < 4; ++p, text += 8)
            b.pair[p] = (std::uint64_t{read_group(text) & group_mask} << 31) |
                        (read_group(text + 4) & group_mask);
        join_block(b, bytes.data() + block * block_bytes);
    }
    return bytes;
}

check_field get_check_field(std::string_view line) {
    if (line.size() < crc_columns) return get_check_field(padded<crc_columns>(line).view());
    const char* text = line.data();
    const std::uint32_t v = digit(text, 64) + 216u * digit(text, 65) + 46656u * digit(text, 66);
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

}  // namespace velkarn::coding
