// SPDX-License-Identifier: GPL-3.0-or-later
// A user line of the server configuration: call, password and an optional directory.
#pragma once
#include <string_view>

#include "context/server_context.hpp"
#include "platform/fixed_text.hpp"

namespace velkarn {

inline constexpr std::size_t user_call_capacity = 9;

struct user_line {
    fixed_text<user_call_capacity> call;  // upper case
    bool call_fits = true;                // false: the word is longer than a call can be
    fixed_text<79> password;              // as written; empty when the line has one word
    path_text directory;                  // upper case, one trailing separator removed
};

user_line parse_user_line(std::string_view line);

// Whether the line names this sender: its call equals the sender's exactly. A call word
// too long for its field, and an empty one, names nobody.
bool names_sender(const user_line& user, std::string_view sender);

}  // namespace velkarn
