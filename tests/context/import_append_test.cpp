// SPDX-License-Identifier: GPL-3.0-or-later
// Whole messages in import files: a message an earlier run left cut short is closed
// before the next one is appended, and an append that failed can be taken back.
#include <gtest/gtest.h>

#include <string>

#include "context/import_append.hpp"
#include "support/temp_dir.hpp"

namespace velkarn {
namespace {

using testing::temp_dir;

// The judgement is made on the last bytes of a file. The flag tells whether these begin at the
// start of the file, which matters for an /EX at the very front: only there is it known to begin a
// line.
TEST(ImportAppend, TellsWhetherAFileEndsWithAWholeMessage) {
    struct Case {
        std::string tail;
        bool at_file_start;
        bool whole;
        const char* why;
    };
    // Whole means that the last line which is not blank is exactly /EX. Text before it on the line
    // or after it, as in /EXTRA, spoils it, while CR LF and blank lines behind it do not.
    const Case cases[] = {
        {"", true, true, "an empty file"},
        {"\n\r\n", true, true, "only line ends"},
        {"SP A < B\nT\nbody\n/EX\n", true, true, "a whole message"},
        {"SP A < B\r\nT\r\n/EX\r\n", true, true, "CR LF line ends"},
        {"body\n/EX\n\n\n", false, true, "blank lines behind the end line"},
        {"/EX\n", true, true, "the end line alone"},
        {"SP A < B\nT\n go_7+. 001 of 0", true, false, "cut inside a line"},
        {"SP A < B\nT\nbody\n", true, false, "cut behind a line"},
        {"SP A < B\nT\nlast line/EX\n", true, false, "an end line glued to a line is none"},
        {"SP A < B\nT\nbody\n/EXTRA\n", true, false, "a line that only begins like one"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ends_whole_message(c.tail, c.at_file_start), c.whole) << c.why;
}

// Opening the file is what closes the old message, so the missing end is already in place when the
// next message is written.
TEST(ImportAppend, AMessageCutShortIsClosedBeforeTheNextOne) {
    temp_dir dir;
    const std::string next = "SP C < D\nNEW\n/EX\n";
    struct Case {
        std::string before;
        std::string after;
        const char* why;
    };
    // What is added depends on the cut: inside a line, a line end and then /EX; behind a complete
    // line, /EX alone, with no blank line between.
    const Case cases[] = {
        {"SP A < B\nOLD\n go_7+. 00", "SP A < B\nOLD\n go_7+. 00\n/EX\n", "cut inside a line"},
        {"SP A < B\nOLD\nline\n", "SP A < B\nOLD\nline\n/EX\n", "cut behind a line"},
        {"SP A < B\nOLD\n/EX\n", "SP A < B\nOLD\n/EX\n", "a whole message stays as it is"},
        {std::string(200, 'x') + "\n/EX\n", std::string(200, 'x') + "\n/EX\n",
         "a long file is judged by its end"},
        {std::string(200, 'x') + "\n/EX\nSP A < B\nOLD\nli",
         std::string(200, 'x') + "\n/EX\nSP A < B\nOLD\nli\n/EX\n", "a long file cut short"},
        {std::string(61, 'x') + "\n/EX", std::string(61, 'x') + "\n/EX",
         "an end line that the last bytes hold whole"},
    };
    for (const Case& c : cases) {
        // Each case replaces the file left by the one before.
        dir.write("IMPORT.TXT", c.before);
        platform::stream out = open_import_file(dir / "IMPORT.TXT");
        ASSERT_TRUE(out.is_open());
        out.write(next);
        // The close is checked too, as buffered bytes may reach the file only then.
        ASSERT_TRUE(out.close());
        EXPECT_EQ(dir.read("IMPORT.TXT"), c.after + next) << c.why;
    }

    // A file that does not exist is created empty: with no message cut short there is nothing to
    // close, so no /EX is put in.
    platform::stream created = open_import_file(dir / "NEW.TXT");
    ASSERT_TRUE(created.is_open());
    created.close();
    EXPECT_EQ(dir.read("NEW.TXT"), "");
    // The file can be created but its directory is not; the failure shows as a stream that is not
    // open.
    EXPECT_FALSE(open_import_file(dir / "NO/DIR.TXT").is_open());
}

TEST(ImportAppend, TellsWhetherWhatARunAppendedIsWhole) {
    temp_dir dir;
    // These 17 bytes (9 + 4 + 4) are the length the file had before the run, the value passed
    // below as the point where the appended part begins.
    const std::string earlier = "SP A < B\nOLD\n/EX\n";
    dir.write("IMPORT.TXT", earlier);
    EXPECT_TRUE(appended_whole(dir / "IMPORT.TXT", 17)) << "nothing appended";
    dir.write("IMPORT.TXT", earlier + "SP C < D\nNEW\n/EX\n");
    EXPECT_TRUE(appended_whole(dir / "IMPORT.TXT", 17)) << "a whole message";
    dir.write("IMPORT.TXT", earlier + "SP C < D\nNEW\n go_7+. 0");
    EXPECT_FALSE(appended_whole(dir / "IMPORT.TXT", 17)) << "a message cut short";
    // With a starting length of 0, a missing file counts as whole, since nothing was there and
    // nothing was added.
    EXPECT_TRUE(appended_whole(dir / "MISSING.TXT", 0)) << "no file, nothing appended";

    // Through the stream that appends, its buffered bytes included, and through one
    // that can only write (the file is read by its name then).
    dir.write("IMPORT.TXT", earlier);
    // The same steps run on both kinds of stream. The writes add up within a pass, so each check
    // judges the file as the earlier writes left it.
    for (bool readable : {true, false}) {
        SCOPED_TRACE(readable ? "appended through a readable stream" : "a write-only stream");
        dir.write("IMPORT.TXT", earlier);
        platform::stream out =
            readable ? open_import_file(dir / "IMPORT.TXT")
                     : platform::open_file(dir / "IMPORT.TXT", platform::open_mode::append_text);
        ASSERT_TRUE(out.is_open());
        EXPECT_TRUE(appended_whole(out, dir / "IMPORT.TXT", 17)) << "nothing appended";
        // No flush or close stands between this write and the check, so the answer has to take in
        // bytes still buffered.
        out.write("SP C < D\nNEW\n go_7+. 0");
        EXPECT_FALSE(appended_whole(out, dir / "IMPORT.TXT", 17)) << "a message cut short";
        out.write("\n/EX\n");
        EXPECT_TRUE(appended_whole(out, dir / "IMPORT.TXT", 17)) << "a whole message";
        // The message before these bytes is whole, but the file now ends in an unfinished line,
        // and that decides.
        out.write(std::string(100, 'x'));
        EXPECT_FALSE(appended_whole(out, dir / "IMPORT.TXT", 17)) << "judged by its end";
    }
}

TEST(ImportAppend, AFailedAppendIsTakenBack) {
    temp_dir dir;
    dir.write("IMPORT.TXT", "SP A < B\nOLD\n/EX\nSP C < D\nNEW\n go_7");
    // Cuts the file back to its first 17 bytes, the length before the failed append, so that the
    // earlier message stays complete.
    EXPECT_TRUE(take_back_import(dir / "IMPORT.TXT", 17));
    EXPECT_EQ(dir.read("IMPORT.TXT"), "SP A < B\nOLD\n/EX\n");
    // A file already shorter is never made longer.
    EXPECT_TRUE(take_back_import(dir / "IMPORT.TXT", 100));
    EXPECT_EQ(dir.read("IMPORT.TXT"), "SP A < B\nOLD\n/EX\n");
    // Here a missing file is a failure even for length 0, unlike in appended_whole, and it must
    // not be taken for a file already cut back.
    EXPECT_FALSE(take_back_import(dir / "MISSING.TXT", 0));
}

}  // namespace
}  // namespace velkarn
