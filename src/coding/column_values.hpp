// SPDX-License-Identifier: GPL-3.0-or-later
// The 62 bytes that a data line's 64 code columns carry: each four columns read as
// base-216 digits (a character outside the alphabet counts as 255), the group cut to
// 31 bits, the groups joined into two blocks of 31 bytes. Every line of a decoded file
// goes through here, so there are vector forms where the processor has AVX2 or
// AVX-512, tested against the table form.
#pragma once
#include <cstdint>

#include "coding/vector_forms.hpp"

namespace velkarn::coding {

// `columns` points to the 64 columns, `bytes` to room for 62 bytes.
void unpack_data_columns(const char* columns, std::uint8_t* bytes);

namespace detail {
// The forms, for tests that compare them; the vector ones only where
// avx2_available() and avx512_available().
void unpack_by_table(const char* columns, std::uint8_t* bytes);
void unpack_by_avx2(const char* columns, std::uint8_t* bytes);
void unpack_by_avx512(const char* columns, std::uint8_t* bytes);
}  // namespace detail

}  // namespace velkarn::coding
