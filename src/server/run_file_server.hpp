// SPDX-License-Identifier: GPL-3.0-or-later
// The file server KORMUL: one run handles one request message.
#pragma once
#include <cstdint>
#include <string_view>

#include "context/server_context.hpp"

namespace velkarn {

// Reads the request in request_path, checks the caller against "kormul.cfg" in the
// current directory, and stores, decodes, corrects or mails files as the requested
// name asks, appending every reply to the configured import file. relay_base_dir is
// the relay's base directory of the file area. Returns 1 when the request file or the
// import file cannot be opened (nothing is written then), else 0.
std::int16_t run_file_server(server_context& ctx, std::string_view request_path,
                             std::string_view relay_base_dir);

// The same on a request already open for reading at its start (a file that may have no
// name); request_name is what the replies and the operator's texts call it.
std::int16_t run_file_server(server_context& ctx, platform::stream request_stream,
                             std::string_view request_name, std::string_view relay_base_dir);

}  // namespace velkarn
