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

}  // namespace velkarn
