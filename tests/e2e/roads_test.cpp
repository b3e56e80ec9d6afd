// SPDX-License-Identifier: GPL-3.0-or-later
// The two roads through the system: a file request answered with 7PLUS parts, and an
// upload in parts, in any order over several runs, decoded into the file area.
#include <string>
#include <vector>

#include "e2e_fixture.hpp"

namespace velkarn::testing {
namespace {

// Requests BAR.ZIP (20000 bytes: three parts) from a mailbox and returns the replies.
std::vector<import_message> requested_parts(const std::string& original) {
    mailbox box = new_mailbox();
    box.write("FILES/BAR.ZIP", original);
    box.export_messages({file_request("BAR.ZIP")});
    run_quietly(box);
    EXPECT_FALSE(box.exists("EXPORT.TXT"));
    EXPECT_FALSE(box.exists("VELKARN.$$$"));
    return box.imported();
}

// The text with CR LF line ends, as a DOS mailbox exports it.
std::string with_crlf(const std::string& text) {
    std::string crlf;
    for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return crlf;
}

TEST(FileRequest, TheFileIsMailedBackInParts) {
    const std::string original = sample_bytes(20000);
    std::vector<import_message> replies = requested_parts(original);
    ASSERT_EQ(replies.size(), 3u);
    for (std::size_t k = 0; k < replies.size(); ++k) {
        const import_message& m = replies[k];
        const std::string part = "BAR.P0" + std::to_string(k + 1);
        EXPECT_EQ(m.address(), "SP USER@DB0ABC.#NRW.DEU.EU < OWNBBS");
        EXPECT_EQ(m.title(), "7+ File: " + part);
        EXPECT_EQ(m.header("Destination: "), "\\" + part);
        EXPECT_EQ(m.header("7PFrom: "), "KORMUL@OWNBBS");
        part_lines lines = find_part(m);
        ASSERT_TRUE(lines.found);
        EXPECT_EQ(lines.header.substr(0, 19), " go_7+. 00" + std::to_string(k + 1) + " of 003 ");
        EXPECT_EQ(lines.footer, " stop_7+. (" + part + ")");
    }
    // A small request body: 135 lines of 62 bytes a part.
    EXPECT_EQ(find_part(replies[0]).data.size(), 135u);
    EXPECT_EQ(carried_file(replies, original.size()), original);
}

TEST(Upload, PartsInAnyOrderOverSeveralRunsAreDecoded) {
    const std::string original = sample_bytes(20000, 7);
    std::vector<import_message> parts = requested_parts(original);
    ASSERT_EQ(parts.size(), 3u);

    mailbox box = new_mailbox();
    // Part 2 first: stored, the set is incomplete, nobody is answered.
    box.export_messages({message_to_server("USER", "FOO.P02", part_text(parts[1]))});
    run_quietly(box);
    EXPECT_EQ(box.list("WORK"), std::vector<std::string>{"BAR.P02"});
    EXPECT_FALSE(box.exists("IMPORT.TXT"));
    EXPECT_EQ(box.list("FILES"), std::vector<std::string>{});
    // The part is stored as the server received it, from its address line on.
    EXPECT_EQ(box.read("WORK/BAR.P02").substr(0, 33), "SP KORMUL@KORMUL < USER\nBAR.P02\n ");

    box.export_messages({message_to_server("USER", "x", part_text(parts[2]))});
    run_quietly(box);
    EXPECT_EQ(box.list("WORK"), (std::vector<std::string>{"BAR.P02", "BAR.P03"}));

    // The last missing part completes the set in the same request.
    box.export_messages(
        {"a line before the message\n", message_to_server("USER", "x", part_text(parts[0]))});
    run_quietly(box);
    EXPECT_EQ(box.list("FILES"), std::vector<std::string>{"bar.zip"});
    EXPECT_EQ(box.read("FILES/bar.zip"), original);
    EXPECT_EQ(box.list("WORK"), std::vector<std::string>{});
    EXPECT_FALSE(box.exists("IMPORT.TXT"));
    EXPECT_FALSE(box.exists("EXPORT.TXT"));
}

TEST(Upload, AWholeSetInOneExportFileWithCrLfLineEnds) {
    const std::string original = sample_bytes(20000, 9);
    std::vector<import_message> parts = requested_parts(original);
    ASSERT_EQ(parts.size(), 3u);
    mailbox box = new_mailbox();
    std::string text;
    for (int k : {2, 0, 1}) text += message_to_server("USER", "x", part_text(parts[k]));
    box.write("EXPORT.TXT", with_crlf(text));
    run_quietly(box);
    EXPECT_EQ(box.read("FILES/bar.zip"), original);
    EXPECT_EQ(box.list("WORK"), std::vector<std::string>{});
}

// Parts still waiting when the batch ends are stored then, with the lines the server
// read, whether the export file ends its lines with LF or with CR LF; one of them sent
// twice is stored as sent last.
TEST(Upload, PartsOfAnIncompleteSetAreStoredAsReadWhateverTheLineEnds) {
    const std::string original = sample_bytes(20000, 11);
    std::vector<import_message> parts = requested_parts(original);
    ASSERT_EQ(parts.size(), 3u);
    std::string damaged = part_text(parts[2]);
    damaged[damaged.find(" stop_7+") - 5] ^= 1;
    const std::string text = message_to_server("USER", "x", damaged) +
                             message_to_server("USER", "x", part_text(parts[1])) +
                             message_to_server("USER", "x", part_text(parts[2]));
    const std::string crlf = with_crlf(text);
    for (const std::string* exported : {&text, &crlf}) {
        SCOPED_TRACE(exported == &text ? "LF" : "CR LF");
        mailbox box = new_mailbox();
        box.write("EXPORT.TXT", *exported);
        run_quietly(box);
        EXPECT_FALSE(box.exists("EXPORT.TXT"));
        EXPECT_EQ(box.list("WORK"), (std::vector<std::string>{"BAR.P02", "BAR.P03"}));
        EXPECT_EQ(box.read("WORK/BAR.P02"),
                  "SP KORMUL@KORMUL < USER\nBAR.P02\n" + part_text(parts[1]));
        EXPECT_EQ(box.read("WORK/BAR.P03"),
                  "SP KORMUL@KORMUL < USER\nBAR.P03\n" + part_text(parts[2]));
        EXPECT_EQ(box.list("FILES"), std::vector<std::string>{});
    }
}

TEST(Upload, RelayedCopiesGoToTheConfiguredAddresses) {
    mailbox box = new_mailbox();
    box.configure_relay(mailbox_relay_config + "DB0RLY\nDL1ABC@DB0XYZ\n");
    box.write("FILES/ONE.TXT", "a small file\n");
    box.export_messages({file_request("ONE.TXT", "USER", "")});
    run_quietly(box);
    std::vector<import_message> messages = box.imported();
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0].address(), "SP DB0RLY < USER");
    EXPECT_EQ(messages[0].title(), "ONE.TXT");
    EXPECT_EQ(messages[1].address(), "SP DL1ABC@DB0XYZ < USER");
    // Each copy carries an ID of its own; the server's reply none.
    EXPECT_FALSE(messages[0].copy_id.empty());
    EXPECT_FALSE(messages[1].copy_id.empty());
    EXPECT_NE(messages[0].copy_id, messages[1].copy_id);
    EXPECT_TRUE(messages[2].copy_id.empty());
    // The server's reply comes after the copies: to the own mailbox, no routing line.
    EXPECT_EQ(messages[2].address(), "SP USER@OWNBBS < OWNBBS");
    EXPECT_EQ(carried_file({messages[2]}, 13), "a small file\n");
}

}  // namespace
}  // namespace velkarn::testing
