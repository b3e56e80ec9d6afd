// SPDX-License-Identifier: GPL-3.0-or-later
// The eight settings lines at the top of the server configuration "kormul.cfg".
#pragma once
#include <string_view>

#include "context/server_context.hpp"
#include "platform/stream.hpp"
#include "server/standard_line.hpp"

namespace velkarn {

inline constexpr std::string_view server_configuration_name = "kormul.cfg";
inline constexpr int server_settings_lines = 8;

// Applies the k-th counted line (1 to 8) of the settings section to the context:
// 1 messages_per_file, 2 max_message_size, 3 min_message_size, 4 output_path,
// 5 (ignored; base_dir is put in upper case), 6 own_call, 7 work_dir, 8 operator_call.
// A word too long for its field leaves the setting as it was.
void apply_settings_line(server_context& ctx, int k, std::string_view line);

// The next line of the configuration that is not a comment ('#' in the first column),
// as the standard line reader gives it; false at the end of the file.
bool read_configuration_line(platform::stream& config, standard_line& line);

// The same, also telling where the line stands in the file; place carries over from one
// call to the next.
bool read_configuration_line(platform::stream& config, standard_line& line, line_place& place);

// Reads and applies the settings section; false when the file ends before its eighth
// line (the lines there are applied).
bool apply_settings_section(server_context& ctx, platform::stream& config);

// Applies the settings section of "kormul.cfg" in the current directory, when there is
// one, so that the intake compares with this run's own call.
void load_server_settings(server_context& ctx);

}  // namespace velkarn
