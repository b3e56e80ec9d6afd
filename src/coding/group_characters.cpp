// The group characters in two forms. The table form splits a group into two halves
// below 216^2 and looks each up as a pair of characters. The vector form does the same
// arithmetic for eight groups at once: the quotient by 216^2 and by 216 as
// multiplications, and the digit's character from the alphabet's ranges; it also cuts
// the groups out of the bytes with byte shuffles and shifts, in registers (groups stored
// one by one and loaded as a vector would stall on the store).
#include "coding/group_characters.hpp"

#include <cstring>

#include "coding/alphabet.hpp"
#include "coding/base216.hpp"
#include "coding/block_bits.hpp"
#include "coding/vector_forms.hpp"
#include "coding/wide_line.hpp"

namespace velkarn::coding {
namespace {

using detail::block_bytes;
using detail::block_pairs;
using detail::by_216_2_multiplier;
using detail::by_216_multiplier;
using detail::digit_pairs;
using detail::div_216_2;
using detail::group_mask;
using detail::split_block;

// The character of digit d is d + 0x21, plus one for each code the alphabet leaves out
// below it: 0x2A, 0x7F, 0x91 and 0x93 come after the digits 8, 92, 109 and 110.
constexpr std::uint8_t gap_after[4] = {9, 93, 110, 111};
constexpr bool ranges_give_the_alphabet() {
    for (int d = 0; d < alphabet_size; ++d) {
        int c = d + 0x21;
        for (auto first_after : gap_after) c += d >= first_after;
        if (c != alphabet[d]) return false;
    }
    return true;
}
static_assert(ranges_give_the_alphabet());

}  // namespace

namespace detail {

void group_characters_by_table(line_data bytes, char* out) {
    for (std::size_t block = 0; block < 2; ++block) {
        const block_pairs b = split_block(bytes.data() + block * block_bytes);
        for (std::size_t i = 0; i < 8; ++i) {
            const std::uint64_t pair = b.pair[i / 2];
            const std::uint32_t group =
                static_cast<std::uint32_t>(i % 2 ? pair : pair >> 31) & group_mask;
            const std::uint32_t high = div_216_2(group);
            const std::uint16_t halves[2] = {digit_pairs[group - 46656 * high], digit_pairs[high]};
            char* at = out + 32 * block + 4 * i;
            for (std::size_t k = 0; k < 4; ++k)
                at[k] = static_cast<char>(halves[k / 2] >> (8 * (k % 2)));
        }
    }
}

#ifdef VELKARN_HAVE_X86_FORMS
// Adds one to each character whose digit is at or above the bound.
__attribute__((target("avx2"), always_inline)) inline __m256i count_if_at_or_above(
    __m256i characters, __m256i digits, std::uint8_t bound) {
    const __m256i at_or_above = _mm256_cmpeq_epi8(
        _mm256_max_epu8(digits, _mm256_set1_epi8(static_cast<char>(bound))), digits);
    return _mm256_sub_epi8(characters, at_or_above);  // all ones is -1
}

__attribute__((target("avx2"))) void group_characters_by_avx2(line_data bytes, char* out) {
    // Group j of a block starts at bit 31 j, at byte b = 31 j / 8 and bit o = 31 j % 8:
    // the five bytes from b (four for the last group), taken as one number, shifted
    // right by 9 - o and cut to 31 bits. Groups 0 to 3 come from bytes 0 to 15 of the
    // block, groups 4 to 7 from bytes 15 to 30, one group in each 64-bit lane.
    constexpr char z = -128;  // a zero byte
    const __m256i first_bytes = _mm256_setr_epi8(4, 3, 2, 1, 0, z, z, z, 7, 6, 5, 4, 3, z, z, z, 11,
                                                 10, 9, 8, 7, z, z, z, 15, 14, 13, 12, 11, z, z, z);
    const __m256i last_bytes = _mm256_setr_epi8(4, 3, 2, 1, 0, z, z, z, 8, 7, 6, 5, 4, z, z, z, 12,
                                                11, 10, 9, 8, z, z, z, z, 15, 14, 13, 12, z, z, z);
    const __m256i first_shifts = _mm256_setr_epi64x(9, 2, 3, 4);
    const __m256i last_shifts = _mm256_setr_epi64x(5, 6, 7, 8);
    const __m256i in_order = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
    const __m256i group_bits = _mm256_set1_epi32(static_cast<int>(group_mask));

    const __m256i by_216_2 = _mm256_set1_epi64x(static_cast<long long>(by_216_2_multiplier));
    const __m256i square = _mm256_set1_epi32(46656);
    const __m256i by_216 = _mm256_set1_epi16(static_cast<short>(by_216_multiplier));
    const __m256i byte_step = _mm256_set1_epi16(256 - 216);
    const __m256i first_character = _mm256_set1_epi8(0x21);
    for (std::size_t block = 0; block < 2; ++block) {
        const std::uint8_t* at = bytes.data() + block * block_bytes;
        const __m256i first = _mm256_srlv_epi64(
            _mm256_shuffle_epi8(
                _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at))),
                first_bytes),
            first_shifts);
        const __m256i last = _mm256_srlv_epi64(
            _mm256_shuffle_epi8(_mm256_broadcastsi128_si256(
                                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 15))),
                                last_bytes),
            last_shifts);
        // Lanes g0 g4 g1 g5 g2 g6 g3 g7, put in order.
        const __m256i group = _mm256_and_si256(
            _mm256_permutevar8x32_epi32(
                _mm256_blend_epi32(first, _mm256_slli_epi64(last, 32), 0xAA), in_order),
            group_bits);

        // The high half of each group: the even lanes and the odd ones multiplied apart.
        const __m256i scaled = _mm256_srli_epi32(group, 6);
        const __m256i even = _mm256_srli_epi64(_mm256_mul_epu32(scaled, by_216_2), 35);
        const __m256i odd =
            _mm256_srli_epi64(_mm256_mul_epu32(_mm256_srli_epi64(scaled, 32), by_216_2), 35);
        const __m256i high = _mm256_or_si256(even, _mm256_slli_epi64(odd, 32));
        const __m256i low = _mm256_sub_epi32(group, _mm256_mullo_epi32(high, square));
        // Each 16-bit half h = 216 q + r becomes h + 40 q = 256 q + r: the digit r in its
        // low byte, q in its high byte.
        const __m256i halves = _mm256_or_si256(low, _mm256_slli_epi32(high, 16));
        const __m256i quotient =
            _mm256_srli_epi16(_mm256_mulhi_epu16(_mm256_srli_epi16(halves, 3), by_216), 1);
        const __m256i digits = _mm256_add_epi16(halves, _mm256_mullo_epi16(quotient, byte_step));
        __m256i characters = _mm256_add_epi8(digits, first_character);
        characters = count_if_at_or_above(characters, digits, gap_after[0]);
        characters = count_if_at_or_above(characters, digits, gap_after[1]);
        characters = count_if_at_or_above(characters, digits, gap_after[2]);
        characters = count_if_at_or_above(characters, digits, gap_after[3]);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32 * block), characters);
    }
}

VELKARN_WIDE_TARGET void group_characters_by_avx512(line_data bytes, char* out) {
    _mm512_storeu_si512(out, wide_group_characters(bytes.data()));
}
#else
void group_characters_by_avx2(line_data bytes, char* out) {
    group_characters_by_table(bytes, out);
}
void group_characters_by_avx512(line_data bytes, char* out) {
    group_characters_by_table(bytes, out);
}
#endif

}  // namespace detail

void write_group_characters(line_data bytes, char* out) {
    if (detail::avx2_available())
        detail::group_characters_by_avx2(bytes, out);
    else
        detail::group_characters_by_table(bytes, out);
}

}  // namespace velkarn::coding
