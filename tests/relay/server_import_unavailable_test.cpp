// SPDX-License-Identifier: GPL-3.0-or-later
// A message for the server whose import file cannot be opened is not dropped: the
// relay reports the failure, so that the message waits in the export file.
#include <gtest/gtest.h>

#include <string>

#include "context/server_context.hpp"
#include "platform/stream.hpp"
#include "relay/export_scanner.hpp"
#include "relay/relay_writer.hpp"
#include "support/temp_dir.hpp"

namespace velkarn {
namespace {

using testing::current_dir_guard;
using testing::temp_dir;

TEST(ServerImportUnavailable, TheMessageIsNotRelayedAsDone) {
    struct Case {
        const char* import_path;
        int expected;
        const char* why;
    };
    // The third case is the control: with the same message and the same directories, a path that
    // can be opened gives success, so the two failures come from the import file alone.
    const Case cases[] = {
        {"NO\\REPLY.IMP", relay_output_failed, "the import file's directory is missing"},
        {"BUSY", relay_output_failed, "the import file is a directory"},
        {"REPLY.IMP", relay_ok, "the import file can be opened"},
    };
    for (const Case& c : cases) {
        temp_dir dir;
        current_dir_guard here(dir.path());
        // The base and work directories exist in every case, so that they cannot be the cause of a
        // failure. "BUSY" is made as a directory for the second case, and "NO" is never made.
        dir.make_dir("FILES");
        dir.make_dir("WORK");
        dir.make_dir("BUSY");
        // The fourth line is the server's import file, the one value that varies.
        dir.write("kormul.cfg",
                  "0\n9424\n4092\n" + std::string(c.import_path) + "\nx\nOWN\nWORK\\\nSYSOP\n");
        dir.write("EXPORT.TXT", "SP KORMUL < U1\nt\n go_7+. 002 of 003 foo.zip\nline\n/EX\n");
        relay_settings settings;
        settings.import_path = "IMPORT.TXT";
        settings.base_dir = "FILES";
        settings.server_enabled = true;
        // No other address is entered, so the server is the only recipient and the result reflects
        // its copy alone.
        add_server_address(settings);
        server_context ctx;
        platform::stream export_file =
            platform::open_file("EXPORT.TXT", platform::open_mode::read_text);
        found_message found;
        ASSERT_TRUE(find_next_message(export_file, found));
        EXPECT_EQ(relay_message(export_file, found.block_file_name, settings, ctx), c.expected)
            << c.why;
        // The scratch file must be gone after a failure as well as after success.
        EXPECT_FALSE(dir.exists("VELKARN.$$$")) << c.why;
        // The part is stored exactly when the relay reports success. A message that is to wait in
        // the export file must not have left its part in the work directory already.
        EXPECT_EQ(dir.exists("WORK/FOO.P02"), c.expected == relay_ok) << c.why;
    }
}

}  // namespace
}  // namespace velkarn
