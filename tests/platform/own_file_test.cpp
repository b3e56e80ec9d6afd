// SPDX-License-Identifier: GPL-3.0-or-later
// The program's own files opened: a regular file is used, anything else under the name
// (a link, dangling or not, a FIFO, a directory) is told of, never followed, opened for
// long or made, and left as it was.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/own_file.hpp"
#include "support/temp_dir.hpp"

namespace velkarn::platform {
namespace {

namespace fs = std::filesystem;

// Crosses six things that can stand under OWN.REC with four sets of open flags, 24 runs in all,
// each in fresh directories. A run makes the entry, installs a notice callback, opens the path and
// takes the callback out again, then checks the verdict, the descriptor and the paths told. A
// second directory, which the links point into, shows whether an open went through a link.
TEST(OwnFile, OnlyARegularFileIsOpened) {
    struct Case {
        const char* why;
        void (*make)(const testing::temp_dir& dir, const fs::path& elsewhere);
        // What stands there before the open, not always what the open reports: an absent file
        // opened with O_CREAT is expected back as regular.
        own_file_found found;
    };
    const Case cases[] = {
        {"nothing", [](const testing::temp_dir&, const fs::path&) {}, own_file_found::absent},
        {"a regular file",
         [](const testing::temp_dir& dir, const fs::path&) { dir.write("OWN.REC", "record"); },
         own_file_found::regular},
        {"a link to a file",
         [](const testing::temp_dir& dir, const fs::path& elsewhere) {
             fs::create_symlink(elsewhere / "target", dir.path() / "OWN.REC");
         },
         own_file_found::not_regular},
        {"a dangling link",
         [](const testing::temp_dir& dir, const fs::path& elsewhere) {
             fs::create_symlink(elsewhere / "made", dir.path() / "OWN.REC");
         },
         own_file_found::not_regular},
        {"a FIFO",
         [](const testing::temp_dir& dir, const fs::path&) {
             // A plain open of a FIFO for reading or writing alone waits for the other end, which
             // nothing here opens, so such an open would hang the test.
             ASSERT_EQ(::mkfifo((dir.path() / "OWN.REC").c_str(), 0644), 0);
         },
         own_file_found::not_regular},
        {"a directory",
         [](const testing::temp_dir& dir, const fs::path&) { dir.make_dir("OWN.REC"); },
         own_file_found::not_regular},
    };
    for (const Case& c : cases) {
        for (const int flags : {O_RDONLY, O_RDWR | O_CREAT, O_WRONLY | O_CREAT | O_TRUNC,
                                O_WRONLY | O_CREAT | O_APPEND}) {
            SCOPED_TRACE(std::string(c.why) + ", flags " + std::to_string(flags));
            testing::temp_dir dir;
            testing::temp_dir elsewhere;
            elsewhere.write("target", "not the program's");
            c.make(dir, elsewhere.path());
            std::vector<std::string> told;
            set_own_file_notice(
                [](std::string_view path, void* names) {
                    static_cast<std::vector<std::string>*>(names)->emplace_back(path);
                },
                &told);
            const std::string path = (dir.path() / "OWN.REC").string();
            own_file file = open_own_file(path, flags);
            // The callback holds the address of told, which lives for one run, so it is taken out
            // before the run ends.
            set_own_file_notice(nullptr, nullptr);
            const bool creates = (flags & O_CREAT) != 0;
            const own_file_found expected =
                c.found == own_file_found::absent && creates ? own_file_found::regular : c.found;
            EXPECT_EQ(file.found, expected);
            EXPECT_EQ(file.fd.is_open(), expected == own_file_found::regular);
            EXPECT_EQ(told, c.found == own_file_found::not_regular ? std::vector<std::string>{path}
                                                                   : std::vector<std::string>{});
            EXPECT_EQ(elsewhere.read("target"), "not the program's");
            // An open with O_CREAT that followed the dangling link would make this file.
            EXPECT_FALSE(fs::exists(elsewhere.path() / "made"));
            if (c.found == own_file_found::regular) {
                // "record" is 6 bytes, and O_TRUNC empties it before the size is taken.
                EXPECT_EQ(file.size, (flags & O_TRUNC) ? 0 : 6);
            }
        }
    }
}

}  // namespace
}  // namespace velkarn::platform
