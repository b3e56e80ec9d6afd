// SPDX-License-Identifier: GPL-3.0-or-later
// A file server's context over a fuzzing scratch directory: the file area FILES, the
// work directory WORK and the import file IMPORT.TXT, all inside it.
#pragma once
#include <string>
#include <string_view>

#include "context/server_context.hpp"
#include "fuzz_support.hpp"
#include "platform/stream.hpp"

namespace velkarn::fuzzing {

inline constexpr std::string_view server_settings =
    "0\n9424\n4092\nIMPORT.TXT\n-\nOWNBBS\nWORK\\\nSYSOP\n";

// The directories made, the context addressed as the intake would leave it for a
// request from USER, and the import file open for appending. Paths are relative: the
// caller works inside the scratch directory.
inline void prepare_server(const scratch_dir& dir, server_context& ctx) {
    dir.make_dir("FILES");
    dir.make_dir("WORK");
    start_run(ctx, "FILES");
    ctx.own_call = "OWNBBS";
    ctx.operator_call = "SYSOP";
    ctx.work_dir = "WORK\\";
    ctx.output_path = "IMPORT.TXT";
    ctx.sender_call = "USER";
    ctx.reply_bbs = "OWNBBS";
    ctx.messages_per_file = 0;
    ctx.io_buffer_size = 512;
    ctx.output_file = platform::open_file(ctx.output_path, platform::open_mode::append_text);
    if (!ctx.output_file) fail("the import file cannot be opened");
}

// The request message as the relay hands it to the server.
inline void open_request(server_context& ctx, std::string_view path) {
    ctx.request_path = path;
    ctx.request_file = platform::open_file(path, platform::open_mode::read_text);
    if (!ctx.request_file) fail("the request file cannot be opened");
}

// Closes the run's files; true when the import file holds whole messages only (it is
// empty or ends with "/EX" and its line end).
inline bool close_server(const scratch_dir& dir, server_context& ctx) {
    ctx.request_file.close();
    ctx.output_file.close();
    std::string text = dir.read("IMPORT.TXT");
    return text.empty() || text.ends_with("/EX\n");
}

}  // namespace velkarn::fuzzing
