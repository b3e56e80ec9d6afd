// SPDX-License-Identifier: GPL-3.0-or-later
// Hands a request to the handler its extension calls for.
#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

#include "context/server_context.hpp"

namespace velkarn {

enum class request_kind { file_request, correction, uploaded_part };

// By the extension of the file name of target_path (from its last '.'): ".COR" (first
// four characters) a correction file, ".P" or ".7PL" an uploaded part, anything else
// (none, ".ERR" included) a file request. Only the file name is looked at, so a
// directory holding a '.' does not make a request an upload.
request_kind kind_of_request(std::string_view target_path);

// Runs the handlers for the request and returns their result code. target_path may be
// changed (a correction names the first part afterwards).
std::int16_t dispatch_request(server_context& ctx, path_text& target_path,
                              std::string_view request_dir,
                              std::optional<std::string_view> destination, std::int32_t part_bytes);

}  // namespace velkarn
