// SPDX-License-Identifier: GPL-3.0-or-later
// Correction mode of decode_parts: the lines of a received correction file put into the
// stored parts, each part rebuilt in the work directory and put in place of the stored
// one in a single rename when it gained something.
#pragma once
#include <cstdint>

#include "decoder/decode_call.hpp"

namespace velkarn {

// Checks the correction file's CRC trailer, reopens request_file, reads the correction
// line and the first tokens, and chooses the first part name. 0, or the failure code.
std::int16_t begin_correction(decode_call& call);

// Whether the correction names a size and the header another one.
bool correction_size_differs(const decode_call& call, std::int32_t file_size);

// Starts the rebuilt copy of the current part with its header (and long-name line).
std::int16_t begin_rebuilt_part(decode_call& call);

// The line in call.line, which came in order, goes into the rebuilt part.
void keep_line(decode_call& call);

// Line `line_number` of the current part is missing: its corrected copy, or a marker.
void fill_missing_line(decode_call& call, int line_number);

// Ends the rebuilt part and puts it in place of the stored part when it gained lines
// or lost bad ones. 0, lines_still_missing after the last part, or write_error.
std::int16_t end_rebuilt_part(decode_call& call);

// Removes a rebuilt part that was begun; the stored part stays as it was.
void discard_rebuilt_part(decode_call& call);

}  // namespace velkarn
