// SPDX-License-Identifier: GPL-3.0-or-later
// The answer to a received 7PLUS error report: one message with a correction file that
// resends, from the server's copy of the file, every line the report lists.
#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

#include "context/server_context.hpp"

namespace velkarn {

// Whether a requested name is an error report: its text from the last full stop begins
// with ".err" in any letter case.
bool is_error_report_name(std::string_view target_path);

// Answers the error report in the request message (ctx.request_path, ctx.request_file)
// with a correction file. target_path ends in the report's name (B.ERR); the file to
// correct is B with the reported name's extension. request_file and output_file are
// closed and opened again on the way. Returns a velkarn::result code.
std::int16_t encode_correction(server_context& ctx, std::string_view target_path,
                               std::string_view request_dir,
                               std::optional<std::string_view> destination);

}  // namespace velkarn
