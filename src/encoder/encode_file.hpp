// SPDX-License-Identifier: GPL-3.0-or-later
// The file server's encoder: a file of the file area mailed back as 7PLUS part
// messages, or, for a received error report (".err"), the correction file answering it.
#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

#include "context/server_context.hpp"

namespace velkarn {

// Appends one message per part of the file at target_path to ctx.output_file (moving
// on to numbered import files as ctx asks). part_bytes is the wanted number of file
// bytes per part (0: as few parts as the format allows; above 50000: the amount above
// 50000 is a number of parts). request_dir goes in front of the part file name on the
// "Destination:" line; destination, when given, names the file for the receiver.
// A target_path whose extension begins with ".err" is an error report in the request
// message: it is answered with one correction message instead (correction_file.hpp).
// Returns a velkarn::result code; a failure leaves its explanation in error_detail.
std::int16_t encode_file(server_context& ctx, std::string_view target_path, std::int32_t part_bytes,
                         std::string_view request_dir, std::optional<std::string_view> destination);

}  // namespace velkarn
