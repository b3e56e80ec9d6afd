// SPDX-License-Identifier: GPL-3.0-or-later
// The server context's run start, the header block of outgoing messages and the
// numbered import files.
#include "context/server_context.hpp"

#include <cstdio>
#include <limits>

#include "context/import_append.hpp"
#include "platform/dos_path.hpp"
#include "platform/file_status.hpp"

namespace velkarn {
namespace {

bool fits_output_path(const std::string& name) {
    return name.size() <= path_text::capacity;
}

}  // namespace

// output_path up to, not including, its first full stop, then ".%.3ld". Formed at full
// length, so that a name too long for output_path is seen as such and never cut into
// the name of some other file.
std::string numbered_import_path(std::string_view output_path, std::int32_t sequence) {
    std::string name(output_path.substr(0, output_path.find('.')));
    char number[24];
    std::snprintf(number, sizeof number, ".%.3ld", static_cast<long>(sequence));
    name += number;
    return name;
}

void start_run(server_context& ctx, std::string_view relay_base_dir) {
    ctx.max_message_size = default_max_message_size;
    ctx.min_message_size = default_min_message_size;
    ctx.base_dir = relay_base_dir;
    ctx.auth_state = 0;
    ctx.message_type = 'P';
    ctx.new_password.clear();
    ctx.sender_call.clear();
    ctx.outcome = run_outcome{};
    ctx.settings_checked = false;
    ctx.replies_begun = false;
}

void begin_replies(server_context& ctx) {
    if (ctx.replies_begun) return;
    ctx.replies_begun = true;
    if (ctx.journal) ctx.journal->replies_begin(ctx);
}

void release_import_file(server_context& ctx) {
    // A held file has the name of the run that opened it; this run may have another.
    const path_text path = ctx.held_output_path.empty() ? ctx.output_path : ctx.held_output_path;
    ctx.held_output_path.clear();
    if (!ctx.output_file) return;
    // An empty file goes, unless the mailbox took it away and the name is another's now.
    const bool empty = ctx.output_file.size() == 0 && still_names(ctx.output_file, path);
    ctx.output_file.close();
    if (empty) platform::remove_file(path);
}

void write_message_header(server_context& ctx, std::string_view title,
                          std::optional<destination_line> destination,
                          std::span<const std::string_view> text_lines) {
    begin_replies(ctx);
    platform::stream& out = ctx.output_file;
    out.print("S%c %s@%s < %s\n", ctx.message_type, ctx.sender_call.c_str(), ctx.reply_bbs.c_str(),
              ctx.own_call.c_str());
    out.write(title);
    out.write("\n\n");
    if (destination) {
        out.write("Destination: ");
        out.write(destination->directory);
        out.write(destination->file_name);
        out.write("\n");
    }
    for (std::string_view line : text_lines) {
        out.write(line);
        out.write("\n");
    }
    out.print("7PFrom: %s@%s\n", ctx.server_name.c_str(), ctx.own_call.c_str());
    if (!ctx.new_password.empty()) out.print("Pass: %s\n", ctx.new_password.c_str());
}

std::string next_import_path(const server_context& ctx) {
    return numbered_import_path(ctx.output_path, ctx.output_sequence);
}

void start_import_numbering(server_context& ctx) {
    if (ctx.messages_per_file == 0) return;
    ctx.output_sequence = 1;
    // A name that does not fit output_path can never be opened by a rollover, so the
    // search ends there rather than testing a cut name (which could exist for ever).
    while (ctx.output_sequence < std::numeric_limits<std::int32_t>::max()) {
        std::string name = numbered_import_path(ctx.output_path, ctx.output_sequence);
        if (!fits_output_path(name) || !platform::file_exists(name)) break;
        ++ctx.output_sequence;
    }
}

bool check_import_rollover(server_context& ctx) {
    begin_replies(ctx);
    if (ctx.messages_per_file == 0 ||
        ctx.messages_written != static_cast<std::int32_t>(ctx.messages_per_file))
        return true;
    std::string next = next_import_path(ctx);
    if (!fits_output_path(next)) return false;
    // Open the next file before letting go of the current one, so that a message is
    // never without a file to go to.
    if (ctx.journal) {
        std::optional<platform::file_status> before = platform::status_of(next);
        ctx.journal->import_rolling_over(ctx.output_sequence, before ? before->size : -1);
    }
    platform::stream opened = open_import_file(ctx, next);
    if (!opened) return false;
    ctx.output_file.close();
    ctx.output_file = std::move(opened);
    ctx.output_start = ctx.output_file.tell();
    ctx.output_path = next;
    ++ctx.output_sequence;
    ctx.messages_written = 0;
    return true;
}

std::int16_t crc_trailer(server_context& ctx, std::string_view path, std::string_view start_prefix,
                         std::string_view end_prefix, bool verify, std::int32_t start_offset) {
    return coding::crc_trailer(path, start_prefix, end_prefix, verify, start_offset,
                               ctx.error_detail);
}

}  // namespace velkarn
