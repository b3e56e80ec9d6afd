// SPDX-License-Identifier: GPL-3.0-or-later
// The column values in three forms. The table form looks every character up in the
// decode table. The AVX2 form maps 32 characters at once through the alphabet's
// ranges, then joins digits into pairs and pairs into groups by multiplications; the
// groups go into the block bytes by the same shifts as the table form's, four words
// at once. The AVX-512 form takes the whole line in one register.
#include "coding/column_values.hpp"

#include "coding/alphabet.hpp"
#include "coding/avx2_line.hpp"
#include "coding/block_bits.hpp"
#include "coding/vector_forms.hpp"
#include "coding/wide_line.hpp"

namespace velkarn::coding {
namespace {

using detail::block_bytes;
using detail::block_pairs;
using detail::group_mask;

// Four digits at text, least significant first; damaged characters (255) are taken at
// their value, which cannot overflow 32 bits.
std::uint32_t read_group(const char* text) {
    return digit_of(text[0]) + 216u * digit_of(text[1]) + 46656u * digit_of(text[2]) +
           10077696u * digit_of(text[3]);
}

// The digit of a character is its code less 0x21 less the gaps below it.
constexpr bool ranges_give_the_decode_table() {
    for (int c = 0; c < 256; ++c) {
        bool in_alphabet = c >= 0x21 && c <= 0xFC;
        int value = c - 0x21;
        for (auto gap : detail::gap_codes) {
            if (c == gap) in_alphabet = false;
            value -= c > gap;
        }
        if (decode_table[c] != (in_alphabet ? value : not_in_alphabet)) return false;
    }
    return true;
}
static_assert(ranges_give_the_decode_table());

}  // namespace

namespace detail {

void unpack_by_table(const char* columns, std::uint8_t* bytes) {
    for (std::size_t block = 0; block < 2; ++block) {
        block_pairs b;
        for (std::size_t p = 0; p < 4; ++p, columns += 8)
            b.pair[p] = (std::uint64_t{read_group(columns) & group_mask} << 31) |
                        (read_group(columns + 4) & group_mask);
        join_block(b, bytes + block * block_bytes);
    }
}

#ifdef VELKARN_HAVE_X86_FORMS
// The 31 bytes of the block whose 32 columns are `codes`, and a zero byte. A code's
// digit is the code less 0x21 less one for each gap below it; the codes biased by 0x80
// compare as unsigned under the signed comparison (a mask of all ones adds -1). Digit
// pairs d0 + 216 d1 in 16-bit lanes (d0 + 256 d1 less 40 d1), then groups p0 + 46656
// p1 in 32-bit lanes, then the block's pieces g0 * 2^31 + g1 in 64-bit lanes. Piece k
// shifted left by 2 k + 2, with the top bits of the next piece below it, is the
// block's word k read big-endian, as join_block writes it.
__attribute__((target("avx2"), always_inline)) inline __m256i avx2_block_bytes(__m256i codes) {
    using detail::load;
    const detail::avx2_constants& k = detail::avx2_table();
    const __m256i biased = _mm256_xor_si256(codes, load(k.bias));
    const __m256i below =
        _mm256_add_epi8(_mm256_add_epi8(_mm256_cmpgt_epi8(biased, load(k.biased_gaps[0])),
                                        _mm256_cmpgt_epi8(biased, load(k.biased_gaps[1]))),
                        _mm256_add_epi8(_mm256_cmpgt_epi8(biased, load(k.biased_gaps[2])),
                                        _mm256_cmpgt_epi8(biased, load(k.biased_gaps[3]))));
    const __m256i low_nibble = load(k.low_nibble);
    const __m256i inside = _mm256_cmpeq_epi8(
        _mm256_and_si256(
            _mm256_shuffle_epi8(load(k.outside_high),
                                _mm256_and_si256(_mm256_srli_epi16(codes, 4), low_nibble)),
            _mm256_shuffle_epi8(load(k.outside_low), _mm256_and_si256(codes, low_nibble))),
        _mm256_setzero_si256());
    const __m256i outside = _mm256_andnot_si256(inside, _mm256_cmpeq_epi8(inside, inside));
    const __m256i digits = _mm256_or_si256(
        _mm256_add_epi8(_mm256_sub_epi8(codes, load(k.first_character)), below), outside);
    const __m256i pairs = _mm256_sub_epi16(
        digits, _mm256_mullo_epi16(_mm256_srli_epi16(digits, 8), load(k.byte_step)));
    const __m256i groups = _mm256_and_si256(
        _mm256_add_epi32(_mm256_and_si256(pairs, load(k.low_halves)),
                         _mm256_mullo_epi32(_mm256_srli_epi32(pairs, 16), load(k.square))),
        load(k.group_bits));
    const __m256i pieces =
        _mm256_or_si256(_mm256_slli_epi64(_mm256_and_si256(groups, load(k.low_words)), 31),
                        _mm256_srli_epi64(groups, 32));
    const __m256i words =
        _mm256_or_si256(_mm256_sllv_epi64(pieces, load(k.word_shifts)),
                        _mm256_srlv_epi64(_mm256_permute4x64_epi64(pieces, _MM_SHUFFLE(3, 3, 2, 1)),
                                          load(k.next_shifts)));
    return _mm256_shuffle_epi8(words, load(k.big_endian));
}

__attribute__((target("avx2"))) void unpack_by_avx2(const char* columns, std::uint8_t* bytes) {
    const __m256i first =
        avx2_block_bytes(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(columns)));
    const __m256i second =
        avx2_block_bytes(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(columns + 32)));
    // The second block over the first one's zero byte, in two halves that overlap by a
    // byte, so that nothing is written past the 62 bytes.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(bytes), first);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes + block_bytes),
                     _mm256_castsi256_si128(second));
    _mm_storeu_si128(
        reinterpret_cast<__m128i*>(bytes + block_bytes + 15),
        _mm_alignr_epi8(_mm256_extracti128_si256(second, 1), _mm256_castsi256_si128(second), 15));
}

VELKARN_WIDE_FORMS_BEGIN
namespace {
// Group j of a block, shifted left by 9 - (31 j mod 8) in a 64-bit lane, holds the
// five bytes of the block from byte 31 j / 8 on, the last one lowest. Block byte q
// takes its bits from the groups of its first and its last bit, 8 q / 31 and
// (8 q + 7) / 31, the same one or two; both byte tables index the 128 bytes of the
// two blocks' lanes.
struct wide_unpack_tables {
    alignas(64) std::uint8_t digits[256];  // the decode table
    alignas(64) std::uint8_t from_first_bit[64];
    alignas(64) std::uint8_t from_last_bit[64];
};
constexpr std::uint8_t lane_byte(std::size_t block, std::size_t q, std::size_t j) {
    return static_cast<std::uint8_t>(64 * block + 8 * j + 4 - (q - 31 * j / 8));
}
constexpr wide_unpack_tables build_wide_unpack_tables() {
    wide_unpack_tables t{};
    for (std::size_t c = 0; c < 256; ++c) t.digits[c] = decode_table[c];
    for (std::size_t p = 0; p < 2 * block_bytes; ++p) {
        const std::size_t block = p / block_bytes, q = p % block_bytes;
        t.from_first_bit[p] = lane_byte(block, q, 8 * q / 31);
        t.from_last_bit[p] = lane_byte(block, q, (8 * q + 7) / 31);
    }
    return t;
}
constexpr wide_unpack_tables wide_unpack = build_wide_unpack_tables();
}  // namespace

VELKARN_WIDE_TARGET void unpack_by_avx512(const char* columns, std::uint8_t* bytes) {
    const wide_unpack_tables& t = wide_unpack;
    const __m512i codes = _mm512_loadu_si512(columns);
    const __m512i digits =
        _mm512_mask_blend_epi8(_mm512_movepi8_mask(codes),
                               _mm512_permutex2var_epi8(_mm512_load_si512(t.digits), codes,
                                                        _mm512_load_si512(t.digits + 64)),
                               _mm512_permutex2var_epi8(_mm512_load_si512(t.digits + 128), codes,
                                                        _mm512_load_si512(t.digits + 192)));
    // Digit pairs d0 + 216 d1 (d0 + 256 d1 less 40 d1), then groups p0 + 46656 p1, as
    // in the AVX2 form.
    const __m512i pairs = _mm512_sub_epi16(
        digits, _mm512_mullo_epi16(_mm512_srli_epi16(digits, 8), _mm512_set1_epi16(256 - 216)));
    const __m512i groups = _mm512_and_si512(
        _mm512_add_epi32(
            _mm512_and_si512(pairs, _mm512_set1_epi32(0xFFFF)),
            _mm512_mullo_epi32(_mm512_srli_epi32(pairs, 16), _mm512_set1_epi32(46656))),
        _mm512_set1_epi32(static_cast<int>(group_mask)));
    const __m512i shifts = _mm512_load_si512(wide_tables.group_shifts);  // as the writing's
    const __m512i first =
        _mm512_sllv_epi64(_mm512_cvtepu32_epi64(_mm512_castsi512_si256(groups)), shifts);
    const __m512i second =
        _mm512_sllv_epi64(_mm512_cvtepu32_epi64(_mm512_extracti64x4_epi64(groups, 1)), shifts);
    const __m512i joined = _mm512_or_si512(
        _mm512_permutex2var_epi8(first, _mm512_load_si512(t.from_first_bit), second),
        _mm512_permutex2var_epi8(first, _mm512_load_si512(t.from_last_bit), second));
    _mm512_mask_storeu_epi8(bytes, (__mmask64{1} << (2 * block_bytes)) - 1, joined);
}
VELKARN_WIDE_FORMS_END
#else
void unpack_by_avx2(const char* columns, std::uint8_t* bytes) {
    unpack_by_table(columns, bytes);
}
void unpack_by_avx512(const char* columns, std::uint8_t* bytes) {
    unpack_by_table(columns, bytes);
}
#endif

}  // namespace detail

void unpack_data_columns(const char* columns, std::uint8_t* bytes) {
    if (detail::avx512_available())
        detail::unpack_by_avx512(columns, bytes);
    else if (detail::avx2_available())
        detail::unpack_by_avx2(columns, bytes);
    else
        detail::unpack_by_table(columns, bytes);
}

}  // namespace velkarn::coding
