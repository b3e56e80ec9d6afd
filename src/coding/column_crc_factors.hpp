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

// floor(x^64 / P) by long division over GF(2): 49 bits.
constexpr std::uint64_t barrett_quotient() {
    unsigned __int128 rest = static_cast<unsigned __int128>(1) << 64;
    std::uint64_t quotient = 0;
    for (int shift = 48; shift >= 0; --shift)
        if ((rest >> (shift + 16)) & 1) {
            rest ^= static_cast<unsigned __int128>(crc_polynomial) << shift;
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
