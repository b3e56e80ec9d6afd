// SPDX-License-Identifier: GPL-3.0-or-later
// Removing the parts of a decoded set.
#include "decoder/set_parts.hpp"

#include <cstdio>

#include "context/part_holder.hpp"
#include "context/result_codes.hpp"
#include "context/stored_parts.hpp"
#include "platform/dos_path.hpp"
#include "platform/file_identity.hpp"
#include "platform/file_status.hpp"

namespace velkarn {

namespace {

// Every part of the set, from the first on, until visit returns false.
template <typename Visit>
void each_set_part(const decode_note& set, Visit visit) {
    // The first part is visited by its own path because its extension may be .P01 or .7PL; the
    // loop therefore starts at 2 and does nothing for a set of one part.
    if (!visit(set.first_part_path.view())) return;
    for (std::int32_t j = 2; j <= set.part_total; ++j) {
        fixed_text<8> extension;
        // Part numbers are hexadecimal in the extension: part 10 is ".P0A".
        extension.format(".P%02X", static_cast<unsigned>(j));
        fixed_text<160> part = set.part_stem;
        part.append(extension);
        if (!visit(part.view())) return;
    }
}

}  // namespace

void remove_set_parts(const server_context& ctx, const decode_note& set) {
    each_set_part(set, [&ctx](std::string_view part) {
        remove_stored_part(ctx, part);
        return true;
    });
}

bool set_has_parts_on_disk(const server_context& ctx, const decode_note& set) {
    if (!ctx.held_parts) return true;
    bool on_disk = false;
    each_set_part(set, [&](std::string_view part) {
        // Returning false at the first part that is not held ends the walk, so on_disk keeps that
        // answer.
        on_disk = ctx.held_parts->held(part) == 0;
        return !on_disk;
    });
    return on_disk;
}

bool decoded_file_bears_out(const decode_note& set) {
    const std::optional<platform::file_status> decoded = platform::status_of(set.decoded_path);
    if (!decoded) return false;
    // A matching identity is enough by itself; the size and directory checks matter only when the
    // identity differs.
    return decoded->identity == set.identity ||
           (decoded->size == set.file_size && !platform::is_directory(set.decoded_path));
}

std::optional<std::int16_t> finish_interrupted_decode(server_context& ctx) {
    if (!ctx.interrupted_decode) return std::nullopt;
    const decode_note& note = *ctx.interrupted_decode;
    // Has to come before the removal: without a decoded file that is borne out, the stored parts
    // are still needed to decode the set again.
    if (!decoded_file_bears_out(note)) return std::nullopt;
    remove_set_parts(ctx, note);
    ctx.outcome.decoded_path = note.decoded_path.view();
    ctx.outcome.decoded_name = note.stored_name;
    ctx.outcome.decoded_bytes = note.file_size;
    // Codes below renamed_base carry the rename number as their distance from it: three below
    // gives 3, while renamed_base itself or anything above gives 0.
    ctx.outcome.rename_number = note.code < result::renamed_base ? result::renamed_base - note.code : 0;
    return note.code;
}

}  // namespace velkarn
