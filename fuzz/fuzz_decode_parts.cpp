// SPDX-License-Identifier: GPL-3.0-or-later
// A stored set of 7PLUS parts as uploaders may send them: any bytes, cut into up to
// four part files (FOO.7PL alone, or FOO.P01 to FOO.P04) in the work directory, then
// checked for completeness and decoded as the server does. Whatever the parts hold:
// the parts stay unless a decoded file took their place, no partial file is left in
// the file area, and the import file ends with a whole message.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "context/result_codes.hpp"
#include "decoder/decode_parts.hpp"
#include "fuzz_server.hpp"
#include "server/part_store.hpp"

using namespace velkarn;
using namespace velkarn::fuzzing;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    scratch_dir& dir = process_dir();
    dir.clear();
    inside_dir inside(dir);
    server_context ctx;
    prepare_server(dir, ctx);

    std::vector<std::string_view> parts = split_input(as_text(data, size), 4);
    std::vector<std::string> names;
    if (parts.size() == 1) {
        names.push_back("FOO.7PL");
    } else {
        for (std::size_t k = 1; k <= parts.size(); ++k)
            names.push_back("FOO.P0" + std::to_string(k));
    }
    for (std::size_t k = 0; k < parts.size(); ++k) dir.write("WORK/" + names[k], parts[k]);

    path_text target(std::string_view("FILES\\" + names[0]));
    std::int16_t code = check_parts_complete(ctx, target);
    if (code == result::ok) code = decode_parts(ctx, target, "\\", std::nullopt);
    expect(close_server(dir, ctx), "the import file ends with a whole message");

    std::vector<std::string> decoded = dir.list("FILES");
    expect(decoded.size() <= 1, "at most the one decoded file");
    for (const std::string& name : decoded)
        expect(!name.ends_with(".$$$"), "no temporary file left in the file area");
    const bool kept = code == result::ok || code <= result::renamed_base - 1;
    if (!decoded.empty()) expect(kept, "a decoded file is kept only on success");

    std::size_t stayed = 0;
    for (std::size_t k = 0; k < parts.size(); ++k) {
        if (!dir.exists("WORK/" + names[k])) continue;
        ++stayed;
        expect(dir.read("WORK/" + names[k]) == parts[k], "a stored part is never changed");
    }
    if (stayed < parts.size()) expect(decoded.size() == 1, "parts go only when decoded");
    for (const std::string& name : dir.list())
        expect(name == "FILES" || name == "WORK" || name == "IMPORT.TXT", "nothing else written");
    for (const std::string& name : dir.list("WORK"))
        expect(name.starts_with("FOO."), "no scratch left in the work directory");
    return 0;
}
