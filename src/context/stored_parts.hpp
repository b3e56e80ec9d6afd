// SPDX-License-Identifier: GPL-3.0-or-later
// The parts in the work directory as the file server sees them: a file there, or a part
// the batch run holds under that name (part_holder.hpp), which stands in its place.
#pragma once
#include <string_view>

#include "context/server_context.hpp"

namespace velkarn {

// Open for reading (text); unopened when there is no such part.
platform::stream open_stored_part(const server_context& ctx, std::string_view path);
// With likely_missing the look-up is the one for names mostly not there.
bool part_is_stored(const server_context& ctx, std::string_view path, bool likely_missing = false);
// The part goes, held or stored.
void remove_stored_part(const server_context& ctx, std::string_view path);
// A part was written to the work directory under path: it is what stands there now.
void stored_part_written(const server_context& ctx, std::string_view path);

}  // namespace velkarn
