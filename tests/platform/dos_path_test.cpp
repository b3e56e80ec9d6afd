// SPDX-License-Identifier: GPL-3.0-or-later
// DOS-style paths on the host: separators, the drive prefix and case-blind look-up.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/dos_path.hpp"
#include "platform/file_status.hpp"
#include "platform/stream.hpp"
#include "support/temp_dir.hpp"

namespace velkarn::platform {
namespace {

std::string upper(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::toupper(c); });
    return s;
}

std::string backslashed(std::string s) {
    std::replace(s.begin(), s.end(), '/', '\\');
    return s;
}

// The names in the directory, sorted.
std::vector<std::string> entries(const testing::temp_dir& dir, std::string_view sub = "") {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path() / sub))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string content_of(std::string_view dos_path) {
    stream in = open_file(dos_path, open_mode::read_binary);
    std::string text;
    for (int c; (c = in.get()) != end_of_file;) text.push_back(static_cast<char>(c));
    return text;
}

TEST(DosPath, OpensWithoutRegardToCase) {
    testing::temp_dir dir;
    dir.write("FOO.P02", "stored");
    EXPECT_EQ(content_of(dir / "foo.P02"), "stored");
    EXPECT_EQ(content_of(dir / "Foo.p02"), "stored");
    EXPECT_TRUE(file_exists(dir / "foo.p02"));
    EXPECT_FALSE(file_exists(dir / "foo.p03"));
    EXPECT_FALSE(open_file(dir / "foo.p03", open_mode::read_text).is_open());
}

TEST(DosPath, WritingInAnotherCaseReplacesTheFile) {
    testing::temp_dir dir;
    dir.write("foo.p02", "old");
    stream out = open_file(dir / "FOO.P02", open_mode::write_text);
    ASSERT_TRUE(out.is_open());
    out.write("new");
    ASSERT_TRUE(out.close());
    EXPECT_EQ(entries(dir), std::vector<std::string>{"foo.p02"});
    EXPECT_EQ(dir.read("foo.p02"), "new");

    // A name that does not exist in any case is created as formed.
    stream fresh = open_file(dir / "BAR.P01", open_mode::write_text);
    fresh.write("x");
    fresh.close();
    EXPECT_TRUE(dir.exists("BAR.P01"));
}

TEST(DosPath, ExactCaseEntryWins) {
    testing::temp_dir dir;
    dir.write("foo.txt", "lower");
    dir.write("FOO.TXT", "upper");
    EXPECT_EQ(content_of(dir / "foo.txt"), "lower");
    EXPECT_EQ(content_of(dir / "FOO.TXT"), "upper");
    EXPECT_EQ(host_path(dir / "FOO.TXT"), dir / "FOO.TXT");
}

// An entry of the exact spelling wins even when it is a link that names nothing: it is
// neither read through nor passed over for a file of another case, and removing the name
// removes the link.
TEST(DosPath, ABrokenLinkOfTheExactSpellingWins) {
    testing::temp_dir dir;
    dir.write("Data.TXT", "other case");
    std::filesystem::create_symlink("nowhere", dir.path() / "data.txt");
    EXPECT_FALSE(open_file(dir / "data.txt", open_mode::read_text));
    EXPECT_TRUE(remove_file(dir / "data.txt"));
    EXPECT_FALSE(std::filesystem::is_symlink(dir.path() / "data.txt"));
    EXPECT_TRUE(dir.exists("Data.TXT"));
    EXPECT_TRUE(remove_file(dir / "data.txt")) << "now the other spelling";
    EXPECT_FALSE(dir.exists("Data.TXT"));
    EXPECT_FALSE(remove_file(dir / "data.txt"));
}

TEST(DosPath, BothSeparatorsAndNestedDirectoriesOfOtherCase) {
    testing::temp_dir dir;
    dir.make_dir("work/Sub");
    dir.write("work/Sub/file.TXT", "deep");
    const std::string root = dir.path().string();
    EXPECT_EQ(content_of(root + "\\WORK\\SUB\\FILE.TXT"), "deep");
    EXPECT_EQ(content_of(root + "/Work/sub/File.txt"), "deep");
    EXPECT_EQ(content_of(root + "\\work/SUB\\file.txt"), "deep");
    EXPECT_EQ(host_path(root + "\\WORK\\SUB\\FILE.TXT"), root + "/work/Sub/file.TXT");
    // A missing name below existing directories keeps its own spelling.
    EXPECT_EQ(host_path(root + "\\WORK\\SUB\\NEW.TXT"), root + "/work/Sub/NEW.TXT");
    EXPECT_EQ(host_path(root + "\\WORK\\NONE\\NEW.TXT"), root + "/work/NONE/NEW.TXT");
    EXPECT_TRUE(is_directory(root + "\\WORK\\sub"));
    EXPECT_TRUE(is_directory(root + "\\WORK\\sub\\"));
    EXPECT_FALSE(is_directory(root + "\\WORK\\sub\\file.txt"));
    EXPECT_TRUE(file_exists(root + "\\WORK\\sub"));
}

// Asking the directory first, for a name that is mostly missing, finds what the usual
// look-up finds: the same spelling (one as written winning), the same answer.
TEST(DosPath, ALookUpForANameMostlyMissingFindsWhatTheUsualOneFinds) {
    testing::temp_dir dir;
    dir.make_dir("work/Sub");
    dir.write("work/Sub/file.TXT", "deep");
    dir.write("work/BIG.P01", "1");
    dir.write("work/big.p02", "2");
    // The spelling as written among others, so that a look-up meets another one first.
    dir.write("work/BIG.P03", "3 as written");
    for (const char* other : {"work/Big.P03", "work/big.p03", "work/bIG.P03", "work/BIG.p03"})
        dir.write(other, "3 as spelled");
    const std::string root = dir.path().string();
    const char* const paths[] = {"work/BIG.P01",   "work\\BIG.P02", "work/BIG.P03",
                                 "work/BIG.P04",   "WORK/BIG.P01",   "WORK\\big.p09",
                                 "work/sub/FILE.txt", "work/Sub/file.TXT", "work/Sub/NEW.TXT",
                                 "work/none/NEW.TXT", "work/Sub/",       "work/./BIG.P01",
                                 "work/BIG.P01/x"};
    // Three rounds: the first look-ups of a run read the directory, later ones its kept
    // listing.
    for (int round = 0; round < 3; ++round)
        for (const char* path : paths) {
            SCOPED_TRACE(std::string(path) + ", round " + std::to_string(round));
            const std::string dos = root + "/" + path;
            EXPECT_EQ(host_path_likely_missing(dos), host_path(dos));
            EXPECT_EQ(file_exists_likely_missing(dos), file_exists(dos));
        }
}

// The status a look-up found is used only where it is the file's own: a symbolic
// link's status is never taken for that of the file it names.
TEST(DosPath, StatusIsTheNamedFilesThroughLinksAndOtherCase) {
    testing::temp_dir dir;
    dir.make_dir("Area");
    dir.write("Area/data.bin", std::string(1000, 'x'));
    std::filesystem::create_symlink("data.bin", dir.path() / "Area" / "link.bin");
    std::filesystem::create_directory_symlink("Area", dir.path() / "shortcut");
    const std::string root = dir.path().string();
    struct Case {
        const char* path;
        std::optional<std::int64_t> size;
        bool directory;
    };
    const Case cases[] = {
        {"/Area/data.bin", 1000, false}, {"/AREA/DATA.BIN", 1000, false},
        {"/Area/link.bin", 1000, false}, {"/area/LINK.BIN", 1000, false},
        {"/shortcut", std::nullopt, true}, {"/SHORTCUT/", std::nullopt, true},
        {"/Area/none.bin", std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const std::optional<file_status> status = status_of(root + c.path);
        EXPECT_EQ(status.has_value(), c.size.has_value() || c.directory);
        if (c.size) {
            ASSERT_TRUE(status);
            EXPECT_EQ(status->size, *c.size);
        }
        EXPECT_EQ(is_directory(root + c.path), c.directory);
    }
    // Cut through the link: the file it names is cut, the link stays one.
    EXPECT_TRUE(truncate_file(root + "/AREA/LINK.BIN", 10));
    EXPECT_EQ(dir.read("Area/data.bin"), std::string(10, 'x'));
    EXPECT_TRUE(std::filesystem::is_symlink(dir.path() / "Area" / "link.bin"));
    EXPECT_FALSE(truncate_file(root + "/Area/none.bin", 0));
}

TEST(DosPath, DrivePrefixStandsForTheRoot) {
    testing::temp_dir dir;
    dir.write("foo.txt", "x");
    const std::string root = dir.path().string();  // absolute, begins with '/'
    ASSERT_EQ(root[0], '/');
    EXPECT_EQ(host_path("C:" + backslashed(root) + "\\FOO.TXT"), root + "/foo.txt");
    EXPECT_EQ(host_path("c:" + upper(backslashed(root)) + "\\FOO.TXT"), root + "/foo.txt");
    EXPECT_EQ(host_path("C:\\"), "/");
    EXPECT_EQ(content_of("C:" + backslashed(root) + "\\Foo.Txt"), "x");

    // Without a separator after the drive the path stays in the current directory.
    testing::current_dir_guard here(dir.path());
    EXPECT_EQ(host_path("C:FOO.TXT"), "foo.txt");
    EXPECT_EQ(content_of("FOO.TXT"), "x");
    EXPECT_EQ(host_path("NEW.TXT"), "NEW.TXT");
    EXPECT_EQ(host_path(""), "");
}

TEST(DosPath, RemoveAndRename) {
    testing::temp_dir dir;
    dir.write("a.txt", "A");
    dir.write("b.txt", "B");
    EXPECT_TRUE(rename_file(dir / "A.TXT", dir / "B.TXT"));
    EXPECT_EQ(entries(dir), std::vector<std::string>{"b.txt"})
        << "the target in other case is replaced";
    EXPECT_EQ(dir.read("b.txt"), "A");

    EXPECT_TRUE(rename_file(dir / "B.TXT", dir / "C.TXT"));
    EXPECT_EQ(entries(dir), std::vector<std::string>{"C.TXT"});
    EXPECT_FALSE(rename_file(dir / "NONE.TXT", dir / "D.TXT"));
    EXPECT_EQ(entries(dir), std::vector<std::string>{"C.TXT"});

    EXPECT_TRUE(remove_file(dir / "c.txt"));
    EXPECT_FALSE(remove_file(dir / "c.txt"));
    EXPECT_TRUE(entries(dir).empty());
    dir.make_dir("SUB");
    EXPECT_FALSE(remove_file(dir / "sub")) << "a directory is no file";
}

}  // namespace
}  // namespace velkarn::platform
