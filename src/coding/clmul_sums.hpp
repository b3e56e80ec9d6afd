// SPDX-License-Identifier: GPL-3.0-or-later
// The column CRCs by carry-less multiplication, as pieces of inline code that the forms share:
// the sums of a direction's eight pieces times their factors, 128 or 256 bits at a time,
// and the reduction of both directions' sums together. A line takes 16 products in
// either width; the 256-bit multiplication (VPCLMULQDQ) makes two in one instruction,
// which is what the multiplier's throughput is spent on.
#pragma once
#include <cstdint>

#include "coding/column_crc.hpp"
#include "coding/column_crc_factors.hpp"
#include "coding/vector_forms.hpp"

#ifdef VELKARN_HAVE_X86_FORMS
#define VELKARN_CLMUL_TARGET __attribute__((target("pclmul,ssse3")))
// AVX2 with the 256-bit carry-less multiplication, where clmul256_available().
#define VELKARN_CLMUL256_TARGET __attribute__((target("avx2,pclmul,vpclmulqdq")))
// The pieces below are inlined into the forms that use them.
#define VELKARN_CLMUL_PIECE __attribute__((target("pclmul,ssse3"), always_inline))
#define VELKARN_CLMUL256_PIECE __attribute__((target("avx2,pclmul,vpclmulqdq"), always_inline))

namespace velkarn::coding::detail {

// Columns 16 c to 16 c + 15 as they stand are pieces 2 c and 2 c + 1 of the backward
// CRC; with their bytes reversed, pieces 6 - 2 c and 7 - 2 c of the forward one (the
// 64 bytes reversed), lower first. So the forward sum needs no reordering of the
// pieces, only the factors of the mirrored places.
VELKARN_CLMUL_PIECE inline __m128i factor_pair(int low) {
    return _mm_set_epi64x(static_cast<long long>(piece_factor[low + 1]),
                          static_cast<long long>(piece_factor[low]));
}

VELKARN_CLMUL_PIECE inline __m128i pair_products(__m128i pieces, __m128i factors) {
    return _mm_xor_si128(_mm_clmulepi64_si128(pieces, factors, 0x00),
                         _mm_clmulepi64_si128(pieces, factors, 0x11));
}

VELKARN_CLMUL_PIECE inline __m128i reversed_bytes(__m128i v) {
    return _mm_shuffle_epi8(v, _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
}

// Both sums reduced modulo P. Each sum has at most 79 bits: the bits above 64 (at most
// 15) are folded back in, both directions' in one multiplication (as the two 32-bit
// halves of one factor), then Barrett's reduction, q = floor(floor(w / x^16) *
// floor(x^64 / P) / x^48) and w mod P = w + q P; the remainder needs only the low 16
// bits of q P, so both directions' q P are one multiplication again.
VELKARN_CLMUL_PIECE inline column_crcs reduce_both(__m128i backward, __m128i forward) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i highs =
        _mm_shuffle_epi32(_mm_unpackhi_epi64(backward, forward), _MM_SHUFFLE(3, 1, 2, 0));
    const __m128i folded = _mm_clmulepi64_si128(
        highs, _mm_cvtsi64_si128(static_cast<long long>(piece_factor[1])), 0x00);
    // w of the backward CRC in the lower 64 bits, of the forward one in the upper.
    const __m128i w =
        _mm_xor_si128(_mm_unpacklo_epi64(backward, forward), _mm_unpacklo_epi32(folded, zero));
    const __m128i shifted = _mm_srli_epi64(w, 16);
    const __m128i barrett_factor = _mm_cvtsi64_si128(static_cast<long long>(barrett));
    const __m128i q =
        _mm_srli_epi64(_mm_unpacklo_epi64(_mm_clmulepi64_si128(shifted, barrett_factor, 0x00),
                                          _mm_clmulepi64_si128(shifted, barrett_factor, 0x01)),
                       48);
    const __m128i qp =
        _mm_clmulepi64_si128(_mm_shuffle_epi32(q, _MM_SHUFFLE(3, 1, 2, 0)),
                             _mm_cvtsi64_si128(static_cast<long long>(crc_polynomial)), 0x00);
    const __m128i rest = _mm_xor_si128(w, _mm_unpacklo_epi32(qp, zero));
    return {static_cast<std::uint16_t>(_mm_extract_epi16(rest, 4)),
            static_cast<std::uint16_t>(_mm_extract_epi16(rest, 0))};
}

// Both CRCs of the columns in four 16-byte registers, 128 bits at a time.
VELKARN_CLMUL_PIECE inline column_crcs crcs_of_quarters(__m128i q0, __m128i q1, __m128i q2,
                                                        __m128i q3) {
    const __m128i backward = _mm_xor_si128(
        _mm_xor_si128(pair_products(q0, factor_pair(0)), pair_products(q1, factor_pair(2))),
        _mm_xor_si128(pair_products(q2, factor_pair(4)), pair_products(q3, factor_pair(6))));
    const __m128i forward =
        _mm_xor_si128(_mm_xor_si128(pair_products(reversed_bytes(q0), factor_pair(6)),
                                    pair_products(reversed_bytes(q1), factor_pair(4))),
                      _mm_xor_si128(pair_products(reversed_bytes(q2), factor_pair(2)),
                                    pair_products(reversed_bytes(q3), factor_pair(0))));
    return reduce_both(backward, forward);
}

VELKARN_CLMUL256_PIECE inline __m256i factor_quad(int a, int b, int c, int d) {
    return _mm256_setr_epi64x(
        static_cast<long long>(piece_factor[a]), static_cast<long long>(piece_factor[b]),
        static_cast<long long>(piece_factor[c]), static_cast<long long>(piece_factor[d]));
}

VELKARN_CLMUL256_PIECE inline __m256i pair_products(__m256i pieces, __m256i factors) {
    return _mm256_xor_si256(_mm256_clmulepi64_epi128(pieces, factors, 0x00),
                            _mm256_clmulepi64_epi128(pieces, factors, 0x11));
}

// Both CRCs of the columns in two 32-byte registers (columns 0 to 31, 32 to 63), two
// products an instruction; the two directions' sums are reduced as the two lanes of
// one register.
VELKARN_CLMUL256_PIECE inline column_crcs crcs_of_halves(__m256i low, __m256i high) {
    const __m256i reverse = _mm256_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0,
                                             15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    const __m256i backward = _mm256_xor_si256(pair_products(low, factor_quad(0, 1, 2, 3)),
                                              pair_products(high, factor_quad(4, 5, 6, 7)));
    const __m256i forward = _mm256_xor_si256(
        pair_products(_mm256_shuffle_epi8(low, reverse), factor_quad(6, 7, 4, 5)),
        pair_products(_mm256_shuffle_epi8(high, reverse), factor_quad(2, 3, 0, 1)));
    const __m256i sums =  // lane 0 the backward sum, lane 1 the forward one
        _mm256_xor_si256(_mm256_permute2x128_si256(backward, forward, 0x20),
                         _mm256_permute2x128_si256(backward, forward, 0x31));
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
#endif
