// The 64 code characters of a data line's 62 bytes: sixteen groups of 31 bits, each
// written as four base-216 digits, least significant first. Every line of an encoded
// file goes through here, so there is a vector form where the processor has AVX2,
// tested against the table form.
#pragma once
#include <cstdint>
#include <span>

#include "coding/part_format.hpp"
#include "coding/vector_forms.hpp"

namespace velkarn::coding {

using line_data = std::span<const std::uint8_t, data_line_bytes>;

// Writes the characters of group i to out[4i .. 4i+3], by the AVX2 or the table form.
// Where AVX-512 runs, the encoder writes a line's characters in the register that also
// gives their CRCs (wide_line.hpp) and does not come here.
void write_group_characters(line_data bytes, char* out);

namespace detail {
// The forms, for tests that compare them; the vector ones only where their
// instructions are available.
void group_characters_by_table(line_data bytes, char* out);
void group_characters_by_avx2(line_data bytes, char* out);
void group_characters_by_avx512(line_data bytes, char* out);  // where avx512_available()
}  // namespace detail

}  // namespace velkarn::coding
