// SPDX-License-Identifier: GPL-3.0-or-later
// How a data line's 62 bytes are cut into groups: two blocks of 31 bytes, each read
// big-endian as four pieces of 62 bits, each piece two groups of 31 bits.
#pragma once
#include <bit>
#include <cstdint>
#include <cstring>

namespace velkarn::coding::detail {

inline constexpr std::size_t block_bytes = 31;
inline constexpr std::uint32_t group_mask = 0x7FFFFFFFu;

inline std::uint64_t load_big_endian(const std::uint8_t* p) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
    return word;
}

inline void store_big_endian(std::uint8_t* p, std::uint64_t word) {
    if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
    std::memcpy(p, &word, 8);
}

// The 31 bytes of a block as four words of 62 bits (two groups each), from the top.
struct block_pairs {
    std::uint64_t pair[4];
};

inline block_pairs split_block(const std::uint8_t* bytes) {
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

inline void join_block(const block_pairs& b, std::uint8_t* bytes) {
    // The last 56 bits go first, as the word that ends with the block; its top byte is
    // then overwritten by the third word.
    constexpr std::uint64_t low_56 = (std::uint64_t{1} << 56) - 1;
    store_big_endian(bytes + 23, b.pair[3] & low_56);
    store_big_endian(bytes, (b.pair[0] << 2) | (b.pair[1] >> 60));
    store_big_endian(bytes + 8, (b.pair[1] << 4) | (b.pair[2] >> 58));
    store_big_endian(bytes + 16, (b.pair[2] << 6) | (b.pair[3] >> 56));
}

}  // namespace velkarn::coding::detail
