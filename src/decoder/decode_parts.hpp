// SPDX-License-Identifier: GPL-3.0-or-later
// Stored 7PLUS parts decoded into the file they carry; a correction file applied to them.
#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

#include "context/server_context.hpp"

namespace velkarn {

// Decodes the set of parts in work_dir that the requested name belongs to (FOO.P03 and
// FOO.7PL name their set's first part) into the directory of target_path, under the
// last component of the file name in the headers. Lines that are missing or beyond
// repair are answered with an error report to the uploader, and the parts stay for a
// correction. A target_path with the extension ".COR" applies the correction file in
// request_file to the stored parts instead. request_dir and destination name the report.
std::int16_t decode_parts(server_context& ctx, std::string_view target_path,
                          std::string_view request_dir,
                          std::optional<std::string_view> destination);

}  // namespace velkarn
