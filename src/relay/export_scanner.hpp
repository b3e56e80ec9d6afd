// SPDX-License-Identifier: GPL-3.0-or-later
// Walks the mailbox's export file to the next message that carries a 7PLUS block.
#pragma once
#include <cstdint>
#include <functional>

#include "platform/fixed_text.hpp"
#include "platform/stream.hpp"

namespace velkarn {

struct found_message {
    std::int64_t message_start = 0;  // offset of the message's first line
    fixed_text<79> block_file_name;  // upper case
    fixed_text<79> first_line;       // as read, with its line end
};

// Why the scanner passed over a message.
enum class pass_reason : std::uint8_t {
    no_block,      // its "/ex" line came before any " go_" line
    other_block,   // its first " go_" line is neither " go_7+." nor " go_text."
    export_ended,  // the export file ended inside it
    own_copy,      // a copy this program wrote, which the mailbox routed back to it
};

// A message the scanner passed over; its lines as read, with their line ends.
struct passed_message {
    std::int64_t message_start = 0;
    fixed_text<79> first_line;
    fixed_text<79> title;  // empty when the message has no second line
    pass_reason reason = pass_reason::no_block;
};

using passed_over_report = std::function<void(const passed_message&)>;

// Finds the next message (a line beginning "sp" or "sb") whose first line beginning
// " go_" or "/ex" is a 7PLUS part header (" go_7+.") or a 7PLUS text start
// (" go_text."), and that is not a copy this program wrote (its first line carries a
// copy's ID: such a message is read past up to its "/ex" line). Returns true with the file back at the message's first line, false
// at the end of the file. Every message passed over on the way is told to passed_over,
// when given; the scan is the same with it or without.
bool find_next_message(platform::stream& export_file, found_message& found,
                       const passed_over_report& passed_over = {});

}  // namespace velkarn
