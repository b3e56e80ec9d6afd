// SPDX-License-Identifier: GPL-3.0-or-later
// Anonymous files: written, then read back from the start, with no name anywhere, held
// in the stream's buffer or by each of the ways the host may offer (a memory file,
// O_TMPFILE, a scratch name), also when a file outgrows the buffer half-way.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/anonymous_file.hpp"
#include "platform/test_switches.hpp"
#include "support/stream_text.hpp"
#include "support/temp_dir.hpp"

namespace velkarn::platform {
namespace {

using testing::read_all;

// Drives open_anonymous through each place it can keep its data, chosen by a memory limit and two
// switches that turn host features off. Every way must behave alike: write, rewind, read, with no
// entry appearing in the current directory. A second test covers streams that cannot be rewound.
struct host_offers {
    std::size_t memory_limit;
    bool memory_files;
    bool nameless_files;
    const char* why;
};

TEST(AnonymousFile, IsWrittenThenReadFromItsStartAndHasNoName) {
    // A limit of 0 rules out the stream's buffer from the start; 1000 lets the file begin there
    // and move out later.
    const host_offers ways[] = {
        {anonymous_memory_limit, true, true, "the stream's own buffer"},
        {0, true, true, "memory file"},
        {0, false, true, "O_TMPFILE in the current directory"},
        {0, false, false, "a scratch name, removed at once"},
        {1000, true, true, "a memory file once the buffer is outgrown"},
        {1000, false, false, "a scratch name once the buffer is outgrown"},
    };
    std::string message;
    for (int i = 0; i < 500; ++i) message += "line " + std::to_string(i) + "\r\n";
    // What text mode must give back: the same lines with each CR LF read as a single LF.
    std::string as_text;
    for (int i = 0; i < 500; ++i) as_text += "line " + std::to_string(i) + "\n";
    for (const host_offers& way : ways) {
        SCOPED_TRACE(way.why);
        set_memory_files_enabled(way.memory_files);
        set_nameless_files_enabled(way.nameless_files);
        testing::temp_dir dir;
        testing::current_dir_guard here(dir.path());
        for (open_mode mode : {open_mode::write_text, open_mode::write_binary}) {
            stream file = open_anonymous(mode, way.memory_limit);
            ASSERT_TRUE(file);
            // The message is 4890 bytes. Its first 900 fit under the limit of 1000 and the rest go
            // past it, so the move happens with data already held.
            EXPECT_TRUE(file.write(message.substr(0, 900)));
            EXPECT_TRUE(file.write(message.substr(900)));
            // The size counts the bytes as written, carriage returns included, in text mode too.
            EXPECT_EQ(file.size(), static_cast<std::int64_t>(message.size()));
            EXPECT_EQ(file.identity().has_value(), way.memory_limit < message.size())
                << "a descriptor only once the buffer is outgrown";
            EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "no name anywhere";
            ASSERT_TRUE(file.rewind_for_reading());
            EXPECT_EQ(read_all(file), mode == open_mode::write_text ? as_text : message);
            EXPECT_FALSE(file.error());
            // Read again from the start, as the server reads a request twice.
            ASSERT_TRUE(file.rewind_for_reading());
            char line[80];
            EXPECT_STREQ(file.read_line(line, sizeof line),
                         mode == open_mode::write_text ? "line 0\n" : "line 0\r\n");
            EXPECT_FALSE(file.write("no writing while reading"));
            EXPECT_TRUE(file.seek(8));
            EXPECT_STREQ(file.read_line(line, sizeof line),
                         mode == open_mode::write_text ? "line 1\n" : "line 1\r\n");
        }
        EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    }
    // Switched back on so that later tests in the same process find the host features enabled.
    set_memory_files_enabled(true);
    set_nameless_files_enabled(true);
    // A read mode is refused with either limit, as a new anonymous file has nothing to read.
    EXPECT_FALSE(open_anonymous(open_mode::read_text));
    EXPECT_FALSE(open_anonymous(open_mode::read_text, 0));
}

TEST(AnonymousFile, OnlyAFileOpenForReadingAndWritingIsRewound) {
    testing::temp_dir dir;
    stream written = open_file(dir / "OUT.TXT", open_mode::write_text);
    written.write("abc");
    // The refusal must leave the write position alone, so "def" lands behind "abc".
    EXPECT_FALSE(written.rewind_for_reading());
    EXPECT_TRUE(written.write("def")) << "the stream stays as it was";
    EXPECT_TRUE(written.close());
    EXPECT_EQ(dir.read("OUT.TXT"), "abcdef");
    // A stream with no file open is refused as well.
    EXPECT_FALSE(stream().rewind_for_reading());
}

}  // namespace
}  // namespace velkarn::platform
