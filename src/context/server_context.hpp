// SPDX-License-Identifier: GPL-3.0-or-later
// The one record of file-server state, passed by reference to every operation of a run,
// and the two things all writers of outgoing messages share: the header block and the
// numbering of import files.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "coding/crc_trailer.hpp"
#include "context/server_journal.hpp"
#include "context/run_outcome.hpp"
#include "platform/file_status.hpp"
#include "platform/fixed_text.hpp"
#include "platform/lock_file.hpp"
#include "platform/stream.hpp"

namespace velkarn {

struct part_holder;
using path_text = fixed_text<79>;

struct server_context {
    path_text request_path;
    platform::stream request_file;
    // The server configuration as the run last read it, kept open and read again from
    // its buffer while the file's identity, size and time stay the same.
    platform::stream settings_file;
    platform::file_status settings_status;
    bool settings_checked = false;  // settings_status taken in this server run
    // What the first part of a set said of the set's part count when the completeness
    // check last read it: read again only once that file is another or has changed.
    struct announced_parts {
        std::string first_part;  // the path it was read under; empty when none was read
        platform::file_status status;
        std::uint64_t held = 0;  // the hold it was read from (part_holder), 0: a file
        bool start_found = false;
        std::optional<std::int32_t> count;
    } announced;
    // Directories that took a new file in this run's write test: each is tested once.
    std::array<path_text, 4> writable_dirs{};
    std::size_t writable_count = 0;
    fixed_text<29> sender_call;
    fixed_text<79> reply_bbs;
    char message_type = 'P';
    std::int16_t auth_state = 0;
    fixed_text<79> own_call;
    fixed_text<9> operator_call;
    fixed_text<79> server_name{"KORMUL"};
    path_text base_dir;
    path_text work_dir;
    path_text output_path;
    // Open while a run writes; a run that wrote nothing leaves it open for the next run,
    // which uses it when it has the same output_path (held_output_path).
    platform::stream output_file;
    path_text held_output_path;
    // The size output_file had when this run opened it: what lies beyond is this run's,
    // and can be taken back when it could not be written whole.
    std::int64_t output_start = 0;
    bool replies_begun = false;  // this run began a reply (and told the journal)
    std::int16_t messages_per_file = 0;
    std::int32_t messages_written = 0;  // carries over between runs
    std::int32_t output_sequence = 0;
    fixed_text<79> new_password;
    coding::error_text error_detail;
    std::uint32_t io_buffer_size = 65536;
    bool io_buffer_measured = false;  // io_buffer_size was taken from the free memory
    std::int32_t max_message_size = 9424;
    std::int32_t min_message_size = 4092;
    // Told of the steps that must not be taken twice; none outside the batch run.
    server_journal* journal = nullptr;
    // Whether the import files are written under the mailbox's locks (a batch run beside
    // FBB), and the locks held, from a file's first write to the run's end, one per name.
    bool lock_imports = false;
    // Whether the import files are staged (a batch run beside LinBPQ): kormul.cfg's import
    // file is replaced by its staging file as the settings are read, and the numbered
    // import files are not used, since LinBPQ reads only the one file.
    bool stage_imports = false;
    std::array<platform::lock_file, 4> import_locks;
    std::array<path_text, 4> import_lock_for;  // the import file each lock is held for
    path_text lock_name_of;  // the import file whose lock name was looked up last, and it
    std::string lock_name;
    std::int32_t import_lock_wait_ms = 10000;
    // Keeps uploaded parts in the export file until the batch ends; none outside it.
    part_holder* held_parts = nullptr;
    // Set by the batch run for a request whose run was cut off after its decoded file
    // may have got its name: that run's decode is finished instead of made again.
    std::optional<decode_note> interrupted_decode;
    // What this run did, for the run log; empty at the start of every run.
    run_outcome outcome;
    // The data lines of a part are checked as it is stored, for the run log; a batch run
    // without a log spares the checks (the decode makes its own).
    bool check_stored_lines = true;
};

inline constexpr std::int32_t default_max_message_size = 9424;
inline constexpr std::int32_t default_min_message_size = 4092;

// Resets the fields that every run sets anew: sizes to their defaults, base_dir to the
// relay's base directory, auth_state 0, message_type 'P', new_password and sender_call
// empty, the outcome empty. messages_written and the configured settings are left alone.
void start_run(server_context& ctx, std::string_view relay_base_dir);

// The directory and file name of the "Destination:" line of an outgoing message.
struct destination_line {
    std::string_view directory;
    std::string_view file_name;
};

// Before the first byte of a run's replies: tells the journal, once a run.
void begin_replies(server_context& ctx);

// Lets go of the import file a run holds open: closes it, and removes it when it is
// empty (a run that wrote nothing leaves no import file behind).
void release_import_file(server_context& ctx);

// Writes the header block of an outgoing message to output_file: the address line,
// the title and an empty line, the destination line when given, the text lines, the
// "7PFrom:" line and, when new_password is set, the "Pass:" line.
void write_message_header(server_context& ctx, std::string_view title,
                          std::optional<destination_line> destination,
                          std::span<const std::string_view> text_lines = {});

// Once per run, after messages_per_file is final: finds the first numbered import file
// that does not exist yet. Does nothing when messages_per_file is 0.
void start_import_numbering(server_context& ctx);

// The numbered import file the next rollover moves to: output_path up to its first full
// stop, then a full stop and output_sequence with at least three digits (IMPORT.001).
// May be longer than output_path can hold; such a name cannot be used.
std::string next_import_path(const server_context& ctx);
// The numbered import file of output_path for one sequence number, at full length.
std::string numbered_import_path(std::string_view output_path, std::int32_t sequence);

// Before each encoder message: moves output_file on to the next numbered import file
// when messages_per_file is not 0 and equals messages_written. Returns false when the
// numbered file cannot be opened (or its name does not fit output_path); output_file
// then stays on the current import file and nothing else changes.
bool check_import_rollover(server_context& ctx);

// The message CRC trailer with this run's error_detail.
std::int16_t crc_trailer(server_context& ctx, std::string_view path, std::string_view start_prefix,
                         std::string_view end_prefix, bool verify, std::int32_t start_offset);

}  // namespace velkarn
