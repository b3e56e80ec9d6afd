// SPDX-License-Identifier: GPL-3.0-or-later
// Parts held or stored.
#include "context/stored_parts.hpp"

#include "context/part_holder.hpp"
#include "platform/dos_path.hpp"

namespace velkarn {

platform::stream open_stored_part(const server_context& ctx, std::string_view path) {
    // The holder is asked first, so a held part hides a file of the same name.
    if (ctx.held_parts && ctx.held_parts->held(path) != 0) return ctx.held_parts->open(path);
    return platform::open_file(path, platform::open_mode::read_text);
}

bool part_is_stored(const server_context& ctx, std::string_view path, bool likely_missing) {
    if (ctx.held_parts && ctx.held_parts->held(path) != 0) return true;
    // The hint only selects the disk look-up; a held part has already answered.
    return likely_missing ? platform::file_exists_likely_missing(path)
                          : platform::file_exists(path);
}

void remove_stored_part(const server_context& ctx, std::string_view path) {
    if (ctx.held_parts) ctx.held_parts->released(path);
    // This runs even after a release, since a file hidden by the held part would otherwise show up
    // again.
    platform::remove_file(path);
}

void stored_part_written(const server_context& ctx, std::string_view path) {
    // Left held, the old text would still be read ahead of the file that end_rebuilt_part just put
    // in place.
    if (ctx.held_parts) ctx.held_parts->released(path);
}

}  // namespace velkarn
