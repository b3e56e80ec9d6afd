// SPDX-License-Identifier: GPL-3.0-or-later
// The constants of the column CRCs by carry-less multiplication: the factor that moves
// each 64-bit piece of a line's columns to its place, and Barrett's quotient for the
// reduction modulo P = x^16 + x^12 + x^5 + 1.
#pragma once
#include <cstdint>

#include "coding/crc.hpp"

namespace velkarn::coding::detail {

inline constexpr std::uint64_t crc_polynomial = 0x11021;

// x^(8 n) modulo P: the register of the byte 1 followed by n zero bytes.
constexpr std::uint64_t x_power_8(int n) {
    std::uint16_t crc = 1;
    for (int i = 0; i < n; ++i) crc = crc_step(crc, 0);
    return crc;
}

// floor(x^64 / P) by long division over GF(2): 49 bits. The first step takes x^64 away
// and leaves (P - x^16) x^48; from there the rest fits in 64 bits, so no 128-bit type
// is needed (32-bit targets have none).
constexpr std::uint64_t barrett_quotient() {
    std::uint64_t rest = (crc_polynomial ^ (std::uint64_t{1} << 16)) << 48;
    std::uint64_t quotient = std::uint64_t{1} << 48;
    for (int shift = 47; shift >= 0; --shift)
        if ((rest >> (shift + 16)) & 1) {
            rest ^= crc_polynomial << shift;
            quotient |= std::uint64_t{1} << shift;
        }
    return quotient;
}

// Piece j (columns 8 j to 8 j + 7) is multiplied by x^(64 j) mod P.
inline constexpr std::uint64_t piece_factor[8] = {x_power_8(0),  x_power_8(8),  x_power_8(16),
                                                  x_power_8(24), x_power_8(32), x_power_8(40),
                                                  x_power_8(48), x_power_8(56)};
inline constexpr std::uint64_t barrett = barrett_quotient();
static_assert(barrett >> 48 == 1, "x^64 / P has degree 48");

}  // namespace velkarn::coding::detail
