// SPDX-License-Identifier: GPL-3.0-or-later
// Directory look-ups: entries of a directory, change times, the same file under two
// spellings, and the current directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/directory.hpp"
#include "support/temp_dir.hpp"

namespace velkarn::platform {
namespace {

TEST(Directory, ListsEntriesSortedWithTheirKind) {
    testing::temp_dir dir;
    dir.write("b.txt", "b");
    dir.write("A.P01", "a");
    dir.make_dir("Sub");
    dir.write("Sub/inner", "x");
    auto entries = list_directory(dir.path().string());
    ASSERT_TRUE(entries);
    std::vector<std::string> names;
    std::vector<bool> kinds;
    for (const auto& e : *entries) {
        names.push_back(e.name);
        kinds.push_back(e.is_directory);
    }
    // The expected order is by character code, not alphabetical without case: 'A' is 65, 'S' 83
    // and 'b' 98, so capitals come first. Sub/inner is absent because only direct entries are
    // listed.
    EXPECT_EQ(names, (std::vector<std::string>{"A.P01", "Sub", "b.txt"}));
    EXPECT_EQ(kinds, (std::vector<bool>{false, true, false}));

    // A DOS-style path in another letter case finds the same directory.
    auto inner = list_directory(dir.path().string() + "\\SUB\\");
    ASSERT_TRUE(inner);
    ASSERT_EQ(inner->size(), 1u);
    EXPECT_EQ(inner->front().name, "inner");

    // A missing path and a plain file both give no result at all, which differs from a result
    // holding an empty list.
    EXPECT_FALSE(list_directory(dir.path().string() + "/none"));
    EXPECT_FALSE(list_directory(dir.path().string() + "/b.txt"));
}

TEST(Directory, ChangeTimesAndSameFiles) {
    testing::temp_dir dir;
    dir.write("FOO.P01", "x");
    dir.write("other", "x");
    const auto stamp = std::filesystem::file_time_type::clock::now() - std::chrono::hours(5);
    std::filesystem::last_write_time(dir.path() / "FOO.P01", stamp);
    auto changed = modification_time(dir / "foo.p01");
    ASSERT_TRUE(changed);
    auto fresh = modification_time(dir / "other");
    ASSERT_TRUE(fresh);
    // The difference is in seconds: 5 * 3600 = 18000, positive because "other" was written just
    // now. The tolerance of 2 takes up fractions of a second and the time between taking the stamp
    // and writing.
    EXPECT_NEAR(static_cast<double>(*fresh - *changed), 5 * 3600.0, 2.0);
    EXPECT_FALSE(modification_time(dir / "none"));

    EXPECT_TRUE(same_file(dir / "FOO.P01", dir.path().string() + "\\foo.p01"));
    EXPECT_FALSE(same_file(dir / "FOO.P01", dir / "other"));
    // A path that names nothing is not the same file even as itself: both sides must exist.
    EXPECT_FALSE(same_file(dir / "none", dir / "none"));
}

TEST(Directory, ChangesTheCurrentDirectory) {
    testing::temp_dir dir;
    dir.make_dir("Box");
    // Declared after dir, so it is destroyed first, while dir is still alive.
    testing::current_dir_guard guard(dir.path());
    EXPECT_TRUE(change_directory("BOX"));
    // canonical resolves symbolic links, so the comparison holds even where the temporary
    // directory is reached through one.
    EXPECT_EQ(std::filesystem::current_path(), std::filesystem::canonical(dir.path() / "Box"));
    EXPECT_FALSE(change_directory("missing"));
    // The failed change must leave the process where the earlier one put it.
    EXPECT_EQ(std::filesystem::current_path(), std::filesystem::canonical(dir.path() / "Box"));
}

}  // namespace
}  // namespace velkarn::platform
