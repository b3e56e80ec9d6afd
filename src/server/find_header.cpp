// SPDX-License-Identifier: GPL-3.0-or-later
// Header look-up in the request message.
#include "server/find_header.hpp"

#include "server/line_text.hpp"
#include "server/standard_line.hpp"

namespace velkarn {

std::optional<fixed_text<79>> find_header(platform::stream& request, std::string_view keyword) {
    const std::int64_t position = request.tell();
    std::optional<fixed_text<79>> value;
    standard_line line;
    while (read_standard_line(request, line)) {
        if (begins_with_no_case(line.view(), " go_7+.")) break;
        // The keyword may stand anywhere in the line, not only at its start.
        std::size_t at = find_no_case(line.view(), keyword);
        if (at == std::string_view::npos) continue;
        std::string_view rest = line.view().substr(at + keyword.size());
        // A header with nothing behind its keyword still gives a value, an empty one, which sets
        // it apart from a missing header.
        value.emplace(upper_copy(strip_line_end(skip_blanks_and_tabs(rest))));
        // Leaves the loop, not the function, so the seek below also runs after a match.
        break;
    }
    request.seek(position);
    return value;
}

}  // namespace velkarn
