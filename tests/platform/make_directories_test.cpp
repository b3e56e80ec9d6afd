// SPDX-License-Identifier: GPL-3.0-or-later
// Making missing directories with their parents: nested paths, components that exist in
// another letter case, and paths that run into a file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/make_directories.hpp"
#include "support/temp_dir.hpp"

namespace velkarn::platform {
namespace {

namespace fs = std::filesystem;

TEST(MakeDirectories, MakesWhatIsMissingAndReusesWhatIsThere) {
    testing::temp_dir dir;
    dir.make_dir("Box");
    dir.write("Box/file.txt", "kept");
    struct made_case {
        std::string path;   // DOS-style, below dir
        const char* where;  // the directory that must exist afterwards, host spelling
        const char* why;
    };
    const made_case cases[] = {
        {"new", "new", "one missing directory"},
        {"a\\b\\c", "a/b/c", "nested, with DOS separators"},
        {"BOX\\SUB/", "Box/SUB", "an existing parent in another letter case is used"},
        {"box", "Box", "an existing directory in another case is enough"},
        {"x//y/./z", "x/y/z", "doubled separators and a dot"},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(make_directories(dir.path().string() + "/" + c.path)) << c.why;
        EXPECT_TRUE(fs::is_directory(dir.path() / c.where)) << c.why;
    }
    EXPECT_FALSE(fs::exists(dir.path() / "BOX")) << "no second spelling of Box";
    EXPECT_EQ(dir.read("Box/file.txt"), "kept");

    // Relative to the current directory.
    testing::current_dir_guard guard(dir.path());
    EXPECT_TRUE(make_directories("rel\\deep"));
    EXPECT_TRUE(fs::is_directory(dir.path() / "rel" / "deep"));
}

TEST(MakeDirectories, AFileInTheWayIsAFailure) {
    testing::temp_dir dir;
    dir.write("plain", "a file");
    for (const char* path : {"plain", "PLAIN", "plain/below", "plain\\below\\deeper"}) {
        EXPECT_FALSE(make_directories(dir.path().string() + "/" + path)) << path;
        EXPECT_EQ(dir.read("plain"), "a file") << path;
    }
    EXPECT_FALSE(make_directories(""));
}

}  // namespace
}  // namespace velkarn::platform
