// SPDX-License-Identifier: GPL-3.0-or-later
// Reads the server configuration "kormul.cfg" and checks whether the sender is a
// listed caller who answered the password correctly.
#pragma once
#include <optional>
#include <string_view>

#include "context/server_context.hpp"

namespace velkarn {

// Applies the settings lines to the context, sets auth_state and new_password, and
// returns the directory of the user line that the sender's answer satisfies (possibly
// empty), or none. request_file is left where it was.
std::optional<path_text> check_user(server_context& ctx, std::string_view sender,
                                    std::string_view request_name);

}  // namespace velkarn
