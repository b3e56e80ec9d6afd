// SPDX-License-Identifier: GPL-3.0-or-later
// A received correction file applied to the stored parts, which are then decoded.
#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

#include "context/server_context.hpp"

namespace velkarn {

// Lets the decoder rebuild the stored parts with the correction file that the request
// carries (target_path ends in ".COR"), then decodes them from their first part.
// target_path is changed in place to name that part (NAME.7PL or NAME.P01). Returns
// general_failure when lines are still missing after the correction, else the result
// of the decode.
std::int16_t correct_and_decode(server_context& ctx, path_text& target_path,
                                std::string_view request_dir,
                                std::optional<std::string_view> destination);

// For a correction whose run was cut off after its decoded file got its name: finishes
// that decode, points target_path at the set's first part as correct_and_decode does,
// and returns that run's result. Nothing otherwise.
std::optional<std::int16_t> finish_interrupted_correction(server_context& ctx,
                                                          path_text& target_path);

}  // namespace velkarn
