// The eight settings lines at the top of the server configuration "kormul.cfg".
#pragma once
#include <string_view>

#include "context/server_context.hpp"

namespace velkarn {

inline constexpr int server_settings_lines = 8;

// Applies the k-th counted line (1 to 8) of the settings section to the context:
// 1 messages_per_file, 2 max_message_size, 3 min_message_size, 4 output_path,
// 5 (ignored; base_dir is put in upper case), 6 own_call, 7 work_dir, 8 operator_call.
// A word too long for its field leaves the setting as it was.
void apply_settings_line(server_context& ctx, int k, std::string_view line);

}  // namespace velkarn
