// SPDX-License-Identifier: GPL-3.0-or-later
// A whole file-server run on a request message as any radio user can send it: any
// bytes as the relay's copy, served from a mailbox with a file area, a listed caller's
// directory, a stored set waiting for a correction and numbered import files. Whatever
// the request: the run ends, the import files hold whole messages only, no scratch file
// is left, nothing is written beside the mailbox's directories, and the files of the
// area stay as they were.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "context/import_append.hpp"
#include "fuzz_parts.hpp"
#include "server/run_file_server.hpp"

using namespace velkarn;
using namespace velkarn::fuzzing;

namespace {

// Two messages a file, own call OWNBBS; a caller listed with a directory of their own
// (a listed caller without one could reach any path, which a fuzzer must not).
constexpr std::string_view configuration =
    "2\n9424\n4092\nIMPORT.TXT\n-\nOWNBBS\nWORK\\\nSYSOP\n"
    "LISTED Geheim12 MINE\n";

bool is_import_file(const std::string& name) {
    if (name == "IMPORT.TXT") return true;
    if (!name.starts_with("IMPORT.") || name.size() < 10) return false;
    return name.find_first_not_of("0123456789", 7) == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const sample_set& reported = reported_set();
    static const std::vector<std::string> stored = stored_set(gapped_set());
    scratch_dir& dir = process_dir();
    dir.clear();
    inside_dir inside(dir);
    dir.write("kormul.cfg", configuration);
    dir.make_dir("FILES/MINE");
    dir.make_dir("FILES/SUB");
    dir.make_dir("WORK");
    dir.write("FILES/BAR.ZIP", reported.bytes);
    dir.write("FILES/MINE/BAR.ZIP", reported.bytes);
    for (std::size_t k = 0; k < stored.size(); ++k)
        dir.write("WORK/" + gapped_set().part_name(k + 1), stored[k]);
    dir.write("VELKARN.$$$", as_text(data, size));

    server_context ctx;
    expect(run_file_server(ctx, "VELKARN.$$$", "FILES") == 0, "the import file can be opened");
    expect(!ctx.request_file.is_open(), "the run closes its request file");
    // A run that wrote no reply holds its import file open for the next; the batch run
    // lets go of it at its end, which removes it when it is empty.
    expect(!ctx.output_file.is_open() || (!ctx.replies_begun && !ctx.held_output_path.empty()),
           "only an import file without this run's replies stays open");
    release_import_file(ctx);
    expect(!ctx.output_file.is_open(), "the import file is let go of");

    for (const std::string& name : dir.list()) {
        if (is_import_file(name)) {
            std::string text = dir.read(name);
            expect(ends_whole_message(text, true), "an import file ends with a whole message");
            continue;
        }
        expect(name == "kormul.cfg" || name == "VELKARN.$$$" || name == "FILES" || name == "WORK",
               "nothing is written beside the mailbox's directories");
    }
    expect(dir.read("FILES/BAR.ZIP") == reported.bytes, "a file of the area is never changed");
    expect(dir.read("FILES/MINE/BAR.ZIP") == reported.bytes, "a caller's file is never changed");
    for (std::string_view area : {"FILES", "FILES/MINE", "FILES/SUB"})
        for (const std::string& name : dir.list(area))
            expect(!name.ends_with(".$$$"), "no scratch file left in the file area");
    for (const std::string& name : dir.list("WORK"))
        expect(!name.ends_with(".$$$") && !name.ends_with(".$PT"), "no scratch file left");
    return 0;
}
