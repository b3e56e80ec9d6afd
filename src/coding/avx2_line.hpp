// A data line's 64 code columns in two AVX2 registers (columns 0 to 31, 32 to 63): the
// characters written from the line's 62 bytes, a block of eight groups a register. The
// encoder takes the column CRCs from these registers (clmul_sums.hpp) without storing
// the characters and loading them again. Only where avx2_available().
#pragma once
#include <cstdint>

#include "coding/alphabet.hpp"
#include "coding/base216.hpp"
#include "coding/block_bits.hpp"
#include "coding/vector_forms.hpp"

#ifdef VELKARN_HAVE_X86_FORMS
namespace velkarn::coding::detail {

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

// The value as the compiler must take it, not as a constant it may fold into the
// operation: GCC 12 writes a signed byte comparison with a constant as a minimum and an
// equality, two instructions where one does.
__attribute__((target("avx2"), always_inline)) inline __m256i opaque(__m256i v) {
    __asm__("" : "+x"(v));
    return v;
}

// Minus one (all ones) in each byte whose digit, biased by 0x80 so that a signed
// comparison orders the digits as unsigned, is at or above the bound.
__attribute__((target("avx2"), always_inline)) inline __m256i at_or_above_bound(__m256i biased,
                                                                               std::uint8_t bound) {
    return _mm256_cmpgt_epi8(biased,
                             opaque(_mm256_set1_epi8(static_cast<char>((bound - 1) ^ 0x80))));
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
    constexpr char z = -128;  // a zero byte
    const __m256i after_first = _mm256_setr_epi8(4, 3, 2, 1, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12,
                                                 4, 3, 2, 1, 8, 7, 6, 5, 12, 11, 10, 9, z, 15, 14, 13);
    const __m256i first_byte = _mm256_setr_epi8(z, z, 0, z, z, z, 3, z, z, z, 7, z, z, z, 11, z,
                                                z, z, 0, z, z, z, 4, z, z, z, 8, z, z, z, 12, z);
    const __m256i bytes = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 15)), 1);
    const __m256i group = _mm256_and_si256(
        _mm256_or_si256(_mm256_srlv_epi32(_mm256_shuffle_epi8(bytes, after_first),
                                          _mm256_setr_epi32(9, 2, 3, 4, 5, 6, 7, 8)),
                        _mm256_sllv_epi32(_mm256_shuffle_epi8(bytes, first_byte),
                                          _mm256_setr_epi32(7, 14, 13, 12, 11, 10, 9, 8))),
        _mm256_set1_epi32(static_cast<int>(group_mask)));

    // The high half of each group: the even lanes and the odd ones multiplied apart.
    const __m256i by_216_2 = _mm256_set1_epi64x(static_cast<long long>(by_216_2_multiplier));
    const __m256i scaled = _mm256_srli_epi32(group, 6);
    const __m256i even = _mm256_srli_epi64(_mm256_mul_epu32(scaled, by_216_2), 35);
    const __m256i odd =
        _mm256_srli_epi64(_mm256_mul_epu32(_mm256_srli_epi64(scaled, 32), by_216_2), 3);
    const __m256i high = _mm256_blend_epi32(even, odd, 0xAA);
    const __m256i low = _mm256_sub_epi32(group, _mm256_mullo_epi32(high, _mm256_set1_epi32(46656)));
    // Each 16-bit half h = 216 q + r becomes h + 40 q = 256 q + r: the digit r in its
    // low byte, q in its high byte.
    const __m256i halves = _mm256_or_si256(low, _mm256_slli_epi32(high, 16));
    const __m256i quotient = _mm256_srli_epi16(
        _mm256_mulhi_epu16(_mm256_srli_epi16(halves, 3),
                           _mm256_set1_epi16(static_cast<short>(by_216_multiplier))),
        1);
    const __m256i digits =
        _mm256_add_epi16(halves, _mm256_mullo_epi16(quotient, _mm256_set1_epi16(256 - 216)));
    const __m256i biased = _mm256_xor_si256(digits, _mm256_set1_epi8(static_cast<char>(0x80)));
    const __m256i gaps = _mm256_add_epi8(
        _mm256_add_epi8(at_or_above_bound(biased, gap_after[0]),
                        at_or_above_bound(biased, gap_after[1])),
        _mm256_add_epi8(at_or_above_bound(biased, gap_after[2]),
                        at_or_above_bound(biased, gap_after[3])));
    return _mm256_sub_epi8(_mm256_add_epi8(digits, _mm256_set1_epi8(0x21)), gaps);
}

}  // namespace velkarn::coding::detail
#endif
