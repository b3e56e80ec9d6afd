// SPDX-License-Identifier: GPL-3.0-or-later
// Reading a request: sender, requested name, headers and where the replies go.
#include <gtest/gtest.h>

#include <string>

#include "request_fixture.hpp"
#include "server/find_header.hpp"
#include "server/last_route_bbs.hpp"
#include "server/line_text.hpp"
#include "server/read_request.hpp"

namespace velkarn {
namespace {

using testing::request_fixture;

// One row of the intake table. The name is compared with the value read_request returns, while
// sender and bbs are compared with what it leaves in the context. The fixture's own call is "OWN",
// so OWN in bbs means the message led to no other mailbox.
struct intake_case {
    const char* why;
    std::string message;
    const char* name;    // expected request_name
    const char* sender;  // expected sender_call
    const char* bbs;     // expected reply_bbs
};

TEST(ReadRequest, NameSenderAndReplyAddress) {
    // The 7PFrom: rows share one rule: its call replaces the sender when the replies go to another
    // mailbox. CALL2@BBS2 gives CALL2 at BBS2, and a bare CALL2 after "R:x @B" gives CALL2 at B.
    // CALL2@OWN, or a bare CALL2 with no routing line, leaves SENDER at OWN. In routing lines a
    // colon after the @ is skipped, so "@:B.#S.DEU.EU" gives B.#S.DEU.EU.
    const intake_case cases[] = {
        {"routing lines: the last one names the entry mailbox",
         "SP KORMUL@KORMUL < SENDER\nNAME.P01\nR:240101/1200 @A.#R.DEU.EU\n"
         "R:240101/1100 @:B.#S.DEU.EU\n\n go_7+. 001 of 002\n/EX\n",
         "\\NAME.P01", "SENDER", "B.#S.DEU.EU"},
        {"no headers, no routing lines: the own mailbox",
         "SP KORMUL@KORMUL < SENDER\nNAME.P01\nbody\n", "\\NAME.P01", "SENDER", "OWN"},
        {"FILE: with @ and a blank before the mailbox",
         "SP KORMUL@KORMUL < SENDER\nFILE: NAME.ZIP @ BBS2\n", "\\NAME.ZIP", "SENDER", "BBS2"},
        {"FILE: without its blank loses the first letter",
         "SP KORMUL@KORMUL < SENDER\nFILE:NAME.ZIP\n", "\\AME.ZIP", "SENDER", "OWN"},
        {"FILE: with a directory", "SP KORMUL@KORMUL < SENDER\nFILE: SUB\\NAME.ZIP\n",
         "\\SUB\\NAME.ZIP", "SENDER", "OWN"},
        {"a drive path keeps its form", "SP KORMUL@KORMUL < SENDER\nFILE: C:\\X\\NAME.ZIP\n",
         "C:\\X\\NAME.ZIP", "SENDER", "OWN"},
        {"a forward slash at the start is kept", "SP KORMUL@KORMUL < SENDER\nFILE: /SUB/N.ZIP\n",
         "/SUB/N.ZIP", "SENDER", "OWN"},
        {"lower-case title and sender are upper-cased",
         "sp kormul@kormul < sender\nfile: name.zip\n", "\\NAME.ZIP", "SENDER", "OWN"},
        {"7PFrom: with another mailbox answers there",
         "SP KORMUL@KORMUL < SENDER\nNAME.P01\nR:x @B\n7PFrom: CALL2@BBS2\n", "\\NAME.P01", "CALL2",
         "BBS2"},
        {"7PFrom: at the own mailbox keeps the sender",
         "SP KORMUL@KORMUL < SENDER\nNAME.P01\n7PFrom: CALL2@OWN\n", "\\NAME.P01", "SENDER", "OWN"},
        {"7PFrom: without @ and routing lines",
         "SP KORMUL@KORMUL < SENDER\nNAME.P01\nR:x @B\n7PFrom: CALL2\n", "\\NAME.P01", "CALL2",
         "B"},
        {"7PFrom: without @ and no routing lines: own mailbox, sender stays",
         "SP KORMUL@KORMUL < SENDER\nNAME.P01\n7PFrom: CALL2\n", "\\NAME.P01", "SENDER", "OWN"},
        {"7PFrom: with @ wins over the title's @ part",
         "SP KORMUL@KORMUL < SENDER\nFILE: NAME.ZIP@BBS2\n7PFrom: CALL2@BBS3\n", "\\NAME.ZIP",
         "CALL2", "BBS3"},
        {"a header after the part header line is not seen",
         "SP KORMUL@KORMUL < SENDER\nNAME.P01\n go_7+. 001 of 002\n7PFrom: CALL2@BBS3\n",
         "\\NAME.P01", "SENDER", "OWN"},
        {"a first line of three words gives no sender", "SP KORMUL@KORMUL <\nNAME.P01\n",
         "\\NAME.P01", "", "OWN"},
        {"CR LF line ends", "SP KORMUL@KORMUL < SENDER\r\nNAME.P01\r\nR:x @B\r\n\r\n", "\\NAME.P01",
         "SENDER", "B"},
        {"a routing line whose @ names nothing keeps the mailbox before it",
         "SP KORMUL@KORMUL < SENDER\nNAME.P01\nR:x @B\nR:y @\nbody\n", "\\NAME.P01", "SENDER", "B"},
    };
    // Each row has its own fixture and context, so a sender or mailbox found for one message
    // cannot pass for the result of the next.
    for (const auto& c : cases) {
        request_fixture f(c.message);
        auto info = read_request(f.ctx);
        // The pointer accesses below need a value. A row without one ends the whole test, so the
        // rows after it do not run.
        ASSERT_TRUE(info) << c.why;
        EXPECT_EQ(info->request_name.view(), c.name) << c.why;
        EXPECT_EQ(f.ctx.sender_call.view(), c.sender) << c.why;
        EXPECT_EQ(f.ctx.reply_bbs.view(), c.bbs) << c.why;
    }
}

// Two senders come out of one request: request_sender stays with the call of the first line, and
// ctx.sender_call moves on to the call that gets the replies.
TEST(ReadRequest, SenderOfTheFirstLineIsKeptForTheUserCheck) {
    // The first line is 25 characters and its line end, the title 8 and its line end, so
    // header_length is 35. The 7PFrom: line changes the reply address but is not counted.
    request_fixture f("SP KORMUL@KORMUL < sender\nNAME.P01\n7PFrom: CALL2@BBS2\n");
    auto info = read_request(f.ctx);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->request_sender.view(), "SENDER");
    EXPECT_EQ(f.ctx.sender_call.view(), "CALL2");
    // Both lines, line ends included.
    EXPECT_EQ(info->header_length, 26 + 9);
}

TEST(ReadRequest, HeadersDestinationAndType) {
    // Header keywords match in any case and the values come back in upper case. The destination
    // keeps its drive and backslashes, and "b" becomes the type 'B'.
    request_fixture f(
        "SP KORMUL@KORMUL < SENDER\nNAME.P01\ndestination: c:\\in\\my.zip\nTYPE: b\n");
    auto info = read_request(f.ctx);
    ASSERT_TRUE(info);
    ASSERT_TRUE(info->destination);
    EXPECT_EQ(info->destination->view(), "C:\\IN\\MY.ZIP");
    EXPECT_EQ(f.ctx.message_type, 'B');

    // Without these headers the destination has no value, rather than an empty path, and the type
    // is 'P'.
    request_fixture none("SP KORMUL@KORMUL < SENDER\nNAME.P01\n");
    auto plain = read_request(none.ctx);
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->destination);
    EXPECT_EQ(none.ctx.message_type, 'P');
}

TEST(ReadRequest, TypeHeaderWithoutALetterKeepsTheType) {
    // Nothing, blanks, a digit and a control byte: none of them may replace the type, because it
    // is a letter.
    for (const char* header : {"Type:\n", "Type:   \n", "Type: 7\n", "Type: \x01\n"}) {
        request_fixture f(std::string("SP KORMUL@KORMUL < SENDER\nNAME.P01\n") + header);
        ASSERT_TRUE(read_request(f.ctx));
        EXPECT_EQ(f.ctx.message_type, 'P') << header;
    }
}

// A dropped request shows in two ways that belong together: no value is returned, and the request
// file is closed.
TEST(ReadRequest, DroppedRequestsCloseTheFile) {
    // With its backslash this name would take 80 characters. The longest accepted one, in
    // FieldsKeepTheirLimits, takes 79.
    const std::string long_name(79, 'N');
    const char* why[] = {"two full stops", "two full stops in a name", "no title",
                         "a name of 79 characters has no room for its backslash",
                         "a name that runs past the line"};
    // Matched with why[] by index, so a new message needs its reason at the same place there. The
    // loop runs to the size of this array and would read past the end of a shorter why[]. Two full
    // stops drop the request at the start of a title's path as well as inside a FILE: name.
    const std::string messages[] = {
        "SP KORMUL@KORMUL < SENDER\nRe: ../X\n",
        "SP KORMUL@KORMUL < SENDER\nFILE: A..B\n",
        "SP KORMUL@KORMUL < SENDER\n",
        "SP KORMUL@KORMUL < SENDER\n" + long_name + "\n",
        "SP KORMUL@KORMUL < SENDER\nFILE: " + std::string(90, 'X') + "\n",
    };
    for (std::size_t i = 0; i < std::size(messages); ++i) {
        request_fixture f(messages[i]);
        EXPECT_FALSE(read_request(f.ctx)) << why[i];
        EXPECT_FALSE(f.ctx.request_file.is_open()) << why[i];
    }
}

TEST(ReadRequest, FieldsKeepTheirLimits) {
    // A name of 78 characters just fits with its backslash.
    const std::string name(78, 'N');
    // 78 characters and the backslash make 79, one less than the name that is dropped in the test
    // above.
    request_fixture fits("SP KORMUL@KORMUL < SENDER\n" + name + "\n");
    auto info = read_request(fits.ctx);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->request_name.view(), "\\" + name);

    // A long title whose name ends before the cut is still whole.
    request_fixture cut("SP KORMUL@KORMUL < SENDER\nFILE: A.ZIP " + std::string(100, 'Y') + "\n");
    info = read_request(cut.ctx);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->request_name.view(), "\\A.ZIP");

    // Both calls are longer than their fields and are cut to 29 characters instead of dropping the
    // request. The different letters show that the 7PFrom: call still replaces the sender after
    // its cut.
    const std::string sender(40, 'S');
    request_fixture tokens("SP KORMUL@KORMUL < " + sender +
                           "\nNAME.P01\n7PFrom: " + std::string(60, 'C') + "@BBS2\n");
    info = read_request(tokens.ctx);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->request_sender.view(), std::string(29, 'S'));
    EXPECT_EQ(tokens.ctx.sender_call.view(), std::string(29, 'C'));
}

TEST(ReadRequest, NulAndBinaryBytesDoNotUpsetTheIntake) {
    // The message is put together in pieces because a NUL inside one literal would end the text
    // when it is made into a string. Appended as a character, it stays in the message.
    std::string message = "SP KORMUL@KORMUL < SEN";
    message += '\0';
    message += "DER\nNA";
    message += '\0';
    message += "ME.P01\n\xff\xfe\x80R:\x01@\xff\xfe\n";
    request_fixture f(message);
    auto info = read_request(f.ctx);
    ASSERT_TRUE(info);
    // The title is "NA", a NUL and "ME.P01"; the name ends at the NUL.
    EXPECT_EQ(info->request_name.view(), "\\NA");
    // Just the length is checked here: whatever the binary line yields as a mailbox has to stay
    // within 79 characters.
    EXPECT_LE(f.ctx.reply_bbs.size(), 79u);
}

// Reading on from where read_request stopped must give the first line after the routing lines,
// with none of its characters lost.
TEST(ReadRequest, LeavesTheFileBehindTheRoutingLines) {
    request_fixture f("SP KORMUL@KORMUL < SENDER\nNAME.P01\nR:1 @A\nR:2 @B\npass: x\n");
    ASSERT_TRUE(read_request(f.ctx));
    EXPECT_EQ(f.rest(), "pass: x\n");
}

// The position is compared after a hit and after a miss, since a caller goes on reading the same
// stream after a search.
TEST(FindHeader, KeepsThePositionAndStopsAtThePart) {
    request_fixture f("line\nX-Key:\t  value one\r\n go_7+. part\nOther: late\n");
    const std::int64_t start = f.ctx.request_file.tell();
    // The keyword is given in lower case and still finds "X-Key:". The tab and blanks before the
    // value and the CR LF behind it are left out, and the value is upper-cased.
    auto value = find_header(f.ctx.request_file, "x-key:");
    ASSERT_TRUE(value);
    EXPECT_EQ(value->view(), "VALUE ONE");
    EXPECT_EQ(f.ctx.request_file.tell(), start);
    // "Other:" is in the file, but behind the go_7+. line, where the search ends.
    EXPECT_FALSE(find_header(f.ctx.request_file, "Other:"));
    EXPECT_EQ(f.ctx.request_file.tell(), start);
    EXPECT_FALSE(find_header(f.ctx.request_file, "Missing:"));
}

TEST(LastRouteBbs, RoutingLinesToTheEndOfTheFileNameNoMailbox) {
    // Both lines name a mailbox, yet there is no result, because no other line follows them before
    // the file ends.
    request_fixture f("R:1 @A\nR:2 @B");
    EXPECT_FALSE(last_route_bbs(f.ctx.request_file));

    // The mailbox ends at the blank and is upper-cased, so "@a.#x b" gives A.#X. The second line
    // has no @ and leaves that result alone. The stream then stands at the first line that is not
    // a routing line.
    request_fixture lower("R:1 @a.#x b\nR:2 no mailbox\ntext\n");
    auto bbs = last_route_bbs(lower.ctx.request_file);
    ASSERT_TRUE(bbs);
    EXPECT_EQ(bbs->view(), "A.#X");
    EXPECT_EQ(lower.rest(), "text\n");

    request_fixture small_r("r:1 @A\n");
    EXPECT_FALSE(last_route_bbs(small_r.ctx.request_file));
}

// The cut is made at whichever of the two characters comes first, and everything behind it goes
// too. It is more than trimming the end: "ab\ncd\r" gives "ab", not "ab\ncd".
TEST(StripLineEnd, CutsAtTheFirstCarriageReturnOrLineFeed) {
    EXPECT_EQ(strip_line_end("ab\r\ncd"), "ab");
    EXPECT_EQ(strip_line_end("ab\ncd\r"), "ab");
    EXPECT_EQ(strip_line_end("abc"), "abc");
    EXPECT_EQ(strip_line_end("\n"), "");
}

}  // namespace
}  // namespace velkarn
