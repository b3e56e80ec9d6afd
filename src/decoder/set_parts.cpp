// Removing the parts of a decoded set.
#include "decoder/set_parts.hpp"

#include <cstdio>

#include "context/result_codes.hpp"
#include "context/stored_parts.hpp"
#include "platform/dos_path.hpp"
#include "platform/file_identity.hpp"

namespace velkarn {

// Deletes the stored parts of a decoded set, and completes that cleanup when an earlier run was
// cut off. Part numbers are two-digit hex, so part 26 ends in .P1A; a total of 1 removes just the
// first path.
void remove_set_parts(const server_context& ctx, const decode_note& set) {
    remove_stored_part(ctx, set.first_part_path);
    for (std::int32_t j = 2; j <= set.part_total; ++j) {
        fixed_text<8> extension;
        extension.format(".P%02X", static_cast<unsigned>(j));
        fixed_text<160> part = set.part_stem;
        part.append(extension);
        remove_stored_part(ctx, part);
    }
}

std::optional<std::int16_t> finish_interrupted_decode(server_context& ctx) {
    if (!ctx.interrupted_decode) return std::nullopt;
    const decode_note& note = *ctx.interrupted_decode;
    // The note counts only while the file at that path still has the recorded identity; otherwise
    // no part is removed.
    if (platform::identity_of(note.decoded_path) != note.identity) return std::nullopt;
    remove_set_parts(ctx, note);
    ctx.outcome.decoded_path = note.decoded_path.view();
    ctx.outcome.decoded_name = note.stored_name;
    ctx.outcome.decoded_bytes = note.file_size;
    // Codes below renamed_base carry the rename number as their distance from it: renamed_base - 3
    // gives 3.
    ctx.outcome.rename_number = note.code < result::renamed_base ? result::renamed_base - note.code : 0;
    return note.code;
}

}  // namespace velkarn
