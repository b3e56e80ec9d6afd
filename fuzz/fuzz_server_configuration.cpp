// SPDX-License-Identifier: GPL-3.0-or-later
// The server configuration "kormul.cfg" as a sysop edits it by hand, and a request
// with a pass line: any bytes for both (the two files are separated by the separator
// line). The settings, the user check and the part size taken from them must keep to
// their limits, and the check must leave the request where it found it.
#include <cstddef>
#include <cstdint>

#include "fuzz_server.hpp"
#include "server/check_user.hpp"
#include "server/io_buffer_size.hpp"
#include "server/part_size.hpp"
#include "server/read_request.hpp"
#include "server/request_paths.hpp"
#include "server/server_settings.hpp"

using namespace velkarn;
using namespace velkarn::fuzzing;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    scratch_dir& dir = process_dir();
    dir.clear();
    inside_dir inside(dir);
    std::vector<std::string_view> files = split_input(as_text(data, size), 2);
    dir.write("kormul.cfg", files[0]);
    dir.write("VELKARN.$$$", files.size() > 1 ? files[1] : std::string_view{});

    server_context ctx;
    start_run(ctx, "FILES");
    open_request(ctx, "VELKARN.$$$");
    load_server_settings(ctx);
    std::optional<request_info> request = read_request(ctx);
    if (!request) return 0;

    const std::int64_t position = ctx.request_file.tell();
    std::optional<path_text> accepted =
        check_user(ctx, request->request_sender, request->request_name);
    expect(ctx.request_file.tell() == position, "the check leaves the request where it was");
    expect(ctx.auth_state >= 0 && ctx.auth_state <= 2, "auth_state 0, 1 or 2");
    expect(!accepted || ctx.auth_state != 0, "an accepted line was a matching line");
    expect(!has_lower_case(ctx.own_call) && !has_lower_case(ctx.operator_call),
           "calls are upper case");
    expect(ctx.new_password.view().find('\n') == std::string_view::npos, "new password one line");
    if (accepted) expect(!has_lower_case(*accepted), "a user's directory is upper case");

    ctx.base_dir = file_area(ctx.base_dir, accepted);
    // Every value a configuration gives must yield a part size the encoder can use.
    for (std::int32_t body : {0, 64, 65, 845, 1 << 20, INT32_MAX}) {
        std::int32_t bytes = part_bytes_for(body, ctx.max_message_size, ctx.min_message_size);
        expect(bytes >= 62, "a part size of at least one line");
    }
    const std::uint32_t buffer = io_buffer_size_for(static_cast<std::uint64_t>(size) * 997);
    expect(buffer >= smallest_io_buffer && buffer <= largest_io_buffer, "buffer size");
    form_request_paths(ctx.base_dir, request->request_name);
    ctx.request_file.close();
    return 0;
}
