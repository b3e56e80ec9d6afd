// SPDX-License-Identifier: GPL-3.0-or-later
// The pass line of a request: the caller's answer after "pass:" and an optional new
// password after "newpass:".
#pragma once
#include <optional>

#include "platform/fixed_text.hpp"
#include "platform/stream.hpp"

namespace velkarn {

struct pass_line {
    fixed_text<79> answer;        // behind "pass:", blanks and tabs skipped, case kept
    fixed_text<79> new_password;  // behind "newpass:", without the line end; may be empty
};

// The first line from the current position that contains "pass:" (letter case
// ignored), ahead of the first line beginning " go_7+."; none when there is none. The
// file is left behind the lines read.
std::optional<pass_line> find_pass_line(platform::stream& request);

}  // namespace velkarn
