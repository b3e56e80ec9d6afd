// SPDX-License-Identifier: GPL-3.0-or-later
// The CRCs of 64 columns. The CRC register after some bytes is their polynomial modulo
// P = x^16 + x^12 + x^5 + 1, so the columns, taken as eight 64-bit pieces of that
// polynomial, give the register as the sum of piece j times (x^(64 j) mod P), each
// product one carry-less multiplication; the sum, of 79 bits at most, is folded to 64
// bits and reduced modulo P by Barrett's method with floor(x^64 / P). The backward CRC
// is the polynomial of the columns read little-endian, as they stand; the forward one
// that of the 64 bytes reversed. The pieces are multiplied straight from the 16-byte
// (or 32-byte) loads of the columns; the forms of both CRCs share clmul_sums.hpp with
// the encoder, which takes them from the registers it wrote the characters in.
#include "coding/column_crc.hpp"

#include <bit>
#include <cstring>

#include "coding/clmul_sums.hpp"
#include "coding/column_crc_factors.hpp"
#include "coding/crc.hpp"
#include "coding/crc_shift.hpp"
#include "coding/wide_line.hpp"

#include "coding/vector_forms.hpp"

namespace velkarn::coding {
namespace {

using detail::barrett;
using detail::piece_factor;
constexpr std::uint64_t polynomial = detail::crc_polynomial;

// Column 8k + i in bits 8i..8i+7 of word k.
std::uint64_t column_word(const char* columns, int k) {
    std::uint64_t word;
    std::memcpy(&word, columns + 8 * k, 8);
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    return word;
}

#ifdef VELKARN_HAVE_X86_FORMS
VELKARN_CLMUL_TARGET inline __m128i times(std::uint64_t a, __m128i b) {
    return _mm_clmulepi64_si128(_mm_cvtsi64_si128(static_cast<long long>(a)), b, 0x00);
}

// The register of the polynomial sum of piece(j) x^(64 j), j = 0..7, the pieces two to
// a vector, lower first.
VELKARN_CLMUL_TARGET inline std::uint16_t reduce_pieces(const __m128i (&pieces)[4]) {
    __m128i sum = _mm_setzero_si128();
    for (int c = 0; c < 4; ++c) {
        const __m128i factors = _mm_set_epi64x(static_cast<long long>(piece_factor[2 * c + 1]),
                                               static_cast<long long>(piece_factor[2 * c]));
        sum = _mm_xor_si128(sum, _mm_clmulepi64_si128(pieces[c], factors, 0x00));
        sum = _mm_xor_si128(sum, _mm_clmulepi64_si128(pieces[c], factors, 0x11));
    }
    // Fold the bits above 64 (at most 15) back in: high * (x^64 mod P).
    const std::uint64_t high =
        static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_srli_si128(sum, 8)));
    const std::uint64_t w = static_cast<std::uint64_t>(_mm_cvtsi128_si64(sum)) ^
                            static_cast<std::uint64_t>(_mm_cvtsi128_si64(times(
                                high, _mm_cvtsi64_si128(static_cast<long long>(piece_factor[1])))));
    // Barrett: q = floor(floor(w / x^16) * floor(x^64 / P) / x^48), w mod P = w + q P.
    const __m128i q =
        _mm_srli_si128(times(w >> 16, _mm_cvtsi64_si128(static_cast<long long>(barrett))), 6);
    const std::uint64_t qp = static_cast<std::uint64_t>(_mm_cvtsi128_si64(
        _mm_clmulepi64_si128(q, _mm_cvtsi64_si128(static_cast<long long>(polynomial)), 0x00)));
    return static_cast<std::uint16_t>(w ^ qp);
}

// The pieces of the backward CRC: the columns as they stand.
struct column_pieces {
    __m128i pieces[4];
    VELKARN_CLMUL_TARGET explicit column_pieces(const char* columns) {
        for (int c = 0; c < 4; ++c)
            pieces[c] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(columns + 16 * c));
    }
    // The pieces of the forward CRC: the 64 bytes reversed.
    VELKARN_CLMUL_TARGET void reverse() {
        const __m128i reversed_bytes =
            _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
        const __m128i low = pieces[0], second = pieces[1];
        pieces[0] = _mm_shuffle_epi8(pieces[3], reversed_bytes);
        pieces[1] = _mm_shuffle_epi8(pieces[2], reversed_bytes);
        pieces[2] = _mm_shuffle_epi8(second, reversed_bytes);
        pieces[3] = _mm_shuffle_epi8(low, reversed_bytes);
    }
};
#endif

}  // namespace

namespace detail {

column_crcs crcs_by_table(const char* columns) {
    std::uint32_t forward = 0, backward = 0;
    for (int k = 0; k < 8; ++k) {
        forward = crc_step8(forward, __builtin_bswap64(column_word(columns, k)));
        backward = crc_step8(backward, column_word(columns, 7 - k));
    }
    return {static_cast<std::uint16_t>(forward), static_cast<std::uint16_t>(backward)};
}

#ifdef VELKARN_HAVE_X86_FORMS
VELKARN_CLMUL_TARGET column_crcs crcs_by_clmul(const char* columns) {
    const column_pieces pieces(columns);
    return crcs_of_quarters(pieces.pieces[0], pieces.pieces[1], pieces.pieces[2], pieces.pieces[3]);
}

VELKARN_CLMUL256_TARGET column_crcs crcs_by_clmul256(const char* columns) {
    return crcs_of_halves(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(columns)),
                          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(columns + 32)));
}

VELKARN_CLMUL_TARGET std::uint16_t forward_by_clmul(const char* columns) {
    column_pieces pieces(columns);
    pieces.reverse();
    return reduce_pieces(pieces.pieces);
}

VELKARN_CLMUL_TARGET std::uint16_t backward_by_clmul(const char* columns) {
    return reduce_pieces(column_pieces(columns).pieces);
}

VELKARN_WIDE_TARGET column_crcs crcs_by_avx512(const char* columns) {
    return wide_column_crcs(_mm512_loadu_si512(columns));
}
#else
column_crcs crcs_by_clmul(const char* columns) {
    return crcs_by_table(columns);
}
column_crcs crcs_by_clmul256(const char* columns) {
    return crcs_by_table(columns);
}
column_crcs crcs_by_avx512(const char* columns) {
    return crcs_by_table(columns);
}
#endif

}  // namespace detail

column_crcs crcs_of_columns(const char* columns) {
    if (detail::avx512_available()) return detail::crcs_by_avx512(columns);
    if (detail::clmul256_available()) return detail::crcs_by_clmul256(columns);
    return detail::clmul_available() ? detail::crcs_by_clmul(columns)
                                     : detail::crcs_by_table(columns);
}

std::uint16_t forward_crc_of_columns(const char* columns) {
#ifdef VELKARN_HAVE_X86_FORMS
    if (detail::clmul_available()) return detail::forward_by_clmul(columns);
#endif
    std::uint32_t crc = 0;
    for (int k = 0; k < 8; ++k) crc = crc_step8(crc, __builtin_bswap64(column_word(columns, k)));
    return static_cast<std::uint16_t>(crc);
}

std::uint16_t backward_crc_of_columns(const char* columns) {
#ifdef VELKARN_HAVE_X86_FORMS
    if (detail::clmul_available()) return detail::backward_by_clmul(columns);
#endif
    std::uint32_t crc = 0;
    for (int k = 0; k < 8; ++k) crc = crc_step8(crc, column_word(columns, 7 - k));
    return static_cast<std::uint16_t>(crc);
}

}  // namespace velkarn::coding
