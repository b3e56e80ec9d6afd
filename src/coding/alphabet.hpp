// SPDX-License-Identifier: GPL-3.0-or-later
// The 7PLUS alphabet of 216 printable characters and its decode table, built at
// compile time.
#pragma once
#include <array>
#include <cstdint>

namespace velkarn::coding {

inline constexpr std::uint8_t not_in_alphabet = 255;
inline constexpr int alphabet_size = 216;

namespace detail {
// The runs of character codes that make up the alphabet, in order of value.
struct code_run {
    std::uint8_t first, last;
};
inline constexpr code_run alphabet_runs[] = {
    {0x21, 0x29}, {0x2B, 0x7E}, {0x80, 0x90}, {0x92, 0x92}, {0x94, 0xFC}};
}  // namespace detail

// Value v is written as the character build_alphabet()[v].
constexpr std::array<std::uint8_t, alphabet_size> build_alphabet() {
    std::array<std::uint8_t, alphabet_size> table{};
    int value = 0;
    for (auto run : detail::alphabet_runs)
        for (int c = run.first; c <= run.last; ++c) table[value++] = static_cast<std::uint8_t>(c);
    return table;
}

// The value of each character code, not_in_alphabet for codes outside the alphabet.
constexpr std::array<std::uint8_t, 256> build_decode_table() {
    std::array<std::uint8_t, 256> table{};
    for (auto& entry : table) entry = not_in_alphabet;
    int value = 0;
    for (auto run : detail::alphabet_runs)
        for (int c = run.first; c <= run.last; ++c) table[c] = static_cast<std::uint8_t>(value++);
    return table;
}

inline constexpr std::array<std::uint8_t, alphabet_size> alphabet = build_alphabet();
inline constexpr std::array<std::uint8_t, 256> decode_table = build_decode_table();

// The digit a character stands for, not_in_alphabet for one outside the alphabet.
constexpr std::uint32_t digit_of(char c) {
    return decode_table[static_cast<std::uint8_t>(c)];
}

}  // namespace velkarn::coding
