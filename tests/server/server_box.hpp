// SPDX-License-Identifier: GPL-3.0-or-later
// A file server's surroundings in a temporary directory made current: "kormul.cfg",
// the file area FILES, the work directory WORK, and the request file VELKARN.$$$.
#pragma once
#include <string>
#include <string_view>

#include "context/server_context.hpp"
#include "server/run_file_server.hpp"
#include "support/temp_dir.hpp"

namespace velkarn::testing {

// Eight settings lines: one import file REPLY.IMP, own call OWN, operator SYSOP.
inline const std::string default_server_settings =
    "0\n9424\n4092\nREPLY.IMP\nx\nOWN\nWORK\\\nSYSOP\n";

struct server_box {
    temp_dir dir;
    current_dir_guard here{dir.path()};
    server_context ctx;

    explicit server_box(std::string_view users = "",
                        const std::string& settings = default_server_settings) {
        dir.write("kormul.cfg", settings + std::string(users));
        dir.make_dir("FILES");
        dir.make_dir("WORK");
    }

    // Runs the server on the request. The import file is let go of after it, as the
    // batch run does at its end, unless the box holds it for the next run as the batch
    // run does between its messages.
    std::int16_t run(std::string_view request, std::string_view relay_base_dir = "FILES") {
        dir.write("VELKARN.$$$", request);
        const std::int16_t code = run_file_server(ctx, "VELKARN.$$$", relay_base_dir);
        if (!hold_import_file) release_import_file(ctx);
        return code;
    }
    bool hold_import_file = false;

    std::string replies() const { return dir.exists("REPLY.IMP") ? dir.read("REPLY.IMP") : ""; }
};

// The error reply to the operator for the path, with the reply text and the detail.
inline std::string error_reply(std::string_view target, std::string_view text,
                               std::string_view detail = "", char type = 'P') {
    return std::string("S") + type + " SYSOP@OWN < OWN\n\nAn Error when receiving " +
           std::string(target) + " has been detected\n" + std::string(text) + "\n" +
           std::string(detail) + "\n/EX\n";
}

}  // namespace velkarn::testing
