// SPDX-License-Identifier: GPL-3.0-or-later
// A 7PLUS error report as a user mails it to the server about a file it sent: any
// bytes as the request message. The reader of the report and the correction file
// written for it must end, keep the file area as it was, and leave the import file
// with whole messages only.
#include <cstddef>
#include <cstdint>
#include <string>

#include "context/result_codes.hpp"
#include "encoder/encode_file.hpp"
#include "fuzz_parts.hpp"

using namespace velkarn;
using namespace velkarn::fuzzing;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string& file = reported_set().bytes;
    scratch_dir& dir = process_dir();
    dir.clear();
    inside_dir inside(dir);
    server_context ctx;
    prepare_server(dir, ctx);
    dir.write("FILES/BAR.ZIP", file);
    dir.write("VELKARN.$$$", as_text(data, size));
    open_request(ctx, "VELKARN.$$$");

    std::int16_t code = encode_file(ctx, "FILES\\BAR.ERR", 8370, "\\", std::nullopt);
    expect(code == result::ok || code == result::no_file_name || code == result::file_not_found ||
               code == result::general_failure || code == result::write_error,
           "a result the correction path gives");
    const std::int64_t import_size = ctx.output_file.is_open() ? ctx.output_file.size() : -1;
    expect(close_server(dir, ctx), "the import file ends with a whole message");
    if (code != result::ok) expect(import_size <= 0, "a refused report writes nothing");

    std::vector<std::string> area = dir.list("FILES");
    expect(area.size() == 1 && dir.read("FILES/BAR.ZIP") == file, "the file area is unchanged");
    for (const std::string& name : dir.list())
        expect(name == "FILES" || name == "WORK" || name == "IMPORT.TXT" || name == "VELKARN.$$$",
               "nothing else written");
    return 0;
}
