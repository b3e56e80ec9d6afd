// SPDX-License-Identifier: GPL-3.0-or-later
// The one CRC of the system: CRC-CCITT over the polynomial 0x1021, starting at 0, with
// the step ((crc << 8) | byte) ^ table[crc >> 8].
#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace velkarn::coding {

// Entry i is the XOR of one fixed value per bit set in i.
constexpr std::array<std::uint16_t, 256> build_crc_table() {
    constexpr std::uint16_t bit_values[8] = {0x1021, 0x2042, 0x4084, 0x8108,
                                             0x1231, 0x2462, 0x48C4, 0x9188};
    std::array<std::uint16_t, 256> table{};
    for (int i = 0; i < 256; ++i) {
        std::uint16_t entry = 0;
        for (int bit = 0; bit < 8; ++bit)
            if (i & (1 << bit)) entry ^= bit_values[bit];
        table[i] = entry;
    }
    return table;
}

inline constexpr std::array<std::uint16_t, 256> crc_table = build_crc_table();

constexpr std::uint16_t crc_step(std::uint16_t crc, std::uint8_t byte) {
    return static_cast<std::uint16_t>(((crc << 8) | byte) ^ crc_table[crc >> 8]);
}

constexpr std::uint16_t crc_of(std::span<const std::uint8_t> bytes, std::uint16_t crc = 0) {
    for (std::uint8_t b : bytes) crc = crc_step(crc, b);
    return crc;
}

constexpr std::uint16_t crc_of(std::string_view text, std::uint16_t crc = 0) {
    for (char c : text) crc = crc_step(crc, static_cast<std::uint8_t>(c));
    return crc;
}

}  // namespace velkarn::coding
