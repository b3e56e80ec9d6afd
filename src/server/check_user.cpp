// SPDX-License-Identifier: GPL-3.0-or-later
// The server configuration and the user check.
#include "server/check_user.hpp"

#include "server/expected_answer.hpp"
#include "server/pass_line.hpp"
#include "server/server_settings.hpp"
#include "server/settings_file.hpp"
#include "server/standard_line.hpp"
#include "server/user_line.hpp"

namespace velkarn {
namespace {

// Decides whether the sender may act as a listed caller. check_user resets the login fields of ctx
// and passes the configuration to check_configured_users, which applies the settings section first
// and then reads user lines until one settles the matter. answer_matches compares by prefix, so
// letters behind the expected answer are ignored.
bool answer_matches(std::string_view answer, std::string_view expected) {
    return answer.size() >= expected.size() && answer.substr(0, expected.size()) == expected;
}

std::optional<path_text> check_configured_users(server_context& ctx, platform::stream& config,
                                                std::string_view sender,
                                                std::string_view request_name) {
    if (!apply_settings_section(ctx, config)) return std::nullopt;

    standard_line line;
    bool searched = false;
    std::optional<pass_line> pass;
    while (read_configuration_line(config, line)) {
        user_line user = parse_user_line(line.view());
        if (!names_sender(user, sender)) continue;
        // Once auth_state is 1 it stays 1: a later line with a directory changes only a 0. It is
        // set before the answer is compared, so it alone shows no match.
        if (user.directory.empty())
            ctx.auth_state = 1;
        else if (ctx.auth_state == 0)
            ctx.auth_state = 2;
        // A line for this sender without a password ends the check; the lines behind it are not
        // tried.
        if (user.password.empty()) return std::nullopt;

        fixed_text<answer_letters> expected = expected_answer(request_name, user.password);
        // The request is searched once, for the first line with a password; later lines reuse the
        // result.
        if (!searched) {
            searched = true;
            pass = find_pass_line(ctx.request_file);
            if (pass) ctx.new_password = pass->new_password;
        }
        if (!pass) return std::nullopt;
        // An empty expected answer would be a prefix of every answer and so match.
        if (expected.empty()) continue;
        if (answer_matches(pass->answer, expected)) return user.directory;
    }
    return std::nullopt;
}

}  // namespace

std::optional<path_text> check_user(server_context& ctx, std::string_view sender,
                                    std::string_view request_name) {
    ctx.auth_state = 0;
    ctx.new_password.clear();
    const std::int64_t position = ctx.request_file.tell();

    platform::stream* config = server_configuration(ctx);
    if (!config) return std::nullopt;
    std::optional<path_text> directory = check_configured_users(ctx, *config, sender, request_name);
    ctx.request_file.seek(position);
    return directory;
}

}  // namespace velkarn
