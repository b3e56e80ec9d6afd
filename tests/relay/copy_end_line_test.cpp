// SPDX-License-Identifier: GPL-3.0-or-later
// The end line of a relayed copy stands on a line of its own, whatever the exported
// message's last line was, so that the mailbox never reads two copies as one.
#include <gtest/gtest.h>

#include <string>

#include "context/server_context.hpp"
#include "platform/stream.hpp"
#include "relay/export_scanner.hpp"
#include "relay/relay_writer.hpp"
#include "support/import_file.hpp"
#include "support/temp_dir.hpp"

namespace velkarn {
namespace {

using testing::current_dir_guard;
using testing::temp_dir;

// The import file after relaying every message of the export text to two addresses, the
// copies' IDs aside.
std::string relayed(const std::string& export_text) {
    temp_dir dir;
    current_dir_guard here(dir.path());
    dir.write("EXPORT.TXT", export_text);
    relay_settings settings;
    settings.import_path = "IMPORT.TXT";
    settings.recipients[0] = "A1";
    settings.recipients[1] = "B2";
    settings.recipient_count = 2;
    server_context ctx;
    platform::stream export_file =
        platform::open_file("EXPORT.TXT", platform::open_mode::read_text);
    found_message found;
    for (int n = 0; n < 10 && find_next_message(export_file, found); ++n)
        EXPECT_EQ(relay_message(export_file, found.block_file_name, settings, ctx), relay_ok);
    export_file.close();
    return dir.exists("IMPORT.TXT") ? testing::without_copy_ids(dir.read("IMPORT.TXT")) : "";
}

TEST(CopyEndLine, StandsOnItsOwnLineWhenTheExportEndsInsideALine) {
    // Found by fuzzing the export scanner with the relay writer: a message that runs to
    // the end of the export file without a line end.
    struct Case {
        std::string last_line;
        const char* why;
    };
    const Case cases[] = {
        {"a body line", "no line end"},
        {"a body line\r", "a carriage return alone"},
        {std::string(100, 'x'), "a long line read in pieces"},
    };
    for (const Case& c : cases) {
        const std::string body =
            " go_7+. 001 of 001 A.BIN 0000010 0040 001 (7PLUS v1.6)\n" + c.last_line;
        std::string copy = "A.7PL\n" + body + "\n/EX\n";
        EXPECT_EQ(relayed("SP KORMUL < U1\ntitle\n" + body),
                  "SP A1 < U1\n" + copy + "SP B2 < U1\n" + copy)
            << c.why;
    }
}

TEST(CopyEndLine, AWholeLastLineGetsNoEmptyLine) {
    const std::string body = " go_text. R.ERR\nlast\n";
    EXPECT_EQ(relayed("SP KORMUL < U1\ntitle\n" + body),
              "SP A1 < U1\nR.ERR\n" + body + "/EX\nSP B2 < U1\nR.ERR\n" + body + "/EX\n");
}

}  // namespace
}  // namespace velkarn
