// SPDX-License-Identifier: GPL-3.0-or-later
// Case-blind look-ups through the kept directory listings must give what a fresh read
// of the directory gives, whoever changed the directory since: this program, another
// process (here: plain system calls behind the platform's back), or a replaced directory.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/dos_path.hpp"
#include "platform/letter_case.hpp"
#include "platform/stream.hpp"
#include "support/temp_dir.hpp"

namespace velkarn::platform {
namespace {

namespace fs = std::filesystem;

// Names that differ only in case, and names of their own.
constexpr std::array<const char*, 7> pool = {"big.p01",    "BIG.P01",    "Big.P01",  "BIG.P02",
                                             "kormul.$pt", "KORMUL.$PT", "other.txt"};

void create_behind(const std::string& path) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << path;
    ::close(fd);
}

// What a fresh read of the directory says the look-up of `name` may give: the exact
// name when it exists, else any entry equal without regard to case, else the name as
// formed. `host` is the answer under test.
void expect_like_a_fresh_read(const fs::path& dir, const std::string& name, const std::string& host,
                              bool exists, const std::string& step) {
    std::vector<std::string> matching;
    bool exact = false;
    for (const auto& entry : fs::directory_iterator(dir)) {
        std::string spelled = entry.path().filename().string();
        if (spelled == name) exact = true;
        if (same_without_case(spelled, name)) matching.push_back(spelled);
    }
    std::string got = fs::path(host).filename().string();
    SCOPED_TRACE(step + ": looking up " + name);
    EXPECT_EQ(fs::path(host).parent_path(), dir);
    EXPECT_EQ(exists, !matching.empty());
    if (exact)
        EXPECT_EQ(got, name);
    else if (matching.empty())
        EXPECT_EQ(got, name);
    else
        EXPECT_NE(std::find(matching.begin(), matching.end(), got), matching.end()) << got;
}

TEST(DirectoryListings, AgreeWithAFreshReadThroughRandomChanges) {
    testing::temp_dir box;
    box.make_dir("WORK");
    const fs::path work = box.path() / "WORK";
    std::mt19937 random(20261223);
    auto pick = [&] { return std::string(pool[random() % pool.size()]); };

    for (int step = 0; step < 600; ++step) {
        // As at a run's end: the listings are let go, and no look-up may use one after.
        if (step == 450) stop_keeping_listings();
        const std::string a = pick();
        const std::string b = pick();
        std::string what;
        switch (random() % 7) {
            case 0:  // another process creates a file
                create_behind((work / a).string());
                what = "created behind " + a;
                break;
            case 1:  // another process removes one
                ::unlink((work / a).c_str());
                what = "removed behind " + a;
                break;
            case 2:  // another process renames one
                std::rename((work / a).c_str(), (work / b).c_str());
                what = "renamed behind " + a + " to " + b;
                break;
            case 3: {  // this program writes one (replacing any spelling of it)
                stream out = open_file(box / ("work\\" + a), open_mode::write_binary);
                ASSERT_TRUE(out.is_open());
                what = "written " + a;
                break;
            }
            case 4:
                remove_file(box / ("Work/" + a));
                what = "removed " + a;
                break;
            case 5:
                rename_file(box / ("WORK/" + a), box / ("WORK/" + b));
                what = "renamed " + a + " to " + b;
                break;
            case 6:  // the directory itself is replaced by another of the same name
                if (random() % 8 == 0) {
                    fs::rename(work, box.path() / "OLD");
                    fs::create_directory(work);
                    if (random() % 2) create_behind((work / a).string());
                    fs::remove_all(box.path() / "OLD");
                    what = "directory replaced";
                }
                break;
        }
        for (const char* name : pool) {
            std::string dos = box / (std::string("WORK/") + name);
            expect_like_a_fresh_read(work, name, host_path(dos), file_exists(dos),
                                     "step " + std::to_string(step) + " " + what);
        }
        if (HasFailure()) return;
    }
}

TEST(DirectoryListings, ManyDirectoriesAndALargeOneAreFoundAlike) {
    testing::temp_dir box;
    // More directories than are kept, visited in turn, and one too large to keep.
    for (int d = 0; d < 9; ++d) {
        box.make_dir("D" + std::to_string(d));
        box.write("D" + std::to_string(d) + "/NAME.TXT", "");
    }
    box.make_dir("LARGE");
    for (int i = 0; i < 5000; ++i) create_behind(box / ("LARGE/F" + std::to_string(i)));
    for (int round = 0; round < 3; ++round) {
        for (int d = 0; d < 9; ++d) {
            std::string dir = "D" + std::to_string(d);
            EXPECT_EQ(host_path(box / (dir + "/name.txt")), box / (dir + "/NAME.TXT"));
            if (round == 1) create_behind(box / (dir + "/New.Txt"));
            EXPECT_EQ(file_exists(box / (dir + "/new.txt")), round >= 1) << dir;
        }
        EXPECT_EQ(host_path(box / "large/f4999"), box / "LARGE/F4999");
        EXPECT_FALSE(file_exists(box / "large/f5000"));
    }
}

TEST(DirectoryListings, TheCurrentDirectoryIsReadAgainAfterAChange) {
    testing::temp_dir first;
    testing::temp_dir second;
    first.write("ONE.TXT", "");
    second.write("TWO.TXT", "");
    {
        testing::current_dir_guard in(first.path());
        EXPECT_EQ(host_path("one.txt"), "ONE.TXT");
        EXPECT_FALSE(file_exists("two.txt"));
    }
    testing::current_dir_guard in(second.path());
    EXPECT_EQ(host_path("two.txt"), "TWO.TXT");
    EXPECT_FALSE(file_exists("one.txt"));
}

}  // namespace
}  // namespace velkarn::platform
