// Walks the mailbox's export file to the next message that carries a 7PLUS block.
#pragma once
#include <cstdint>

#include "platform/fixed_text.hpp"
#include "platform/stream.hpp"

namespace velkarn {

struct found_message {
    std::int64_t message_start = 0;  // offset of the message's first line
    fixed_text<79> block_file_name;  // upper case
};

// Finds the next message (a line beginning "sp" or "sb") whose first line beginning
// " go_" or "/ex" is a 7PLUS part header (" go_7+.") or a 7PLUS text start
// (" go_text."). Returns true with the file back at the message's first line, false
// at the end of the file.
bool find_next_message(platform::stream& export_file, found_message& found);

}  // namespace velkarn
