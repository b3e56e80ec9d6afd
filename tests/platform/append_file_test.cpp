// SPDX-License-Identifier: GPL-3.0-or-later
// Appending lines to a file that exists: never made, always behind what the file holds
// (also after another program cut it back, as logrotate's copytruncate does), and
// given up after a write that failed.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/append_file.hpp"
#include "support/temp_dir.hpp"

namespace velkarn::platform {
namespace {

TEST(AppendFile, OpensOnlyAFileThatIsThere) {
    testing::temp_dir dir;
    EXPECT_FALSE(open_for_append(dir / "velkarn.log"));
    EXPECT_FALSE(dir.exists("velkarn.log")) << "the file is never made";

    dir.make_dir("velkarn.log");
    EXPECT_FALSE(open_for_append(dir / "velkarn.log")) << "a directory";
    std::filesystem::remove(dir.path() / "velkarn.log");

    // Matched without regard to letter case, as every name of the mailbox is.
    dir.write("VELKARN.LOG", "");
    EXPECT_TRUE(open_for_append(dir / "velkarn.log"));
}

TEST(AppendFile, EachLineGoesBehindWhatTheFileHoldsThen) {
    testing::temp_dir dir;
    dir.write("velkarn.log", "an earlier run\n");
    append_file log = open_for_append(dir / "velkarn.log");
    ASSERT_TRUE(log);
    EXPECT_TRUE(log.append("first\n"));
    EXPECT_EQ(dir.read("velkarn.log"), "an earlier run\nfirst\n") << "written at once, unbuffered";

    // Cut back while the log is open: the next line starts the file, with no gap of
    // zero bytes where the old lines were.
    std::filesystem::resize_file(dir.path() / "velkarn.log", 0);
    EXPECT_TRUE(log.append("second\n"));
    EXPECT_EQ(dir.read("velkarn.log"), "second\n");

    // Another writer in between: lines stay whole and in order.
    append_file other = open_for_append(dir / "velkarn.log");
    EXPECT_TRUE(other.append("other\n"));
    EXPECT_TRUE(log.append("third\n"));
    EXPECT_EQ(dir.read("velkarn.log"), "second\nother\nthird\n");
}

TEST(AppendFile, AFailedWriteGivesTheFileUp) {
    testing::temp_dir dir;
    // Opens like any file, and every write to it fails as on a full disk.
    std::filesystem::create_symlink("/dev/full", dir.path() / "velkarn.log");
    append_file log = open_for_append(dir / "velkarn.log");
    ASSERT_TRUE(log);
    EXPECT_FALSE(log.append("lost\n"));
    EXPECT_FALSE(log) << "a cut line is never followed by another";
    EXPECT_FALSE(log.append("next\n"));
}

}  // namespace
}  // namespace velkarn::platform
