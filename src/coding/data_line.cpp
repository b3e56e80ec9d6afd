// Data lines: the packing of 62 bytes into sixteen groups of 31 bits written as
// base-216 digits, the check field and the two line checks. Every line of a file goes
// through here, so the packing works on whole words and the CRCs take eight bytes a step.
#include <bit>
#include <cstring>

#include "coding/alphabet.hpp"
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

// Eight characters starting at p as crc_step8 takes them: the first to enter on top.
std::uint64_t forward_word(const char* p) {
    return load_big_endian(reinterpret_cast<const std::uint8_t*>(p));
}

// Eight characters ending at p + 8, taken from the last down to the first.
std::uint64_t backward_word(const char* p) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    return word;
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

std::uint16_t data_crc_of(const char* text) {
    std::uint16_t crc = 0;
    for (std::size_t i = 0; i < data_columns; i += 8) crc = crc_step8(crc, forward_word(text + i));
    return crc & 0x3FFF;
}

// The CRC of columns 63 down to 0, the part of the line CRC below the check field.
std::uint16_t data_columns_backward(const char* text) {
    std::uint16_t crc = 0;
    for (std::size_t i = data_columns; i > 0; i -= 8)
        crc = crc_step8(crc, backward_word(text + i - 8));
    return crc;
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
    code_line line;
    char* out = line.data();
    for (std::size_t block = 0; block < 2; ++block) {
        const block_pairs b = split_block(bytes.data() + block * block_bytes);
        for (std::size_t p = 0; p < 4; ++p) {
            write_digits<4>(out, static_cast<std::uint32_t>(b.pair[p] >> 31));
            write_digits<4>(out + 4, static_cast<std::uint32_t>(b.pair[p]) & group_mask);
            out += 8;
        }
    }
    // The two CRCs of the data columns do not wait for each other.
    const std::uint16_t backward = data_columns_backward(line.data());
    const std::uint32_t v =
        (std::uint32_t{line_number} & 0x1FF) * 16384u + data_crc_of(line.data());
    write_digits<3>(line.data() + 64, v);
    write_digits<2>(line.data() + 67, line_crc_from(backward, line.data()));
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
