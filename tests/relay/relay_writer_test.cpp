// SPDX-License-Identifier: GPL-3.0-or-later
// Writing the relayed copies of a message and handing the server its copy.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "context/server_context.hpp"
#include "platform/stream.hpp"
#include "relay/copy_id.hpp"
#include "relay/export_scanner.hpp"
#include "relay/relay_writer.hpp"
#include "support/import_file.hpp"
#include "support/temp_dir.hpp"

namespace velkarn {
namespace {

using testing::current_dir_guard;
using testing::temp_dir;

// The member order matters: the guard is built from the directory's path, so dir must come first.
// Destruction runs in reverse, so the stream and the guard are gone before the directory is.
struct relay_box {
    temp_dir dir;
    current_dir_guard here{dir.path()};
    relay_settings settings;
    server_context ctx;
    platform::stream export_file;

    // The file names are relative and rely on the guard having already changed the current
    // directory. An empty address is entered like the others, so a test can put a gap in the
    // table.
    relay_box(const std::string& export_text, std::initializer_list<const char*> addresses) {
        dir.write("EXPORT.TXT", export_text);
        settings.import_path = "IMPORT.TXT";
        settings.base_dir = "FILES";
        for (const char* address : addresses)
            settings.recipients[settings.recipient_count++] = address;
        export_file = platform::open_file("EXPORT.TXT", platform::open_mode::read_text);
    }

    // Call this after the constructor has entered the addresses, since the server's entry goes
    // behind them. It must also come before relaying, as the server needs its configuration and
    // both directories to store a part.
    void enable_server() {
        settings.server_enabled = true;
        add_server_address(settings);
        dir.write("kormul.cfg", "0\n9424\n4092\nREPLY.IMP\nx\nOWN\nWORK\\\nSYSOP\n");
        dir.make_dir("FILES");
        dir.make_dir("WORK");
    }

    // Relays every message found; the number relayed.
    int relay_all() {
        // The search leaves the stream at the message's first line, and relay_message reads on
        // from there past the end line, so the two calls must alternate. The limit of 100 stops a
        // test that would otherwise find the same message forever.
        found_message found;
        int relayed = 0;
        while (find_next_message(export_file, found) && relayed < 100) {
            EXPECT_EQ(relay_message(export_file, found.block_file_name, settings, ctx), relay_ok);
            ++relayed;
        }
        return relayed;
    }

    std::string imported_with_ids() const {
        // No import file means that no copy was written, which the tests see as empty text.
        return dir.exists("IMPORT.TXT") ? dir.read("IMPORT.TXT") : "";
    }
    // The copies' IDs aside.
    std::string imported() const { return testing::without_copy_ids(imported_with_ids()); }
};

TEST(SenderOf, SixthOrFourthWord) {
    // With an "@" part the sender is the sixth word, without one the fourth. A word after the
    // sender, such as "$BID", does not shift it, runs of blanks and tabs count as one gap, and a
    // missing sender gives an empty result.
    EXPECT_EQ(sender_of("SP CALL @ BBS < SENDER\n").view(), "SENDER");
    EXPECT_EQ(sender_of("SP CALL < SENDER\n").view(), "SENDER");
    EXPECT_EQ(sender_of("SP CALL < SENDER $BID\n").view(), "SENDER");
    EXPECT_EQ(sender_of("SP CALL <\n").view(), "");
    EXPECT_EQ(sender_of("SP\tCALL  <   SENDER\r\n").view(), "SENDER");
}

TEST(RelayMessage, OneCopyPerAddress) {
    // Two messages and three table entries give four copies, because the empty address is skipped.
    // The copies are grouped by message, not by address. Each gets a new first line that starts
    // with "SP" and has the sender in capitals, the block's file name in place of the title, and
    // "/EX" as its end line. The second message has no sender, so its copies keep an empty place
    // after the "<".
    relay_box box(
        "sb ALL @ EU < dk2def\n"
        "the exported title\n"
        " go_7+. 001 of 002 foo.zip 0001000\n"
        "data line\n"
        "/ex\n"
        "SP X <\n"
        "t\n"
        " go_text. foo.err\n"
        "/EX\n",
        {"A1", "", "B2@BBS"});
    EXPECT_EQ(box.relay_all(), 2);
    EXPECT_EQ(box.imported(),
              "SP A1 < DK2DEF\nFOO.P01\n go_7+. 001 of 002 foo.zip 0001000\ndata line\n/EX\n"
              "SP B2@BBS < DK2DEF\nFOO.P01\n go_7+. 001 of 002 foo.zip 0001000\ndata line\n/EX\n"
              "SP A1 < \nFOO.ERR\n go_text. foo.err\n/EX\n"
              "SP B2@BBS < \nFOO.ERR\n go_text. foo.err\n/EX\n");
}

TEST(RelayMessage, MixedCaseEndLineIsCopiedOn) {
    // "/EX" and "/ex" end a message, "/Ex" does not. The first copy therefore runs on through the
    // whole second message up to its "/ex", and the search resumes at the third: three messages in
    // the file, two relayed.
    relay_box box(
        "SP A < S\nt\n go_7+. 001 of 001 one.zip\n/Ex\n"
        "SP B < T\nt\n go_7+. 001 of 001 two.zip\n/ex\n"
        "SP C < U\nt\n go_7+. 001 of 001 three.zip\n/EX\n",
        {"R"});
    EXPECT_EQ(box.relay_all(), 2);
    EXPECT_EQ(box.imported(),
              "SP R < S\nONE.7PL\n go_7+. 001 of 001 one.zip\n/Ex\n"
              "SP B < T\nt\n go_7+. 001 of 001 two.zip\n/EX\n"
              "SP R < U\nTHREE.7PL\n go_7+. 001 of 001 three.zip\n/EX\n");
}

TEST(RelayMessage, LongLinesAndOddBytesAreCopiedUnchanged) {
    // The 150 characters are read in more than one piece, and the copy must join them without a
    // line end between. The next line holds a NUL, so its length of 11 is given, and the copying
    // must go by length too, not stop at the NUL.
    std::string body = std::string(150, 'L') + "\n";
    body += std::string("nul\0byte \xff\n", 11);
    std::string message = "SP A < S\r\nt\r\n go_7+. 001 of 001 x.bin\r\n" + body;
    // The second piece of this line begins with "/EX" and ends the copy; the copy's
    // end line still stands on a line of its own.
    message += std::string(79, 'M') + "/EX and on\nnot copied\n/EX\n";
    // The 79 letters fill the first piece exactly, which puts "/EX and on" at the start of the
    // next. The copy gets a line end after the letters and then its own end line. What is left in
    // the file has no first line of a message, so one message is relayed.
    relay_box box(message, {"R"});
    EXPECT_EQ(box.relay_all(), 1);
    EXPECT_EQ(box.imported(), "SP R < S\nX.7PL\n go_7+. 001 of 001 x.bin\n" + body +
                                  std::string(79, 'M') + "\n/EX\n");
}

TEST(RelayMessage, TheServerGetsItsCopyLast) {
    relay_box box("SP KORMUL < dk2def\nupload\n go_7+. 002 of 003 foo.zip\nline\n/EX\n",
                  {"A1", "A2", "A3"});
    // The server becomes the fourth entry, after A1 to A3. The import file must hold just the
    // three mailbox copies, as the server's goes to it directly.
    box.enable_server();
    EXPECT_EQ(box.relay_all(), 1);
    const std::string copy = "FOO.P02\n go_7+. 002 of 003 foo.zip\nline\n/EX\n";
    EXPECT_EQ(box.imported(),
              "SP A1 < DK2DEF\n" + copy + "SP A2 < DK2DEF\n" + copy + "SP A3 < DK2DEF\n" + copy);
    // The server stored its copy as the part, and the scratch file is gone.
    EXPECT_EQ(box.dir.read("WORK/FOO.P02"),
              "SP KORMUL@KORMUL < DK2DEF\nFOO.P02\n go_7+. 002 of 003 foo.zip\nline\n");
    // This is the file that carries the copy to the server, in the current directory.
    EXPECT_FALSE(box.dir.exists("VELKARN.$$$"));
}

TEST(RelayMessage, AnOutputThatCannotBeOpenedEndsTheMessage) {
    relay_box box("SP A < S\nt\n go_7+. 001 of 001 x.bin\n/EX\n", {"R"});
    // A directory of that name makes opening the import file for writing fail. relay_message is
    // called directly below because relay_all() expects success.
    box.dir.make_dir("IMPORT.TXT");
    found_message found;
    ASSERT_TRUE(find_next_message(box.export_file, found));
    EXPECT_EQ(relay_message(box.export_file, found.block_file_name, box.settings, box.ctx),
              relay_output_failed);
}

// The IDs on the copies' first lines, in the order of the import file.
std::vector<std::string> copy_ids_of(const std::string& import_text) {
    // Follows the import file, so the IDs come by message first and then by address, with empty
    // entries left out.
    std::vector<std::string> ids;
    for (const auto& message : testing::read_import_messages(import_text))
        ids.push_back(message.copy_id);
    return ids;
}

std::vector<std::string> ids_of_copies(const std::string& export_text,
                                       std::initializer_list<const char*> addresses) {
    // Each call works in a fresh directory with a fresh context, so IDs that agree between two
    // calls cannot come from anything kept from an earlier run.
    relay_box box(export_text, addresses);
    box.relay_all();
    return copy_ids_of(box.imported_with_ids());
}

TEST(RelayMessage, EveryCopyCarriesAnIdOfItsOwnOnItsFirstLine) {
    // The exported ID stands in two places, on the first line and in the routing line. The copy
    // replaces the one on the first line, together with the "@ VELKRN" part, and must leave the
    // routing line alone.
    const std::string message =
        "SP KORMUL @ VELKRN < DL1ABC $101_DB0TST\r\nUPLOAD.P01\r\n"
        "R:270101/0929Z @:DB0TST.#TST.DEU.EU #:101 [Testcity] $:101_DB0TST\r\n"
        " go_7+. 001 of 002 upload.bin\r\n/EX\r\n";
    relay_box box(message, {"DB0RLY", "DL2AAA@DB0XYZ"});
    box.relay_all();
    const std::string text = box.imported_with_ids();
    const std::vector<std::string> ids = copy_ids_of(text);
    ASSERT_EQ(ids.size(), 2u);
    for (const std::string& id : ids) EXPECT_TRUE(is_copy_id(id)) << id;
    // Both copies come from one message, so the address has to be part of what the ID is made
    // from.
    EXPECT_NE(ids[0], ids[1]);
    // Only the first line changes: the routing lines stay as exported.
    EXPECT_EQ(text.substr(0, text.find('\n') + 1), "SP DB0RLY < DL1ABC $" + ids[0] + "\n");
    EXPECT_NE(text.find("R:270101/0929Z @:DB0TST.#TST.DEU.EU #:101 [Testcity] $:101_DB0TST"),
              std::string::npos);
}

TEST(RelayMessage, ACopyMadeAgainCarriesTheSameId) {
    struct Case {
        const char* first;
        const char* second;
        bool same;
        const char* why;
    };
    // The first pair differs in letter case, title and routing lines but shares one ID, and its
    // copies get equal IDs. The second pair differs in nothing but the ID. The last three have no
    // ID, so the content stands in for it, and one changed letter, "line" to "linf", gives other
    // IDs.
    const Case cases[] = {
        {"SP K @ V < A $101_DB0TST\nt\nR:1 $:101_DB0TST\n go_7+. 001 of 001 a.bin\n/EX\n",
         "sp k @ v < a $101_db0tst\nt2\nR:2\nR:1 $:101_DB0TST\n go_7+. 001 of 001 a.bin\n/EX\n",
         true, "the message's own ID decides, whatever else changed"},
        {"SP K @ V < A $101_DB0TST\nt\n go_7+. 001 of 001 a.bin\n/EX\n",
         "SP K @ V < A $102_DB0TST\nt\n go_7+. 001 of 001 a.bin\n/EX\n", false,
         "another message's ID"},
        {"SP K < A\nt\n go_7+. 001 of 001 a.bin\nline\n/EX\n",
         "SP K < A\nt\n go_7+. 001 of 001 a.bin\nline\n/EX\n", true,
         "without an ID the bytes decide: the same bytes"},
        {"SP K < A\nt\n go_7+. 001 of 001 a.bin\nline\n/EX\n",
         "SP K < A\nt\n go_7+. 001 of 001 a.bin\nlinf\n/EX\n", false,
         "without an ID the bytes decide: one byte of the body"},
        {"SP K < A\nt\n go_7+. 001 of 001 a.bin\nline\n/EX\n",
         "SP K < A\nu\n go_7+. 001 of 001 a.bin\nline\n/EX\n", false,
         "without an ID the bytes decide: the title"},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> first = ids_of_copies(c.first, {"R1", "R2"});
        const std::vector<std::string> second = ids_of_copies(c.second, {"R1", "R2"});
        // The sizes must be certain before the elements are read below; ASSERT ends the test where
        // EXPECT would go on.
        ASSERT_EQ(first.size(), 2u) << c.why;
        ASSERT_EQ(second.size(), 2u) << c.why;
        EXPECT_NE(first[0], first[1]) << c.why;
        // Checked for each address by itself: both copies must keep their IDs or both must change.
        EXPECT_EQ(first[0] == second[0], c.same) << c.why;
        EXPECT_EQ(first[1] == second[1], c.same) << c.why;
    }
    // The address is taken without regard to letter case, as the mailbox takes it.
    EXPECT_EQ(ids_of_copies("SP K < A\nt\n go_text. a.err\n/EX\n", {"dl1abc@db0xyz"}),
              ids_of_copies("SP K < A\nt\n go_text. a.err\n/EX\n", {"DL1ABC@DB0XYZ"}));
}

TEST(RelayMessage, ACopyThisProgramWroteIsPassedOverWhenItComesBack) {
    // The first run relays to an address that routes back to the program's partner: the
    // mailbox exports the copy again, with its ID on the first line.
    relay_box first("SP KORMUL @ VELKRN < DL1ABC $101_DB0TST\nt\n go_text. a.err\n/EX\n",
                    {"KORMUL@VELKRN"});
    first.relay_all();
    const std::vector<testing::import_message> copies =
        testing::read_import_messages(first.imported_with_ids());
    ASSERT_EQ(copies.size(), 1u);
    // The returned message has the copy's ID on its first line and the block name as its title.
    // The added routing line and the lower case "/ex" must not keep it from being recognised.
    const std::string back = "SP KORMUL @ VELKRN < DL1ABC $" + copies[0].copy_id +
                             "\nA.ERR\nR:270101/1130Z $:" + copies[0].copy_id +
                             "\n go_text. a.err\n 7PLUS line\n/ex\n";
    const std::string foreign =
        "SP KORMUL @ VELKRN < DL1ABC $102_DB0TST\nt\n go_text. b.err\n/EX\n";
    // A foreign ID of the same length and prefix, whose check does not hold.
    std::string lookalike_id = copies[0].copy_id;
    // Index 11 is the last of the ID's twelve characters. Choosing "B" when it is "A", and "A"
    // otherwise, makes sure that it changes.
    lookalike_id[11] = lookalike_id[11] == 'A' ? 'B' : 'A';
    const std::string lookalike =
        "SP KORMUL @ VELKRN < DL1ABC $" + lookalike_id + "\nt\n go_text. c.err\n/EX\n";

    relay_box second(back + foreign + lookalike, {"KORMUL@VELKRN"});
    std::vector<passed_message> passed;
    found_message found;
    std::vector<std::string> names;
    // The callback hears of messages the search passes over, while the loop body sees those to be
    // relayed. Relaying inside the loop is needed to move the stream on, since the search leaves
    // it at the start of the message it found.
    while (find_next_message(second.export_file, found,
                             [&](const passed_message& m) { passed.push_back(m); })) {
        names.emplace_back(found.block_file_name.view());
        ASSERT_EQ(
            relay_message(second.export_file, found.block_file_name, second.settings, second.ctx),
            relay_ok);
    }
    // The foreign message and the lookalike are both relayed: a prefix and length that fit do not
    // make an ID one of the program's own.
    EXPECT_EQ(names, (std::vector<std::string>{"B.ERR", "C.ERR"}));
    ASSERT_EQ(passed.size(), 1u);
    EXPECT_EQ(passed[0].reason, pass_reason::own_copy);
    // The returned copy is first in the export file, hence offset 0. The title is reported with
    // its line end.
    EXPECT_EQ(passed[0].message_start, 0);
    EXPECT_EQ(passed[0].title.view(), "A.ERR\n");
}

}  // namespace
}  // namespace velkarn
