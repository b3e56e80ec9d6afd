// The two CRCs of a data line's 64 code columns: the data CRC (columns 0 to 63 in order)
// and the lower part of the line CRC (columns 63 down to 0). Every line of a file needs
// both when written and one when read, so they have a fast form: carry-less
// multiplication where the processor has it, eight-byte table steps elsewhere. Both
// give the values of crc_step taken byte by byte.
#pragma once
#include <cstdint>

namespace velkarn::coding {

// The 64 columns as eight words, column 8k + i in bits 8i..8i+7 of word k (the words
// as loaded little-endian from the line).
using column_words = std::uint64_t[8];

struct column_crcs {
    std::uint16_t forward;   // CRC register of columns 0..63 in order (not masked)
    std::uint16_t backward;  // CRC register of columns 63..0 (not masked)
};

column_crcs crcs_of_columns(const column_words& words);
std::uint16_t forward_crc_of_columns(const column_words& words);
std::uint16_t backward_crc_of_columns(const column_words& words);

namespace detail {
// The two forms, for tests that compare them; the carry-less one only where
// clmul_available().
bool clmul_available();
column_crcs crcs_by_table(const column_words& words);
column_crcs crcs_by_clmul(const column_words& words);
}  // namespace detail

}  // namespace velkarn::coding
