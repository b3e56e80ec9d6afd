// SPDX-License-Identifier: GPL-3.0-or-later
// The group characters in three forms. The table form splits a group into two halves
// below 216^2 and looks each up as a pair of characters. The vector forms do the same
// arithmetic for eight groups at once (avx2_line.hpp) or sixteen (wide_line.hpp): the
// quotient by 216^2 and by 216 as multiplications, and the digit's character from the
// alphabet's ranges or a byte permute; they also cut the groups out of the bytes with
// byte shuffles and shifts, in registers (groups stored one by one and loaded as a
// vector would stall on the store).
#include "coding/group_characters.hpp"

#include <cstring>

#include "coding/alphabet.hpp"
#include "coding/avx2_line.hpp"
#include "coding/base216.hpp"
#include "coding/block_bits.hpp"
#include "coding/vector_forms.hpp"
#include "coding/wide_line.hpp"

namespace velkarn::coding {
namespace {

using detail::block_bytes;
using detail::block_pairs;
using detail::digit_pairs;
using detail::div_216_2;
using detail::group_mask;
using detail::split_block;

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
__attribute__((target("avx2"))) void group_characters_by_avx2(line_data bytes, char* out) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), avx2_block_characters(bytes.data()));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32),
                        avx2_block_characters(bytes.data() + block_bytes));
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

}  // namespace velkarn::coding
