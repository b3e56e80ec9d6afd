// SPDX-License-Identifier: GPL-3.0-or-later
// One run of the file server.
#include "server/run_file_server.hpp"

#include <algorithm>
#include <limits>

#include "context/import_append.hpp"
#include "context/result_codes.hpp"
#include "platform/dos_path.hpp"
#include "platform/memory.hpp"
#include "platform/nameless_file.hpp"
#include "server/check_user.hpp"
#include "server/dispatch_request.hpp"
#include "server/error_reply.hpp"
#include "server/io_buffer_size.hpp"
#include "server/part_size.hpp"
#include "server/read_request.hpp"
#include "server/request_paths.hpp"
#include "server/server_settings.hpp"

namespace velkarn {
namespace {

// Whether a new file can be made in the directory of the request: the directory of the
// write-test path, tested with a file that never has a name where the host allows. A
// directory that took one is not tested again in the run.
bool directory_takes_files(server_context& ctx, const request_paths& paths) {
    std::string_view write_test = paths.write_test;
    const std::string_view dir = write_test.substr(0, write_test.size() - write_test_name.size());
    for (std::size_t i = 0; i < ctx.writable_count; ++i)
        if (ctx.writable_dirs[i].view() == dir) return true;
    if (!platform::directory_takes_files(dir)) return false;
    if (ctx.writable_count < ctx.writable_dirs.size() && dir.size() <= path_text::capacity)
        ctx.writable_dirs[ctx.writable_count++] = dir;
    return true;
}

// Whether every reply of the run reached the import file whole: nothing failed to be
// written, and the file ends with a message's end line.
bool replies_whole(server_context& ctx) {
    if (!ctx.output_file || !ctx.output_file.flush() || ctx.output_file.error()) return false;
    // Nothing appended (an upload stored, say): nothing to look at.
    if (ctx.output_file.tell() == ctx.output_start) return true;
    return appended_whole(ctx.output_file, ctx.output_path, ctx.output_start);
}

// Takes the run's replies back out of the import file (a full disk cut one short), so
// that the mailbox never reads half a message, and opens the file again behind them.
void take_back_replies(server_context& ctx) {
    ctx.output_file.close();
    take_back_import(ctx.output_path, ctx.output_start);
    forget_replies(ctx.outcome);
    ctx.output_file = reopen_import_file(ctx);
}

// The import file the run writes to: the one an earlier run that wrote nothing held
// open, when it is the same, or the file opened afresh (its end checked).
bool open_output(server_context& ctx) {
    if (ctx.output_file && !ctx.held_output_path.empty() &&
        ctx.held_output_path.view() == ctx.output_path.view() &&
        still_names(ctx.output_file, ctx.output_path) &&
        ctx.output_file.take_end_as_position() >= 0) {
        ctx.held_output_path.clear();
        return true;
    }
    release_import_file(ctx);  // held under another name, or no longer usable
    ctx.output_file = open_import_file(ctx, ctx.output_path);
    if (!ctx.output_file) return false;
    if (ctx.journal) ctx.journal->import_file_held(ctx);
    return true;
}

// A run that wrote nothing holds its import file open for the next run; any other lets
// it go.
void finish_run(server_context& ctx) {
    ctx.request_file.close();
    if (!ctx.replies_begun && ctx.output_file && !ctx.output_file.error()) {
        ctx.held_output_path = ctx.output_path;
        return;
    }
    release_import_file(ctx);
}

}  // namespace

std::int16_t run_file_server(server_context& ctx, std::string_view request_path,
                             std::string_view relay_base_dir) {
    return run_file_server(ctx, platform::open_file(request_path, platform::open_mode::read_text),
                           request_path, relay_base_dir);
}

std::int16_t run_file_server(server_context& ctx, platform::stream request_stream,
                             std::string_view request_name, std::string_view relay_base_dir) {
    start_run(ctx, relay_base_dir);
    ctx.request_file = std::move(request_stream);
    if (!ctx.request_file) {
        ctx.outcome.start_failure = run_start_failure::request_file;
        ctx.outcome.start_error = ctx.request_file.last_error();
        return result::cannot_open;
    }
    ctx.request_path = request_name;

    // The intake compares with the own call, so this run's settings come first; the
    // user check reads them again with the user lines.
    load_server_settings(ctx);
    std::optional<request_info> request = read_request(ctx);
    if (!request) return result::ok;

    // The coding tables are built at compile time; the run has nothing to build.
    std::optional<path_text> accepted =
        check_user(ctx, request->request_sender, request->request_name);
    ctx.base_dir = file_area(ctx.base_dir, accepted);

    // Only a caller accepted without a directory of their own chooses the message type.
    if (!(accepted && accepted->empty())) ctx.message_type = 'P';
    if (ctx.auth_state != 0 && ctx.reply_bbs.view() == request->request_sender.view())
        ctx.messages_per_file = 0;

    // The free memory is asked once a run: its buffers are far below it either way.
    if (!ctx.io_buffer_measured) {
        ctx.io_buffer_size = io_buffer_size_for(platform::free_memory());
        ctx.io_buffer_measured = true;
    }

    const std::int64_t request_size = ctx.request_file.size();
    ctx.request_file.seek(0);
    const std::int64_t body = request_size - request->header_length;
    const std::int32_t part_bytes =
        part_bytes_for(static_cast<std::int32_t>(std::clamp<std::int64_t>(
                           body, 0, std::numeric_limits<std::int32_t>::max())),
                       ctx.max_message_size, ctx.min_message_size);

    // Replies to users of the own mailbox always go into the one import file.
    if (ctx.reply_bbs.view() == ctx.own_call.view()) ctx.messages_per_file = 0;
    start_import_numbering(ctx);

    std::optional<request_paths> paths = form_request_paths(ctx.base_dir, request->request_name);

    if (!open_output(ctx)) {
        ctx.outcome.start_failure = run_start_failure::import_file;
        ctx.outcome.import_path = ctx.output_path;
        ctx.outcome.start_error = ctx.output_file.last_error();
        ctx.request_file.close();
        return result::cannot_open;
    }
    ctx.output_start = ctx.output_file.tell();

    ctx.error_detail.clear();
    path_text target_path;
    std::int16_t code;
    if (!paths) {
        target_path = ctx.base_dir;
        target_path.append(request->request_name);
        target_path.to_upper();
        code = result::not_a_valid_path;
    } else if (!directory_takes_files(ctx, *paths)) {
        target_path = paths->target_path;
        code = result::not_a_valid_path;
    } else {
        target_path = paths->target_path;
        std::optional<std::string_view> destination;
        if (request->destination) destination = request->destination->view();
        code = dispatch_request(ctx, target_path, paths->request_dir, destination, part_bytes);
    }

    // Replies that could not be written whole give way to the error reply, which has
    // room once they are taken back; when even that is cut short, it goes too.
    if (!replies_whole(ctx)) {
        take_back_replies(ctx);
        if (code >= 0 || code == result::incomplete_set) {
            code = result::write_error;
            ctx.error_detail.format("Replies did not fit %s", ctx.output_path.c_str());
        }
    }
    // The error reply, when one is written, is looked at on its own.
    if (code < 0 && code != result::incomplete_set) {
        write_error_reply(ctx, target_path, code);
        if (!replies_whole(ctx)) take_back_replies(ctx);
    }
    finish_run(ctx);
    return result::ok;
}

}  // namespace velkarn
