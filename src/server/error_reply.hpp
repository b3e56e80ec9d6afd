// SPDX-License-Identifier: GPL-3.0-or-later
// The reply to the server's operator when a request failed.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "context/server_context.hpp"

namespace velkarn {

// The reply text for a failing result code (with its own line end where it has one).
std::string error_reply_text(std::int16_t result);

// Addresses the context to operator_call at own_call and appends the error reply for
// target_path to output_file.
void write_error_reply(server_context& ctx, std::string_view target_path, std::int16_t result);

}  // namespace velkarn
