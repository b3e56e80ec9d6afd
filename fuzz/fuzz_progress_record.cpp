// SPDX-License-Identifier: GPL-3.0-or-later
// The progress record VELKARN.RUN as anyone who can write the mailbox directory may leave
// it: any bytes, and any fields behind a checksum that holds. The reader must keep to its
// fields; a record it reads must be the one written again; taken up in a mailbox (as if
// of this boot and export file, so that its fields are used), it may name no file the
// configuration does not give, and the run must not write beside the mailbox's files.
// Input: the record's bytes, then the export file's, split by the file separator.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "batch/held_parts.hpp"
#include "batch/prefix_hash.hpp"
#include "batch/record_paths.hpp"
#include "batch/run_progress.hpp"
#include "context/server_context.hpp"
#include "fuzz_support.hpp"
#include "own_records.hpp"
#include "platform/boot_identity.hpp"
#include "platform/stream.hpp"
#include "relay/relay_configuration.hpp"

using namespace velkarn;
using namespace velkarn::fuzzing;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::string_view> pieces = split_input(as_text(data, size), 2);
    const std::string_view record = pieces[0];
    const std::string_view exported = pieces.size() > 1 ? pieces[1] : std::string_view();

    // As it stands: read, then written again to the same bytes.
    if (std::optional<progress_state> s = decode_progress(record))
        expect(encode_progress(*s) == record, "a record read is the record written");

    // Its fields behind a checksum that holds, of this boot and this export file.
    if (record.size() < progress_head_bytes) return 0;
    std::optional<progress_state> fields =
        read_progress_fields(record.substr(progress_head_bytes));
    if (!fields) return 0;
    scratch_dir& dir = process_dir();
    dir.clear();
    make_records_mailbox(dir, exported);
    inside_dir here(dir);
    relay_settings settings;
    if (!read_relay_configuration(relay_configuration_name, settings)) fail("configuration");
    add_server_address(settings);
    platform::stream export_file = platform::open_file("EXPORT.TXT", platform::open_mode::read_text);
    expect(static_cast<bool>(export_file), "export file opened");
    progress_state s = *fields;
    s.boot = platform::boot_identity();
    std::array<char, fingerprint_bytes> start{};
    const std::size_t first = std::min(exported.size(), start.size());
    s.export_file = fingerprint_of(*export_file.identity(), exported.substr(0, first));
    if (s.message_start >= 0 && static_cast<std::uint64_t>(s.message_start) <= exported.size()) {
        prefix_hash done;
        done.add({reinterpret_cast<const unsigned char*>(exported.data()),
                  static_cast<std::size_t>(s.message_start)});
        s.done_known = true;
        s.done_hash = done.value();
    }
    const std::string bytes = encode_progress(s);
    expect(decode_progress(bytes).has_value(), "a record written is read");
    dir.write(std::string(progress_record_name), bytes);

    server_context ctx;
    run_progress progress;
    held_parts held(export_file);
    progress.take_up(export_file, settings, ctx, held);
    held.set_watch(&progress);
    held.take_up(progress.taken_up_in_same_file(), progress.message_start());
    if (progress.taken_up_in_same_file()) {
        expect(progress.message_start() <= static_cast<std::int64_t>(exported.size()),
               "the run goes on inside the export file");
        expect(export_file.tell() == progress.message_start(), "the run goes on where it stood");
        const configured_paths paths = configured_server_paths(settings);
        expect(!s.server_begun || is_server_import_path(s.reply_path, paths.server_import),
               "replies are taken back only from the server's import files");
        expect(s.held_import_path.empty() ||
                   is_server_import_path(s.held_import_path, paths.server_import),
               "only the server's import file is let go of");
        expect(!s.decode || (is_work_dir_file(s.decode->first_part_path, paths) &&
                             is_work_dir_file(s.decode->part_stem, paths)),
               "only parts in the work directory are removed");
    }
    held.store_all();
    progress.release_server_import(ctx);
    expect(only_mailbox_files(dir), "nothing is made beside the mailbox's files");
    return 0;
}
