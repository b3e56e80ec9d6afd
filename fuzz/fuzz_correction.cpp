// SPDX-License-Identifier: GPL-3.0-or-later
// A 7PLUS correction file as an uploader mails it for a stored set with missing
// lines: any bytes as the request message, applied to the set FOO.P01 to FOO.P03 as
// the server does. Whatever it holds: no stored part is lost or left without its
// header and footer, a decoded file carries exactly the original bytes, and no
// scratch file is left behind.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "context/result_codes.hpp"
#include "fuzz_parts.hpp"
#include "server/correct_and_decode.hpp"
#include "server/part_store.hpp"

using namespace velkarn;
using namespace velkarn::fuzzing;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const sample_set& set = gapped_set();
    static const std::vector<std::string> stored = stored_set(set);
    scratch_dir& dir = process_dir();
    dir.clear();
    inside_dir inside(dir);
    server_context ctx;
    prepare_server(dir, ctx);
    for (std::size_t k = 0; k < stored.size(); ++k)
        dir.write("WORK/" + set.part_name(k + 1), stored[k]);
    dir.write("VELKARN.$$$", as_text(data, size));
    open_request(ctx, "VELKARN.$$$");

    path_text target = "FILES\\FOO.COR";
    if (check_parts_complete(ctx, target) != result::ok) fail("the stored set is complete");
    correct_and_decode(ctx, target, "\\", std::nullopt);
    expect(close_server(dir, ctx), "the import file ends with a whole message");

    std::vector<std::string> area = dir.list("FILES");
    expect(area.size() <= 1, "at most the one decoded file");
    const bool decoded = area.size() == 1;
    if (decoded) {
        expect(area[0] == "foo.bin", "the decoded file under its own name");
        expect(dir.read("FILES/foo.bin") == set.bytes, "the decoded file is the original");
    }
    for (std::size_t k = 1; k <= stored.size(); ++k) {
        std::string name = dir.find("WORK", set.part_name(k));
        if (name.empty()) {
            expect(decoded, "a stored part goes only when the set is decoded");
            continue;
        }
        std::string part = dir.read(name);
        expect(part.find(" go_7+.") != std::string::npos, "a kept part keeps its header");
        expect(part.find(" stop_7+") != std::string::npos, "a kept part keeps its footer");
    }
    for (const std::string& name : dir.list())
        expect(name == "FILES" || name == "WORK" || name == "IMPORT.TXT" || name == "VELKARN.$$$",
               "no scratch file left");
    for (const std::string& name : dir.list("WORK"))
        expect(name.size() == 7 && (name.starts_with("FOO.P0") || name.starts_with("foo.P0")),
               "no scratch left in the work directory");
    return 0;
}
