// SPDX-License-Identifier: GPL-3.0-or-later
// The server configuration "kormul.cfg" and the password check of listed callers.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "request_fixture.hpp"
#include "server/check_user.hpp"
#include "server/expected_answer.hpp"

namespace velkarn {
namespace {

using testing::current_dir_guard;
using testing::request_fixture;

// The eight settings in their fixed order, behind a comment line that takes no position. The tests
// append user lines straight to this text, so it has to end with a line end. From it the own call
// is read as OWN, ending at the full stop, the work directory keeps its lower case, and the
// operator call becomes SYSOP.
const std::string settings =
    "# kormul.cfg\n"
    "3\n"
    "9000\n"
    "4000\n"
    "REPLY.IMP\n"
    "unused\n"
    "own.#reg\n"
    "work\\\n"
    "sysop\n";

// A request and a configuration in one temporary directory that is made current. The order of the
// members matters: the guard takes its path from f, so f must be declared first, and it is
// destroyed after the guard.
struct configured {
    request_fixture f;
    current_dir_guard here;
    configured(const std::string& config, const std::string& message)
        : f(message), here(f.dir.path()) {
        // check_user is given no path for the configuration; it finds this file through the
        // current directory.
        f.dir.write("kormul.cfg", config);
    }
    // No value means that the caller is not listed or did not give the right answer. An empty path
    // is a different result: the answer was right, but the user line names no directory. The other
    // results are left in f.ctx.
    std::optional<path_text> check(std::string_view sender, std::string_view name) {
        return check_user(f.ctx, sender, name);
    }
};

TEST(ServerSettings, PositionsCountEmptyLinesButNotComments) {
    struct settings_case {
        const char* why;
        std::string config;
        std::int16_t per_file;
        std::int32_t max_size;
        const char* output_path;
        const char* own_call;
        const char* work_dir;
        const char* operator_call;
    };
    // Some expected values need working out. 70000 less 65536 is 4464. In "ab_[c]-1" the brackets
    // and the underscore lie between Z and a in ASCII and are kept, while '-' lies before A and
    // ends the call. A blank does so too, which is why " OWN" gives an empty call. DL1ABC-123 has
    // ten characters, so the operator call set before stays.
    const settings_case cases[] = {
        {"all eight lines", settings, 3, 9000, "REPLY.IMP", "OWN", "work\\", "SYSOP"},
        {"empty first and fourth lines", "\n9000\n4000\n\nx\nOWN\nW\\\nOP\n", 0, 9000, "KEEP.IMP",
         "OWN", "W\\", "OP"},
        {"a comment does not count", "#c\n1\n#c\n2\n3\nA.IMP\nx\nOWN\nW\\\nOP\n", 1, 2, "A.IMP",
         "OWN", "W\\", "OP"},
        {"own call after a blank is empty", "1\n2\n3\nA\nx\n OWN\nW\\\nOP\n", 1, 2, "A", "", "W\\",
         "OP"},
        {"own call takes the characters from A to z", "1\n2\n3\nA\nx\nab_[c]-1\nW\\\nOP\n", 1, 2,
         "A", "AB_[C]", "W\\", "OP"},
        {"the low 16 bits of the number of messages", "70000\n2\n3\nA\nx\nO\nW\\\nOP\n", 4464, 2,
         "A", "O", "W\\", "OP"},
        {"an operator call longer than nine characters is not cut into another call",
         "1\n2\n3\nA\nx\nO\nW\\\nDL1ABC-123\n", 1, 2, "A", "O", "W\\", "KEEP"},
        {"numbers far too large are held at the limit", "1\n99999999999999\n3\nA\nx\nO\nW\\\nOP\n",
         1, 2147483647, "A", "O", "W\\", "OP"},
    };
    for (const auto& c : cases) {
        configured box(c.config, "SP KORMUL@KORMUL < X\nNAME\n");
        // Values set beforehand tell a field that was left alone from one overwritten with an
        // empty text.
        box.f.ctx.output_path = "KEEP.IMP";
        box.f.ctx.operator_call = "KEEP";
        box.f.ctx.base_dir = "files";
        // This call is what loads the settings checked below. It returns no value because these
        // configurations have no user lines.
        EXPECT_FALSE(box.check("X", "\\NAME")) << c.why;
        EXPECT_EQ(box.f.ctx.messages_per_file, c.per_file) << c.why;
        EXPECT_EQ(box.f.ctx.max_message_size, c.max_size) << c.why;
        EXPECT_EQ(box.f.ctx.output_path.view(), c.output_path) << c.why;
        EXPECT_EQ(box.f.ctx.own_call.view(), c.own_call) << c.why;
        EXPECT_EQ(box.f.ctx.work_dir.view(), c.work_dir) << c.why;
        EXPECT_EQ(box.f.ctx.operator_call.view(), c.operator_call) << c.why;
        // No settings line gives the base directory; the check upper-cases what the context
        // already held.
        EXPECT_EQ(box.f.ctx.base_dir.view(), "FILES") << c.why;
    }
}

TEST(ServerSettings, ShortOrMissingConfigurationChangesOnlyWhatItHas) {
    // The configuration ends after the second setting, so the fields of all later positions must
    // keep what they held before.
    configured short_file("5\n100\n", "SP KORMUL@KORMUL < X\nNAME\n");
    short_file.f.ctx.min_message_size = 4092;
    short_file.f.ctx.output_path = "KEEP.IMP";
    EXPECT_FALSE(short_file.check("X", "\\NAME"));
    EXPECT_EQ(short_file.f.ctx.messages_per_file, 5);
    EXPECT_EQ(short_file.f.ctx.max_message_size, 100);
    EXPECT_EQ(short_file.f.ctx.min_message_size, 4092);
    EXPECT_EQ(short_file.f.ctx.output_path.view(), "KEEP.IMP");

    request_fixture none("SP KORMUL@KORMUL < X\nNAME\n");
    // The guard is needed although no configuration is written: it makes sure that the directory
    // searched is one without a kormul.cfg.
    current_dir_guard here(none.dir.path());
    none.ctx.messages_per_file = 7;
    EXPECT_FALSE(check_user(none.ctx, "X", "\\NAME"));
    EXPECT_EQ(none.ctx.messages_per_file, 7);
}

// For FILE.P01 and the password abcdefg the letters F I L E P choose f b e e b.
TEST(ExpectedAnswer, LettersOfTheFileNameChooseCharactersOfThePassword) {
    struct answer_case {
        const char* name;
        const char* password;
        const char* answer;
    };
    const answer_case cases[] = {
        {"\\FILE.P01", "abcdefg", "fbeeb"},
        {"\\AB.P01", "abcdefg", "abb"},
        // Behind the last backslash, even with a slash after it.
        {"\\SUB\\DIR/AB.P01", "abcdefg", "dbdab"},
        {"C:/X/AB.P01", "abcdefg", "abb"},
        {"\\AHZ", "abcdefg", "aae"},
        {"\\ABCDEFGHIJ", "abcdefghijklmnopqrstuvwxyz", "abcde"},
        {"\\ZY", "abcdefghijklmnopqrstuvwxyz", "zy"},
        {"\\1234.567", "abcdefg", ""},
        {"\\a\xc4"
         "B1",
         "abcdefg", "b"},
        {"\\NAME", "", ""},
        {"\\A.TXT", "TopSecret", "Toco"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(expected_answer(c.name, c.password).view(), c.answer) << c.name;
}

// The request's position is compared as well, because the check reads the pass line from the same
// stream that its caller goes on using.
TEST(CheckUser, UserLinesAndAnswers) {
    struct user_case {
        const char* why;
        const char* users;
        const char* pass_line;  // lines of the request after the title
        const char* name;
        std::optional<const char*> directory;
        std::int16_t auth_state;
        const char* new_password;
    };
    // auth_state tells what the user lines offer, not whether the answer was right: 0 for a caller
    // not listed, 1 when a line of the caller has no directory, 2 when all of them have one. So a
    // wrong answer can still give 2. For the password gfedcba the places 5, 1, 4, 4, 1 give bfccf.
    // Directories are upper-cased and lose their last separator; a new password keeps its case and
    // its leading blank.
    const user_case cases[] = {
        {"not listed", "OTHER pw DIR\n", "pass: fbeeb\n", "\\FILE.P01", std::nullopt, 0, ""},
        {"call alone", "user\n", "pass: fbeeb\n", "\\FILE.P01", std::nullopt, 1, ""},
        {"right answer, no directory", "USER abcdefg\n", "pass: fbeeb\n", "\\FILE.P01", "", 1, ""},
        {"right answer, own directory", "user abcdefg files\\dk\\\n", "Pass:\t fbeeb\n",
         "\\FILE.P01", "FILES\\DK", 2, ""},
        {"wrong answer", "USER abcdefg DIR\n", "pass: fbeex\n", "\\FILE.P01", std::nullopt, 2, ""},
        {"answer compared with case", "USER abcdefg DIR\n", "pass: FBEEB\n", "\\FILE.P01",
         std::nullopt, 2, ""},
        {"keyword in any case", "USER abcdefg DIR\n", "PaSs: fbeeb and more\n", "\\FILE.P01", "DIR",
         2, ""},
        {"second of two lines answered", "USER abcdefg A\nUSER gfedcba B/\n", "pass: bfccf\n",
         "\\FILE.P01", "B", 2, ""},
        {"either line without directory makes it 1", "USER abcdefg A\nUSER gfedcba\n",
         "pass: bfccf\n", "\\FILE.P01", "", 1, ""},
        {"no pass line", "USER abcdefg DIR\n", "other\n", "\\FILE.P01", std::nullopt, 2, ""},
        {"pass line after the part header", "USER abcdefg DIR\n", " go_7+. 001\npass: fbeeb\n",
         "\\FILE.P01", std::nullopt, 2, ""},
        {"new password behind the answer", "USER abcdefg DIR\n", "pass: fbeeb newpass: secret\n",
         "\\FILE.P01", "DIR", 2, " secret"},
        {"newpass: alone is the pass line", "USER abcdefg DIR\n", "newpass: fbeeb\n", "\\FILE.P01",
         "DIR", 2, ""},
        {"three letters, two answered", "USER abcdefg DIR\n", "pass: ab\n", "\\AB.P01",
         std::nullopt, 2, ""},
        {"three letters, three answered", "USER abcdefg DIR\n", "pass: abb\n", "\\AB.P01", "DIR", 2,
         ""},
        {"a name without letters cannot be answered", "USER abcdefg DIR\n", "pass: \n",
         "\\1234.567", std::nullopt, 2, ""},
        {"a call word longer than a call names nobody", "USERUSER12 abcdefg DIR\n", "pass: fbeeb\n",
         "\\FILE.P01", std::nullopt, 0, ""},
        {"comment lines in the user section", "#USER abcdefg X\nUSER abcdefg DIR\n",
         "pass: fbeeb\n", "\\FILE.P01", "DIR", 2, ""},
    };
    for (const auto& c : cases) {
        // The sender depends on the description: a row with "longer" in its text is sent by
        // USERUSER1, the other rows by USER. USERUSER1 is the first nine characters of the listed
        // USERUSER12, so a word cut to the length of a call would match wrongly. Take care when
        // rewording a row.
        std::string sender =
            std::string(c.why).find("longer") != std::string::npos ? "USERUSER1" : "USER";
        configured box(settings + c.users,
                       std::string("SP KORMUL@KORMUL < ") + sender + "\nNAME\n" + c.pass_line);
        box.f.ctx.request_file.get();  // anywhere: the position must come back
        const std::int64_t position = box.f.ctx.request_file.tell();
        auto directory = box.check(sender, c.name);
        // Stops at a mismatch, so that *c.directory below is read only when the row has one.
        ASSERT_EQ(directory.has_value(), c.directory.has_value()) << c.why;
        if (directory) {
            EXPECT_EQ(directory->view(), *c.directory) << c.why;
        }
        EXPECT_EQ(box.f.ctx.auth_state, c.auth_state) << c.why;
        EXPECT_EQ(box.f.ctx.new_password.view(), c.new_password) << c.why;
        EXPECT_EQ(box.f.ctx.request_file.tell(), position) << c.why;
    }
}

// Both checks use one context. The second caller is not listed, so the state and the new password
// left by the first have to be cleared even when no user line matches.
TEST(CheckUser, EveryRequestStartsAfresh) {
    configured box(settings + "USER abcdefg\n",
                   "SP KORMUL@KORMUL < USER\nNAME\npass: fbeeb newpass: np\n");
    ASSERT_TRUE(box.check("USER", "\\FILE.P01"));
    EXPECT_EQ(box.f.ctx.auth_state, 1);
    EXPECT_EQ(box.f.ctx.new_password.view(), " np");
    EXPECT_FALSE(box.check("OTHER", "\\FILE.P01"));
    EXPECT_EQ(box.f.ctx.auth_state, 0);
    EXPECT_EQ(box.f.ctx.new_password.view(), "");
}

TEST(CheckUser, MalformedConfigurationIsReadSafely) {
    std::string binary = "1\n2\n3\nA\nx\nO\nW\\\nOP\n";
    // The length is given because the text starts with a NUL, at which a plain literal would end.
    // The nine bytes are the NUL, two high bytes, a blank, USER and the line end. Since USER is
    // not the first thing on the line, it must not count as the user line.
    binary += std::string("\0\xff\xfe USER\n", 9);
    binary += std::string(300, 'U') + "\n";
    // "USER abcdefg " takes 13 of the 79 characters in the first piece, which leaves 66 for the
    // directory.
    binary += "USER abcdefg " + std::string(200, 'D') + "\n";
    configured box(binary, "SP KORMUL@KORMUL < USER\nNAME\npass: fbeeb\n");
    auto directory = box.check("USER", "\\FILE.P01");
    // The long line is read in pieces of 79: "USER abcdefg DDD..." with 66 D's.
    ASSERT_TRUE(directory);
    EXPECT_EQ(directory->view(), std::string(66, 'D'));
}

}  // namespace
}  // namespace velkarn
