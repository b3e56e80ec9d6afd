// Correction files for stored parts.
#include "server/correct_and_decode.hpp"

#include <string>

#include "context/result_codes.hpp"
#include "decoder/decode_parts.hpp"
#include "platform/dos_path.hpp"
#include "server/path_parts.hpp"

namespace velkarn {

std::int16_t correct_and_decode(server_context& ctx, path_text& target_path,
                                std::string_view request_dir,
                                std::optional<std::string_view> destination) {
    std::int16_t corrected = decode_parts(ctx, target_path, request_dir, destination);
    if (corrected == result::lines_still_missing) {
        ctx.outcome.correction = correction_step::lines_still_missing;
        return result::general_failure;
    }
    if (corrected < 0) {
        ctx.outcome.correction = correction_step::not_applied;
        ctx.outcome.correction_failure = ctx.error_detail;
    } else {
        ctx.outcome.correction = correction_step::applied;
    }

    // The extension is cut from the file name, so that a directory holding a '.' keeps
    // its name.
    std::string_view name = file_name_part(target_path);
    const std::size_t dot = name.find('.');
    const std::size_t name_start = target_path.size() - name.size();
    if (dot != std::string_view::npos) target_path.truncate(name_start + dot);
    name = file_name_part(target_path);

    std::string one_part = std::string(ctx.work_dir.view()) + std::string(name) + ".7PL";
    target_path.append(platform::file_exists(one_part) ? ".7PL" : ".P01");
    return decode_parts(ctx, target_path, request_dir, destination);
}

}  // namespace velkarn
