// SPDX-License-Identifier: GPL-3.0-or-later
// The pass line of a request.
#include "server/pass_line.hpp"

#include "server/line_text.hpp"
#include "server/standard_line.hpp"

namespace velkarn {

std::optional<pass_line> find_pass_line(platform::stream& request) {
    standard_line line;
    while (read_standard_line(request, line)) {
        std::string_view text = line.view();
        // Tested before the keyword, so encoded lines are not searched for a password.
        if (begins_with_no_case(text, " go_7+.")) return std::nullopt;
        std::size_t pass = find_no_case(text, "pass:");
        if (pass == std::string_view::npos) continue;

        pass_line found;
        std::string_view answer = text.substr(pass + 5);
        // Searching from "pass:" onward puts any match behind that keyword, so the length taken
        // below cannot wrap.
        std::size_t newpass = find_no_case(text, "newpass:", pass);
        if (newpass != std::string_view::npos) {
            found.new_password = strip_line_end(text.substr(newpass + 8));
            // In "pass: ABCDE newpass:XY" the keywords stand at 0 and 12, so 12 - 5 = 7 characters
            // are taken, and the leading blank is dropped below.
            answer = text.substr(pass + 5, newpass - (pass + 5));
        }
        found.answer = skip_blanks_and_tabs(strip_line_end(answer));
        return found;
    }
    return std::nullopt;
}

}  // namespace velkarn
