// SPDX-License-Identifier: GPL-3.0-or-later
// The CRC register after a run of bytes is those bytes, read as one polynomial, modulo
// 0x11021; these tables move a register value by whole bytes, forward and back.
#pragma once
#include <array>
#include <cstdint>

#include "coding/crc.hpp"

namespace velkarn::coding {

namespace detail {

// The table index whose entry has the given low byte; the low bytes of the 256 entries
// are all different, which is what makes a step with a zero byte reversible.
constexpr std::array<std::uint8_t, 256> build_index_of_low_byte() {
    std::array<std::uint8_t, 256> index{};
    for (int i = 0; i < 256; ++i) index[crc_table[i] & 0xFF] = static_cast<std::uint8_t>(i);
    return index;
}
inline constexpr std::array<std::uint8_t, 256> index_of_low_byte = build_index_of_low_byte();

constexpr bool low_bytes_all_different() {
    bool seen[256]{};
    for (auto entry : crc_table) {
        if (seen[entry & 0xFF]) return false;
        seen[entry & 0xFF] = true;
    }
    return true;
}
static_assert(low_bytes_all_different());

// Entry b undoes a step whose result has the low byte b: the index i with that low byte
// back in the high byte, and what table[i] put into the low byte of the old register.
constexpr std::array<std::uint16_t, 256> build_unstep_table() {
    std::array<std::uint16_t, 256> table{};
    for (int b = 0; b < 256; ++b) {
        const std::uint8_t i = index_of_low_byte[b];
        table[b] = static_cast<std::uint16_t>((i << 8) | (crc_table[i] >> 8));
    }
    return table;
}
inline constexpr std::array<std::uint16_t, 256> unstep_table = build_unstep_table();

}  // namespace detail

// The register r with crc_step(r, 0) == crc: crc divided by x^8.
constexpr std::uint16_t crc_unstep(std::uint16_t crc) {
    return static_cast<std::uint16_t>(detail::unstep_table[crc & 0xFF] ^ (crc >> 8));
}

// The CRC of eight bytes at once. The register after them is the old register moved on
// by 64 bits plus each byte moved on by the bytes after it; all those moves are table
// look-ups (shifted[k][b] is the byte b followed by k + 2 zero bytes), independent of
// each other except the two for the old register.
namespace detail {
constexpr std::array<std::array<std::uint16_t, 256>, 8> build_shifted_byte_tables() {
    std::array<std::array<std::uint16_t, 256>, 8> tables{};
    for (int b = 0; b < 256; ++b) {
        std::uint16_t crc = crc_step(crc_step(0, static_cast<std::uint8_t>(b)), 0);
        for (auto& table : tables) {
            crc = crc_step(crc, 0);
            table[b] = crc;
        }
    }
    return tables;
}
inline constexpr auto shifted = build_shifted_byte_tables();
}  // namespace detail

// bytes holds eight bytes, the first to enter in its top byte and the last in its low.
// The register is carried in 32 bits (its value stays below 2^16), which spares the
// partial-register work of 16-bit arithmetic in the chain of steps.
constexpr std::uint32_t crc_step8(std::uint32_t crc, std::uint64_t bytes) {
    using detail::shifted;
    // The bytes' part first, so that only two look-ups wait for the old register.
    const std::uint32_t moved_bytes =
        (shifted[5][bytes >> 56] ^ shifted[4][(bytes >> 48) & 0xFF]) ^
        (shifted[3][(bytes >> 40) & 0xFF] ^ shifted[2][(bytes >> 32) & 0xFF]) ^
        (shifted[1][(bytes >> 24) & 0xFF] ^ shifted[0][(bytes >> 16) & 0xFF]) ^
        static_cast<std::uint32_t>(bytes & 0xFFFF);
    return shifted[7][(crc >> 8) & 0xFF] ^ shifted[6][crc & 0xFF] ^ moved_bytes;
}

namespace detail {
// Entries [0][b] and [1][b]: the byte b as the low and as the high byte of a register,
// moved on by `count` zero bytes.
template <int count>
constexpr std::array<std::array<std::uint16_t, 256>, 2> build_register_shift_tables() {
    std::array<std::array<std::uint16_t, 256>, 2> tables{};
    for (int b = 0; b < 256; ++b)
        for (int high = 0; high < 2; ++high) {
            std::uint16_t crc = static_cast<std::uint16_t>(high ? b << 8 : b);
            for (int i = 0; i < count; ++i) crc = crc_step(crc, 0);
            tables[high][b] = crc;
        }
    return tables;
}
template <int count>
inline constexpr auto register_shift_tables = build_register_shift_tables<count>();
}  // namespace detail

// The register crc moved on by `count` zero bytes: what it contributes to the CRC of a
// run when `count` more bytes follow it. CRC(a then b) = crc_shift<size of b>(CRC(a))
// ^ CRC(b).
template <int count>
constexpr std::uint16_t crc_shift(std::uint16_t crc) {
    const auto& tables = detail::register_shift_tables<count>;
    return static_cast<std::uint16_t>(tables[0][crc & 0xFF] ^ tables[1][crc >> 8]);
}

}  // namespace velkarn::coding
