// SPDX-License-Identifier: GPL-3.0-or-later
// User lines of the server configuration.
#include "server/user_line.hpp"

#include "server/decimal_text.hpp"
#include "server/line_text.hpp"
#include "server/path_parts.hpp"

namespace velkarn {

// Takes call, password and directory off the front of the line in that order, so a directory needs
// a password before it; names_sender then compares the parsed call.
user_line parse_user_line(std::string_view line) {
    user_line user;
    std::string_view rest = line;
    if (auto call = take_word(rest)) {
        // Judged on the word itself, so names_sender refuses a ten-character call whatever the
        // field holds.
        user.call_fits = call->size() <= user_call_capacity;
        user.call = upper_copy(*call);
    }
    if (auto password = take_word(rest)) user.password = *password;
    if (auto directory = take_word(rest)) {
        std::string dir = upper_copy(*directory);
        // A lone "\" becomes empty here, the same as no directory given.
        if (!dir.empty() && is_path_separator(dir.back())) dir.pop_back();
        user.directory = dir;
    }
    return user;
}

bool names_sender(const user_line& user, std::string_view sender) {
    // The stored call is upper case, so a sender with lower-case letters does not match.
    return user.call_fits && !user.call.empty() && user.call.view() == sender;
}

}  // namespace velkarn
