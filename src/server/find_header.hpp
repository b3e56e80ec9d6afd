// SPDX-License-Identifier: GPL-3.0-or-later
// Looks up a header line of the request message ahead of its 7PLUS part.
#pragma once
#include <optional>
#include <string_view>

#include "platform/fixed_text.hpp"
#include "platform/stream.hpp"

namespace velkarn {

// From the current position up to the first line beginning " go_7+.": the first line
// that contains the keyword (letter case ignored). Its value is the text behind the
// keyword, leading blanks and tabs skipped, cut at the line end, in upper case. The
// file position is the same after the call as before.
std::optional<fixed_text<79>> find_header(platform::stream& request, std::string_view keyword);

}  // namespace velkarn
