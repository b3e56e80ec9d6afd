// SPDX-License-Identifier: GPL-3.0-or-later
// A data line's 64 code columns in one AVX-512 register: the characters written from
// the line's 62 bytes, and the two column CRCs taken from the characters. The encoder
// joins the two steps in the register, without storing the columns and loading them
// again in between; the unpacking shares the tables. Only where avx512_available().
#pragma once
#include <cstdint>

#include "coding/alphabet.hpp"
#include "coding/base216.hpp"
#include "coding/block_bits.hpp"
#include "coding/column_crc.hpp"
#include "coding/column_crc_factors.hpp"
#include "coding/vector_forms.hpp"

#ifdef VELKARN_HAVE_X86_FORMS
VELKARN_WIDE_FORMS_BEGIN

namespace velkarn::coding::detail {

// Lane j of the first (second) register of groups takes the five bytes of group j of
// the first (second) block that hold its 31 bits, last byte first, and is shifted
// right to them; the top three bytes of a lane fall outside the bits kept. The
// character of digit d is entry d of the alphabet, looked up 128 entries at a time.
struct wide_line_tables {
    alignas(64) std::uint8_t group_bytes[2][64];
    alignas(64) std::uint64_t group_shifts[8];
    alignas(64) std::uint32_t low_halves[16];  // the lower 32 bits of 16 lanes of 64
    alignas(64) std::uint8_t characters[256];
    alignas(64) std::uint8_t reversed[64];  // byte i from byte 63 - i
};
constexpr wide_line_tables build_wide_line_tables() {
    wide_line_tables t{};
    for (std::size_t block = 0; block < 2; ++block)
        for (std::size_t j = 0; j < 8; ++j)
            for (std::size_t k = 0; k < 5; ++k)
                t.group_bytes[block][8 * j + k] =
                    static_cast<std::uint8_t>(block * block_bytes + 31 * j / 8 + 4 - k);
    for (std::size_t j = 0; j < 8; ++j) t.group_shifts[j] = 9 - 31 * j % 8;
    for (std::uint32_t i = 0; i < 16; ++i) t.low_halves[i] = 2 * i;
    for (std::size_t d = 0; d < alphabet.size(); ++d) t.characters[d] = alphabet[d];
    for (int i = 0; i < 64; ++i) t.reversed[i] = static_cast<std::uint8_t>(63 - i);
    return t;
}
inline constexpr wide_line_tables wide_tables = build_wide_line_tables();

// The 64 characters of the 62 bytes at `bytes` (no byte after them is read): the
// arithmetic of the AVX2 form, for all sixteen groups at once.
VELKARN_WIDE_TARGET inline __m512i wide_group_characters(const std::uint8_t* bytes) {
    const wide_line_tables& t = wide_tables;
    const __m512i line = _mm512_maskz_loadu_epi8((__mmask64{1} << 62) - 1, bytes);
    const __m512i shifts = _mm512_load_si512(t.group_shifts);
    const __m512i first = _mm512_srlv_epi64(
        _mm512_permutexvar_epi8(_mm512_load_si512(t.group_bytes[0]), line), shifts);
    const __m512i second = _mm512_srlv_epi64(
        _mm512_permutexvar_epi8(_mm512_load_si512(t.group_bytes[1]), line), shifts);
    const __m512i group =
        _mm512_and_si512(_mm512_permutex2var_epi32(first, _mm512_load_si512(t.low_halves), second),
                         _mm512_set1_epi32(static_cast<int>(group_mask)));

    // The high half (the quotient by 216^2), even and odd lanes multiplied apart; the
    // odd products are shifted so that their quotient lands in the lane's upper half.
    const __m512i scaled = _mm512_srli_epi32(group, 6);
    const __m512i by_216_2 = _mm512_set1_epi64(static_cast<long long>(by_216_2_multiplier));
    const __m512i even = _mm512_srli_epi64(_mm512_mul_epu32(scaled, by_216_2), 35);
    const __m512i odd =
        _mm512_srli_epi64(_mm512_mul_epu32(_mm512_srli_epi64(scaled, 32), by_216_2), 3);
    const __m512i high = _mm512_mask_blend_epi32(0xAAAA, even, odd);
    const __m512i low = _mm512_sub_epi32(group, _mm512_mullo_epi32(high, _mm512_set1_epi32(46656)));
    // Each 16-bit half h = 216 q + r becomes h + 40 q = 256 q + r: one digit a byte.
    const __m512i halves = _mm512_or_si512(low, _mm512_slli_epi32(high, 16));
    const __m512i quotient = _mm512_srli_epi16(
        _mm512_mulhi_epu16(_mm512_srli_epi16(halves, 3),
                           _mm512_set1_epi16(static_cast<short>(by_216_multiplier))),
        1);
    const __m512i digits =
        _mm512_add_epi16(halves, _mm512_mullo_epi16(quotient, _mm512_set1_epi16(256 - 216)));

    const __m512i from_low = _mm512_permutex2var_epi8(_mm512_load_si512(t.characters), digits,
                                                      _mm512_load_si512(t.characters + 64));
    const __m512i from_high = _mm512_permutex2var_epi8(
        _mm512_load_si512(t.characters + 128), digits, _mm512_load_si512(t.characters + 192));
    return _mm512_mask_blend_epi8(_mm512_movepi8_mask(digits), from_low, from_high);
}

// Both CRCs of the 64 columns: the sums of the 128-bit form, all eight pieces of a
// direction in one register, then both directions' sums as the two lanes of one
// register, folded and reduced together.
VELKARN_WIDE_TARGET inline column_crcs wide_column_crcs(__m512i columns) {
    const __m512i forward =
        _mm512_permutexvar_epi8(_mm512_load_si512(wide_tables.reversed), columns);
    const __m512i factors = _mm512_setr_epi64(
        static_cast<long long>(piece_factor[0]), static_cast<long long>(piece_factor[1]),
        static_cast<long long>(piece_factor[2]), static_cast<long long>(piece_factor[3]),
        static_cast<long long>(piece_factor[4]), static_cast<long long>(piece_factor[5]),
        static_cast<long long>(piece_factor[6]), static_cast<long long>(piece_factor[7]));
    const __m512i backward_products =
        _mm512_xor_si512(_mm512_clmulepi64_epi128(columns, factors, 0x00),
                         _mm512_clmulepi64_epi128(columns, factors, 0x11));
    const __m512i forward_products =
        _mm512_xor_si512(_mm512_clmulepi64_epi128(forward, factors, 0x00),
                         _mm512_clmulepi64_epi128(forward, factors, 0x11));
    const __m256i backward_half = _mm256_xor_si256(_mm512_castsi512_si256(backward_products),
                                                   _mm512_extracti64x4_epi64(backward_products, 1));
    const __m256i forward_half = _mm256_xor_si256(_mm512_castsi512_si256(forward_products),
                                                  _mm512_extracti64x4_epi64(forward_products, 1));
    const __m256i sums =  // lane 0 the backward sum, lane 1 the forward one
        _mm256_xor_si256(_mm256_permute2x128_si256(backward_half, forward_half, 0x20),
                         _mm256_permute2x128_si256(backward_half, forward_half, 0x31));
    // The bits above 64 folded back in, then Barrett's reduction; the upper 64 bits of
    // each lane are left over and not read.
    const __m256i w = _mm256_xor_si256(
        sums, _mm256_clmulepi64_epi128(
                  sums, _mm256_set1_epi64x(static_cast<long long>(piece_factor[1])), 0x01));
    const __m256i q = _mm256_srli_si256(
        _mm256_clmulepi64_epi128(_mm256_srli_epi64(w, 16),
                                 _mm256_set1_epi64x(static_cast<long long>(barrett)), 0x00),
        6);
    const __m256i rest = _mm256_xor_si256(
        w, _mm256_clmulepi64_epi128(q, _mm256_set1_epi64x(static_cast<long long>(crc_polynomial)),
                                    0x00));
    return {static_cast<std::uint16_t>(_mm256_extract_epi16(rest, 8)),
            static_cast<std::uint16_t>(_mm256_extract_epi16(rest, 0))};
}

}  // namespace velkarn::coding::detail

VELKARN_WIDE_FORMS_END
#endif
