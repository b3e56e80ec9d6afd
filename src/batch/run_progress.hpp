// SPDX-License-Identifier: GPL-3.0-or-later
// The batch run's progress through one export file, kept in a small record beside
// velkarn.cfg: which messages are done and, for the message in flight, which of its
// effects. A run that is killed is finished by the next one, every step once.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "batch/passed_bytes.hpp"
#include "batch/record_coding.hpp"
#include "context/server_context.hpp"
#include "context/server_journal.hpp"
#include "platform/record_file.hpp"
#include "platform/stream.hpp"
#include "relay/copy_journal.hpp"
#include "relay/relay_settings.hpp"

namespace velkarn {

inline constexpr std::string_view progress_record_name = "VELKARN.RUN";

// A numbered import file that existed before the server's run appended to it.
struct kept_import {
    std::int32_t sequence = 0;
    std::int64_t size = 0;
};

// Which export file a record belongs to: its identity and its first bytes.
struct export_fingerprint {
    platform::file_identity identity;
    std::uint64_t start_hash = 0;
    std::uint32_t start_length = 0;
    friend bool operator==(const export_fingerprint&, const export_fingerprint&) = default;
};
inline constexpr std::size_t fingerprint_bytes = 4096;
export_fingerprint fingerprint_of(const platform::file_identity& identity,
                                  std::string_view first_bytes);

// What the record holds. A file is told by its identity, not its name, so that one the
// mailbox took away and made anew is never cut.
struct progress_state {
    // The export file this record belongs to, and the boot that wrote it: after a
    // restart of the machine unflushed pages may be lost, and the record is not trusted.
    std::string boot;
    export_fingerprint export_file;
    // The export file that replaces it, shortened to the messages from this offset on,
    // once the run stops early: the record goes on in it.
    export_fingerprint successor;
    std::int64_t successor_offset = -1;

    // Every message before this offset is done; one that begins here may be in flight.
    // The hash of the export file's bytes before it (none: not known, and the record is
    // not trusted beyond the file's start).
    std::int64_t message_start = 0;
    bool done_known = false;
    std::uint64_t done_hash = 0;
    std::int32_t messages_written = 0;  // the server's message count at message_start

    // The relay's import file after the last step, and the copies of the message in
    // flight already there (indexes of the address table).
    bool import_known = false;
    platform::file_identity import_identity;
    std::int64_t import_size = 0;
    std::uint32_t copies_done = 0;

    // The server's run on the message in flight: its import file as the run found it,
    // the numbered import files it went on to, and a decoded file about to get its name.
    bool server_begun = false;
    fixed_text<79> reply_path;
    bool reply_known = false;
    platform::file_identity reply_identity;
    std::int64_t reply_size = 0;
    std::int32_t first_sequence = 0;  // 0: no numbered files
    std::int32_t last_sequence = 0;   // below first_sequence: none moved to yet
    std::array<kept_import, 8> kept{};
    std::uint32_t kept_count = 0;
    bool kept_overflow = false;  // more kept than the record holds: they cannot be undone
    std::optional<decode_note> decode;
    // The offset of the message whose decode the note tells of: kept once that message
    // is done, until the next decode, so that a run that cannot take the record up still
    // knows the set that file was decoded from (-1: none).
    std::int64_t decode_message_start = -1;
    // The server's import file a run of this export file opened, which may have been
    // left empty by a run cut off while it held it open.
    fixed_text<79> held_import_path;
    // The log of held parts as this record was written: the record is trusted only
    // beside that very log.
    hold_log_mark hold_log;
};

// The record's bytes, and the state from them (nothing when they are not a whole
// record of this program).
std::string encode_progress(const progress_state& state);
std::optional<progress_state> decode_progress(std::string_view bytes);
// The fields alone, as they stand behind the record's head (its magic line and checksum),
// whatever follows them: decode_progress checks the rest.
inline constexpr std::size_t progress_head_bytes = 27;
std::optional<progress_state> read_progress_fields(std::string_view body);

class held_parts;

class run_progress : public server_journal, public copy_journal, public hold_log_watch {
  public:
    run_progress() = default;
    ~run_progress() override {
        if (watched_) watched_->watch_reads(nullptr);
    }
    run_progress(const run_progress&) = delete;
    run_progress& operator=(const run_progress&) = delete;

    // Takes up the record a run cut off left for this export file: undoes the half-made
    // step of the message in flight (a copy or replies cut short) and puts the export
    // file where that run stood. A record of another export file, of an earlier boot,
    // damaged, beside a log of held parts that is not the one it knew, naming a path
    // the configuration does not give, or whose export bytes before its offset changed
    // is dropped, and the export file is read from its start. The export file's reads
    // are watched from now on (the record knows the bytes it passed over), until this
    // is gone: the stream must outlive it. held is the run's held parts, whose log the
    // record keeps count of.
    void take_up(platform::stream& export_file, const relay_settings& settings,
                 server_context& ctx, held_parts& held);

    // Whether take_up went on from a record of this very export file (not one it
    // replaced), and the offset of the message that may be in flight then.
    bool taken_up_in_same_file() const { return taken_up_in_same_file_; }
    std::int64_t message_start() const { return state_.message_start; }

    // A message found at this offset: the copies already made of it are passed over,
    // and a server run cut off after its decode finishes that decode.
    void message_found(std::int64_t message_start, server_context& ctx);
    std::uint32_t copies_done() const override { return state_.copies_done; }
    bool server_begun() const override { return state_.server_begun; }
    // Whether anything of the message found last is done.
    bool message_begun() const { return state_.copies_done != 0 || state_.server_begun; }

    // Before a copy is appended to the relay's import file, and after it was. With
    // last_step the message is done next (no server run follows), and the record is
    // written then, once for both: a kill between the two makes the copies again from
    // where the record left the import file.
    void before_copy(const platform::stream& import_file) override;
    void copy_done(std::uint32_t index, const platform::stream& import_file,
                   bool last_step = false) override;

    // The message is done; the scan goes on at next_offset.
    void message_done(std::int64_t next_offset, const server_context& ctx);

    // The run stops early: the export file is about to be replaced by one that holds
    // its messages from offset on. The record then goes on in the new file.
    void export_replaced_from(std::int64_t offset, const export_fingerprint& replacement);

    // The run is over and the export file gone: the record goes too.
    void finish();

    // The run is over: the server's import file is let go of (removed when empty), and
    // so is one that a run cut off left empty.
    void release_server_import(server_context& ctx);

    void replies_begin(const server_context& ctx) override;
    void import_file_held(const server_context& ctx) override;
    void import_rolling_over(std::int32_t sequence, std::int64_t size_before) override;
    void naming_decoded_file(const decode_note& note) override;
    void hold_log_changing() override;

  private:
    void save();
    // The decode note on disk before the decoded file gets its name.
    void flush_decode_note();
    // A record of this export file, trusted or not, tells of the message then in flight
    // which decoded file got its name, where that file itself bears it out.
    void carry_verified_decode(const progress_state& old, const export_fingerprint& now,
                               const relay_settings& settings, bool staged);
    void note_done_bytes();

    progress_state state_;
    platform::record_file file_;
    fixed_text<79> import_path_;  // the relay's import file
    bool recorded_ = false;       // a record file exists, of this run or one before
    bool failed_ = false;         // the record could not be written: no use writing more
    bool taken_up_in_same_file_ = false;
    bool record_name_flushed_ = false;  // the record's directory flushed since it was made
    std::optional<decode_note> carried_decode_;
    std::int64_t carried_offset_ = -1;
    passed_bytes passed_;
    platform::stream* watched_ = nullptr;  // the export file
    const held_parts* held_ = nullptr;
};

}  // namespace velkarn
