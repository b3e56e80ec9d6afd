// SPDX-License-Identifier: GPL-3.0-or-later
// The sysop's commands of the real executable: check, status, encode and decode, the
// usage, and the batch run that stays as it was when no argument is given.

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "child_run.hpp"
#include "e2e_fixture.hpp"
#include "support/run_program.hpp"
#include "support/target_programs.hpp"

namespace velkarn::testing {
namespace {

namespace fs = std::filesystem;

// Runs velkarn with the arguments in the directory.
program_result run_velkarn(const fs::path& dir, const std::vector<std::string>& arguments) {
    // The directory becomes the program's working directory, so relative names among the arguments
    // are looked up there, and a command given no directory works on this one.
    return run_program(VELKARN_EXECUTABLE, dir, arguments);
}

// From tests/e2e/subcommands_test.cpp the three steps up lead to e2e, then tests, then the top of
// the source tree. The tree therefore has to be in place when the test runs, not only when it is
// built.
fs::path example_dir() {
    return fs::path(__FILE__).parent_path().parent_path().parent_path() / "examples" / "mailbox";
}

// A copy of the example mailbox.
void copy_example(const temp_dir& dir) {
    fs::copy(example_dir(), dir.path(), fs::copy_options::recursive);
}

// Every file below the directory with its content: what a command must leave alone.
std::map<std::string, std::string> snapshot(const fs::path& dir) {
    // Paths are kept relative to the directory, and a directory counts as an entry of its own, so
    // a comparison also notices an empty directory made or removed. Change times are not part of
    // it: a file rewritten with the same bytes looks untouched.
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        files[fs::relative(entry.path(), dir).string()] =
            entry.is_regular_file() ? read_file(entry.path()) : std::string("<dir>");
    return files;
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// A part file's text with the given data lines turned round, which no repair undoes.
std::string with_lines_damaged(const std::string& part, const std::vector<std::size_t>& lines) {
    std::vector<std::string> text;
    std::size_t start = 0;
    while (start < part.size()) {
        std::size_t end = part.find('\n', start);
        text.push_back(part.substr(start, end - start));
        start = end + 1;
    }
    for (std::size_t n : lines) std::reverse(text.at(n + 1).begin(), text.at(n + 1).end());
    std::string joined;
    for (const auto& line : text) joined += line + "\n";
    return joined;
}

// The directory stays empty throughout, so A.BIN and A.P01 do not exist. Status 2 with a usage
// message thus also shows that the arguments are judged before a file is opened, since a missing
// file gives status 1.
TEST(Subcommands, UsageHelpAndVersion) {
    temp_dir dir;
    program_result unknown = run_velkarn(dir.path(), {"--frobnicate"});
    ASSERT_TRUE(unknown.finished);
    EXPECT_EQ(unknown.status, 2);
    EXPECT_EQ(unknown.out, "");
    EXPECT_TRUE(contains(unknown.err, "unknown argument --frobnicate")) << unknown.err;
    EXPECT_TRUE(contains(unknown.err, "Usage: velkarn")) << unknown.err;

    struct wrong_case {
        std::vector<std::string> arguments;
        const char* says;
    };
    // A DAYS value fails in two ways with two messages: "ten", "2.5", "+3" and 99999999999 are not
    // taken as whole numbers, while -3 is read as one and then refused for being below 0. Both
    // spellings of an option, with a space and with '=', appear among the cases.
    const wrong_case wrong[] = {
        {{"relay"}, "unknown argument relay"},
        {{"encode"}, "encode needs a file"},
        {{"encode", "A.BIN", "--part-size", "many"}, "--part-size takes a number of bytes"},
        {{"encode", "A.BIN", "--part-size"}, "option --part-size needs a value"},
        {{"decode", "A.P01", "--part-size=10"}, "unknown option --part-size=10 for decode"},
        {{"check", "A", "B"}, "too many arguments for check"},
        {{"clean"}, "clean needs --older-than DAYS"},
        {{"clean", "--dry-run"}, "clean needs --older-than DAYS"},
        {{"clean", "--older-than"}, "option --older-than needs a value"},
        {{"clean", "--older-than="}, "--older-than needs a number of days"},
        {{"clean", "--older-than", "ten"}, "--older-than takes a whole number of days, not ten"},
        {{"clean", "--older-than=2.5"}, "--older-than takes a whole number of days, not 2.5"},
        {{"clean", "--older-than", "+3"}, "--older-than takes a whole number of days, not +3"},
        {{"clean", "--older-than", "99999999999"},
         "--older-than takes a whole number of days, not 99999999999"},
        {{"clean", "--older-than", "-3"},
         "--older-than takes a number of days of 0 or more, not -3"},
        {{"clean", "--older-than", "3", "--dry-run=yes"}, "option --dry-run takes no value"},
        {{"clean", "A", "B", "--older-than", "3"}, "too many arguments for clean"},
        {{"status", "--dry-run"}, "unknown option --dry-run for status"},
        {{"encode", "A.BIN", "--older-than", "3"}, "unknown option --older-than for encode"},
    };
    for (const auto& c : wrong) {
        program_result result = run_velkarn(dir.path(), c.arguments);
        EXPECT_EQ(result.status, 2) << c.says;
        EXPECT_TRUE(contains(result.err, c.says)) << result.err;
        EXPECT_TRUE(contains(result.err, "Usage: velkarn")) << c.says;
    }

    // Help that was asked for goes to the standard output with status 0; the same usage text after
    // a mistake goes to the error output with status 2.
    program_result help = run_velkarn(dir.path(), {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.out.starts_with("Usage: velkarn")) << help.out;
    EXPECT_TRUE(contains(help.out, "decode PART")) << help.out;
    EXPECT_TRUE(contains(help.out, "clean [DIR] --older-than DAYS [--dry-run]")) << help.out;
    EXPECT_EQ(help.err, "");

    program_result version = run_velkarn(dir.path(), {"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, std::string("velkarn ") + VELKARN_VERSION + "\n");
    // The commands leave nothing behind in the directory they are run in.
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(Subcommands, TheManualPageDescribesThisVersionAndEveryCommand) {
    const std::string page = read_file(
        fs::path(__FILE__).parent_path().parent_path().parent_path() / "doc" / "velkarn.1");
    // Only the start of the title line is compared, up to the version, so a new version number has
    // to be entered in the manual page too or this test fails.
    const std::string title = std::string(".TH VELKARN 1 \"2026\" \"velkarn ") + VELKARN_VERSION;
    EXPECT_TRUE(page.starts_with(title)) << page.substr(0, page.find('\n'));
    // Each command and option has its entry (roff escapes the dashes).
    for (const char* entry : {".BR check ", ".BR status ", ".BR clean ", ".BI \"encode \"",
                              ".BI \"decode \"", ".BI \\-\\-older\\-than ", ".B \\-\\-dry\\-run\n",
                              ".BI \\-\\-part\\-size ", ".BI \\-\\-out ", ".BR \\-\\-help ",
                              ".BI \\-\\-mailbox ",
                              ".B \\-\\-version\n", ".SH \"EXIT STATUS\"", ".SH EXAMPLES"})
        EXPECT_TRUE(contains(page, entry)) << entry;
}

TEST(Subcommands, TheBatchRunStaysAsItWas) {
    // A file request answered: no output at all, status 0, and only the reply is new.
    mailbox box = new_mailbox();
    box.write("FILES/A.TXT", "a small file\n");
    box.export_messages({file_request("A.TXT")});
    program_result run = run_velkarn(box.dir().path(), {});
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    // The whole listing is compared, so any file left over in the mailbox fails the test, an
    // EXPORT.TXT that was not taken away included.
    EXPECT_EQ(box.list(""), (std::vector<std::string>{"FILES", "IMPORT.TXT", "WORK", "kormul.cfg",
                                                      "velkarn.cfg"}));
    EXPECT_EQ(box.imported().size(), 1u);

    // Nothing to do: the one line it ever prints.
    mailbox idle = new_mailbox();
    // The fifth line, NO, turns the file server off and no relay address is given, so the run has
    // no work of either kind. That is still status 0.
    idle.configure_relay("BOX\nEXPORT.TXT\nIMPORT.TXT\nFILES\\\nNO\n0\n");
    program_result nothing = run_velkarn(idle.dir().path(), {});
    EXPECT_EQ(nothing.status, 0);
    EXPECT_EQ(nothing.out, "Nothing useful to do\n");
    EXPECT_EQ(nothing.err, "");
}

TEST(Subcommands, CheckReadsTheExampleMailbox) {
    temp_dir dir;
    copy_example(dir);
    // Taken before the first run and compared after the second, so one comparison covers the check
    // from inside the mailbox and the one from elsewhere.
    const auto before = snapshot(dir.path());
    program_result here = run_velkarn(dir.path(), {"check"});
    ASSERT_TRUE(here.finished);
    EXPECT_EQ(here.status, 0) << here.out;
    EXPECT_EQ(here.err, "");
    // Each line is searched for by itself: the test fixes the wording and the columns but not the
    // order, and further lines in the report do no harm.
    for (const char* line : {
             "  line 12   position 2  EXPORT.TXT       export file",
             "  line 18   position 4  FILES            base directory of the file area, cut "
             "from FILES\\",
             "  line 21   position 5  YES              the file server KORMUL is enabled",
             "  relay address 1: KORMUL@KORMUL, the file server",
             "  line 20   setting 6   DB0DEM           own call",
             "  line 23   setting 7   WORK\\            work directory",
             "  part size: 8370 bytes (135 lines) for a short request",
             "  line 31   user        DL9XYZ           password set, directory FILES\\DL9XYZ",
             "velkarn.log: off (an empty velkarn.log turns the run log on)",
             "A batch run would work",
         })
        EXPECT_TRUE(contains(here.out, line)) << line << "\n" << here.out;
    EXPECT_FALSE(contains(here.out, "TopSecret")) << "a password is never shown";
    EXPECT_FALSE(contains(here.out, "error:")) << here.out;

    // Given the directory, from elsewhere: the same report, and nothing changed.
    temp_dir elsewhere;
    program_result there = run_velkarn(elsewhere.path(), {"check", dir.path().string()});
    EXPECT_EQ(there.status, 0);
    // The two reports have to be equal to the letter, which also means that the report cannot
    // contain the path the mailbox was named by.
    EXPECT_EQ(there.out, here.out);
    EXPECT_EQ(snapshot(dir.path()), before);
    EXPECT_TRUE(fs::is_empty(elsewhere.path()));
}

TEST(Subcommands, CheckWarnsWhereARunWouldFailOrSurprise) {
    // Each case replaces one or both configuration texts or takes a directory away; says lists
    // pieces of the report that all have to appear, in any order.
    struct check_case {
        const char* why;
        std::string relay;
        std::string server;
        const char* removed;  // a directory of the mailbox taken away, or none
        int status;
        std::vector<const char*> says;
    };
    const check_case cases[] = {
        {"the first line of velkarn.cfg left out",
         "EXPORT.TXT\nIMPORT.TXT\nFILES\\\nYES\n0\n",
         mailbox_server_settings,
         nullptr,
         1,
         {"position 5 (line 5) holds \"0\", not YES or NO, so the server is off: is a line "
          "missing or extra above it?",
          "position 4 (line 4) holds \"YES\", which is no path",
          "error: nothing to do: no relay address and the file server is not enabled"}},
        {"the second line of kormul.cfg left out",
         mailbox_relay_config,
         "0\n4092\nIMPORT.TXT\n-\nOWNBBS\nWORK\\\nSYSOP\n",
         nullptr,
         1,
         {"error: setting 3 (line 3 of kormul.cfg) holds the path \"IMPORT.TXT\" where a "
          "number belongs",
          "error: setting 6 (line 6 of kormul.cfg): the own call \"WORK\\\" holds a character "
          "no call has",
          "error: the work directory \"SYSOP\" is not a directory: uploaded parts cannot be "
          "stored",
          "kormul.cfg has only 7 settings lines",
          "A batch run would not work"}},
        {"no work directory",
         mailbox_relay_config,
         mailbox_server_settings,
         "WORK",
         1,
         {"error: the work directory \"WORK\\\" does not exist: uploaded parts cannot be "
          "stored"}},
        {"no file directory",
         mailbox_relay_config,
         mailbox_server_settings,
         "FILES",
         1,
         {"error: the file directory \"FILES\" does not exist"}},
        {"an empty base directory",
         "BOX\nEXPORT.TXT\nIMPORT.TXT\n   \nYES\n0\n",
         mailbox_server_settings,
         nullptr,
         0,
         {"  line 4    position 4  (blank)          base directory of the file area: none, "
          "the current directory",
          "warning: the base directory (position 4) is empty: it is taken as the current "
          "directory"}},
    };
    for (const auto& c : cases) {
        mailbox box = new_mailbox();
        box.configure_relay(c.relay);
        box.configure_server("", c.server);
        box.write("EXPORT.TXT", "");
        if (c.removed) fs::remove_all(box.dir().path() / c.removed);
        // Taken after the directory has been removed, so that a check which made the missing
        // directory again would be noticed as a change.
        const auto before = snapshot(box.dir().path());
        program_result result = run_velkarn(box.dir().path(), {"check"});
        EXPECT_EQ(result.status, c.status) << c.why << "\n" << result.out;
        for (const char* text : c.says)
            EXPECT_TRUE(contains(result.out, text)) << c.why << ": " << text << "\n" << result.out;
        EXPECT_EQ(snapshot(box.dir().path()), before) << c.why;
    }

    // A directory that is not there is named, for both commands that read one.
    temp_dir dir;
    for (const char* command : {"check", "status"}) {
        program_result result = run_velkarn(dir.path(), {command, "no-such-mailbox"});
        EXPECT_EQ(result.status, 1) << command;
        EXPECT_EQ(result.out, "") << command;
        EXPECT_EQ(result.err, "velkarn: cannot enter no-such-mailbox: No such file or directory\n")
            << command;
    }
}

// FOO.ZIP (30,000 bytes) in five parts and BAR.BIN (9,000 bytes) in three, made with
// the encode command in the directory.
void encode_two_sets(const temp_dir& parts) {
    parts.write("FOO.ZIP", sample_bytes(30000, 3));
    parts.write("BAR.BIN", sample_bytes(9000, 4));
    // An ASSERT in a helper leaves only the helper, and that is also why it has to return void.
    // The tests wrap the call in ASSERT_NO_FATAL_FAILURE, or they would go on without the parts.
    ASSERT_EQ(run_velkarn(parts.path(), {"encode", "FOO.ZIP", "--part-size", "6200"}).status, 0);
    ASSERT_EQ(run_velkarn(parts.path(), {"encode", "BAR.BIN", "--part-size", "3100"}).status, 0);
}

// Uploads as a user's mailbox exports them: each part file's text in a message to the
// server, titled with the part's name.
std::vector<std::string> uploads(const temp_dir& parts, const std::vector<std::string>& names) {
    // An R: line stands in front of each part's text, so the server has to find the part inside
    // the message and cannot count on it at the first byte.
    std::vector<std::string> messages;
    for (const auto& name : names)
        messages.push_back(message_to_server(
            "USER", name, "R:240101/1200z @:DB0ABC.#NRW.DEU.EU\n" + parts.read(name)));
    return messages;
}

TEST(Subcommands, StatusListsTheSetsThatWait) {
    // Parts made with the encode command, uploaded through the batch run: two sets stay
    // incomplete in the work directory.
    temp_dir parts;
    ASSERT_NO_FATAL_FAILURE(encode_two_sets(parts));

    mailbox box = new_mailbox();
    // Three of the five FOO parts and one of the three BAR parts are sent, which gives the lists
    // expected below: 2 and 4 missing for foo.zip, 1 and 3 for bar.bin.
    box.export_messages(uploads(parts, {"FOO.P01", "FOO.P03", "FOO.P05", "BAR.P02"}));
    run_quietly(box);
    ASSERT_EQ(box.list("WORK"),
              (std::vector<std::string>{"BAR.P02", "FOO.P01", "FOO.P03", "FOO.P05"}));
    box.write("WORK/NOTES.TXT", "left here by hand\n");
    // This file has the name of a part but no header that can be read, while NOTES.TXT has not
    // even the name. The two get different remarks, yet both count as other entries and neither as
    // a set.
    box.write("WORK/ODD.P01", "SP KORMUL < USER\nODD.P01\n go_7+. damaged beyond reading\n");
    const auto before = snapshot(box.dir().path());

    program_result status = run_velkarn(box.dir().path(), {"status"});
    ASSERT_TRUE(status.finished);
    EXPECT_EQ(status.status, 0);
    EXPECT_EQ(status.err, "");
    // The text stops before the age of the newest part, which depends on when the test runs, and
    // is therefore compared as a beginning only.
    const std::string expected_start =
        "Work directory WORK\\\n"
        "  bar.bin          9000 bytes  1 of 3 parts; missing 1, 3; no correction applied; "
        "newest part ";
    EXPECT_TRUE(status.out.starts_with(expected_start)) << status.out;
    // The leading newline ties each text to the start of a line. The last one holds the totals:
    // two sets, and the two files written by hand.
    for (const char* line :
         {"\n  foo.zip         30000 bytes  3 of 5 parts; missing 2, 4; no correction applied; "
          "newest part ",
          "\n  NOTES.TXT    not a 7PLUS part\n",
          "\n  ODD.P01      damaged: no readable 7PLUS part header\n",
          "\n2 sets waiting, 2 other entries.\n"})
        EXPECT_TRUE(contains(status.out, line)) << line << "\n" << status.out;
    EXPECT_EQ(snapshot(box.dir().path()), before);

    // From elsewhere, with the mailbox named.
    temp_dir elsewhere;
    program_result there = run_velkarn(elsewhere.path(), {"status", box.dir().path().string()});
    EXPECT_EQ(there.status, 0);
    EXPECT_TRUE(there.out.starts_with(expected_start)) << there.out;

    // Without kormul.cfg the work directory is not known.
    box.remove("kormul.cfg");
    // This comes last, because every status run above needs kormul.cfg to find the work directory.
    program_result unknown = run_velkarn(box.dir().path(), {"status"});
    EXPECT_EQ(unknown.status, 1);
    EXPECT_EQ(unknown.err, "velkarn: cannot read " + box.dir().path().string() +
                               "/kormul.cfg: No such file or directory, which names the work "
                               "directory\n");
}

// Sets the file's change time this long before now.
void make_older(const fs::path& file, std::chrono::seconds age) {
    // The time has to come from the file system's own clock: last_write_time takes a time point of
    // that clock, and the system clock's is another type.
    fs::last_write_time(file, fs::file_time_type::clock::now() - age);
}

// Hours turn into the seconds make_older takes without a cast, as nothing is lost: days(10) is 240
// hours or 864000 seconds.
constexpr std::chrono::hours days(int n) {
    return std::chrono::hours(24 * n);
}

TEST(Subcommands, CleanRemovesTheSetsThatWaitedTooLong) {
    // Two sets uploaded through the batch run; one of them has waited for ten days.
    temp_dir parts;
    ASSERT_NO_FATAL_FAILURE(encode_two_sets(parts));
    mailbox box = new_mailbox();
    box.export_messages(uploads(parts, {"FOO.P01", "FOO.P03", "BAR.P02"}));
    run_quietly(box);
    box.write("WORK/FOO.COR", "a correction kept by hand\n");
    box.write("WORK/NOTES.TXT", "left here by hand\n");
    // NOTES.TXT is made as old as the FOO files, so that it staying behind shows that age alone
    // removes nothing: a file has to belong to a set. BAR.P02, two days old, stays below the limit
    // of five.
    for (const char* name : {"FOO.P01", "FOO.P03", "FOO.COR", "NOTES.TXT"})
        make_older(box.dir().path() / "WORK" / name, days(10));
    make_older(box.dir().path() / "WORK/BAR.P02", days(2));
    const auto before = snapshot(box.dir().path());

    // A wrong DAYS changes nothing.
    program_result wrong = run_velkarn(box.dir().path(), {"clean", "--older-than", "-5"});
    EXPECT_EQ(wrong.status, 2);
    EXPECT_EQ(wrong.out, "");
    EXPECT_EQ(snapshot(box.dir().path()), before);

    // From elsewhere, with the mailbox named, first as a dry run.
    temp_dir elsewhere;
    const std::string mailbox_dir = box.dir().path().string();
    // The dry run takes the mailbox as an argument and the limit with '=', the real run further
    // down uses the current directory and two words, so both forms are seen to choose the same
    // files.
    program_result dry =
        run_velkarn(elsewhere.path(), {"clean", mailbox_dir, "--older-than=5", "--dry-run"});
    ASSERT_TRUE(dry.finished);
    EXPECT_EQ(dry.status, 0) << dry.err;
    EXPECT_EQ(dry.err, "");
    // Both runs have to print this same beginning. The age can be written out here, unlike in the
    // status test, because the files' times were set by hand to ten days ago.
    const std::string listing =
        "Work directory WORK\\\n"
        "  foo.zip         30000 bytes  2 of 5 parts; missing 2, 4, 5; no correction applied; "
        "newest part 10 days old\n";
    // The three files of the one set are its two parts and its correction FOO.COR. The output is
    // compared whole, so an extra line, about BAR.P02 for instance, fails too.
    EXPECT_EQ(dry.out, listing +
                           "    would remove FOO.P01\n"
                           "    would remove FOO.P03\n"
                           "    would remove FOO.COR\n"
                           "Would remove 1 set older than 5 days (3 files); nothing was removed. "
                           "1 set stays, 1 other entry left alone.\n");
    // The dry run must have left all of it in place; the real run below then starts from the same
    // files and can be held to the same listing.
    EXPECT_EQ(snapshot(box.dir().path()), before);
    EXPECT_TRUE(fs::is_empty(elsewhere.path()));

    program_result clean = run_velkarn(box.dir().path(), {"clean", "--older-than", "5"});
    EXPECT_EQ(clean.status, 0) << clean.err;
    EXPECT_EQ(clean.err, "");
    EXPECT_EQ(clean.out, listing +
                             "    removed FOO.P01\n"
                             "    removed FOO.P03\n"
                             "    removed FOO.COR\n"
                             "Removed 1 set older than 5 days (3 files). 1 set stays, 1 other "
                             "entry left alone.\n");
    EXPECT_EQ(box.list("WORK"), (std::vector<std::string>{"BAR.P02", "NOTES.TXT"}));
    // status agrees with what clean said stays.
    program_result status = run_velkarn(box.dir().path(), {"status"});
    EXPECT_TRUE(contains(status.out, "\n  bar.bin          9000 bytes  1 of 3 parts;"))
        << status.out;
    EXPECT_TRUE(contains(status.out,
                         "\n  NOTES.TXT    not a 7PLUS part\n1 set waiting, 1 other "
                         "entry.\n"))
        << status.out;

    // Nothing old enough is no failure; without kormul.cfg or its directory it is one.
    program_result again = run_velkarn(box.dir().path(), {"clean", "--older-than", "5"});
    EXPECT_EQ(again.status, 0);
    EXPECT_TRUE(contains(again.out, "No set older than 5 days.")) << again.out;
    program_result lost = run_velkarn(elsewhere.path(), {"clean", "nowhere", "--older-than", "1"});
    EXPECT_EQ(lost.status, 1);
    EXPECT_EQ(lost.err, "velkarn: cannot enter nowhere: No such file or directory\n");
    box.remove("kormul.cfg");
    program_result unknown = run_velkarn(box.dir().path(), {"clean", "--older-than", "5"});
    EXPECT_EQ(unknown.status, 1);
    EXPECT_TRUE(
        contains(unknown.err, box.dir().path().string() + "/kormul.cfg: No such file or directory"))
        << unknown.err;
}

TEST(Subcommands, CleanNamesAFileItCouldNotRemove) {
    // The second removal is refused, as a file the sysop may not remove is: strace makes
    // that call fail, which file permissions cannot for a test run with privileges.
    if (emulated()) GTEST_SKIP() << untraced_under_emulator;
    const std::string strace = "/usr/bin/strace";
    // strace may be installed and still not be allowed to trace, in a container for example. A
    // trial run of "true" finds that out, and the test is skipped instead of failing for a reason
    // outside the program.
    if (!fs::exists(strace) ||
        run_program(strace, fs::current_path(), {"-qq", "-o", "/dev/null", "true"}).status != 0)
        GTEST_SKIP() << "strace cannot trace here";
    temp_dir parts;
    parts.write("FOO.ZIP", sample_bytes(30000, 3));
    // 300 bytes fit into a single part, which is then named BAR.7PL and not BAR.P01.
    parts.write("BAR.BIN", sample_bytes(300, 4));
    ASSERT_EQ(run_velkarn(parts.path(), {"encode", "FOO.ZIP", "--part-size", "6200"}).status, 0);
    ASSERT_EQ(run_velkarn(parts.path(), {"encode", "BAR.BIN"}).status, 0);
    mailbox box = new_mailbox();
    box.export_messages(uploads(parts, {"FOO.P01", "FOO.P02"}));
    run_quietly(box);
    // BAR.7PL is a complete set in itself, so it is put into the work directory by hand and after
    // the batch run, with an SP line and a title line before the part's text.
    box.write("WORK/BAR.7PL", "SP KORMUL@KORMUL < USER\nBAR.7PL\n" + parts.read("BAR.7PL"));
    box.write("WORK/FOO.COR", "a correction kept by hand\n");
    for (const char* name : {"BAR.7PL", "FOO.P01", "FOO.P02", "FOO.COR"})
        make_older(box.dir().path() / "WORK" / name, days(10));

    // The leak checker of a sanitizer build cannot work under a tracer.
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    // Options already set are kept and the new one goes behind them, separated by a colon, so an
    // earlier detect_leaks is overridden. Without any the value is ":detect_leaks=0".
    const std::string no_leak_check =
        "ASAN_OPTIONS=" + std::string(sanitizer ? sanitizer : "") + ":detect_leaks=0";
    // The removals come in the order BAR.7PL, FOO.P01, FOO.P02, so when=2 hits FOO.P01 alone and
    // the third call goes through again. Both unlink and unlinkat are named, as either can be the
    // call behind a removal. If clean took the files in another order, the expected texts below
    // would change with it.
    program_result result =
        run_program(strace, box.dir().path(),
                    {"-f", "-qq", "-o", "/dev/null", "-E", no_leak_check, "-e",
                     "trace=unlink,unlinkat", "-e", "inject=unlink,unlinkat:error=EACCES:when=2",
                     VELKARN_EXECUTABLE, "clean", "--older-than", "5"});
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "velkarn: cannot remove WORK/FOO.P01: Permission denied\n");
    EXPECT_TRUE(contains(result.out, "\n    removed BAR.7PL\n")) << result.out;
    // One refusal does not stop the run: FOO.P02 still goes. FOO.COR is kept because a part it
    // could repair is still there. The two files removed are BAR.7PL and FOO.P02, but only BAR
    // counts as a set removed, since FOO still has a part.
    EXPECT_TRUE(contains(result.out,
                         "\n    could not remove FOO.P01: Permission denied\n"
                         "    removed FOO.P02\n"
                         "    FOO.COR stays: parts of its name stay\n"
                         "Removed 1 set older than 5 days (2 files); 1 file could not be "
                         "removed. 1 set stays.\n"))
        << result.out;
    EXPECT_EQ(box.list("WORK"), (std::vector<std::string>{"FOO.COR", "FOO.P01"}));
}

TEST(Subcommands, CleanInAReadOnlyWorkDirectoryClaimsNoRemoval) {
    // A work directory where nothing may be removed, for root too: a read-only mount.
    temp_dir parts;
    parts.write("OLD.ZIP", sample_bytes(30000, 3));
    ASSERT_EQ(run_velkarn(parts.path(), {"encode", "OLD.ZIP", "--part-size", "6200"}).status, 0);
    mailbox box = new_mailbox();
    box.export_messages(uploads(parts, {"OLD.P01"}));
    run_quietly(box);
    ASSERT_EQ(box.list("WORK"), std::vector<std::string>{"OLD.P01"});
    // The age has to be set before the directory becomes read-only, as changing a file's time is a
    // write as well.
    make_older(box.dir().path() / "WORK" / "OLD.P01", days(10));
    // A named object, so that it lives to the end of the test; everything that prepares the
    // mailbox stands above it.
    read_only_directory read_only(box.dir().path() / "WORK");
    if (!read_only.read_only())
        GTEST_SKIP() << "this process may not mount a directory read-only (no mount namespace)";
    program_result result = run_velkarn(box.dir().path(), {"clean", "--older-than", "3"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "velkarn: cannot remove WORK/OLD.P01: Read-only file system\n");
    // The counts must tell what happened and not what was planned: one set was old enough, yet 0
    // sets and 0 files are reported as removed.
    EXPECT_TRUE(contains(result.out,
                         "    could not remove OLD.P01: Read-only file system\n"
                         "Removed 0 sets older than 3 days (0 files); 1 file could not be "
                         "removed. 1 set stays.\n"))
        << result.out;
    EXPECT_EQ(box.list("WORK"), std::vector<std::string>{"OLD.P01"});
}

TEST(Subcommands, ErrorsNameTheFileAndTheReason) {
    mailbox box = new_mailbox();
    // This file serves as a path that exists but is no directory, for the check and status cases
    // below.
    box.write("velkarn.log", "");
    // With kormul.cfg gone, status without a directory fails on that file. The expected message
    // holds its full path, although the command was given none.
    box.remove("kormul.cfg");
    const std::string here = box.dir().path().string();
    struct message_case {
        std::vector<std::string> arguments;
        int status;
        std::string err;  // whole, or its first line for a usage failure
    };
    const message_case cases[] = {
        {{"encode", "NOFILE.ZIP"}, 1, "velkarn: cannot open NOFILE.ZIP: No such file or directory"},
        {{"encode", "WORK"}, 1, "velkarn: WORK is a directory"},
        {{"check", "velkarn.log"}, 1, "velkarn: cannot enter velkarn.log: Not a directory"},
        {{"status", "velkarn.log"}, 1, "velkarn: cannot enter velkarn.log: Not a directory"},
        {{"status"},
         1,
         "velkarn: cannot read " + here +
             "/kormul.cfg: No such file or directory, which names the work directory"},
        {{"--version", "extra"},
         2,
         "velkarn: unexpected argument extra after --version, which stands alone"},
        {{"--help", "status"},
         2,
         "velkarn: unexpected argument status after --help, which stands alone"},
    };
    for (const auto& c : cases) {
        program_result result = run_velkarn(box.dir().path(), c.arguments);
        EXPECT_EQ(result.status, c.status) << c.err;
        // Only the first line is compared: a usage failure goes on with the usage text, while for
        // the other failures the message is that one line.
        EXPECT_EQ(result.err.substr(0, result.err.find('\n')), c.err);
        if (c.status == 2) {
            EXPECT_TRUE(contains(result.err, "Usage: velkarn")) << c.err;
        }
    }
}

// The part names have to stand in sorted order, because they are compared with a sorted listing;
// the last of them is the one handed to decode.
struct round_trip_case {
    const char* why;
    std::size_t size;
    std::vector<std::string> options;
    std::vector<std::string> part_names;
};

// The test of the error reports takes entries 0 and 1 by their index for its one-part and
// three-part sets, so a new case belongs at the end.
const round_trip_case round_trips[] = {
    {"one part", 1000, {}, {"DATA.7PL"}},
    {"parts of the server's default size", 20000, {}, {"DATA.P01", "DATA.P02", "DATA.P03"}},
    {"a number of parts asked for",
     60000,
     {"--part-size", "50004"},
     {"DATA.P01", "DATA.P02", "DATA.P03", "DATA.P04"}},
};

TEST(Subcommands, EncodeThenDecodeGivesTheFileBack) {
    for (const auto& c : round_trips) {
        temp_dir source;
        temp_dir parts;
        temp_dir target;
        // The source, the parts and the result each have a directory of their own. The parts
        // directory can then be compared as a whole, and the file found in target can only come
        // from decode, as the original never was there.
        const std::string original = sample_bytes(c.size, 7);
        source.write("data.bin", original);
        std::vector<std::string> encode = {"encode", (source.path() / "data.bin").string(), "--out",
                                           parts.path().string()};
        encode.insert(encode.end(), c.options.begin(), c.options.end());
        program_result encoded = run_velkarn(source.path(), encode);
        ASSERT_EQ(encoded.status, 0) << c.why << encoded.err;
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(parts.path()))
            names.push_back(entry.path().filename().string());
        // A directory iterator gives the entries in no fixed order.
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, c.part_names) << c.why;
        for (const auto& name : names) EXPECT_TRUE(contains(encoded.out, name)) << encoded.out;

        // Any part of the set names it; the file goes where --out says.
        program_result decoded = run_velkarn(
            target.path(), {"decode", (parts.path() / c.part_names.back()).string(), "--out", "."});
        ASSERT_EQ(decoded.status, 0) << c.why << decoded.err;
        EXPECT_TRUE(contains(decoded.out, "data.bin")) << decoded.out;
        EXPECT_EQ(target.read("data.bin"), original) << c.why;
        EXPECT_TRUE(fs::is_empty(parts.path())) << "the parts are removed, as the server does";
    }
}

TEST(Subcommands, LinesBeyondRepairGiveAnErrorReportThatTheServerAnswers) {
    struct damage_case {
        const char* why;
        round_trip_case set;
        // Data lines are counted from 0, as with_lines_damaged takes them. The set's options are
        // not used in this test: both sets are encoded with the default size.
        std::map<std::string, std::vector<std::size_t>> damaged;  // part name: data lines
        const char* missing;                                      // the report's list
    };
    const damage_case cases[] = {
        {"one part", round_trips[0], {{"DATA.7PL", {2, 3}}}, "01\n002 003 FFF\n00\n"},
        {"many parts",
         round_trips[1],
         {{"DATA.P02", {3, 4}}, {"DATA.P03", {0}}},
         "02\n003 004 FFF\n03\n000 FFF\n00\n"},
    };
    for (const auto& c : cases) {
        temp_dir parts;
        const std::string original = sample_bytes(c.set.size, 9);
        parts.write("DATA.BIN", original);
        ASSERT_EQ(run_velkarn(parts.path(), {"encode", "DATA.BIN"}).status, 0);
        // Without the original in the directory, the snapshot below holds the parts alone, and
        // decode has nothing but them to work from.
        fs::remove(parts.path() / "DATA.BIN");
        for (const auto& [name, lines] : c.damaged)
            parts.write(name, with_lines_damaged(parts.read(name), lines));
        // Kept to show that the failed decode repairs, renames or removes no part: the second
        // decode needs every one of them.
        const auto damaged_parts = snapshot(parts.path());

        program_result first = run_velkarn(parts.path(), {"decode", c.set.part_names[0]});
        ASSERT_TRUE(first.finished);
        EXPECT_EQ(first.status, 1) << c.why;
        EXPECT_TRUE(contains(first.out, "the error report is DATA.ERR")) << first.out;
        EXPECT_TRUE(contains(first.err, "data.bin not written: lines are missing")) << first.err;
        EXPECT_FALSE(parts.exists("data.bin"));
        ASSERT_TRUE(parts.exists("DATA.ERR")) << c.why;
        const std::string report = parts.read("DATA.ERR");
        EXPECT_TRUE(report.starts_with(" go_text. DATA.ERR\n7PLUS error report: DATA.BIN "))
            << report;
        EXPECT_TRUE(contains(report, c.missing)) << report;
        EXPECT_TRUE(report.ends_with(" stop_text.\n")) << report;
        // The parts wait, as they were, beside the report.
        auto now = snapshot(parts.path());
        // The report is the one file that may be new, so it is taken out before the rest is
        // compared.
        now.erase("DATA.ERR");
        EXPECT_EQ(now, damaged_parts) << c.why;

        // The file's owner mails the report to its server, which answers with a
        // correction file.
        mailbox owner = new_mailbox();
        // The server can only supply the missing lines from the file itself, so the owner's file
        // area holds the undamaged original under the name in the report.
        owner.write("FILES/DATA.BIN", original);
        owner.export_messages({message_to_server("USER", "DATA.ERR", report)});
        run_quietly(owner);
        std::vector<import_message> answer = owner.imported();
        ASSERT_EQ(answer.size(), 1u) << c.why;
        EXPECT_EQ(answer[0].title(), "7+ File: DATA.COR");
        // The text of the answer is saved beside the parts under the name its title gives. No
        // argument points decode to it: the same command as before has to find it by the set's
        // name.
        parts.write("DATA.COR", text_block(answer[0]));

        program_result second = run_velkarn(parts.path(), {"decode", c.set.part_names[0]});
        EXPECT_EQ(second.status, 0) << c.why << second.out << second.err;
        EXPECT_TRUE(contains(second.out, "DATA.COR applied: no line is missing any more"))
            << second.out;
        ASSERT_TRUE(parts.exists("data.bin"));
        EXPECT_EQ(parts.read("data.bin"), original) << c.why;
        // Once the file is whole the parts go, as they do after a decode that needed no
        // correction.
        for (const auto& name : c.set.part_names) EXPECT_FALSE(parts.exists(name)) << name;
        // The correction and the report are used up: a later set of the same name must not
        // have its gaps filled with this file's lines.
        EXPECT_FALSE(parts.exists("DATA.COR"));
        EXPECT_FALSE(parts.exists("DATA.ERR"));
        EXPECT_TRUE(contains(second.out, "Removed DATA.COR, which is used up.")) << second.out;
    }
}

TEST(Subcommands, OutputDirectoriesAreMadeWhenMissing) {
    // Each command makes its --out directory with the parents it lacks.
    temp_dir dir;
    const std::string original = sample_bytes(20000, 5);
    dir.write("DATA.BIN", original);
    // The path mixes both separators on purpose: the backslash has to count as one too, or a
    // single directory named "2026\june" would appear and the checks below would not find the
    // parts.
    program_result encoded =
        run_velkarn(dir.path(), {"encode", "DATA.BIN", "--out", "outgoing/2026\\june"});
    ASSERT_EQ(encoded.status, 0) << encoded.err;
    for (const char* part : {"DATA.P01", "DATA.P02", "DATA.P03"})
        EXPECT_TRUE(dir.exists(std::string("outgoing/2026/june/") + part)) << part;

    // The middle part is named, which is enough for decode to collect the other two from the
    // directory that part lies in.
    program_result decoded =
        run_velkarn(dir.path(), {"decode", "outgoing/2026/june/DATA.P02", "--out", "received/new"});
    ASSERT_EQ(decoded.status, 0) << decoded.err;
    EXPECT_TRUE(contains(decoded.out, "Decoded received/new/data.bin")) << decoded.out;
    EXPECT_EQ(dir.read("received/new/data.bin"), original);
    // The parts are gone but the directory made for them stays; is_empty would throw if it had
    // been removed.
    EXPECT_TRUE(fs::is_empty(dir.path() / "outgoing/2026/june"));
}

TEST(Subcommands, DecodeSaysWhyItCannot) {
    temp_dir parts;
    parts.write("DATA.BIN", sample_bytes(20000, 2));
    ASSERT_EQ(run_velkarn(parts.path(), {"encode", "DATA.BIN"}).status, 0);
    // 20000 bytes make three parts, so without the last one the set is incomplete, and decode has
    // to name data.P03 as missing. DATA.BIN is left in place for the case of a file that is not
    // named as a part.
    fs::remove(parts.path() / "DATA.P03");
    parts.write("nowhere", "a file, not a directory\n");
    const auto before = snapshot(parts.path());

    struct failure_case {
        std::vector<std::string> arguments;
        const char* says;
    };
    // The file is called "nowhere" while three of the cases write NOWHERE. Their errors show that
    // names are matched without regard to case: otherwise a new directory NOWHERE would simply be
    // made beside the file.
    const failure_case cases[] = {
        {{"decode", "DATA.P01"}, "cannot decode DATA.P01: Part data.P03 missing"},
        {{"decode", "NONE.P01"}, "velkarn: cannot open NONE.P01: No such file or directory\n"},
        {{"decode", "DATA.BIN"}, "DATA.BIN is not named as a 7PLUS part"},
        {{"decode", "DATA.P01", "--out", "nowhere"}, "nowhere is not a directory"},
        {{"decode", "DATA.P01", "--out", "NOWHERE/new"}, "cannot create the directory NOWHERE/new"},
        {{"encode", "DATA.P01", "--out", "NOWHERE"}, "NOWHERE is not a directory"},
        {{"encode", "NONE.BIN"}, "velkarn: cannot open NONE.BIN: No such file or directory\n"},
    };
    for (const auto& c : cases) {
        program_result result = run_velkarn(parts.path(), c.arguments);
        EXPECT_EQ(result.status, 1) << c.says;
        EXPECT_TRUE(contains(result.err, c.says)) << result.err;
        // All cases share this directory, so a failure that left a file behind, or removed a part,
        // would also falsify the cases after it; comparing each time names the one at fault.
        EXPECT_EQ(snapshot(parts.path()), before) << c.says;
    }
}

}  // namespace
}  // namespace velkarn::testing
