// SPDX-License-Identifier: GPL-3.0-or-later
// What the password answer of a listed caller does not protect against: the answer is
// made from the requested file name alone, so whoever hears a request can send it again
// (or ask for another name whose letters choose the same characters), and every answer
// shows the characters of the password that it uses.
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

const std::string configuration =
    "0\n9424\n4092\nREPLY.IMP\n-\nOWN\nWORK\\\nSYSOP\n"
    "LISTED Geheim12 MINE\n";

// The directory the check opens for a request of `name` that carries the answer.
std::optional<path_text> opened(const std::string& sender, const std::string& name,
                                const std::string& answer) {
    request_fixture f("SP KORMUL@KORMUL < " + sender + "\nFILE: " + name + "\npass: " + answer +
                      "\n");
    current_dir_guard here(f.dir.path());
    f.dir.write("kormul.cfg", configuration);
    return check_user(f.ctx, sender, "\\" + name);
}

TEST(AnswerReplay, AHeardAnswerOpensTheSameRequestAgain) {
    const std::string heard(expected_answer("\\FILE.P01", "Geheim12").view());
    ASSERT_EQ(heard.size(), 5u);
    // The listed caller's own request, and the same request sent again by anyone who
    // heard it and writes the listed call on the first line.
    EXPECT_EQ(opened("LISTED", "FILE.P01", heard), path_text("MINE"));
    EXPECT_EQ(opened("LISTED", "FILE.P01", heard), path_text("MINE"));
    // The call on the first line is all that names the caller: another call is not
    // listed, whatever it answers.
    EXPECT_EQ(opened("OTHER", "FILE.P01", heard), std::nullopt);
}

TEST(AnswerReplay, TheAnswerIsBoundToTheLettersOfTheName) {
    const std::string heard(expected_answer("\\FILE.P01", "Geheim12").view());
    // Another name with other letters needs another answer...
    EXPECT_EQ(opened("LISTED", "OTHER.ZIP", heard), std::nullopt);
    // ...but one whose letters choose the same characters of the eight-character
    // password (F N, I A, L T, E M, P X: the same places modulo 8) takes the same one.
    EXPECT_EQ(opened("LISTED", "NATM.X", heard), path_text("MINE"));
}

TEST(AnswerReplay, EveryAnswerShowsTheCharactersOfThePasswordItUses) {
    // F I L E P choose the characters at 5, 0, 3, 4 and 7 of "Geheim12".
    EXPECT_EQ(expected_answer("\\FILE.P01", "Geheim12").view(), "mGei2");
    // B and C choose 1 and 2 and G 6: three requests give away the whole password.
    EXPECT_EQ(expected_answer("\\BCG", "Geheim12").view(), "eh1");
}

}  // namespace
}  // namespace velkarn
