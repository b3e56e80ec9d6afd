// SPDX-License-Identifier: GPL-3.0-or-later
// Finding the messages of the export file that carry a 7PLUS block, and their names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/stream.hpp"
#include "relay/block_file_name.hpp"
#include "relay/export_scanner.hpp"
#include "support/temp_dir.hpp"

namespace velkarn {
namespace {

TEST(BlockFileName, NamesFromThe7PlusLine) {
    struct name_case {
        const char* line;
        const char* name;
    };
    const name_case cases[] = {
        {" go_7+. 003 of 012 name.zip 0020000 2600 098 (7PLUS v1.6) \xb0\xb1\xb2", "NAME.P03"},
        {" go_7+. 011 of 012 name.zip 0020000", "NAME.P0B"},
        {" go_7+. 026 of 030 name.zip x", "NAME.P1A"},
        {" go_7+. 001 of 001 name.zip 0000100", "NAME.7PL"},
        {" GO_7+. 001 of 002 Mixed.Tar.gz", "MIXED.P01"},
        {" go_7+. 001 of 002 abcdefghijklmnop.zip", "ABCDEFGHIJKL.P01"},
        {" go_text. name.err\n", "NAME.ERR"},
        {" go_text. Name.Cor trailing\n", "NAME.COR"},
        // Lines whose fields cannot be read still give a plain name.
        {" go_7+.", "NONAME.7PL"},
        {" go_7+. xyz of 3 name.zip", "NONAME.7PL"},
        {" go_7+. 002 of", "NONAME.7PL"},
        {" go_7+. 002 of 003", "NONAME.P02"},
        {" go_7+. 2 of 3 ..\\..\\etc", "NONAME.P02"},
        {" go_7+. 2 of 3 \\dir\\x:y", "DIRXY.P02"},
        {" go_7+. -1 of 3 n", "N.PFFFFFFFF"},
    };
    for (const auto& c : cases) {
        auto name = block_file_name(c.line);
        EXPECT_EQ(name.view(), c.name) << c.line;
        // A part is stored under its name in the work directory.
        EXPECT_EQ(name.view().find_first_of("\\/:"), std::string_view::npos);
        EXPECT_EQ(name.view().find(".."), std::string_view::npos);
    }
    // A text may name a file in a directory of the file area.
    EXPECT_EQ(block_file_name(" go_text. sub\\name.zip").view(), "SUB\\NAME.ZIP");
    EXPECT_EQ(block_file_name(" go_text.").view(), "NONAME");
    EXPECT_EQ(block_file_name(" go_text. a\x01\x7f.cor").view(), "A.COR");
}

struct scanned {
    std::int64_t start;
    std::string name;
    std::string first_line;  // the line the file stands at
};

std::vector<scanned> scan(const std::string& text) {
    testing::temp_dir dir;
    dir.write("EXPORT.TXT", text);
    platform::stream in = platform::open_file(dir / "EXPORT.TXT", platform::open_mode::read_text);
    std::vector<scanned> found;
    found_message message;
    while (find_next_message(in, message)) {
        EXPECT_EQ(in.tell(), message.message_start);
        char line[80];
        std::string first = in.read_line(line, sizeof line) ? line : "";
        found.push_back(
            {message.message_start, std::string(message.block_file_name.view()), first});
        if (found.size() > 100) break;
    }
    return found;
}

TEST(FindNextMessage, FindsMessagesWithA7PlusBlock) {
    const std::string text =
        "text before the first message\n"
        "SP DL1ABC @ DB0XYZ < DK2DEF\n"  // offset 30
        "title\n"
        "no 7PLUS here\n"
        "/EX\n"
        "between messages\n"
        "sb ALL @ EU < DK2DEF\n"
        "title\n"
        " go_7+. 001 of 002 foo.zip 0001000\n"
        "/ex\n"
        "sP X < Y\n"
        "t\n"
        " go_other. a\n"
        " go_7+. 001 of 001 hidden.zip\n"
        "/EX\n"
        "SP X < Y\n"
        "t\n"
        " go_text. foo.err\n"
        "/EX\n";
    auto found = scan(text);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].name, "FOO.P01");
    EXPECT_EQ(found[0].first_line, "sb ALL @ EU < DK2DEF\n");
    EXPECT_EQ(found[1].name, "FOO.ERR");
    EXPECT_EQ(found[1].start, static_cast<std::int64_t>(text.rfind("SP X < Y")));
}

TEST(FindNextMessage, OffsetsOfCrLfFiles) {
    const std::string text =
        "junk\r\n\r\nSP A < B\r\nt\r\n/EX\r\nSP C < D\r\nt\r\n go_7+. 001 of 001 x.bin\r\n/EX\r\n";
    auto found = scan(text);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].start, static_cast<std::int64_t>(text.find("SP C")));
    EXPECT_EQ(found[0].first_line, "SP C < D\n");
}

TEST(FindNextMessage, EndsOnAnyInput) {
    // A message whose 7PLUS line never comes, over-long lines, binary bytes.
    EXPECT_TRUE(scan("SP A < B\ntitle\nbody\n").empty());
    EXPECT_TRUE(scan("").empty());
    std::string binary;
    for (int i = 0; i < 5000; ++i) binary.push_back(static_cast<char>((i * 131) % 256));
    EXPECT_LE(scan(binary).size(), 100u);
    // A 7PLUS line in the second piece of an over-long line is a line of its own.
    auto found = scan("SP A < B\nt\n" + std::string(79, 'x') + " go_7+. 001 of 001 n.z\n/EX\n");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].name, "N.7PL");
}

}  // namespace
}  // namespace velkarn
