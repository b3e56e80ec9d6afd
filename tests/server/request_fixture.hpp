// SPDX-License-Identifier: GPL-3.0-or-later
// A request message on disk, opened as the server context's request file.
#pragma once
#include <string>
#include <string_view>

#include "context/server_context.hpp"
#include "platform/stream.hpp"
#include "support/temp_dir.hpp"

namespace velkarn::testing {

struct request_fixture {
    temp_dir dir;
    server_context ctx;

    // Writes the message and opens it as ctx.request_file; own_call is set as the
    // server configuration would set it.
    explicit request_fixture(std::string_view message, std::string_view own_call = "OWN") {
        dir.write("VELKARN.$$$", message);
        ctx.own_call = own_call;
        ctx.request_path = dir / "VELKARN.$$$";
        ctx.request_file = platform::open_file(ctx.request_path, platform::open_mode::read_text);
    }

    // The rest of the request file from its current position, read as text.
    std::string rest() {
        std::string text;
        for (int c; (c = ctx.request_file.get()) != platform::end_of_file;)
            text.push_back(static_cast<char>(c));
        return text;
    }
};

}  // namespace velkarn::testing
