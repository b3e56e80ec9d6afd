// Writing the relayed copies of a message and handing the server its copy.
#include <gtest/gtest.h>

#include <string>

#include "context/server_context.hpp"
#include "platform/stream.hpp"
#include "relay/export_scanner.hpp"
#include "relay/relay_writer.hpp"
#include "support/temp_dir.hpp"

namespace velkarn {
namespace {

using testing::current_dir_guard;
using testing::temp_dir;

// Relaying is tested without a configuration file: the box fills the settings itself and opens the
// export text as a stream. Finding and relaying take turns on that one stream, so each copy must
// leave it where the search for the next message can go on. The server is off unless a test
// switches it on, which has to happen before relaying. Results are read from the import file and,
// for the server, from its work directory.
struct relay_box {
    temp_dir dir;
    current_dir_guard here{dir.path()};
    relay_settings settings;
    server_context ctx;
    platform::stream export_file;

    relay_box(const std::string& export_text, std::initializer_list<const char*> addresses) {
        dir.write("EXPORT.TXT", export_text);
        settings.import_path = "IMPORT.TXT";
        settings.base_dir = "FILES";
        // Addresses fill the slots from 0 on, and an empty one takes a slot as well.
        for (const char* address : addresses)
            settings.recipients[settings.recipient_count++] = address;
        export_file = platform::open_file("EXPORT.TXT", platform::open_mode::read_text);
    }

    void enable_server() {
        settings.server_enabled = true;
        // The constructor has already filled in the recipients, so the server's address goes
        // behind them.
        add_server_address(settings);
        dir.write("kormul.cfg", "0\n9424\n4092\nREPLY.IMP\nx\nOWN\nWORK\\\nSYSOP\n");
        dir.make_dir("FILES");
        dir.make_dir("WORK");
    }

    // Relays every message found; the number relayed.
    int relay_all() {
        found_message found;
        int relayed = 0;
        // The bound of 100 ends the test with a wrong count, not an endless loop, if the search
        // should keep finding messages.
        while (find_next_message(export_file, found) && relayed < 100) {
            // An EXPECT is needed here: a fatal ASSERT returns without a value and does not
            // compile in a function that returns int.
            EXPECT_EQ(relay_message(export_file, found.block_file_name, settings, ctx), relay_ok);
            ++relayed;
        }
        return relayed;
    }

    // A run that made no copies leaves no import file, which reads here as an empty text.
    std::string imported() const { return dir.exists("IMPORT.TXT") ? dir.read("IMPORT.TXT") : ""; }
};

TEST(SenderOf, SixthOrFourthWord) {
    // With @ and a mailbox the sender is the sixth word; without them it is the fourth, even when
    // a fifth follows it. A line with only three words gives an empty sender.
    EXPECT_EQ(sender_of("SP CALL @ BBS < SENDER\n").view(), "SENDER");
    EXPECT_EQ(sender_of("SP CALL < SENDER\n").view(), "SENDER");
    EXPECT_EQ(sender_of("SP CALL < SENDER $BID\n").view(), "SENDER");
    EXPECT_EQ(sender_of("SP CALL <\n").view(), "");
    // Tabs and runs of blanks part the words just as one blank does, and the line end is no part
    // of the sender.
    EXPECT_EQ(sender_of("SP\tCALL  <   SENDER\r\n").view(), "SENDER");
}

TEST(RelayMessage, OneCopyPerAddress) {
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
    // Two messages to three slots give four copies, as the empty slot is passed over. All copies
    // of one message come before those of the next. The title is replaced by the block's name, the
    // sender is put in capitals, and /ex is written as /EX.
    EXPECT_EQ(box.relay_all(), 2);
    EXPECT_EQ(box.imported(),
              "SP A1 < DK2DEF\nFOO.P01\n go_7+. 001 of 002 foo.zip 0001000\ndata line\n/EX\n"
              "SP B2@BBS < DK2DEF\nFOO.P01\n go_7+. 001 of 002 foo.zip 0001000\ndata line\n/EX\n"
              "SP A1 < \nFOO.ERR\n go_text. foo.err\n/EX\n"
              "SP B2@BBS < \nFOO.ERR\n go_text. foo.err\n/EX\n");
}

TEST(RelayMessage, MixedCaseEndLineIsCopiedOn) {
    relay_box box(
        "SP A < S\nt\n go_7+. 001 of 001 one.zip\n/Ex\n"
        "SP B < T\nt\n go_7+. 001 of 001 two.zip\n/ex\n"
        "SP C < U\nt\n go_7+. 001 of 001 three.zip\n/EX\n",
        {"R"});
    // Three blocks give two relayed messages: /Ex does not end the first, so its copy runs on
    // through the second message up to /ex.
    EXPECT_EQ(box.relay_all(), 2);
    EXPECT_EQ(box.imported(),
              "SP R < S\nONE.7PL\n go_7+. 001 of 001 one.zip\n/Ex\n"
              "SP B < T\nt\n go_7+. 001 of 001 two.zip\n/EX\n"
              "SP R < U\nTHREE.7PL\n go_7+. 001 of 001 three.zip\n/EX\n");
}

TEST(RelayMessage, LongLinesAndOddBytesAreCopiedUnchanged) {
    std::string body = std::string(150, 'L') + "\n";
    // The length, 11, keeps the bytes behind the NUL in the string.
    body += std::string("nul\0byte \xff\n", 11);
    std::string message = "SP A < S\r\nt\r\n go_7+. 001 of 001 x.bin\r\n" + body;
    // The second piece of this line begins with "/EX" and ends the copy; the copy's
    // end line still stands on a line of its own.
    message += std::string(79, 'M') + "/EX and on\nnot copied\n/EX\n";
    relay_box box(message, {"R"});
    // What follows the early end holds no message start, so nothing more is found.
    EXPECT_EQ(box.relay_all(), 1);
    EXPECT_EQ(box.imported(), "SP R < S\nX.7PL\n go_7+. 001 of 001 x.bin\n" + body +
                                  std::string(79, 'M') + "\n/EX\n");
}

TEST(RelayMessage, TheServerGetsItsCopyLast) {
    relay_box box("SP KORMUL < dk2def\nupload\n go_7+. 002 of 003 foo.zip\nline\n/EX\n",
                  {"A1", "A2", "A3"});
    box.enable_server();
    EXPECT_EQ(box.relay_all(), 1);
    // Part 002 of 003 of foo.zip gets the title FOO.P02, the name the server stores it under as
    // well.
    const std::string copy = "FOO.P02\n go_7+. 002 of 003 foo.zip\nline\n/EX\n";
    // The server's copy does not go into the import file; it holds only those for A1, A2 and A3.
    EXPECT_EQ(box.imported(),
              "SP A1 < DK2DEF\n" + copy + "SP A2 < DK2DEF\n" + copy + "SP A3 < DK2DEF\n" + copy);
    // The server stored its copy as the part, and the scratch file is gone.
    EXPECT_EQ(box.dir.read("WORK/FOO.P02"),
              "SP KORMUL@KORMUL < DK2DEF\nFOO.P02\n go_7+. 002 of 003 foo.zip\nline\n");
    EXPECT_FALSE(box.dir.exists("VELKARN.$$$"));
}

TEST(RelayMessage, AnOutputThatCannotBeOpenedEndsTheMessage) {
    relay_box box("SP A < S\nt\n go_7+. 001 of 001 x.bin\n/EX\n", {"R"});
    box.dir.make_dir("IMPORT.TXT");
    found_message found;
    ASSERT_TRUE(find_next_message(box.export_file, found));
    // Called directly, because relay_all expects relay_ok from each message.
    EXPECT_EQ(relay_message(box.export_file, found.block_file_name, box.settings, box.ctx),
              relay_output_failed);
}

}  // namespace
}  // namespace velkarn
