// SPDX-License-Identifier: GPL-3.0-or-later
// Base-216 digits without division: the quotient by 216^2 as a multiplication and a
// shift, and a table that writes two digits in one look-up.
#pragma once
#include <array>
#include <cstdint>

#include "coding/alphabet.hpp"

namespace velkarn::coding::detail {

// x / divisor for every x below 2^31, as one multiplication and a shift. The multiplier
// is 2^shift / divisor rounded up; the static_assert shows that its excess over the
// exact quotient, times any x below 2^31, stays below 1 / divisor, so the floor is right.
template <std::uint64_t divisor, int shift>
constexpr std::uint32_t divide_small(std::uint32_t x) {
    constexpr std::uint64_t power = std::uint64_t{1} << shift;
    constexpr std::uint64_t multiplier = (power + divisor - 1) / divisor;
    static_assert((multiplier * divisor - power) << 31 <= power);
    static_assert(multiplier < (std::uint64_t{1} << 33));  // x * multiplier fits 64 bits
    return static_cast<std::uint32_t>((x * multiplier) >> shift);
}

constexpr std::uint32_t div_216(std::uint32_t x) {
    return divide_small<216, 40>(x);
}
constexpr std::uint32_t div_216_2(std::uint32_t x) {
    return divide_small<46656, 48>(x);
}

// The same quotients in vector lanes, where a 32-bit product is what the lane holds.
// A group (below 2^31) divided by 216^2 = 64 * 729: ((g >> 6) * m) >> 35 with m rounded
// up from 2^35 / 729; its excess times any g >> 6 (below 2^25) stays below 2^35.
inline constexpr std::uint64_t by_216_2_multiplier = ((std::uint64_t{1} << 35) + 728) / 729;
static_assert((by_216_2_multiplier * 729 - (std::uint64_t{1} << 35)) << 25 <= std::uint64_t{1}
                                                                                  << 35);
static_assert(by_216_2_multiplier < (std::uint64_t{1} << 32));

// A half (below 216^2) divided by 216 = 8 * 27: ((h >> 3) * m) >> 17, m rounded up from
// 2^17 / 27; its excess times any h >> 3 (below 5832) stays below 2^17.
inline constexpr std::uint32_t by_216_multiplier = ((1u << 17) + 26) / 27;
static_assert((by_216_multiplier * 27 - (1u << 17)) * 5832 < (1u << 17));
static_assert(by_216_multiplier < (1u << 16));

// Entry p (below 216^2) holds the characters of the digits p mod 216 and p div 216,
// the first in its low byte: two digits with one look-up.
inline constexpr std::size_t pair_count = 216 * 216;
constexpr std::array<std::uint16_t, pair_count> build_digit_pairs() {
    std::array<std::uint16_t, pair_count> pairs{};
    for (std::size_t p = 0; p < pair_count; ++p)
        pairs[p] = static_cast<std::uint16_t>(alphabet[p % 216] | (alphabet[p / 216] << 8));
    return pairs;
}
inline constexpr std::array<std::uint16_t, pair_count> digit_pairs = build_digit_pairs();

}  // namespace velkarn::coding::detail
