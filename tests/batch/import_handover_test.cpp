// SPDX-License-Identifier: GPL-3.0-or-later
// Handing the import file to the mailbox: written under FBB's import lock, which is
// waited for while the mailbox holds it, and never written once the mailbox took the
// file away: the next copies start a new one.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "batch/import_handover.hpp"
#include "context/import_append.hpp"
#include "context/import_staging.hpp"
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

// Beside LinBPQ: the staging file becomes the import file by a rename that never
// replaces one; what stands in the way keeps it, byte for byte, for a later run.
TEST(ImportHandOver, TheStagingFileIsRenamedOnlyOverNoImportFileAndOnlyWhole) {
    const std::string whole = "SP R1 < B\nX.7PL\n go_7+. 001 of 001 x.bin\n/EX\n";
    struct hand_over_case {
        const char* name;
        const char* staged;       // nullptr: no staging file
        const char* import_file;  // nullptr: LinBPQ took the last one
        handover_result result;
        const char* staged_after;  // nullptr: no staging file left
        const char* import_after;
    };
    const hand_over_case cases[] = {
        {"import file taken", whole.c_str(), nullptr, handover_result::handed_over, nullptr,
         whole.c_str()},
        {"import file not taken yet", whole.c_str(), "SP Q < R\nold\n/EX\n",
         handover_result::import_present, whole.c_str(), "SP Q < R\nold\n/EX\n"},
        {"import file spelt in another case", whole.c_str(), nullptr,
         handover_result::import_present, whole.c_str(), nullptr},
        {"nothing staged", nullptr, nullptr, handover_result::nothing_staged, nullptr, nullptr},
        {"an empty staging file", "", nullptr, handover_result::nothing_staged, nullptr, nullptr},
        {"a message cut off", "SP R1 < B\nX.7PL\n go_7+. 0", nullptr, handover_result::not_whole,
         "SP R1 < B\nX.7PL\n go_7+. 0", nullptr},
    };
    for (const hand_over_case& c : cases) {
        SCOPED_TRACE(c.name);
        temp_dir dir;
        current_dir_guard here{dir.path()};
        if (c.staged) dir.write("IMPORT.TXT.velkarn", c.staged);
        if (c.import_file) dir.write("IMPORT.TXT", c.import_file);
        if (std::string(c.name) == "import file spelt in another case")
            dir.write("import.txt", "SP Q < R\nold\n/EX\n");
        EXPECT_EQ(hand_over_staged(staging_path_of("IMPORT.TXT"), "IMPORT.TXT").result, c.result);
        EXPECT_EQ(dir.exists("IMPORT.TXT.velkarn"), c.staged_after != nullptr);
        if (c.staged_after) {
            EXPECT_EQ(dir.read("IMPORT.TXT.velkarn"), c.staged_after);
        }
        EXPECT_EQ(dir.exists("IMPORT.TXT"), c.import_after != nullptr);
        if (c.import_after) {
            EXPECT_EQ(dir.read("IMPORT.TXT"), c.import_after);
        }
    }
}

// The staging file is the run's own: a symbolic link under its name is neither written
// through nor handed over.
TEST(ImportHandOver, AStagingFileThatIsALinkIsNeitherWrittenNorHandedOver) {
    temp_dir dir;
    current_dir_guard here{dir.path()};
    dir.write("ELSEWHERE", "");
    std::filesystem::create_symlink("ELSEWHERE", dir.path() / "IMPORT.TXT.velkarn");
    server_context ctx;
    ctx.stage_imports = true;
    EXPECT_FALSE(open_import_file(ctx, staging_path_of("IMPORT.TXT")));
    EXPECT_EQ(hand_over_staged(staging_path_of("IMPORT.TXT"), "IMPORT.TXT").result,
              handover_result::failed);
    EXPECT_FALSE(dir.exists("IMPORT.TXT"));
    EXPECT_EQ(dir.read("ELSEWHERE"), "");
}

// Opened as the run's own, a staging file a killed run left inside a message is closed
// with an end line before anything is appended, as an import file is.
TEST(ImportHandOver, AStagingFileLeftInsideAMessageIsClosedFirst) {
    temp_dir dir;
    current_dir_guard here{dir.path()};
    dir.write("IMPORT.TXT.velkarn", "SP R1 < B\nX.7PL\n go_7+");
    server_context ctx;
    ctx.stage_imports = true;
    platform::stream out = open_import_file(ctx, staging_path_of("IMPORT.TXT"));
    ASSERT_TRUE(out);
    out.write("SP R2 < C\nY\n/EX\n");
    out.close();
    EXPECT_EQ(dir.read("IMPORT.TXT.velkarn"), "SP R1 < B\nX.7PL\n go_7+\n/EX\nSP R2 < C\nY\n/EX\n");
}

}  // namespace
}  // namespace velkarn
