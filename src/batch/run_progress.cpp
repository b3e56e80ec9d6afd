// SPDX-License-Identifier: GPL-3.0-or-later
// The progress record of the batch run.
#include "batch/run_progress.hpp"

#include <algorithm>
#include <cstring>
#include <span>

#include "platform/boot_identity.hpp"
#include "platform/dos_path.hpp"
#include "platform/file_identity.hpp"
#include "platform/file_status.hpp"
#include "platform/flush.hpp"
#include "platform/record_file.hpp"
#include "batch/held_parts.hpp"
#include "batch/record_coding.hpp"
#include "decoder/set_parts.hpp"
#include "batch/record_paths.hpp"
#include "server/server_settings.hpp"

namespace velkarn {
namespace {

// The record has one size, so that every write covers the one before whole.
constexpr std::size_t record_size = 2048;
constexpr std::string_view record_magic = "VELKARN progress 3\n";
static_assert(record_magic.size() + 8 == progress_head_bytes);

void put(record_writer& w, const export_fingerprint& f) {
    w.identity(f.identity);
    w.number(f.start_hash);
    w.number(f.start_length);
}

export_fingerprint get_fingerprint(record_reader& r) {
    export_fingerprint f;
    f.identity = r.identity();
    f.start_hash = r.number();
    f.start_length = static_cast<std::uint32_t>(r.number());
    return f;
}

std::optional<export_fingerprint> fingerprint_of_file(const platform::stream& file) {
    std::optional<platform::file_identity> identity = file.identity();
    std::array<char, fingerprint_bytes> start;
    std::optional<std::size_t> read =
        platform::read_start_of(file, std::as_writable_bytes(std::span(start)));
    if (!identity || !read) return std::nullopt;
    return fingerprint_of(*identity, std::string_view(start.data(), *read));
}

// Cuts a file back to what a record says it held, when it is still that file.
void cut_back(std::string_view path, const platform::file_identity& identity, std::int64_t size) {
    std::optional<platform::file_status> now = platform::status_of(path);
    if (now && now->identity == identity && now->size > size) platform::truncate_file(path, size);
}

// Takes back what a server run cut off wrote: its replies, and the numbered import
// files it went on to (those it made go; those it found are cut back).
void undo_replies(const progress_state& s) {
    if (s.reply_known) cut_back(s.reply_path, s.reply_identity, s.reply_size);
    if (s.first_sequence <= 0 || s.kept_overflow) return;
    for (std::int32_t sequence = s.first_sequence; sequence <= s.last_sequence; ++sequence) {
        const std::string path = numbered_import_path(s.reply_path, sequence);
        const kept_import* kept =
            std::find_if(s.kept.begin(), s.kept.begin() + s.kept_count,
                         [&](const kept_import& k) { return k.sequence == sequence; });
        if (kept != s.kept.begin() + s.kept_count)
            platform::truncate_file(path, kept->size);
        else
            platform::remove_file(path);
    }
}

// Whether every path the record names is one the configuration gives.
bool paths_are_configured(const progress_state& s, const configured_paths& paths) {
    if (s.server_begun && !is_server_import_path(s.reply_path, paths.server_import)) return false;
    if (!s.held_import_path.empty() &&
        !is_server_import_path(s.held_import_path, paths.server_import))
        return false;
    if (s.decode && (!is_work_dir_file(s.decode->first_part_path, paths) ||
                     !is_work_dir_file(s.decode->part_stem, paths)))
        return false;
    return true;
}

bool names_paths(const progress_state& s) {
    return s.server_begun || !s.held_import_path.empty() || s.decode || s.hold_log.length != 0;
}

}  // namespace

export_fingerprint fingerprint_of(const platform::file_identity& identity,
                                  std::string_view first_bytes) {
    first_bytes = first_bytes.substr(0, fingerprint_bytes);
    return {identity, fnv1a(first_bytes), static_cast<std::uint32_t>(first_bytes.size())};
}

std::string encode_progress(const progress_state& s) {
    record_writer w;
    w.text(s.boot);
    put(w, s.export_file);
    put(w, s.successor);
    w.number(static_cast<std::uint64_t>(s.successor_offset));
    w.number(static_cast<std::uint64_t>(s.message_start));
    w.number(s.done_known);
    w.number(s.done_hash);
    w.number(static_cast<std::uint64_t>(s.messages_written));
    w.number(s.import_known);
    w.identity(s.import_identity);
    w.number(static_cast<std::uint64_t>(s.import_size));
    w.number(s.copies_done);
    w.number(s.server_begun);
    w.text(s.reply_path);
    w.number(s.reply_known);
    w.identity(s.reply_identity);
    w.number(static_cast<std::uint64_t>(s.reply_size));
    w.number(static_cast<std::uint64_t>(s.first_sequence));
    w.number(static_cast<std::uint64_t>(s.last_sequence));
    w.number(s.kept_count);
    for (const kept_import& k : s.kept) {
        w.number(static_cast<std::uint64_t>(k.sequence));
        w.number(static_cast<std::uint64_t>(k.size));
    }
    w.number(s.kept_overflow);
    w.text(s.held_import_path);
    w.number(s.hold_log.length);
    w.number(s.hold_log.hash);
    w.number(s.decode.has_value());
    if (s.decode) {
        w.text(s.decode->decoded_path);
        w.identity(s.decode->identity);
        w.number(static_cast<std::uint64_t>(s.decode->code));
        w.text(s.decode->stored_name);
        w.number(static_cast<std::uint64_t>(s.decode->file_size));
        w.text(s.decode->first_part_path);
        w.text(s.decode->part_stem);
        w.number(static_cast<std::uint64_t>(s.decode->part_total));
        w.number(static_cast<std::uint64_t>(s.decode_message_start));
    }
    std::string body = w.take();
    std::string record(record_magic);
    record_writer checked;
    checked.number(fnv1a(body));
    record += checked.take();
    record += body;
    record.resize(record_size, '\0');
    return record;
}

std::optional<progress_state> read_progress_fields(std::string_view body) {
    record_reader r(body);
    progress_state s;
    s.boot = r.text(64);
    s.export_file = get_fingerprint(r);
    s.successor = get_fingerprint(r);
    s.successor_offset = r.signed_number();
    s.message_start = r.signed_number();
    s.done_known = r.number() != 0;
    s.done_hash = r.number();
    s.messages_written = static_cast<std::int32_t>(r.signed_number());
    s.import_known = r.number() != 0;
    s.import_identity = r.identity();
    s.import_size = r.signed_number();
    s.copies_done = static_cast<std::uint32_t>(r.number());
    s.server_begun = r.number() != 0;
    s.reply_path = r.text(79);
    s.reply_known = r.number() != 0;
    s.reply_identity = r.identity();
    s.reply_size = r.signed_number();
    s.first_sequence = static_cast<std::int32_t>(r.signed_number());
    s.last_sequence = static_cast<std::int32_t>(r.signed_number());
    s.kept_count = static_cast<std::uint32_t>(r.number());
    for (kept_import& k : s.kept) {
        k.sequence = static_cast<std::int32_t>(r.signed_number());
        k.size = r.signed_number();
    }
    s.kept_overflow = r.number() != 0;
    s.held_import_path = r.text(79);
    s.hold_log.length = r.number();
    s.hold_log.hash = r.number();
    if (r.number() != 0) {
        decode_note note;
        note.decoded_path = r.text(160);
        note.identity = r.identity();
        note.code = static_cast<std::int16_t>(r.signed_number());
        note.stored_name = r.text(12);
        note.file_size = static_cast<std::int32_t>(r.signed_number());
        note.first_part_path = r.text(160);
        note.part_stem = r.text(160);
        note.part_total = static_cast<std::int32_t>(r.signed_number());
        s.decode = note;
        s.decode_message_start = r.signed_number();
    }
    if (!r.good() || s.kept_count > s.kept.size() || s.message_start < 0) return std::nullopt;
    return s;
}

std::optional<progress_state> decode_progress(std::string_view bytes) {
    if (bytes.size() != record_size || !bytes.starts_with(record_magic)) return std::nullopt;
    std::optional<progress_state> s = read_progress_fields(bytes.substr(progress_head_bytes));
    // The same state written again gives the same bytes: the checksum over the fields
    // holds, and the padding behind them is zero.
    if (!s || encode_progress(*s) != bytes) return std::nullopt;
    return s;
}

void run_progress::take_up(platform::stream& export_file, const relay_settings& settings,
                           server_context& ctx, held_parts& held) {
    state_ = {};
    taken_up_in_same_file_ = false;
    import_path_ = settings.import_path;
    held_ = &held;
    state_.boot = platform::boot_identity();
    state_.messages_written = ctx.messages_written;
    state_.done_known = true;
    state_.done_hash = prefix_hash{}.value();
    passed_.start_from(prefix_hash{});
    if (watched_) watched_->watch_reads(nullptr);
    export_file.watch_reads(&passed_);
    watched_ = &export_file;
    std::optional<export_fingerprint> now = fingerprint_of_file(export_file);
    if (now) state_.export_file = *now;

    std::string bytes(record_size, '\0');
    const platform::own_file_found found =
        platform::read_record(progress_record_name, std::as_writable_bytes(std::span(bytes)));
    // Anything but a regular file under the name was told of, and is left alone.
    if (found == platform::own_file_found::absent || found == platform::own_file_found::not_regular)
        return;
    recorded_ = true;
    std::optional<progress_state> old =
        found == platform::own_file_found::regular ? decode_progress(bytes) : std::nullopt;
    if (now && old) carry_verified_decode(*old, *now, settings, ctx.stage_imports);
    if (!now || !old || old->boot != state_.boot) return;
    const bool shortened = old->successor_offset >= 0 && old->successor == *now;
    if (shortened) {
        // The run stopped early and shortened the export file to the message in flight:
        // its offsets move back, and the new file's first bytes are that message's.
        if (old->message_start != old->successor_offset) return;
        old->decode_message_start = old->decode_message_start >= old->successor_offset
                                        ? old->decode_message_start - old->successor_offset
                                        : -1;
        old->message_start = 0;
        old->done_known = true;
        old->done_hash = prefix_hash{}.value();
    } else if (old->export_file != *now) {
        return;
    }
    old->export_file = *now;
    old->successor = {};
    old->successor_offset = -1;
    if (old->message_start > export_file.size() || !old->done_known) return;
    // The bytes before the offset are those the record passed over: an export file
    // changed in place (a line taken out before the offset, say) is read from its start.
    std::optional<prefix_hash> done = hash_of_start(export_file, old->message_start);
    if (!done || done->value() != old->done_hash) return;
    // Paths only as the configuration gives them: a record that names another file is
    // not the record of this mailbox's run.
    const configured_paths paths = names_paths(*old)
                                       ? configured_server_paths(settings, ctx.stage_imports)
                                       : configured_paths{};
    if (!paths_are_configured(*old, paths)) return;
    // The record and the log of held parts are one: the log must be the one it knew.
    // (In the shortened export file no part is held: the log went with the whole one.)
    if (!shortened && !held.log_holds(old->hold_log, paths)) return;

    if (old->server_begun) undo_replies(*old);
    if (old->import_known) cut_back(settings.import_path, old->import_identity, old->import_size);
    state_ = *std::move(old);
    ctx.messages_written = state_.messages_written;
    passed_.start_from(*done);
    export_file.seek(state_.message_start);
    taken_up_in_same_file_ = !shortened;
}

// The hash of the export file's bytes before message_start, as the reads brought them.
void run_progress::note_done_bytes() {
    std::optional<std::uint64_t> hash = passed_.hash_before(state_.message_start);
    state_.done_known = hash.has_value();
    state_.done_hash = hash.value_or(0);
}

void run_progress::message_found(std::int64_t message_start, server_context& ctx) {
    if (message_start != state_.message_start) {
        state_.message_start = message_start;
        note_done_bytes();
        state_.messages_written = ctx.messages_written;
        state_.copies_done = 0;
        state_.server_begun = false;
    }
    if (carried_decode_ && message_start == carried_offset_) {
        state_.decode = carried_decode_;
        state_.decode_message_start = carried_offset_;
    }
    // The note of a message done before stays in the record, but finishes nothing here.
    if (state_.decode && state_.decode_message_start == message_start)
        ctx.interrupted_decode = state_.decode;
    else
        ctx.interrupted_decode.reset();
}

void run_progress::carry_verified_decode(const progress_state& old, const export_fingerprint& now,
                                         const relay_settings& settings, bool staged) {
    // Should the record not be taken up, the export file is read again from its start:
    // the message in flight then is the one at the same offset of a file that begins
    // alike (its identity may be another: a machine restored from a copy).
    if (!old.decode || old.decode_message_start < 0 || old.successor_offset >= 0 ||
        old.export_file.start_hash != now.start_hash ||
        old.export_file.start_length != now.start_length)
        return;
    // Its parts are removed: only where the configuration puts parts.
    if (!paths_are_configured(old, configured_server_paths(settings, staged))) return;
    const decode_note& note = *old.decode;
    if (!decoded_file_bears_out(note)) return;
    carried_decode_ = note;
    carried_offset_ = old.decode_message_start;
}

void run_progress::before_copy(const platform::stream& import_file) {
    std::optional<platform::file_identity> identity = import_file.identity();
    if (!identity) return;
    if (state_.import_known && state_.import_identity == *identity) return;
    state_.import_known = true;
    state_.import_identity = *identity;
    state_.import_size = import_file.tell();
    save();
}

void run_progress::copy_done(std::uint32_t index, const platform::stream& import_file,
                             bool last_step) {
    state_.copies_done = index + 1;
    state_.import_size = import_file.tell();
    // Otherwise the record message_done writes next holds it.
    if (!last_step) save();
}

void run_progress::message_done(std::int64_t next_offset, const server_context& ctx) {
    const bool replied = state_.server_begun;
    state_.message_start = next_offset;
    note_done_bytes();
    state_.messages_written = ctx.messages_written;
    state_.copies_done = 0;
    state_.server_begun = false;
    // The decode note stays: should the record not be taken up, it tells the next run of
    // the set this message's decode removed.
    // The server's replies may have gone into the relay's import file too.
    if (state_.import_known && replied) {
        std::optional<platform::file_status> now = platform::status_of(import_path_);
        if (now && now->identity == state_.import_identity) state_.import_size = now->size;
    }
    save();
}

void run_progress::export_replaced_from(std::int64_t offset,
                                        const export_fingerprint& replacement) {
    state_.successor = replacement;
    state_.successor_offset = offset;
    save();
}

void run_progress::finish() {
    file_.close();
    if (recorded_) platform::remove_file(progress_record_name);
    recorded_ = false;
}

void run_progress::replies_begin(const server_context& ctx) {
    state_.server_begun = true;
    state_.reply_path = ctx.output_path;
    std::optional<platform::file_identity> identity = ctx.output_file.identity();
    state_.reply_known = identity.has_value();
    if (identity) state_.reply_identity = *identity;
    state_.reply_size = ctx.output_start;
    state_.first_sequence = ctx.messages_per_file != 0 ? ctx.output_sequence : 0;
    state_.last_sequence = state_.first_sequence - 1;
    state_.kept_count = 0;
    state_.kept_overflow = false;
    save();
}

void run_progress::import_file_held(const server_context& ctx) {
    if (state_.held_import_path.view() == ctx.output_path.view()) return;
    state_.held_import_path = ctx.output_path;
    save();
}

void run_progress::release_server_import(server_context& ctx) {
    release_import_file(ctx);
    if (state_.held_import_path.empty()) return;
    std::optional<platform::file_status> left = platform::status_of(state_.held_import_path);
    if (left && left->size == 0) platform::remove_file(state_.held_import_path);
}

void run_progress::import_rolling_over(std::int32_t sequence, std::int64_t size_before) {
    state_.last_sequence = sequence;
    if (size_before >= 0) {
        if (state_.kept_count < state_.kept.size())
            state_.kept[state_.kept_count++] = {sequence, size_before};
        else
            state_.kept_overflow = true;
    }
    save();
}

void run_progress::naming_decoded_file(const decode_note& note) {
    state_.decode = note;
    state_.decode_message_start = state_.message_start;
    save();
    if (note.parts_on_disk) flush_decode_note();
}

// Without the note on disk, a power cut while the set's parts are removed would leave
// the rest of them for good: the next run could not tell that the file was decoded.
void run_progress::flush_decode_note() {
    if (failed_ || !file_.flush()) return;
    if (!record_name_flushed_) record_name_flushed_ = platform::flush_directory("");
}

void run_progress::hold_log_changing() {
    save();
}

void run_progress::save() {
    if (failed_) return;
    if (!file_.is_open()) {
        platform::own_file_found found;
        file_ = platform::record_file::open(progress_record_name, &found);
        if (found == platform::own_file_found::not_regular) {
            // Something else stands under the record's name (told of already): the run
            // goes on without a record, as one whose record cannot be written does,
            // and leaves that thing as it is.
            failed_ = true;
            return;
        }
        recorded_ = true;
    }
    if (held_) state_.hold_log = held_->log_mark();
    const std::string bytes = encode_progress(state_);
    if (!file_.write(std::as_bytes(std::span(bytes)))) {
        // A record that stops short of the truth would have the next run pass over
        // work; without one the next run does everything again, which loses nothing.
        failed_ = true;
        file_.close();
        platform::remove_file(progress_record_name);
    }
}

}  // namespace velkarn
