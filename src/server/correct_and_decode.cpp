// SPDX-License-Identifier: GPL-3.0-or-later
// Correction files for stored parts.
#include "server/correct_and_decode.hpp"

#include <string>

#include "context/result_codes.hpp"
#include "context/stored_parts.hpp"
#include "decoder/decode_parts.hpp"
#include "decoder/set_parts.hpp"
#include "platform/dos_path.hpp"
#include "server/path_parts.hpp"

namespace velkarn {

namespace {

// target_path with the extension of its file name replaced (a directory holding a '.'
// keeps its name).
void point_at_part(path_text& target_path, std::string_view extension) {
    std::string_view name = file_name_part(target_path);
    const std::size_t dot = name.find('.');
    // The dot was found within the name, so the name's offset is added before cutting: "FILE.COR"
    // starting at 10 has its dot at 4 and the path is cut to 14. The first dot counts, so
    // "A.B.COR" becomes "A" plus the extension.
    const std::size_t name_start = target_path.size() - name.size();
    if (dot != std::string_view::npos) target_path.truncate(name_start + dot);
    target_path.append(extension);
}

}  // namespace

std::int16_t correct_and_decode(server_context& ctx, path_text& target_path,
                                std::string_view request_dir,
                                std::optional<std::string_view> destination) {
    // This first pass runs with the name of the correction file itself; only the pass at the end
    // names a stored part.
    std::int16_t corrected = decode_parts(ctx, target_path, request_dir, destination);
    if (corrected == result::lines_still_missing) {
        ctx.outcome.correction = correction_step::lines_still_missing;
        return result::general_failure;
    }
    if (corrected < 0) {
        // A correction that failed in another way does not end the request: the failure is noted,
        // the stored parts are still decoded, and that decode gives the result. The detail is
        // noted here, before ctx goes into the second decode.
        ctx.outcome.correction = correction_step::not_applied;
        ctx.outcome.correction_failure = ctx.error_detail;
    } else {
        ctx.outcome.correction = correction_step::applied;
    }

    // The bare name is needed for the probe: "FILE.COR" becomes "FILE", and "FILE.7PL" is looked
    // for behind work_dir, which is joined without adding a separator. If it is stored the path
    // ends in ".7PL", otherwise in ".P01".
    point_at_part(target_path, "");
    std::string one_part =
        std::string(ctx.work_dir.view()) + std::string(file_name_part(target_path)) + ".7PL";
    point_at_part(target_path, part_is_stored(ctx, one_part) ? ".7PL" : ".P01");
    return decode_parts(ctx, target_path, request_dir, destination);
}

std::optional<std::int16_t> finish_interrupted_correction(server_context& ctx,
                                                          path_text& target_path) {
    std::optional<std::int16_t> finished = finish_interrupted_decode(ctx);
    if (finished) {
        // interrupted_decode is read only after a result came back, and must still be filled then.
        std::string_view first_part = ctx.interrupted_decode->first_part_path.view();
        point_at_part(target_path, first_part.ends_with(".7PL") ? ".7PL" : ".P01");
    }
    return finished;
}

}  // namespace velkarn
