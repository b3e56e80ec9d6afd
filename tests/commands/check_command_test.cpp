// SPDX-License-Identifier: GPL-3.0-or-later
// The configuration check: what it shows for each counted line, and which settings it
// finds would make a run fail (errors) or surprise the sysop (warnings).
#include <gtest/gtest.h>

#include <filesystem>

#include <sstream>
#include <string>
#include <vector>

#include "commands/check_command.hpp"
#include "support/mailbox.hpp"
#include "support/temp_dir.hpp"

namespace velkarn {
namespace {

const std::string relay_config = testing::mailbox_relay_config;
const std::string server_config = testing::mailbox_server_settings;

// A mailbox directory with FILES, WORK and an export file, checked in place.
struct checked_box {
    testing::temp_dir dir;
    std::string output;
    std::vector<check_finding> findings;
    // Neither of the two results the tests expect, 0 and 1, so a test that forgets to call check()
    // can't pass on this field.
    int status = -1;

    // The relay text is written even when empty, while an empty server text leaves kormul.cfg out.
    // A test that wants no velkarn.cfg has to remove it afterwards.
    checked_box(const std::string& relay, const std::string& server) {
        // FILES, WORK and EXPORT.TXT are names the usual settings refer to. Without them a sound
        // configuration would already bring findings about missing files and directories.
        dir.make_dir("FILES");
        dir.make_dir("WORK");
        dir.write("EXPORT.TXT", "");
        dir.write("velkarn.cfg", relay);
        if (!server.empty()) dir.write("kormul.cfg", server);
    }

    void check() {
        // Neither call below is given a directory: both look for the configuration in the current
        // one, and the relative names in it are resolved from there as well. The guard has to live
        // until both are done.
        testing::current_dir_guard guard(dir.path());
        std::ostringstream out;
        findings = check_mailbox(out);
        output = out.str();
        // The verdict gets its own stream so that output holds the listing alone and can be
        // compared as a whole. run_check takes no findings from the call above, so the status
        // comes from a second look at the same directory.
        std::ostringstream verdict;
        status = run_check(verdict);
    }

    // Whether a finding of this kind holds the text.
    bool says(bool fails, const std::string& text) const {
        // Severity and text must match in the same finding. The right message reported as a
        // warning instead of an error doesn't count.
        for (const auto& f : findings)
            if (f.fails == fails && f.text.find(text) != std::string::npos) return true;
        return false;
    }
};

TEST(CheckCommand, ASoundMailboxShowsEveryLineAndNoFinding) {
    checked_box box(relay_config + "DL1ABC@DB0XYZ\n",
                    server_config + "DL9XYZ Secret7 FILES\\DL9XYZ\\\n");
    // The user line names this directory, and without it the check would warn that it does not
    // exist.
    box.dir.make_dir("FILES/DL9XYZ");
    box.check();
    EXPECT_EQ(box.status, 0);
    EXPECT_TRUE(box.findings.empty()) << box.output;
    // The whole listing is compared, so a change to the wording, the column widths or the order of
    // the lines has to be made here too. The part sizes follow from 62 bytes a line: 135 lines
    // make 8370 bytes and 57 lines make 3534.
    const std::string expected =
        "velkarn.cfg\n"
        "  line 2    position 1  BOX              not used\n"
        "  line 3    position 2  EXPORT.TXT       export file: the mailbox's new messages, "
        "deleted after the run\n"
        "  line 4    position 3  IMPORT.TXT       import file: the relayed copies are appended "
        "to it\n"
        "  line 5    position 4  FILES            base directory of the file area, cut from "
        "FILES\\\n"
        "  line 6    position 5  YES              the file server KORMUL is enabled\n"
        "  line 7    position 6  0                not used\n"
        "  line 8    position 7  DL1ABC@DB0XYZ    relay address 1\n"
        "  relay address 2: KORMUL@KORMUL, the file server\n"
        "kormul.cfg\n"
        "  line 2    setting 1   0                messages per import file: all in the one "
        "import file\n"
        "  line 3    setting 2   9424             largest message size in bytes\n"
        "  line 4    setting 3   4092             smallest message size in bytes\n"
        "  line 5    setting 4   IMPORT.TXT       import file for the server's messages\n"
        "  line 6    setting 5   -                not read\n"
        "  line 7    setting 6   OWNBBS           own call: the server's messages come from it\n"
        "  line 8    setting 7   WORK\\            work directory: uploaded parts wait here\n"
        "  line 9    setting 8   SYSOP            operator: receives the error replies\n"
        "  part size: 8370 bytes (135 lines) for a short request, at least 3534 bytes (57 "
        "lines)\n"
        "  line 10   user        DL9XYZ           password set, directory FILES\\DL9XYZ\n"
        "velkarn.log: off (an empty velkarn.log turns the run log on)\n"
        "mailbox: FBB (the default; velkarn --mailbox linbpq for LinBPQ)\n"
        "  the export file is moved to VELKARN.EXP before it is read, and removed once "
        "relayed\n"
        "  the export file's lock: EXPORT.lck\n"
        "  the import file's lock: IMPORT.lck\n";
    EXPECT_EQ(box.output, expected);
    // The listing only says that a password is set. This holds the rule on its own, even if the
    // expected text above is edited later.
    EXPECT_EQ(box.output.find("Secret7"), std::string::npos);
}

// The mailbox the batch run is told of: its locks beside FBB, none beside LinBPQ, and a
// claimed file a run left, which the next run finishes first.
TEST(CheckCommand, ShowsWhatTheRunDoesBesideTheMailbox) {
    checked_box box(relay_config + "DL1ABC@DB0XYZ\n", server_config);
    box.dir.write("VELKARN.EXP", "");
    // checked_box::check() passes no mailbox kind and so gets the default one. This test sets the
    // directory itself and calls check_mailbox with the kind it needs.
    testing::current_dir_guard guard(box.dir.path());
    std::ostringstream out;
    const std::vector<check_finding> findings = check_mailbox(out, mailbox_kind::linbpq);
    EXPECT_NE(out.str().find("mailbox: LinBPQ (velkarn --mailbox linbpq)\n  the export file is "
                             "moved to VELKARN.EXP"),
              std::string::npos)
        << out.str();
    // The search is for the bare extension, so a lock of the export file and one of the import
    // file would both be caught.
    EXPECT_EQ(out.str().find(".lck"), std::string::npos) << "no locks beside LinBPQ";
    EXPECT_NE(out.str().find("  the run appends to IMPORT.TXT.velkarn and renames it to "
                             "IMPORT.TXT once IMPORT.TXT is gone (LinBPQ took it)\n"),
              std::string::npos)
        << out.str();
    // Looks among the warnings only: had one of these texts been reported as an error, the result
    // would be false.
    auto warned = [](const std::vector<check_finding>& found, std::string_view text) {
        bool told = false;
        for (const check_finding& f : found)
            told |= !f.fails && f.text.find(text) != std::string::npos;
        return told;
    };
    EXPECT_TRUE(warned(findings, "VELKARN.EXP is there"));
    // At this point no staging file exists. The listing names it as something the run will use,
    // but that alone must not raise a warning.
    EXPECT_FALSE(warned(findings, "IMPORT.TXT.velkarn"));

    // A staging file that waits for LinBPQ to take its import file, and one that is no
    // file of the program's own.
    box.dir.write("IMPORT.TXT.velkarn", "");
    std::ostringstream waiting;
    EXPECT_TRUE(warned(check_mailbox(waiting, mailbox_kind::linbpq),
                       "IMPORT.TXT.velkarn is there: it waits for LinBPQ to take IMPORT.TXT"));
    // The name has to be free first, because create_symlink fails on an existing entry.
    std::filesystem::remove(box.dir.path() / "IMPORT.TXT.velkarn");
    // Nothing named ELSEWHERE is created, so the link dangles. A check that followed it would find
    // no file there and stay silent; the entry itself has to be examined.
    std::filesystem::create_symlink("ELSEWHERE", box.dir.path() / "IMPORT.TXT.velkarn");
    std::ostringstream linked;
    EXPECT_TRUE(warned(check_mailbox(linked, mailbox_kind::linbpq),
                       "IMPORT.TXT.velkarn is a symbolic link, not a file of velkarn's own"));
    // These are the findings of the first check, where setting 1 was 0, meaning one import file
    // for all messages.
    EXPECT_FALSE(warned(findings, "numbered import files"));
}

// Numbered import files are for FBB; LinBPQ reads only the one import file.
TEST(CheckCommand, WarnsThatNumberedImportFilesAreNotUsedBesideLinbpq) {
    std::string numbered = server_config;
    // Searching for the 0 together with the following 9424 hits setting 1 and not some other zero,
    // and only that one character is replaced. If the shared text no longer held this pair,
    // replace would throw instead of leaving the test with an unchanged setting.
    numbered.replace(numbered.find("0\n9424"), 1, "5");
    checked_box box(relay_config + "DL1ABC@DB0XYZ\n", numbered);
    testing::current_dir_guard guard(box.dir.path());
    // The same directory is checked for both kinds, so the mailbox kind is the only thing that can
    // make the difference. Comparing for equality also proves the warning absent for fbb.
    for (const mailbox_kind kind : {mailbox_kind::fbb, mailbox_kind::linbpq}) {
        std::ostringstream out;
        bool told = false;
        for (const check_finding& f : check_mailbox(out, kind))
            told |= !f.fails && f.text.find("numbered import files (setting 1), which LinBPQ "
                                            "never reads") != std::string::npos;
        EXPECT_EQ(told, kind == mailbox_kind::linbpq) << out.str();
    }
}

// One row of the table below: the two configuration texts and the finding they must bring. An
// empty relay text stands for no velkarn.cfg, an empty server text for no kormul.cfg. A null text
// asks for no finding at all, and fails is then not looked at.
struct finding_case {
    const char* why;
    std::string relay;
    std::string server;
    bool fails;
    const char* text;
};

TEST(CheckCommand, FindsWhatWouldGoWrong) {
    std::string nine_addresses = relay_config;
    for (int i = 1; i <= 9; ++i) nine_addresses += "A" + std::to_string(i) + "\n";
    const std::string no_user = server_config;
    // Configurations written out in full have no uncounted first line, so position or setting n is
    // on line n there; those built on the shared texts count one line more. A row may bring
    // further findings besides its own, since only the stated text is searched for. Several rows
    // drop or repeat a line on purpose: without the work directory line, SYSOP moves up to setting
    // 7 and is taken for a directory. An empty line counts as a setting in kormul.cfg, so it
    // pushes 4092 down to setting 4.
    const finding_case cases[] = {
        {"no velkarn.cfg", "", "", true, "velkarn.cfg cannot be read"},
        {"server off, no address", "BOX\nEXPORT.TXT\nIMPORT.TXT\nFILES\\\nNO\n0\n", "", true,
         "nothing to do"},
        {"blank before YES", "BOX\nEXPORT.TXT\nIMPORT.TXT\nFILES\\\n YES\n0\nA@B\n", "", false,
         "begins with a blank: the server stays off"},
        {"no number at position 6", "BOX\nEXPORT.TXT\nIMPORT.TXT\nFILES\\\nYES\nDL1ABC\n",
         server_config, false, "position 6 (line 6) holds \"DL1ABC\", not a number"},
        {"a path as address", relay_config + "C:\\BOX\\IMPORT.TXT\n", server_config, false,
         "relay address 1 (line 8) \"C:\\BOX\\IMPORT.TXT\" does not look like an address"},
        {"nine addresses", nine_addresses, server_config, false,
         "more relay addresses than the program uses: line 16 of velkarn.cfg (\"A9\")"},
        {"an over-long line", "BOX " + std::string(90, 'x') + "\nEXPORT.TXT\n", "", false,
         "line 1 of velkarn.cfg is longer than 79 characters: its rest counts as position 2"},
        {"base directory without closing separator",
         "BOX\nEXPORT.TXT\nIMPORT.TXT\nFILES\\SUB\nYES\n0\n", server_config, false,
         "\"FILES\\SUB\" does not end in a separator: the file area is the directory above it, "
         "\"FILES\""},
        {"no export file", "BOX\nINBOX.TXT\nIMPORT.TXT\nFILES\\\nYES\n0\n", server_config, false,
         "the export file \"INBOX.TXT\" does not exist"},
        {"import directory missing", "BOX\nEXPORT.TXT\nOUT\\IMPORT.TXT\nFILES\\\nNO\n0\nA@B\n", "",
         true, "the directory of the import file \"OUT\\IMPORT.TXT\" does not exist"},
        {"no kormul.cfg", relay_config, "", true, "kormul.cfg cannot be read"},
        {"settings too short", relay_config, "0\n9424\n4092\nIMPORT.TXT\n", false,
         "kormul.cfg has only 4 settings lines: settings 5 to 8 stay unset"},
        {"own call missing", relay_config, "0\n9424\n4092\nIMPORT.TXT\n-\n OWNBBS\nWORK\\\nSYSOP\n",
         true, "the server is enabled without a server address"},
        {"no operator", relay_config, "0\n9424\n4092\nIMPORT.TXT\n-\nOWNBBS\nWORK\\\n\n", false,
         "no operator call (setting 8)"},
        {"empty line counts", relay_config, "0\n9424\n\n4092\nIMPORT.TXT\n-\nOWNBBS\nWORK\\\n",
         false, "setting 3 (line 3 of kormul.cfg) is an empty line, which counts in kormul.cfg"},
        {"sizes without a part", relay_config, "0\n0\n0\nIMPORT.TXT\n-\nOWNBBS\nWORK\\\nSYSOP\n",
         true,
         "give no usable part size: the server would mail parts of one line, and no file over "
         "15810 bytes"},
        {"sizes asking for parts", relay_config,
         "0\n90000\n4092\nIMPORT.TXT\n-\nOWNBBS\nWORK\\\nSYSOP\n", false,
         "as a number of parts (30786)"},
        {"server import elsewhere", relay_config,
         "0\n9424\n4092\nREPLIES.TXT\n-\nOWNBBS\nWORK\\\nSYSOP\n", false,
         "the server's import file \"REPLIES.TXT\" is not the relay's import file \"IMPORT.TXT\""},
        {"server import directory missing", relay_config,
         "0\n9424\n4092\nOUT\\IMPORT.TXT\n-\nOWNBBS\nWORK\\\nSYSOP\n", true,
         "the directory of the server's import file \"OUT\\IMPORT.TXT\" does not exist"},
        {"work directory without separator", relay_config,
         "0\n9424\n4092\nIMPORT.TXT\n-\nOWNBBS\nWORK\nSYSOP\n", false,
         "parts are stored as WORKNAME.P01, beside that directory and not in it"},
        {"work directory missing", relay_config,
         "0\n9424\n4092\nIMPORT.TXT\n-\nOWNBBS\nSPOOL\\PARTS\\\nSYSOP\n", true,
         "the work directory \"SPOOL\\PARTS\\\" does not exist"},
        {"user without directory", relay_config, no_user + "DL9XYZ pw\n", false,
         "user DL9XYZ (line 10 of kormul.cfg) has no directory: with the right answer that "
         "caller may use any path"},
        {"user without password", relay_config, no_user + "DL9XYZ\n", false,
         "has no password: the line never gives that caller a directory"},
        {"user directory missing", relay_config, no_user + "DL9XYZ pw FILES\\NONE\\\n", false,
         "the directory \"FILES\\NONE\" of user DL9XYZ (line 10 of kormul.cfg) does not exist"},
        {"user call too long", relay_config, no_user + "DL9XYZABCD pw FILES\\\n", false,
         "the call is longer than 9 characters and names nobody"},
        // What cannot work at all is an error; a slip a working mailbox may hold stays a
        // warning.
        {"a path as a number", relay_config,
         "WORK\\\n9424\n4092\nIMPORT.TXT\n-\nOWNBBS\nWORK\\\nSYSOP\n", true,
         "setting 1 (line 1 of kormul.cfg) holds the path \"WORK\\\" where a number belongs"},
        {"a file name as a number", relay_config,
         "0\n9424\nIMPORT.TXT\nIMPORT.TXT\n-\nOWNBBS\nWORK\\\nSYSOP\n", true,
         "setting 3 (line 3 of kormul.cfg) holds the path \"IMPORT.TXT\""},
        {"a word, no path, as a number", relay_config,
         "0\n9424\nOWNBBS\nIMPORT.TXT\n-\nOWNBBS\nWORK\\\nSYSOP\n", false,
         "setting 3 (line 3 of kormul.cfg) \"OWNBBS\" is not a number: taken as 0"},
        {"a path as the own call", relay_config,
         "0\n9424\n4092\nIMPORT.TXT\n-\nWORK\\\nWORK\\\nSYSOP\n", true,
         "setting 6 (line 6 of kormul.cfg): the own call \"WORK\\\" holds a character no call has"},
        {"a drive as the own call", relay_config,
         "0\n9424\n4092\nIMPORT.TXT\n-\nC:\\BOX\\WORK\\\nWORK\\\nSYSOP\n", true,
         "the own call \"C:\\BOX\\WORK\\\" holds a character no call has"},
        {"an own call with address parts", relay_config,
         "0\n9424\n4092\nIMPORT.TXT\n-\nOWNBBS.#NRW.DEU.EU\nWORK\\\nSYSOP\n", false, nullptr},
        {"an own call with an odd character", relay_config,
         "0\n9424\n4092\nIMPORT.TXT\n-\nOWN_BBS\nWORK\\\nSYSOP\n", false,
         "the own call \"OWN_BBS\" holds a character no call has"},
        {"a file name as the operator", relay_config,
         "0\n9424\n4092\nIMPORT.TXT\n-\nOWNBBS\nWORK\\\nIMPORT.TXT\n", true,
         "setting 8 (line 8 of kormul.cfg): the operator call \"IMPORT.TXT\" holds a character"},
        {"a path as the operator", relay_config,
         "0\n9424\n4092\nIMPORT.TXT\n-\nOWNBBS\nWORK\\\nFILES\\\n", true,
         "the operator call \"FILES\\\" holds a character no call has"},
        {"a work directory that is no directory", relay_config,
         "0\n9424\n4092\nIMPORT.TXT\n-\nOWNBBS\nSYSOP\n", true,
         "the work directory \"SYSOP\" is not a directory: uploaded parts cannot be stored"},
        {"a work directory that is a file", relay_config,
         "0\n9424\n4092\nIMPORT.TXT\n-\nOWNBBS\nEXPORT.TXT\\\nSYSOP\n", true,
         "the work directory \"EXPORT.TXT\\\" does not exist"},
    };
    // A new directory for each row keeps files and configurations of one case from affecting the
    // next.
    for (const auto& c : cases) {
        checked_box box(c.relay, c.server);
        // The constructor has just written an empty velkarn.cfg, and an empty file is not the same
        // case as an absent one.
        if (c.relay.empty()) std::filesystem::remove(box.dir.path() / "velkarn.cfg");
        box.check();
        if (c.text) {
            EXPECT_TRUE(box.says(c.fails, c.text)) << c.why << "\n" << box.output;
        } else {
            // For a row without a text, a warning would be as wrong as an error, so the list must
            // be empty.
            EXPECT_TRUE(box.findings.empty()) << c.why << "\n" << box.output;
        }
        // The exit status is derived from the findings for each row, including those the row
        // doesn't name. One error makes it 1, while any number of warnings leaves it at 0.
        bool any_error = false;
        for (const auto& f : box.findings) any_error = any_error || f.fails;
        EXPECT_EQ(box.status, any_error ? 1 : 0) << c.why;
    }
}

// The export file named again as an import file, in any spelling or as a hard link, is
// an error; the batch run would append to what it reads.
TEST(CheckCommand, ExportAndImportAsOneFileIsAnError) {
    // One arrangement of the three file names. The export file must collide with the relay's or
    // with the server's import file, while the other of the two stays apart, so each comparison is
    // tested by itself.
    struct Case {
        const char* why;
        const char* export_name;
        const char* import_name;    // the relay's
        const char* server_import;  // the server's
        const char* link;           // a hard link of the export file, or empty
        bool exported;              // whether the export file is there
    };
    // Two ways of recognising one file are needed. When the export file isn't there yet, only the
    // names can be compared, after steps such as ".\" are resolved. A hard link has an unrelated
    // name, so there only the identity of the existing file tells. The row with export.txt demands
    // that names differing in case count as one, even on a file system that keeps them apart.
    const Case cases[] = {
        {"the same name twice", "EXPORT.TXT", "EXPORT.TXT", "IMPORT.TXT", "", true},
        {"the same name twice, no export file yet", "EXPORT.TXT", "EXPORT.TXT", "IMPORT.TXT", "",
         false},
        {"a \".\" step, no export file yet", "EXPORT.TXT", ".\\EXPORT.TXT", "IMPORT.TXT", "",
         false},
        {"backslash and slash", "FILES\\EXPORT.TXT", "FILES/EXPORT.TXT", "IMPORT.TXT", "", true},
        {"a hard link", "EXPORT.TXT", "LINKED.TXT", "IMPORT.TXT", "LINKED.TXT", true},
        {"the server's import file in another case", "EXPORT.TXT", "IMPORT.TXT", "export.txt", "",
         true},
        {"the server's import file as a hard link", "EXPORT.TXT", "IMPORT.TXT", "LINKED.TXT",
         "LINKED.TXT", true},
    };
    for (const Case& c : cases) {
        // Both texts are built without the uncounted first line. The server is switched on, so its
        // import file matters as well as the relay's.
        const std::string relay = std::string("BOX\n") + c.export_name + "\n" + c.import_name +
                                  "\nFILES\\\nYES\n0\nDL1ABC@DB0XYZ\n";
        const std::string server = std::string("0\n9424\n4092\n") + c.server_import +
                                   "\n-\nOWNBBS\nWORK\\\nSYSOP\n";
        checked_box box(relay, server);
        // The configuration may spell the path with a backslash, but the test creates the file
        // through the host's file system, where a backslash need not separate directories. The
        // slash form puts it inside FILES on either kind of host.
        const std::string export_file =
            std::string(c.export_name).starts_with("FILES") ? "FILES/EXPORT.TXT" : "EXPORT.TXT";
        // The constructor made an EXPORT.TXT. It has to go, or the rows with exported set to false
        // would have an export file after all.
        std::filesystem::remove(box.dir.path() / "EXPORT.TXT");
        if (c.exported) box.dir.write(export_file, "SP A < B\n");
        // A hard link needs an existing target, so this follows the write. The rows that name a
        // link all have exported set.
        if (*c.link)
            std::filesystem::create_hard_link(box.dir.path() / export_file, box.dir.path() / c.link);
        box.check();
        EXPECT_TRUE(box.says(true, "are one file: every copy would be appended to the file being "
                                   "read; the batch run does not start"))
            << c.why << "\n" << box.output;
        EXPECT_EQ(box.status, 1) << c.why;
    }
    // Two files alike but for their identity are two.
    checked_box apart(relay_config + "DL1ABC@DB0XYZ\n", server_config);
    // Both files now exist and are empty. Equal content must not make them one file.
    apart.dir.write("IMPORT.TXT", "");
    apart.check();
    EXPECT_FALSE(apart.says(true, "are one file")) << apart.output;
}

// The log's entries in the directory, as a text to compare: which of the two spellings
// exist, and what they hold.
std::string log_entries(const testing::temp_dir& dir) {
    std::string state;
    // Both spellings are looked up, so a check that created the other one beside an existing log
    // would change the text.
    for (const char* name : {"velkarn.log", "VELKARN.LOG"}) {
        const std::filesystem::path path = dir.path() / name;
        state += std::string(name) + ": ";
        // The directory test comes first because exists is true for a directory as well, and the
        // next branch would then try to read it as a file.
        if (std::filesystem::is_directory(path))
            state += "a directory";
        else if (std::filesystem::exists(path))
            state += "\"" + testing::read_file(path) + "\"";
        else
            state += "none";
        state += "; ";
    }
    return state;
}

TEST(CheckCommand, TellsWhetherTheRunLogIsOn) {
    // Shared by the two rows where the log is on, as the listing gives the name in small letters
    // even when the file is spelled in capitals.
    const std::string on =
        "velkarn.log: on, every batch run appends a line per message and a summary\n";
    struct log_case {
        const char* why;
        // Prepares the directory before the check. A plain function pointer is enough because the
        // lambdas in the table capture nothing.
        void (*make)(const testing::temp_dir& dir);
        std::string line;
        // Whether the warning about an unwritable log is expected. The rows with false also
        // require that it stays away.
        bool warned;
    };
    const log_case cases[] = {
        {"no velkarn.log", [](const testing::temp_dir&) {},
         "velkarn.log: off (an empty velkarn.log turns the run log on)\n", false},
        {"an empty velkarn.log", [](const testing::temp_dir& dir) { dir.write("velkarn.log", ""); },
         on, false},
        {"the name in capitals, as DOS would have it",
         [](const testing::temp_dir& dir) { dir.write("VELKARN.LOG", "an old line\n"); }, on,
         false},
        {"a directory of that name",
         [](const testing::temp_dir& dir) { dir.make_dir("velkarn.log"); },
         "velkarn.log: cannot be written\n", true},
    };
    for (const auto& c : cases) {
        checked_box box(relay_config, server_config);
        c.make(box.dir);
        // Taken after the row's own preparation and before the check, so a later difference can
        // only come from the check.
        const std::string before = log_entries(box.dir);
        box.check();
        // The log line follows the server configuration, before the findings.
        const std::size_t at = box.output.find(c.line);
        // This has to be tested apart from the order below: a line that isn't found gives npos,
        // the largest position, and the comparison with it would pass.
        EXPECT_NE(at, std::string::npos) << c.why << "\n" << box.output;
        EXPECT_LT(box.output.find("kormul.cfg\n"), at) << c.why;
        EXPECT_EQ(box.says(false, "velkarn.log exists but cannot be written"), c.warned) << c.why;
        // A log that can't be written is no reason for a run to fail, so even the directory row
        // ends with 0.
        EXPECT_EQ(box.status, 0) << c.why;
        // The check neither makes the log nor writes to it.
        EXPECT_EQ(log_entries(box.dir), before) << c.why;
    }
}

TEST(CheckCommand, TheVerdictCountsErrorsAndWarnings) {
    // No relay address is appended here. The enabled file server is enough to give the run
    // something to do, so the mailbox is sound without one.
    checked_box sound(relay_config, server_config);
    // One guard covers both runs, as the second only replaces kormul.cfg in the same directory.
    testing::current_dir_guard guard(sound.dir.path());
    std::ostringstream good;
    EXPECT_EQ(run_check(good), 0);
    EXPECT_TRUE(good.str().ends_with("\nA batch run would work.\n")) << good.str();

    // The texts are chosen to bring one finding of each kind: sizes of 0 give no usable part size,
    // which is an error, and WORK without its closing separator is a warning.
    sound.dir.write("kormul.cfg", "0\n0\n0\nIMPORT.TXT\n-\nOWNBBS\nWORK\nSYSOP\n");
    std::ostringstream bad;
    EXPECT_EQ(run_check(bad), 1);
    // With a count of one, both words must be in the singular, and the warning is counted although
    // the error alone decides the status.
    EXPECT_TRUE(bad.str().ends_with("\nA batch run would not work: 1 error, 1 warning.\n"))
        << bad.str();
}

}  // namespace
}  // namespace velkarn
