// SPDX-License-Identifier: GPL-3.0-or-later
// Bytes of every value, the same on every run for the same seed: the files that the
// tests and the fuzz seeds encode and decode.
#pragma once
#include <cstddef>
#include <string>

namespace velkarn::testing {

inline std::string sample_bytes(std::size_t size, unsigned seed = 1) {
    std::string bytes(size, '\0');
    unsigned state = seed * 2654435761u + 12345u;
    for (auto& b : bytes) {
        state = state * 1103515245u + 12345u;
        b = static_cast<char>(state >> 16);
    }
    return bytes;
}

}  // namespace velkarn::testing
