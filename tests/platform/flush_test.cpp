// SPDX-License-Identifier: GPL-3.0-or-later
// Flushes of directories and file systems: what exists is flushed, what is missing is
// passed over, what is no directory is refused.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/flush.hpp"
#include "support/temp_dir.hpp"

namespace velkarn::platform {
namespace {

TEST(Flush, DirectoriesThatExistAreFlushed) {
    testing::temp_dir dir;
    dir.make_dir("Files");
    dir.write("PLAIN", "x");
    EXPECT_TRUE(flush_directory(dir / "FILES\\"));
    EXPECT_FALSE(flush_directory(dir / "NOSUCH"));
    EXPECT_FALSE(flush_directory(dir / "PLAIN")) << "a file is no directory";
    testing::current_dir_guard here(dir.path());
    // An empty path stands for the current directory, so the guard has to be in place first.
    EXPECT_TRUE(flush_directory(""));
}

TEST(Flush, FileSystemsOfThePathsGivenAreFlushedAndMissingPathsPassedOver) {
    testing::temp_dir dir;
    dir.make_dir("WORK");
    dir.write("IMPORT.TXT", "x");
    dir.write("WORK/NAME.P01", "x");
    // The strings need names of their own because paths holds only views, which must not outlive
    // the text they point to.
    const std::string work = dir / "work\\", import = dir / "import.txt",
                      part = dir / "WORK/NAME.P01", missing = dir / "NOSUCH/FILE";
    // The missing path stands before the last entry, so passing over it must not fail the call.
    const std::vector<std::string_view> paths = {work, import, part, missing, "/proc/self"};
    EXPECT_TRUE(flush_file_systems(paths));
    // With nothing left to flush the answer is still true, whereas flush_directory returns false
    // for a missing name.
    const std::vector<std::string_view> only_missing = {missing};
    EXPECT_TRUE(flush_file_systems(only_missing));
    EXPECT_TRUE(flush_file_systems({}));
}

}  // namespace
}  // namespace velkarn::platform
