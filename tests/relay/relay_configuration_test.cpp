// SPDX-License-Identifier: GPL-3.0-or-later
// The relay configuration "velkarn.cfg": positions, comments, the server switch.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "relay/relay_configuration.hpp"
#include "support/temp_dir.hpp"

namespace velkarn {
namespace {

// Runs a configuration text through the real reader by way of a file, then adds the server's
// address. That second call is made for every text, but it extends the table only when the server
// switch is on. EXPECT_TRUE is used because the ASSERT macros cannot return from a function that
// has a result.
relay_settings read(const std::string& text) {
    testing::temp_dir dir;
    dir.write("velkarn.cfg", text);
    relay_settings settings;
    EXPECT_TRUE(read_relay_configuration(dir / "velkarn.cfg", settings));
    add_server_address(settings);
    return settings;
}

// Goes by table_size(), not recipient_count, because the count leaves out the server's entry: two
// configured addresses and the server give three.
std::vector<std::string> table(const relay_settings& settings) {
    std::vector<std::string> addresses;
    for (std::size_t i = 0; i < settings.table_size(); ++i)
        addresses.emplace_back(settings.recipients[i].view());
    return addresses;
}

TEST(RelayConfiguration, PositionsGiveTheSettings) {
    // Comment lines and the empty line take no position, so "box" is position 1, the export path
    // 2, the import path 3, the base directory 4, the switch 5, "12" 6, and the addresses follow
    // from 7. A path ends at the first blank, which drops "trailing words". The NUL line needs its
    // explicit length of 26, as a plain literal would end at its first byte.
    relay_settings s = read(std::string("# relay\n"
                                        "box\n"
                                        "\n"
                                        "  c:\\box\\export.txt  trailing words\n"
                                        "#\n"
                                        "c:\\box\\import.txt\n"
                                        "\tc:\\box\\files\\\n"
                                        "yes\n"
                                        "12\n"
                                        "dl1abc@db0xyz\n") +
                            std::string("\0 a NUL line is a comment\n", 26) + "second@x\n");
    EXPECT_EQ(s.export_path.view(), "C:\\BOX\\EXPORT.TXT");
    EXPECT_EQ(s.import_path.view(), "C:\\BOX\\IMPORT.TXT");
    EXPECT_EQ(s.base_dir.view(), "C:\\BOX\\FILES");
    EXPECT_TRUE(s.server_enabled);
    EXPECT_EQ(s.recipient_count, 2u);
    EXPECT_EQ(table(s), (std::vector<std::string>{"DL1ABC@DB0XYZ", "SECOND@X", "KORMUL@KORMUL"}));
    // The server stands behind the configured addresses, so with two of them its index is 2.
    EXPECT_EQ(s.server_slot, 2u);
}

TEST(RelayConfiguration, ServerSwitch) {
    struct switch_case {
        const char* line;
        bool enabled;
    };
    // The first three characters of the line decide, in either letter case: "YESTERDAY" switches
    // the server on, while " YES" does not, because leading blanks are not skipped here as they
    // are for the paths.
    const switch_case cases[] = {{"YES\n", true},       {"yes\n", true},   {"Yes please\n", true},
                                 {"YESTERDAY\n", true}, {" YES\n", false}, {"NO\n", false},
                                 {"YE\n", false},       {"   \n", false}};
    for (const auto& c : cases)
        EXPECT_EQ(read(std::string("1\nE\nI\nB\n") + c.line + "0\n").server_enabled, c.enabled)
            << c.line;
}

TEST(RelayConfiguration, BaseDirectoryIsCutBeforeItsLastSeparator) {
    struct base_case {
        const char* word;
        const char* base;
    };
    // A trailing separator keeps the whole directory, while a path without one loses its last
    // part. A slash serves when there is no backslash; in "A\B/C" the backslash decides, which
    // leaves "A".
    const base_case cases[] = {{"C:\\BOX\\FILES\\", "C:\\BOX\\FILES"},
                               {"C:\\BOX\\FILES", "C:\\BOX"},
                               {"FILES", "FILES"},
                               {"/box/files/", "/BOX/FILES"},
                               {"A\\B/C", "A"},
                               {"\\", ""}};
    for (const auto& c : cases)
        EXPECT_EQ(read(std::string("1\nE\nI\n") + c.word + "\n").base_dir.view(), c.base) << c.word;
}

TEST(RelayConfiguration, RecipientTables) {
    // Six counting lines with the server enabled: the server is the only address.
    relay_settings six = read("1\nE\nI\nB\nYES\n0\n");
    EXPECT_EQ(table(six), std::vector<std::string>{"KORMUL@KORMUL"});
    EXPECT_EQ(six.server_slot, 0u);

    // Five lines with YES in the fifth: the same.
    EXPECT_EQ(table(read("1\nE\nI\nB\nYES\n")), std::vector<std::string>{"KORMUL@KORMUL"});

    // Four lines with YES in the fourth: position 5 is missing, no server.
    relay_settings four = read("1\nE\nI\nYES\n");
    // The word lands in position 4 and is taken as the base directory, so it cannot act as the
    // switch.
    EXPECT_FALSE(four.server_enabled);
    EXPECT_EQ(four.recipient_count, 0u);
    EXPECT_EQ(four.base_dir.view(), "YES");

    // Sixteen counting lines: positions 15 and 16 are ignored.
    std::string sixteen = "1\nE\nI\nB\nYES\n0\n";
    // Positions 7 to 14 hold eight addresses. The server still gets a ninth entry when they are
    // all taken.
    for (int i = 7; i <= 16; ++i) sixteen += "A" + std::to_string(i) + "\n";
    EXPECT_EQ(table(read(sixteen)), (std::vector<std::string>{"A7", "A8", "A9", "A10", "A11", "A12",
                                                              "A13", "A14", "KORMUL@KORMUL"}));

    // A line of blanks takes a position and leaves its setting empty.
    relay_settings blanks = read("1\nE\n   \nB\nNO\n0\n  \nX\n");
    // The empty entry stays in the table, so "X" keeps index 1.
    EXPECT_EQ(blanks.import_path.view(), "");
    EXPECT_EQ(table(blanks), (std::vector<std::string>{"", "X"}));
}

TEST(RelayConfiguration, MissingAndMalformedFiles) {
    relay_settings settings;
    EXPECT_FALSE(read_relay_configuration("/nonexistent/velkarn.cfg", settings));

    // Over-long lines are read in pieces of 79 characters; binary bytes are kept.
    std::string text = "1\n" + std::string(100, 'e') + "\n";
    text += std::string("\xff\xfe\x01 x\n\r\n", 8);
    relay_settings s = read(text);
    EXPECT_EQ(s.export_path.view(), std::string(79, 'E'));
    EXPECT_EQ(s.import_path.view(), std::string(21, 'E'));
    EXPECT_EQ(s.base_dir.view(), "\xff\xfe\x01");
}

}  // namespace
}  // namespace velkarn
