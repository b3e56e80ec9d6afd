// SPDX-License-Identifier: GPL-3.0-or-later
// The mailbox where a request entered the network: the last of the routing lines.
#pragma once
#include <optional>

#include "platform/fixed_text.hpp"
#include "platform/stream.hpp"

namespace velkarn {

// Reads the consecutive lines holding "R:" from the current position and returns the
// mailbox named behind the "@" of the last of them, in upper case. The file is left at
// the first line that is not a routing line. None when no routing line names one, and
// also when the routing lines run to the end of the file.
std::optional<fixed_text<79>> last_route_bbs(platform::stream& request);

}  // namespace velkarn
