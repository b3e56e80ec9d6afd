// SPDX-License-Identifier: GPL-3.0-or-later
// Handing the import file to the mailbox: written under FBB's import lock, which is
// waited for while the mailbox holds it, and never written once the mailbox took the
// file away: the next copies start a new one.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "context/import_append.hpp"
#include "context/server_context.hpp"
#include "platform/lock_file.hpp"
#include "platform/stream.hpp"
#include "relay/export_scanner.hpp"
#include "relay/relay_writer.hpp"
#include "support/import_file.hpp"
#include "support/temp_dir.hpp"

namespace velkarn {
namespace {

using testing::current_dir_guard;
using testing::temp_dir;

TEST(ImportHandOver, WrittenUnderTheMailboxsLockWhichIsWaitedFor) {
    temp_dir dir;
    current_dir_guard here{dir.path()};
    server_context ctx;
    ctx.lock_imports = true;
    ctx.import_lock_wait_ms = 100;

    dir.write("MAIL.lck", "");  // FBB reads a message of the file
    platform::stream held_off = open_import_file(ctx, "MAIL.IN");
    EXPECT_FALSE(held_off) << "not opened while the mailbox holds the lock";
    EXPECT_FALSE(dir.exists("MAIL.IN"));
    EXPECT_EQ(dir.read("MAIL.lck"), "");

    std::filesystem::remove(dir.path() / "MAIL.lck");
    platform::stream first = open_import_file(ctx, "MAIL.IN");
    ASSERT_TRUE(first);
    EXPECT_EQ(dir.read("MAIL.lck"), platform::lock_owner_line()) << "FBB's spelling, ours";
    // The run's second opening of the file holds the same lock, and waits for nothing.
    first.close();
    platform::stream again = open_import_file(ctx, "MAIL.IN");
    EXPECT_TRUE(again);
    release_import_locks(ctx);
    EXPECT_FALSE(dir.exists("MAIL.lck"));

    // Outside a batch run beside FBB no lock is made.
    server_context plain;
    EXPECT_TRUE(open_import_file(plain, "MAIL.IN"));
    EXPECT_FALSE(dir.exists("MAIL.lck"));
}

TEST(ImportHandOver, CopiesAfterTheMailboxTookTheFileGoToANewOne) {
    temp_dir dir;
    current_dir_guard here{dir.path()};
    dir.write("EXPORT.TXT",
              "SP A < B\nt\n go_7+. 001 of 001 x.bin\n/EX\n"
              "SP C < D\nu\n go_7+. 001 of 001 y.bin\n/EX\n");
    relay_settings settings;
    settings.import_path = "IMPORT.TXT";
    settings.recipients[settings.recipient_count++] = "R1";
    server_context ctx;
    relay_output output;
    platform::stream export_file = platform::open_file("EXPORT.TXT", platform::open_mode::read_text);
    found_message found;

    ASSERT_TRUE(find_next_message(export_file, found));
    ASSERT_EQ(relay_message(export_file, found.block_file_name, settings, ctx, nullptr, &output),
              relay_ok);
    ASSERT_TRUE(output.import_file);
    EXPECT_TRUE(still_names(output.import_file, "IMPORT.TXT"));
    // The mailbox takes the file (moved here so that it can be looked at; FBB and LinBPQ
    // unlink it) while the run holds it open.
    std::filesystem::rename(dir.path() / "IMPORT.TXT", dir.path() / "TAKEN.TXT");
    EXPECT_FALSE(still_names(output.import_file, "IMPORT.TXT"));

    ASSERT_TRUE(find_next_message(export_file, found));
    ASSERT_EQ(relay_message(export_file, found.block_file_name, settings, ctx, nullptr, &output),
              relay_ok);
    output.import_file.close();
    EXPECT_EQ(testing::without_copy_ids(dir.read("TAKEN.TXT")),
              "SP R1 < B\nX.7PL\n go_7+. 001 of 001 x.bin\n/EX\n")
        << "nothing written after the mailbox took it";
    EXPECT_EQ(testing::without_copy_ids(dir.read("IMPORT.TXT")),
              "SP R1 < D\nY.7PL\n go_7+. 001 of 001 y.bin\n/EX\n");

    // A file of the same name put in its place is another file too.
    dir.write("OTHER.TXT", "");
    platform::stream other = platform::open_file("OTHER.TXT", platform::open_mode::append_text);
    std::filesystem::remove(dir.path() / "OTHER.TXT");
    dir.write("OTHER.TXT", "");
    EXPECT_FALSE(still_names(other, "OTHER.TXT"));
    EXPECT_FALSE(still_names(platform::stream(), "OTHER.TXT"));
}

}  // namespace
}  // namespace velkarn
