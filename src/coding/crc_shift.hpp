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

}  // namespace velkarn::coding
