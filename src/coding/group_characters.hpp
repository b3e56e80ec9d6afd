// SPDX-License-Identifier: GPL-3.0-or-later
// The 64 code characters of a data line's 62 bytes: sixteen groups of 31 bits, each
// written as four base-216 digits, least significant first. Every line of an encoded
// file goes through here, so there are vector forms where the processor has AVX2 or
// AVX-512, tested against the table form.
#pragma once
#include <cstdint>
#include <span>

#include "coding/part_format.hpp"
#include "coding/vector_forms.hpp"

namespace velkarn::coding {

using line_data = std::span<const std::uint8_t, data_line_bytes>;

namespace detail {
// Each form writes the characters of group i to out[4i .. 4i+3]. The encoder takes
// them in registers where the vector forms run (avx2_line.hpp, wide_line.hpp), and
// their CRCs from the same registers (data_line.cpp). The vector forms only where
// their instructions are available.
void group_characters_by_table(line_data bytes, char* out);
void group_characters_by_avx2(line_data bytes, char* out);
void group_characters_by_avx512(line_data bytes, char* out);  // where avx512_available()
}  // namespace detail

}  // namespace velkarn::coding
