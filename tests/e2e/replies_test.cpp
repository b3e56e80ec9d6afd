// SPDX-License-Identifier: GPL-3.0-or-later
// What the server answers, and to whom: listed callers, numbered import files, error
// replies to the operator, and the silence of an incomplete set.
#include <string>
#include <vector>

#include "e2e_fixture.hpp"

namespace velkarn::testing {
namespace {

// A.TXT: the letters A, T, X, T choose these characters of a 26-letter password.
constexpr const char* password = "abcdefghijklmnopqrstuvwxyz";
// With the alphabet as password, the n-th letter chooses itself: A is 1, T is 20 and X is 24,
// which gives a, t, x, t. Another file name or password needs another answer.
constexpr const char* right_answer = "atxt";

TEST(ListedCaller, TheRightAnswerOpensTheOwnDirectory) {
    mailbox box = new_mailbox();
    // A line holds the caller, the password and the caller's directory. Caller and path are in
    // lower case here, while the request says LISTED and the directory is FILES/MINE, so both must
    // be matched without regard to case.
    box.configure_server(std::string("listed ") + password + " files\\mine\\\n");
    box.dir().make_dir("FILES/MINE");
    box.write("FILES/MINE/A.TXT", "the caller's own file\n");
    box.write("FILES/A.TXT", "the public file\n");

    box.export_messages(
        {file_request("A.TXT", "LISTED", "DB0ABC", std::string("pass: ") + right_answer + "\n")});
    run_quietly(box);
    std::vector<import_message> right = box.imported();
    ASSERT_EQ(right.size(), 1u);
    EXPECT_EQ(carried_file(right, 22), "the caller's own file\n");

    // The first reply has to go, or imported() could return it together with the second one and
    // the count of 1 would fail.
    box.remove("IMPORT.TXT");
    // Only the last character is wrong. The request is not refused for it: the caller is served
    // from the public directory like an unlisted one.
    box.export_messages({file_request("A.TXT", "LISTED", "DB0ABC", "pass: atxx\n")});
    run_quietly(box);
    std::vector<import_message> wrong = box.imported();
    ASSERT_EQ(wrong.size(), 1u);
    EXPECT_EQ(carried_file(wrong, 16), "the public file\n");
}

TEST(ListedCaller, ANewPasswordIsRepeatedInTheReplies) {
    mailbox box = new_mailbox();
    box.configure_server(std::string("LISTED ") + password + " FILES\n");
    box.write("FILES/A.TXT", "x");
    box.export_messages({file_request("A.TXT", "LISTED", "DB0ABC",
                                      std::string("Pass: ") + right_answer + " newpass: next\n")});
    run_quietly(box);
    std::vector<import_message> replies = box.imported();
    ASSERT_EQ(replies.size(), 1u);
    // The blank before next is part of the expected value, so the comparison fails if the header's
    // spacing changes.
    EXPECT_EQ(replies[0].header("Pass: "), " next");
}

TEST(NumberedImportFiles, MessagesAreSpreadOverNumberedFiles) {
    mailbox box = new_mailbox();
    // Two encoder messages a file.
    box.configure_server("", "2\n9424\n4092\nIMPORT.TXT\n-\nOWNBBS\nWORK\\\nSYSOP\n");
    // 40000 bytes fill four parts (33480 bytes) and leave 6520 for the fifth. At two messages a
    // file that makes 2, 2 and 1, so P03 opens IMPORT.001 and P05 stands alone in IMPORT.002.
    const std::string original = sample_bytes(40000, 3);  // five parts of 8370 bytes
    box.write("FILES/BIG.BIN", original);
    box.export_messages({file_request("BIG.BIN")});
    run_quietly(box);
    std::vector<import_message> first = box.imported();
    std::vector<import_message> second = box.imported("IMPORT.001");
    std::vector<import_message> third = box.imported("IMPORT.002");
    ASSERT_EQ(first.size(), 2u);
    ASSERT_EQ(second.size(), 2u);
    ASSERT_EQ(third.size(), 1u);
    EXPECT_EQ(first[0].title(), "7+ File: BIG.P01");
    EXPECT_EQ(second[0].title(), "7+ File: BIG.P03");
    EXPECT_EQ(third[0].title(), "7+ File: BIG.P05");
    std::vector<import_message> all = first;
    all.insert(all.end(), second.begin(), second.end());
    all.insert(all.end(), third.begin(), third.end());
    EXPECT_EQ(carried_file(all, original.size()), original);

    // A user of the own mailbox gets every message in the one import file.
    mailbox own = new_mailbox();
    own.configure_server("", "2\n9424\n4092\nIMPORT.TXT\n-\nOWNBBS\nWORK\\\nSYSOP\n");
    own.write("FILES/BIG.BIN", original);
    // The user's mailbox equals the server's own name, OWNBBS. The limit of 2 is still set but
    // does not apply, so all five parts must be in IMPORT.TXT.
    own.export_messages({file_request("BIG.BIN", "USER", "OWNBBS")});
    run_quietly(own);
    EXPECT_EQ(own.imported().size(), 5u);
    EXPECT_FALSE(own.exists("IMPORT.001"));
}

TEST(ErrorReply, AMissingFile) {
    mailbox box = new_mailbox();
    box.export_messages({file_request("NOSUCH.ZIP")});
    run_quietly(box);
    // Comparing the whole file also shows that the requester gets nothing: the only message goes
    // to SYSOP.
    EXPECT_EQ(box.read("IMPORT.TXT"),
              "SP SYSOP@OWNBBS < OWNBBS\n"
              "\n"
              "An Error when receiving FILES\\NOSUCH.ZIP has been detected\n"
              "File not found\n"
              "FILES\\NOSUCH.ZIP Does not exist\n"
              "\n"
              "/EX\n");
}

TEST(ErrorReply, ADirectoryThatDoesNotExist) {
    mailbox box = new_mailbox();
    // The file does exist one level up, so the error must come from the missing directory and not
    // from a missing file.
    box.write("FILES/X.ZIP", "x");
    box.export_messages({file_request("NODIR\\X.ZIP")});
    run_quietly(box);
    // The detail line stays empty for a bad path but is still written, which gives two blank lines
    // before /EX.
    EXPECT_EQ(box.read("IMPORT.TXT"),
              "SP SYSOP@OWNBBS < OWNBBS\n"
              "\n"
              "An Error when receiving FILES\\NODIR\\X.ZIP has been detected\n"
              "Not a valid path\n"
              "\n"
              "\n"
              "/EX\n");
    EXPECT_FALSE(box.exists("FILES/kormul.$$$"));
}

TEST(CorrectionFile, ForAnIncompleteSetIsPassedOverSilently) {
    mailbox box = new_mailbox();
    // Part 2 of 3 is put straight into WORK, as if an earlier run had stored it; parts 1 and 3
    // never arrive.
    box.write("WORK/BAR.P02", "SP KORMUL@KORMUL < USER\nBAR.P02\n go_7+. 002 of 003 bar.zip\n");
    box.export_messages({message_to_server(
        "USER", "BAR.COR",
        " go_text. BAR.COR\n7PLUS correction: BAR.ZIP 20000\n P02:\n L005:\nxx\n P00:\n")});
    run_quietly(box);
    EXPECT_FALSE(box.exists("IMPORT.TXT"));
    // The correction itself is not stored, and the waiting part stays for the rest of its set.
    EXPECT_EQ(box.list("WORK"), std::vector<std::string>{"BAR.P02"});
    // The message counts as handled all the same, so the next run does not meet it again.
    EXPECT_FALSE(box.exists("EXPORT.TXT"));
}

}  // namespace
}  // namespace velkarn::testing
