// SPDX-License-Identifier: GPL-3.0-or-later
// The stored parts of a set that has been decoded: removed once the decoded file has
// its name, also by a run that finishes the decode of a run cut off before.
#pragma once
#include <cstdint>
#include <optional>

#include "context/server_context.hpp"

namespace velkarn {

// Removes first_part_path (NAME.P01 or NAME.7PL) and part_stem followed by .P02 up to
// the part total, held or stored.
void remove_set_parts(const server_context& ctx, const decode_note& set);

// Whether a part of the set is not held (and so stands in the work directory).
bool set_has_parts_on_disk(const server_context& ctx, const decode_note& set);

// Whether the decoded file the note names stands on disk whole: the very file (its
// identity), or, where the file was copied or restored since, a regular file of the
// decoded size under that name. The name was free when the decode chose it, and the
// file got it only once its bytes were on disk.
bool decoded_file_bears_out(const decode_note& set);

// When ctx.interrupted_decode names a decoded file that got its name before the run
// that made it was cut off: removes that set's parts, notes the decoded file in the
// run's outcome and returns that run's result.
// Nothing otherwise: the request is handled as if for the first time.
std::optional<std::int16_t> finish_interrupted_decode(server_context& ctx);

}  // namespace velkarn
