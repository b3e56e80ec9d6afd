// SPDX-License-Identifier: GPL-3.0-or-later
// A data line's 64 code columns in two AVX2 registers (columns 0 to 31, 32 to 63): the
// characters written from the line's 62 bytes, a block of eight groups a register. The
// encoder takes the column CRCs from these registers (clmul_sums.hpp) without storing
// the characters and loading them again. The vector constants of the AVX2 forms, the
// unpacking's too, are here. Only where avx2_available().
#pragma once
#include <cstdint>

#include "coding/alphabet.hpp"
#include "coding/base216.hpp"
#include "coding/block_bits.hpp"
#include "coding/vector_forms.hpp"

namespace velkarn::coding::detail {

// The codes the alphabet leaves out inside its range 0x21..0xFC.
inline constexpr std::uint8_t gap_codes[4] = {0x2A, 0x7F, 0x91, 0x93};

// The character of digit d is d + 0x21, plus one for each code the alphabet leaves out
// below it: 0x2A, 0x7F, 0x91 and 0x93 come after the digits 8, 92, 109 and 110.
inline constexpr std::uint8_t gap_after[4] = {9, 93, 110, 111};
constexpr bool ranges_give_the_alphabet() {
    for (int d = 0; d < alphabet_size; ++d) {
        int c = d + 0x21;
        for (auto first_after : gap_after) c += d >= first_after;
        if (c != alphabet[d]) return false;
    }
    return true;
}
static_assert(ranges_give_the_alphabet());

}  // namespace velkarn::coding::detail

#ifdef VELKARN_HAVE_X86_FORMS
namespace velkarn::coding::detail {

// The vector constants of the AVX2 forms, loaded from memory: one instruction each, or
// none where an instruction takes its operand from memory. GCC 12 folds the load of a
// known constant and writes a repeated one as an integer move and a broadcast, three
// instructions a use, and a signed byte comparison with a known constant as a minimum
// and an equality; a line's code uses some two dozen. So the table is reached through
// a pointer the compiler cannot see through (avx2_table()).
struct alignas(32) vector_constant {
    std::uint8_t bytes[32];
};
template <typename T>
constexpr vector_constant repeated(T value) {
    vector_constant c{};
    for (std::size_t i = 0; i < 32; ++i)
        c.bytes[i] =
            static_cast<std::uint8_t>(static_cast<std::uint64_t>(value) >> (8 * (i % sizeof(T))));
    return c;
}
template <typename T, typename... Lanes>
constexpr vector_constant lanes(Lanes... values) {
    static_assert(sizeof...(Lanes) * sizeof(T) == 32);
    const T lane[] = {static_cast<T>(values)...};
    vector_constant c{};
    for (std::size_t i = 0; i < 32; ++i)
        c.bytes[i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(lane[i / sizeof(T)]) >>
                                               (8 * (i % sizeof(T))));
    return c;
}

inline constexpr std::uint8_t z = 0x80;  // a byte shuffle's zero

// A code is outside the alphabet where the entries of its high and its low nibble share
// a bit: each bit stands for one set of codes that share their high nibble. Both
// nibble tables twice, once for each 128-bit lane.
constexpr bool outside_the_alphabet(int code) {
    if (code < 0x21 || code > 0xFC) return true;
    for (auto gap : gap_codes)
        if (code == gap) return true;
    return false;
}
constexpr vector_constant nibble_table(bool high) {
    vector_constant c{};
    int bit_of_high[16]{};
    int next_bit = 0;
    for (int h = 0; h < 16; ++h)
        for (int l = 0; l < 16; ++l)
            if (outside_the_alphabet(16 * h + l) && bit_of_high[h] == 0)
                bit_of_high[h] = 1 << next_bit++;
    for (int n = 0; n < 16; ++n) {
        int entry = high ? bit_of_high[n] : 0;
        for (int h = 0; !high && h < 16; ++h)
            if (outside_the_alphabet(16 * h + n)) entry |= bit_of_high[h];
        c.bytes[n] = c.bytes[n + 16] = static_cast<std::uint8_t>(entry);
    }
    return c;
}

struct avx2_constants {
    // Both directions.
    vector_constant bias = repeated<std::uint8_t>(0x80);
    vector_constant first_character = repeated<std::uint8_t>(0x21);
    vector_constant byte_step = repeated<std::uint16_t>(256 - 216);
    vector_constant square = repeated<std::uint32_t>(46656);
    vector_constant group_bits = repeated<std::uint32_t>(group_mask);
    // The characters of the groups (avx2_block_characters).
    vector_constant after_first =
        lanes<std::uint8_t>(4, 3, 2, 1, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12, 4, 3, 2, 1, 8, 7,
                            6, 5, 12, 11, 10, 9, z, 15, 14, 13);
    vector_constant first_byte =
        lanes<std::uint8_t>(z, z, 0, z, z, z, 3, z, z, z, 7, z, z, z, 11, z, z, z, 0, z, z, z, 4, z,
                            z, z, 8, z, z, z, 12, z);
    vector_constant right_shifts = lanes<std::uint32_t>(9, 2, 3, 4, 5, 6, 7, 8);
    vector_constant left_shifts = lanes<std::uint32_t>(7, 14, 13, 12, 11, 10, 9, 8);
    vector_constant by_216_2 = repeated<std::uint64_t>(by_216_2_multiplier);
    vector_constant by_216 = repeated<std::uint16_t>(by_216_multiplier);
    // The bounds gap_after, less one and biased (at_or_above_bound).
    vector_constant gap_bounds[4] = {repeated<std::uint8_t>((gap_after[0] - 1) ^ 0x80),
                                     repeated<std::uint8_t>((gap_after[1] - 1) ^ 0x80),
                                     repeated<std::uint8_t>((gap_after[2] - 1) ^ 0x80),
                                     repeated<std::uint8_t>((gap_after[3] - 1) ^ 0x80)};
    // The unpacking of the columns (column_values.cpp): the codes left out, biased; and
    // the codes outside the alphabet by their nibbles (outside_by_high, _by_low).
    vector_constant biased_gaps[4] = {
        repeated<std::uint8_t>(gap_codes[0] ^ 0x80), repeated<std::uint8_t>(gap_codes[1] ^ 0x80),
        repeated<std::uint8_t>(gap_codes[2] ^ 0x80), repeated<std::uint8_t>(gap_codes[3] ^ 0x80)};
    vector_constant low_nibble = repeated<std::uint8_t>(0x0F);
    vector_constant outside_high = nibble_table(true);
    vector_constant outside_low = nibble_table(false);
    vector_constant low_halves = repeated<std::uint32_t>(0xFFFF);
    vector_constant low_words = repeated<std::uint64_t>(0xFFFFFFFF);
    vector_constant word_shifts = lanes<std::uint64_t>(2, 4, 6, 8);
    vector_constant next_shifts = lanes<std::uint64_t>(60, 58, 56, 64);
    vector_constant big_endian =
        lanes<std::uint8_t>(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2,
                            1, 0, 15, 14, 13, 12, 11, 10, 9, 8);
};
inline constexpr avx2_constants avx2_constant_table{};

constexpr bool nibbles_give_the_decode_table() {
    const avx2_constants& k = avx2_constant_table;
    for (int c = 0; c < 256; ++c) {
        const bool outside = (k.outside_high.bytes[c >> 4] & k.outside_low.bytes[c & 15]) != 0;
        if (outside != (decode_table[static_cast<std::size_t>(c)] == not_in_alphabet)) return false;
    }
    return true;
}
static_assert(nibbles_give_the_decode_table());

inline const avx2_constants& avx2_table() {
    const avx2_constants* table = &avx2_constant_table;
    __asm__("" : "+r"(table));
    return *table;
}

__attribute__((target("avx2"), always_inline)) inline __m256i load(const vector_constant& c) {
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(c.bytes));
}

// The 32 characters of the block of 31 bytes at `at` (bytes up to at + 30 are read).
// Group j of a block starts at bit 31 j, at byte b = 31 j / 8 and bit o = 31 j % 8:
// byte b and the four after it, taken as one number, shifted right by 9 - o and cut
// to 31 bits. In 32-bit lanes that is the four bytes after b shifted right by 9 - o,
// and byte b shifted left by 23 + o. Groups 0 to 3 come from bytes 0 to 15 of the
// block, groups 4 to 7 from bytes 15 to 30 (the four bytes after the last group's
// first are three, and a zero). The quotients by 216^2 and 216 are multiplications,
// the digit's character comes from the alphabet's ranges.
__attribute__((target("avx2"), always_inline)) inline __m256i avx2_block_characters(
    const std::uint8_t* at) {
    const avx2_constants& k = avx2_table();
    const __m256i bytes = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 15)), 1);
    const __m256i group = _mm256_and_si256(
        _mm256_or_si256(
            _mm256_srlv_epi32(_mm256_shuffle_epi8(bytes, load(k.after_first)),
                              load(k.right_shifts)),
            _mm256_sllv_epi32(_mm256_shuffle_epi8(bytes, load(k.first_byte)), load(k.left_shifts))),
        load(k.group_bits));

    // The high half of each group: the even lanes and the odd ones multiplied apart; the
    // odd products are shifted so that their quotient lands in the lane's upper half.
    const __m256i by_216_2 = load(k.by_216_2);
    const __m256i scaled = _mm256_srli_epi32(group, 6);
    const __m256i even = _mm256_srli_epi64(_mm256_mul_epu32(scaled, by_216_2), 35);
    const __m256i odd =
        _mm256_srli_epi64(_mm256_mul_epu32(_mm256_srli_epi64(scaled, 32), by_216_2), 3);
    const __m256i high = _mm256_blend_epi32(even, odd, 0xAA);
    const __m256i low = _mm256_sub_epi32(group, _mm256_mullo_epi32(high, load(k.square)));
    // Each 16-bit half h = 216 q + r becomes h + 40 q = 256 q + r: the digit r in its
    // low byte, q in its high byte.
    const __m256i halves = _mm256_or_si256(low, _mm256_slli_epi32(high, 16));
    const __m256i quotient =
        _mm256_srli_epi16(_mm256_mulhi_epu16(_mm256_srli_epi16(halves, 3), load(k.by_216)), 1);
    const __m256i digits =
        _mm256_add_epi16(halves, _mm256_mullo_epi16(quotient, load(k.byte_step)));
    // Minus one (all ones) in each byte whose digit is at or above a bound: the digits
    // biased by 0x80 compare as unsigned under the signed comparison.
    const __m256i biased = _mm256_xor_si256(digits, load(k.bias));
    const __m256i gaps =
        _mm256_add_epi8(_mm256_add_epi8(_mm256_cmpgt_epi8(biased, load(k.gap_bounds[0])),
                                        _mm256_cmpgt_epi8(biased, load(k.gap_bounds[1]))),
                        _mm256_add_epi8(_mm256_cmpgt_epi8(biased, load(k.gap_bounds[2])),
                                        _mm256_cmpgt_epi8(biased, load(k.gap_bounds[3]))));
    return _mm256_sub_epi8(_mm256_add_epi8(digits, load(k.first_character)), gaps);
}

}  // namespace velkarn::coding::detail
#endif
