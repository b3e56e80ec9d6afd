// SPDX-License-Identifier: GPL-3.0-or-later
// Dispatch on the extension of the requested name.
#include "server/dispatch_request.hpp"

#include "context/result_codes.hpp"
#include "decoder/decode_parts.hpp"
#include "decoder/set_parts.hpp"
#include "encoder/encode_file.hpp"
#include "server/correct_and_decode.hpp"
#include "server/part_store.hpp"
#include "server/path_parts.hpp"

namespace velkarn {

// Sorts a request by its file name's extension and runs it to a result code. Corrections and
// uploaded parts first give an interrupted decode the chance to finish, and go on to decoding only
// when the set is complete; everything else is encoded and sent out. What happened is noted in
// ctx.outcome along the way.
request_kind kind_of_request(std::string_view target_path) {
    std::string_view name = file_name_part(target_path);
    std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return request_kind::file_request;
    std::string_view extension = name.substr(dot);
    // Prefixes are compared, with case: ".P01" and ".P0A" are both parts, while ".cor" in lower
    // case is a file request.
    if (extension.starts_with(".COR")) return request_kind::correction;
    if (extension.starts_with(".P") || extension.starts_with(".7PL"))
        return request_kind::uploaded_part;
    return request_kind::file_request;
}

std::int16_t dispatch_request(server_context& ctx, path_text& target_path,
                              std::string_view request_dir,
                              std::optional<std::string_view> destination,
                              std::int32_t part_bytes) {
    // Noted before a handler runs, since a correction changes target_path to name the first part.
    // The reply address is formed here too, because write_error_reply overwrites both fields it is
    // made from.
    ctx.outcome.target_path = target_path;
    ctx.outcome.reply_to.format("%s@%s", ctx.sender_call.c_str(), ctx.reply_bbs.c_str());
    switch (kind_of_request(target_path)) {
        case request_kind::correction:
            if (auto finished = finish_interrupted_correction(ctx, target_path)) return *finished;
            // A correction for a set that is not complete is passed over silently.
            if (check_parts_complete(ctx, target_path) != result::ok) {
                ctx.outcome.correction = correction_step::set_incomplete;
                return result::ok;
            }
            return correct_and_decode(ctx, target_path, request_dir, destination);
        case request_kind::uploaded_part: {
            // Storing comes first, so that the completeness check can count this part. If it
            // fails, its code skips every later step and is returned.
            std::int16_t code = store_part(ctx, target_path);
            if (code == result::ok)
                if (auto finished = finish_interrupted_decode(ctx)) return *finished;
            if (code == result::ok) {
                // Unlike for a correction, the code of an incomplete set is returned to the
                // caller. A code that is neither ok nor incomplete_set leaves outcome.set as it
                // was.
                code = check_parts_complete(ctx, target_path);
                if (code == result::ok) ctx.outcome.set = part_set_state::complete;
                if (code == result::incomplete_set) ctx.outcome.set = part_set_state::incomplete;
            }
            if (code == result::ok) code = decode_parts(ctx, target_path, request_dir, destination);
            return code;
        }
        case request_kind::file_request:
            break;
    }
    return encode_file(ctx, target_path, part_bytes, request_dir, destination);
}

}  // namespace velkarn
