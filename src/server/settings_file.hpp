// SPDX-License-Identifier: GPL-3.0-or-later
// The server configuration "kormul.cfg" as a run reads it: opened once, and read again
// from what the run holds while the file stays the same.
#pragma once
#include "context/server_context.hpp"

namespace velkarn {

// The configuration at its first byte, or null when there is none. Held in ctx: the
// file is opened afresh only when its identity, size or time changed, which is looked
// at once in each server run (start_run begins one).
platform::stream* server_configuration(server_context& ctx);

}  // namespace velkarn
