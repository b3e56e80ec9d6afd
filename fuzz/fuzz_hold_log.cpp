// SPDX-License-Identifier: GPL-3.0-or-later
// The log of held parts VELKARN.HLD as anyone who can write the mailbox directory may
// leave it: any bytes, which the record is taken to know whole (so that every entry is
// read). The reader must keep to its entries; a log naming a part outside the work
// directory is not trusted; the parts it names for done messages are stored from the
// export file into the work directory and nowhere else.
// Input: the log's bytes, then the export file's, split by the file separator.
#include <cstddef>
#include <cstdint>
#include <string>

#include "batch/held_parts.hpp"
#include "batch/record_coding.hpp"
#include "batch/record_paths.hpp"
#include "fuzz_support.hpp"
#include "own_records.hpp"
#include "platform/stream.hpp"

using namespace velkarn;
using namespace velkarn::fuzzing;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::string_view> pieces = split_input(as_text(data, size), 2);
    const std::string_view log = pieces[0];
    const std::string_view exported = pieces.size() > 1 ? pieces[1] : std::string_view();
    scratch_dir& dir = process_dir();
    dir.clear();
    make_records_mailbox(dir, exported);
    dir.write(std::string(held_parts_log_name), log);
    inside_dir here(dir);
    platform::stream export_file = platform::open_file("EXPORT.TXT", platform::open_mode::read_text);
    expect(static_cast<bool>(export_file), "export file opened");

    const configured_paths paths{true, "IMPORT.TXT", "WORK\\"};
    held_parts held(export_file);
    const hold_log_mark whole{log.size(), fnv1a(log)};
    const bool trusted = held.log_holds(whole, paths);
    if (!log.empty()) {
        hold_log_mark other = whole;
        other.hash ^= 1;
        held_parts spoilt(export_file);
        expect(!spoilt.log_holds(other, paths), "a log of another checksum is not trusted");
    }
    held.take_up(trusted, INT64_MAX);
    held.store_all();
    held.let_go_of_log();
    expect(only_mailbox_files(dir), "nothing is made beside the mailbox's files");
    for (const std::string& name : dir.list("WORK"))
        expect(name.find_first_of("/\\") == std::string::npos, "a part has a plain name");
    expect(dir.list("FILES").empty(), "no part is stored in the file area");
    return 0;
}
