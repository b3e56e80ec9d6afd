// SPDX-License-Identifier: GPL-3.0-or-later
// What makes a server configuration one the file server cannot work with: settings that
// are plainly impossible, as a line slipped up or down leaves them. `velkarn check`
// calls them errors, and the batch run does not start the server on them.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "context/server_context.hpp"

namespace velkarn {

// What is impossible in the k-th settings line as written (line_number in the file), or
// empty: a number setting
// (1 to 3) that holds a path, an own call (6) or operator call (8) that holds '\', ':'
// or '.' (behind the own call a '.' begins its address parts, which the server drops).
std::string settings_line_fault(int k, int line_number, std::string_view line);

// What is impossible in the settings as applied: no own call; sizes that give no usable
// part; a work directory that is not a directory. (An import file for the server's
// messages that cannot be opened is not among them: the run stops at the first message
// for the server, which waits in the export file with all behind it.)
std::vector<std::string> settings_faults(const server_context& ctx);

struct server_configuration_judged {
    bool read = false;  // kormul.cfg was there to be read
    server_context ctx;  // as its settings section left it, over a run's start
    std::vector<std::string> faults;  // those of the lines, then those of the settings
};

// Reads the settings section of "kormul.cfg" in the current directory as the server
// does at a run's start from the relay's base directory, and judges it. Nothing is
// judged where the file is missing.
server_configuration_judged judge_server_configuration(std::string_view relay_base_dir);

// The file read for the judgement goes to the run's context, which reads it again from
// what it holds while the file stays the same.
void hand_over_settings(server_configuration_judged& judged, server_context& ctx);

}  // namespace velkarn
