// SPDX-License-Identifier: GPL-3.0-or-later
// Routing lines of the request message.
#include "server/last_route_bbs.hpp"

#include "server/line_text.hpp"
#include "server/standard_line.hpp"

namespace velkarn {

// Walks the routing lines at the current position and keeps the mailbox of the latest one that
// names one, so a later line replaces an earlier find.
std::optional<fixed_text<79>> last_route_bbs(platform::stream& request) {
    std::optional<fixed_text<79>> found;
    standard_line line;
    for (;;) {
        const std::int64_t position = request.tell();
        if (!read_standard_line(request, line)) return std::nullopt;
        std::string_view text = line.view();
        if (text.find("R:") == std::string_view::npos) {
            // The line just read is not a routing line; stepping back lets the next reader get it
            // whole.
            request.seek(position);
            return found;
        }
        std::size_t at = text.find('@');
        if (at == std::string_view::npos) continue;
        // Skips the "@" itself and any colon or blanks behind it: both "@:abc.eu" and "@ abc.eu"
        // yield "ABC.EU".
        std::size_t start = text.find_first_not_of("@: \t", at);
        if (start == std::string_view::npos) start = text.size();
        std::size_t end = text.find_first_of(" \t\r\n", start);
        if (end == std::string_view::npos) end = text.size();
        // A routing line whose "@" names nothing leaves the mailbox found so far.
        if (end > start) found.emplace(upper_copy(text.substr(start, end - start)));
    }
}

}  // namespace velkarn
