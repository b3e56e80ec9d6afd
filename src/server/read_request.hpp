// SPDX-License-Identifier: GPL-3.0-or-later
// Request intake: the sender, the requested name and where the replies go.
#pragma once
#include <optional>

#include "context/server_context.hpp"
#include "server/request_info.hpp"

namespace velkarn {

// Reads the request message from ctx.request_file (open at its start, own_call set).
// Sets sender_call, reply_bbs and, from a "Type:" header that names a letter,
// message_type. Returns none when the request is dropped: a title holding "..", a
// message without a title, or a name that does not fit its field whole; the request
// file is then closed. Otherwise the file is left after the title or the routing lines.
std::optional<request_info> read_request(server_context& ctx);

}  // namespace velkarn
