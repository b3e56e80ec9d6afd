// The CRCs of 64 columns. The CRC register after some bytes is their polynomial modulo
// P = x^16 + x^12 + x^5 + 1, so the columns, taken as eight 64-bit pieces of that
// polynomial, give the register as the sum of piece j times (x^(64 j) mod P), each
// product one carry-less multiplication; the sum, of 79 bits at most, is folded to 64
// bits and reduced modulo P by Barrett's method with floor(x^64 / P). The backward CRC
// is the polynomial of the words as they stand; the forward one that of the 64 bytes
// reversed, which are the words in reverse order with their bytes swapped.
#include "coding/column_crc.hpp"

#include "coding/crc.hpp"
#include "coding/crc_shift.hpp"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define VELKARN_HAVE_CLMUL_FORM 1
#endif

namespace velkarn::coding {
namespace {

constexpr std::uint64_t polynomial = 0x11021;

// x^(8 n) modulo P: the register of the byte 1 followed by n zero bytes.
constexpr std::uint64_t x_power_8(int n) {
    std::uint16_t crc = 1;
    for (int i = 0; i < n; ++i) crc = crc_step(crc, 0);
    return crc;
}

// floor(x^64 / P) by long division over GF(2): 49 bits.
constexpr std::uint64_t barrett_quotient() {
    unsigned __int128 rest = static_cast<unsigned __int128>(1) << 64;
    std::uint64_t quotient = 0;
    for (int shift = 48; shift >= 0; --shift)
        if ((rest >> (shift + 16)) & 1) {
            rest ^= static_cast<unsigned __int128>(polynomial) << shift;
            quotient |= std::uint64_t{1} << shift;
        }
    return quotient;
}

constexpr std::uint64_t piece_factor[8] = {x_power_8(0),  x_power_8(8),  x_power_8(16),
                                           x_power_8(24), x_power_8(32), x_power_8(40),
                                           x_power_8(48), x_power_8(56)};
constexpr std::uint64_t barrett = barrett_quotient();
static_assert(barrett >> 48 == 1, "x^64 / P has degree 48");

#ifdef VELKARN_HAVE_CLMUL_FORM
__attribute__((target("pclmul,sse2"))) inline __m128i times(std::uint64_t a, __m128i b) {
    return _mm_clmulepi64_si128(_mm_cvtsi64_si128(static_cast<long long>(a)), b, 0x00);
}

// The register of the polynomial sum of piece(j) x^(64 j), j = 0..7.
template <typename pieces>
__attribute__((target("pclmul,sse2"), always_inline)) inline std::uint16_t reduce_pieces(
    pieces piece) {
    __m128i sum = _mm_cvtsi64_si128(static_cast<long long>(piece(0)));
#pragma GCC unroll 8
    for (int j = 1; j < 8; ++j)
        sum = _mm_xor_si128(
            sum, times(piece(j), _mm_cvtsi64_si128(static_cast<long long>(piece_factor[j]))));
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

// The pieces of the forward CRC: the 64 bytes reversed.
struct reversed_pieces {
    const column_words& words;
    std::uint64_t operator()(int j) const { return __builtin_bswap64(words[7 - j]); }
};
struct plain_pieces {
    const column_words& words;
    std::uint64_t operator()(int j) const { return words[j]; }
};
#endif

}  // namespace

namespace detail {

bool clmul_available() {
#ifdef VELKARN_HAVE_CLMUL_FORM
    static const bool available = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("pclmul") != 0;
    }();
    return available;
#else
    return false;
#endif
}

column_crcs crcs_by_table(const column_words& words) {
    std::uint32_t forward = 0, backward = 0;
    for (int k = 0; k < 8; ++k) {
        forward = crc_step8(forward, __builtin_bswap64(words[k]));
        backward = crc_step8(backward, words[7 - k]);
    }
    return {static_cast<std::uint16_t>(forward), static_cast<std::uint16_t>(backward)};
}

#ifdef VELKARN_HAVE_CLMUL_FORM
__attribute__((target("pclmul,sse2"))) column_crcs crcs_by_clmul(const column_words& words) {
    return {reduce_pieces(reversed_pieces{words}), reduce_pieces(plain_pieces{words})};
}

__attribute__((target("pclmul,sse2"))) std::uint16_t forward_by_clmul(const column_words& words) {
    return reduce_pieces(reversed_pieces{words});
}

__attribute__((target("pclmul,sse2"))) std::uint16_t backward_by_clmul(const column_words& words) {
    return reduce_pieces(plain_pieces{words});
}
#else
column_crcs crcs_by_clmul(const column_words& words) {
    return crcs_by_table(words);
}
#endif

}  // namespace detail

column_crcs crcs_of_columns(const column_words& words) {
    return detail::clmul_available() ? detail::crcs_by_clmul(words) : detail::crcs_by_table(words);
}

std::uint16_t forward_crc_of_columns(const column_words& words) {
#ifdef VELKARN_HAVE_CLMUL_FORM
    if (detail::clmul_available()) return detail::forward_by_clmul(words);
#endif
    std::uint32_t crc = 0;
    for (int k = 0; k < 8; ++k) crc = crc_step8(crc, __builtin_bswap64(words[k]));
    return static_cast<std::uint16_t>(crc);
}

std::uint16_t backward_crc_of_columns(const column_words& words) {
#ifdef VELKARN_HAVE_CLMUL_FORM
    if (detail::clmul_available()) return detail::backward_by_clmul(words);
#endif
    std::uint32_t crc = 0;
    for (int k = 0; k < 8; ++k) crc = crc_step8(crc, words[7 - k]);
    return static_cast<std::uint16_t>(crc);
}

}  // namespace velkarn::coding
