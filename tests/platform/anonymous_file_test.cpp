// Anonymous files: written, then read back from the start, with no name anywhere, by
// each of the ways the host may offer (a memory file, O_TMPFILE, a scratch name).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/anonymous_file.hpp"
#include "platform/test_switches.hpp"
#include "support/temp_dir.hpp"

namespace velkarn::platform {
namespace {

std::string read_all(stream& in) {
    std::string text;
    for (int c; (c = in.get()) != end_of_file;) text.push_back(static_cast<char>(c));
    return text;
}

struct host_offers {
    bool memory_files;
    bool nameless_files;
    const char* why;
};

TEST(AnonymousFile, IsWrittenThenReadFromItsStartAndHasNoName) {
    const host_offers ways[] = {
        {true, true, "memory file"},
        {false, true, "O_TMPFILE in the current directory"},
        {false, false, "a scratch name, removed at once"},
    };
    std::string message;
    for (int i = 0; i < 500; ++i) message += "line " + std::to_string(i) + "\r\n";
    std::string as_text;
    for (int i = 0; i < 500; ++i) as_text += "line " + std::to_string(i) + "\n";
    for (const host_offers& way : ways) {
        SCOPED_TRACE(way.why);
        set_memory_files_enabled(way.memory_files);
        set_nameless_files_enabled(way.nameless_files);
        testing::temp_dir dir;
        testing::current_dir_guard here(dir.path());
        for (open_mode mode : {open_mode::write_text, open_mode::write_binary}) {
            stream file = open_anonymous(mode);
            ASSERT_TRUE(file);
            EXPECT_TRUE(file.write(message));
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
        }
        EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    }
    set_memory_files_enabled(true);
    set_nameless_files_enabled(true);
    EXPECT_FALSE(open_anonymous(open_mode::read_text));
}

TEST(AnonymousFile, OnlyAFileOpenForReadingAndWritingIsRewound) {
    testing::temp_dir dir;
    stream written = open_file(dir / "OUT.TXT", open_mode::write_text);
    written.write("abc");
    EXPECT_FALSE(written.rewind_for_reading());
    EXPECT_TRUE(written.write("def")) << "the stream stays as it was";
    EXPECT_TRUE(written.close());
    EXPECT_EQ(dir.read("OUT.TXT"), "abcdef");
    EXPECT_FALSE(stream().rewind_for_reading());
}

}  // namespace
}  // namespace velkarn::platform
