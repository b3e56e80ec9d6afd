// SPDX-License-Identifier: GPL-3.0-or-later
// Error replies to the operator.
#include "server/error_reply.hpp"

#include <cstdio>

#include "context/result_codes.hpp"

namespace velkarn {

// Turns a result code into a message to the operator, appended to the reply output.
// error_reply_text picks the wording, and write_error_reply wraps it in a mailbox message with the
// path and ctx.error_detail, then notes the reply in ctx.outcome.
std::string error_reply_text(std::int16_t code) {
    // Codes below renamed_base carry a number, the distance from it: renamed_base - 12 gives
    // ".012". They are a whole range, so they are handled ahead of the switch.
    if (code < result::renamed_base) {
        char text[64];
        std::snprintf(text, sizeof text, "File exist. Renamed it with extention .%.3d\n",
                      result::renamed_base - code);
        return text;
    }
    switch (code) {
        case result::no_file_name:
            return "No filename given";
        case result::file_not_found:
            return "File not found";
        case result::file_too_big:
            return "File to big";
        case result::write_error:
            return "Write Error";
        case result::bit8_stripped:
            return "Bit 8 has been stripped of. Please fix it\n";
        case result::no_start_line:
            return "No start in 7+ file found\n";
        case result::not_a_valid_path:
            return "Not a valid path\n";
        case result::wrong_part:
            return "Some part contain's not right part\n";
        // general_failure, and any code no handler is known to give.
        default:
            return "General failure in\n";
    }
}

void write_error_reply(server_context& ctx, std::string_view target_path, std::int16_t code) {
    begin_replies(ctx);
    // From here on ctx names the operator as the one replied to, in place of the original sender.
    ctx.sender_call = ctx.operator_call.view();
    ctx.reply_bbs = ctx.own_call.view();
    platform::stream& out = ctx.output_file;
    out.print("S%c %s@%s < %s\n", ctx.message_type, ctx.operator_call.c_str(), ctx.own_call.c_str(),
              ctx.own_call.c_str());
    // "%s" needs a terminating NUL, which a string_view does not promise.
    std::string path(target_path);
    // The leading newline leaves the title line empty. The closing one puts "/EX" on a line of its
    // own, even when the detail is empty.
    out.print("\nAn Error when receiving %s has been detected\n%s\n%s\n", path.c_str(),
              error_reply_text(code).c_str(), ctx.error_detail.c_str());
    out.write("/EX\n");
    ctx.outcome.error_reply_sent = true;
    ctx.outcome.error_code = code;
    ctx.outcome.error_detail = ctx.error_detail;
}

}  // namespace velkarn
