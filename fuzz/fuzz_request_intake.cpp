// SPDX-License-Identifier: GPL-3.0-or-later
// A request message as any radio user can send it: the first line, the title, headers
// and routing lines, any bytes. The intake must leave every field within its limits
// and every path it forms inside the file area.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_server.hpp"
#include "platform/dos_path.hpp"
#include "server/read_request.hpp"
#include "server/request_paths.hpp"

using namespace velkarn;
using namespace velkarn::fuzzing;

namespace {

bool has_line_end(std::string_view text) {
    return text.find_first_of("\r\n") != std::string_view::npos;
}

// The host path stays below the file area: it begins with the area's directory and no
// component climbs out of it.
bool inside_file_area(std::string_view dos_path) {
    std::string host = platform::host_path(dos_path);
    if (!host.starts_with("FILES/")) return false;
    std::string_view rest = std::string_view(host).substr(6);
    for (std::size_t start = 0; start <= rest.size();) {
        std::size_t end = rest.find('/', start);
        if (end == std::string_view::npos) end = rest.size();
        if (rest.substr(start, end - start) == "..") return false;
        start = end + 1;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    scratch_dir& dir = process_dir();
    dir.clear();
    inside_dir inside(dir);
    dir.write("VELKARN.$$$", as_text(data, size));

    server_context ctx;
    prepare_server(dir, ctx);
    open_request(ctx, "VELKARN.$$$");
    std::optional<request_info> request = read_request(ctx);
    if (request) {
        expect(ctx.request_file.is_open(), "the request file stays open");
        expect(ctx.request_file.tell() <= static_cast<std::int64_t>(size), "position in the file");
        expect(request->header_length >= 0 &&
                   request->header_length <= static_cast<std::int32_t>(size),
               "header length within the message");
        std::string_view name = request->request_name.view();
        expect(name.find("..") == std::string_view::npos, "no climbing out of the area");
        expect(name.find_first_of("@ ") == std::string_view::npos, "name cut at '@' and blank");
        expect(
            !has_line_end(name) && !has_line_end(ctx.sender_call) && !has_line_end(ctx.reply_bbs),
            "no line ends in the fields");
        expect(ctx.message_type >= 'A' && ctx.message_type <= 'Z', "a message type letter");
        if (request->destination) expect(!has_line_end(*request->destination), "destination");

        std::optional<request_paths> paths = form_request_paths("FILES", name);
        if (paths) {
            expect(inside_file_area(paths->target_path), "target path inside the file area");
            expect(inside_file_area(paths->write_test), "write test inside the file area");
        }
    } else {
        expect(!ctx.request_file.is_open(), "a dropped request is closed");
    }
    expect(close_server(dir, ctx), "the intake writes nothing");
    expect(dir.read("IMPORT.TXT").empty(), "the intake writes nothing");
    return 0;
}
