// SPDX-License-Identifier: GPL-3.0-or-later
// The relay writer.
#include "relay/relay_writer.hpp"

#include <optional>

#include "context/import_append.hpp"
#include "context/result_codes.hpp"
#include "platform/anonymous_file.hpp"
#include "platform/dos_path.hpp"
#include "relay/copy_id.hpp"
#include "server/line_text.hpp"
#include "server/run_file_server.hpp"
#include "server/standard_line.hpp"

namespace velkarn {
namespace {

// What the message's copies' IDs are made from: its own ID, or where its first line has
// none, its lines as a copy reads them, the first line with them.
message_key key_of_message(platform::stream& export_file, std::int64_t message_start) {
    standard_line line;
    export_file.seek(message_start);
    if (!read_standard_line(export_file, line)) return {};
    const std::string_view id = own_message_id(line.view());
    if (!id.empty()) return key_of_message_id(id);
    message_key key;
    key.add("#");
    do key.add(line.view());
    while (read_standard_line(export_file, line) && !line.view().starts_with("/ex") &&
           !line.view().starts_with("/EX"));
    return key;
}

// Reads the message from its start as a copy takes it, writing the copy to out when
// there is one (buffered, not flushed); the export file is left behind the last line the
// copy read. A copy with an ID carries it on its first line. With origin, where the
// copy's lines come from is told there.
bool write_copy(platform::stream& export_file, std::int64_t message_start, std::string_view address,
                std::string_view block_file_name, platform::stream* out,
                copy_origin* origin = nullptr, std::string_view id = {}) {
    standard_line line;
    export_file.seek(message_start);
    fixed_text<79> sender;
    if (read_standard_line(export_file, line)) sender = sender_of(upper_copy(line.view()));
    read_standard_line(export_file, line);  // the exported title is replaced

    std::string head;
    if (out) {
        // As printf's %s would write them: up to a NUL byte.
        auto printed = [](std::string_view text) { return text.substr(0, text.find('\0')); };
        head.reserve(address.size() + sender.size() + block_file_name.size() + 8);
        head.append("SP ").append(printed(address)).append(" < ").append(printed(sender.view()));
        if (!id.empty()) head.append(" $").append(id);
        head.append("\n");
        head.append(block_file_name).append("\n");
        out->write(head);
    }
    const std::int64_t body_at = export_file.tell();
    const copied_lines body = copy_standard_lines(
        export_file, out,
        [](std::string_view text) { return text.starts_with("/ex") || text.starts_with("/EX"); },
        [](std::string_view) {});
    if (!out) return true;
    if (origin) {
        origin->message_start = message_start;
        origin->head = std::move(head);
        origin->body_at = body_at;
        origin->body_length = (body.end_at >= 0 ? body.end_at : export_file.tell()) - body_at;
        origin->body_copied = body.bytes;
    }
    // An export file that ends inside a line still gets its end line on a line of its
    // own, or the mailbox would read the next message as the rest of this one.
    if (body.ended_in_line) out->write("\n");
    return out->write("/EX\n");
}

}  // namespace

fixed_text<79> sender_of(std::string_view first_line) {
    std::string_view sender = nth_word(first_line, 6);
    if (sender.empty()) sender = nth_word(first_line, 4);
    return fixed_text<79>(sender);
}

namespace {

// The copies went to an import file the mailbox took while they were written.
constexpr int relay_import_taken = -1;

int relay_once(platform::stream& export_file, std::string_view block_file_name,
               const relay_settings& settings, server_context& ctx, copy_journal* progress,
               relay_output* output) {
    const std::int64_t message_start = export_file.tell();
    // Copies a run cut off made already are not made again; the server's copy is its
    // input, not an outcome, and is always written.
    const std::uint32_t copies_done = !progress ? 0
                                      : progress->server_begun()
                                          ? static_cast<std::uint32_t>(settings.table_size())
                                          : progress->copies_done();
    relay_output this_message;
    relay_output& kept = output ? *output : this_message;
    // The copies of a message go to the import file together, in one write where they
    // fit the buffer, and are entered in the record together once they are there; the
    // size before the first is where a copy that failed takes them all back to.
    std::int64_t copies_start = -1;
    std::int32_t last_copy = -1;
    bool failed = false;
    // The server's copy is held in memory (a large one in a file without a name) and
    // handed to the server open.
    platform::stream server_copy;
    copy_origin origin;  // of the server's copy, once it is written
    // Every copy to an address carries an ID of its own, made from the message's and the
    // address, so that the mailbox takes it and drops it when it is made a second time;
    // the server's copy is read as the message itself and has none.
    std::optional<message_key> key;
    bool read_past = false;
    bool opened_now = false;
    // The mailbox may have taken the import file away since the last message (FBB
    // unlinks it once imported, LinBPQ once read): the copies go to a new one.
    if (kept.import_file && !still_names(kept.import_identity, settings.import_path))
        kept.import_file.close();
    for (std::size_t index = 0; index < settings.table_size(); ++index) {
        const bool to_server = settings.server_slot == index;
        std::string_view address = settings.recipients[index];
        if (address.empty() || (!to_server && index < copies_done)) continue;
        read_past = true;
        if (to_server) {
            server_copy = platform::open_anonymous(platform::open_mode::write_text);
        } else if (!kept.import_file) {
            opened_now = true;
            kept.import_file = open_import_file(ctx, settings.import_path);
            if (std::optional<platform::file_identity> opened = kept.import_file.identity())
                kept.import_identity = *opened;
            if (kept.import_file && progress) progress->before_copy(kept.import_file);
        }
        platform::stream& out = to_server ? server_copy : kept.import_file;
        bool whole = false;
        if (out) {
            fixed_text<copy_id_length> id;
            if (!to_server) {
                if (copies_start < 0) copies_start = out.tell();
                if (!key) key = key_of_message(export_file, message_start);
                id = copy_id(*key, address);
            }
            whole = write_copy(export_file, message_start, address, block_file_name, &out,
                               to_server ? &origin : nullptr, id.view());
            if (to_server)
                whole = server_copy.rewind_for_reading() && whole;
            else
                last_copy = static_cast<std::int32_t>(index);
        }
        if (!whole) {
            kept.failure = to_server
                               ? platform::io_failure{"write", "the server's copy of the message",
                                                      out.last_error()}
                               : platform::failure_of(
                                     out ? "write to the import file" : "open the import file",
                                     settings.import_path, out.last_error());
            failed = true;
            break;
        }
    }
    if (last_copy >= 0) {
        // The copies' bytes are in the file (written, not yet flushed to the disk) before
        // the record holds them as made. Copies that could not be written whole are
        // taken back: the message waits in the export file, and the mailbox never reads
        // half a copy.
        if (!kept.import_file.flush() || kept.import_file.error()) {
            kept.failure = platform::failure_of("write to the import file", settings.import_path,
                                                kept.import_file.last_error());
            kept.import_file.close();
            take_back_import(settings.import_path, copies_start);
            return relay_output_failed;
        }
        // FBB unlinks an imported file just after letting its lock go, LinBPQ takes it
        // without one: copies written meanwhile went to a file no one reads. Beside FBB
        // that can only be a file opened just now; the copies are written again.
        if ((opened_now || !ctx.lock_imports) &&
            !still_names(kept.import_identity, settings.import_path)) {
            kept.import_file.close();
            return relay_import_taken;
        }
        if (progress)
            progress->copy_done(static_cast<std::uint32_t>(last_copy), kept.import_file,
                                !settings.server_slot);
    }
    if (failed) return relay_output_failed;
    // With no copy to make, the message is still read past, so that the scan goes on
    // behind it.
    if (!read_past) write_copy(export_file, message_start, {}, block_file_name, nullptr);
    if (settings.server_slot) {
        if (kept.held && server_copy) kept.held->serving(origin);
        const std::int16_t served =
            run_file_server(ctx, std::move(server_copy), server_request_name, settings.base_dir);
        if (kept.held) kept.held->served();
        // Its replies may have gone to the relay's import file, or been cut from it: the
        // next copy opens it afresh and looks at its end again. A run that wrote no
        // reply changed neither.
        if (ctx.replies_begun) kept.import_file.close();
        // A request the server could not take at all (its import file cannot be opened)
        // waits in the export file for a later run rather than being dropped.
        if (served == result::cannot_open) {
            const bool request = ctx.outcome.start_failure == run_start_failure::request_file;
            kept.failure =
                request
                    ? platform::io_failure{"read", "the server's copy of the message",
                                           ctx.outcome.start_error}
                    : platform::failure_of("open the server's import file",
                                           ctx.outcome.import_path.view(), ctx.outcome.start_error);
            return relay_output_failed;
        }
    }
    return relay_ok;
}

}  // namespace

int relay_message(platform::stream& export_file, std::string_view block_file_name,
                  const relay_settings& settings, server_context& ctx, copy_journal* progress,
                  relay_output* output) {
    const std::int64_t message_start = export_file.tell();
    int relayed = relay_once(export_file, block_file_name, settings, ctx, progress, output);
    if (relayed == relay_import_taken && export_file.seek(message_start))
        relayed = relay_once(export_file, block_file_name, settings, ctx, progress, output);
    return relayed == relay_import_taken ? relay_output_failed : relayed;
}

}  // namespace velkarn
