// SPDX-License-Identifier: GPL-3.0-or-later
// The export scanner.
#include "relay/export_scanner.hpp"

#include "relay/block_file_name.hpp"
#include "relay/copy_id.hpp"
#include "server/line_text.hpp"
#include "server/standard_line.hpp"

namespace velkarn {

// Reads forward line by line, taking a message's first line, then its title, then lines up to the
// first " go_" or "/ex" line, which decides whether the message is returned or passed over. The
// scan starts at the stream's current position, and a hit seeks back to the message's start, so
// the caller must read past that message before calling again or it is found once more. On false,
// found may still hold details of a message passed over.
bool find_next_message(platform::stream& export_file, found_message& found,
                       const passed_over_report& passed_over) {
    standard_line line;
    passed_message passed;
    auto pass = [&](pass_reason reason) {
        if (!passed_over) return;
        passed.message_start = found.message_start;
        passed.first_line = found.first_line;
        passed.reason = reason;
        passed_over(passed);
    };
    for (;;) {
        // The message's first line; the offset is taken before every line read, since
        // CR LF files hold more bytes than the lines show.
        do {
            found.message_start = export_file.tell();
            if (!read_standard_line(export_file, line)) return false;
        } while (!begins_with_no_case(line.view(), "sp") &&
                 !begins_with_no_case(line.view(), "sb"));
        found.first_line = line.view();

        // passed is reused for every message, so an earlier title must not linger when this one
        // ends after its first line.
        passed.title.clear();
        bool title_read = false;
        do {
            if (!read_standard_line(export_file, line)) {
                pass(pass_reason::export_ended);
                return false;
            }
            if (!title_read && passed_over) passed.title = line.view();
            title_read = true;
        } while (!begins_with_no_case(line.view(), " go_") &&
                 !begins_with_no_case(line.view(), "/ex"));

        if (begins_with_no_case(line.view(), " go_7+.") ||
            begins_with_no_case(line.view(), " go_text.")) {
            // Relaying a copy of its own again would send it round for ever.
            if (is_copy_id(own_message_id(found.first_line.view()))) {
                // Reading on to "/ex" keeps body lines that begin with "sp" or "sb" from being
                // taken for a new message.
                while (read_standard_line(export_file, line) &&
                       !begins_with_no_case(line.view(), "/ex")) {
                }
                pass(pass_reason::own_copy);
                continue;
            }
            // Only the file moves back; line still holds the " go_" line that the name is taken
            // from.
            export_file.seek(found.message_start);
            found.block_file_name = block_file_name(line.view());
            return true;
        }
        pass(begins_with_no_case(line.view(), "/ex") ? pass_reason::no_block
                                                     : pass_reason::other_block);
    }
}

}  // namespace velkarn
