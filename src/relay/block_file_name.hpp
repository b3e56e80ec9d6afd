// SPDX-License-Identifier: GPL-3.0-or-later
// The name of the file a message's 7PLUS block belongs to, which becomes the title of
// its relayed copies.
#pragma once
#include <string_view>

#include "platform/fixed_text.hpp"

namespace velkarn {

// Taken when a 7PLUS line names no usable file.
inline constexpr std::string_view unnamed_block = "NONAME";

// From a " go_7+." part header line: NAME.Pnn (part number in upper-case hex) for a
// part of several, NAME.7PL for a one-part file, always a plain file name (separators,
// colons, control characters and runs of full stops are left out; fields that cannot
// be read count as part 0 of a one-part file). From a " go_text." line its first word
// with its extension, control characters left out. Upper case; a name that leaves
// nothing is NONAME.
fixed_text<79> block_file_name(std::string_view line);

}  // namespace velkarn
