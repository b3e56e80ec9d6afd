// SPDX-License-Identifier: GPL-3.0-or-later
// Telling a symbolic link from what it points to.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/symbolic_link.hpp"
#include "support/temp_dir.hpp"

namespace velkarn::platform {
namespace {

namespace fs = std::filesystem;

// Builds links to a file, to a directory and to nothing, then asks about each link and about the
// plain entries. The dangling one matters most: a check that followed links would find no target
// and miss it.
TEST(SymbolicLink, TheLinkItselfNotItsTarget) {
    testing::temp_dir dir;
    dir.write("FILE.P01", "x");
    dir.make_dir("Sub");
    fs::create_symlink(dir.path() / "FILE.P01", dir.path() / "LINK.P01");
    fs::create_directory_symlink(dir.path() / "Sub", dir.path() / "DIRLINK");
    fs::create_symlink(dir.path() / "none", dir.path() / "DANGLING");
    EXPECT_TRUE(is_symbolic_link(dir / "LINK.P01"));
    // A backslash as separator must work too, along with the other case.
    EXPECT_TRUE(is_symbolic_link(dir.path().string() + "\\link.p01")) << "found without case";
    EXPECT_TRUE(is_symbolic_link(dir / "DIRLINK"));
    EXPECT_TRUE(is_symbolic_link(dir / "DANGLING"));
    EXPECT_FALSE(is_symbolic_link(dir / "FILE.P01"));
    EXPECT_FALSE(is_symbolic_link(dir / "Sub"));
    // A name with nothing under it is simply not a link.
    EXPECT_FALSE(is_symbolic_link(dir / "none"));
}

}  // namespace
}  // namespace velkarn::platform
