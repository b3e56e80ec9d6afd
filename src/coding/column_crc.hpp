// SPDX-License-Identifier: GPL-3.0-or-later
// The two CRCs of a data line's 64 code columns: the data CRC (columns 0 to 63 in order)
// and the lower part of the line CRC (columns 63 down to 0). Every line of a file needs
// both when written and one when read, so they have a fast form: carry-less
// multiplication where the processor has it, eight-byte table steps elsewhere. Both
// give the values of crc_step taken byte by byte.
#pragma once
#include <cstdint>

#include "coding/vector_forms.hpp"

namespace velkarn::coding {

struct column_crcs {
    std::uint16_t forward;   // CRC register of columns 0..63 in order (not masked)
    std::uint16_t backward;  // CRC register of columns 63..0 (not masked)
};

// `columns` points to the 64 code columns of a line.
column_crcs crcs_of_columns(const char* columns);
std::uint16_t forward_crc_of_columns(const char* columns);
std::uint16_t backward_crc_of_columns(const char* columns);

namespace detail {
// The forms, for tests that compare them; the carry-less ones only where
// clmul_available().
column_crcs crcs_by_table(const char* columns);
column_crcs crcs_by_clmul(const char* columns);
column_crcs crcs_by_clmul256(const char* columns);  // only where clmul256_available()
column_crcs crcs_by_avx512(const char* columns);    // only where avx512_available()
}  // namespace detail

}  // namespace velkarn::coding
