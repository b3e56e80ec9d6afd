// SPDX-License-Identifier: GPL-3.0-or-later
// A batch run that fails tells the sysop on standard error, in one line that names the
// file by its host path and gives the system's reason, and its run log says the same;
// the exit status stays 0 for the mailbox. A run with nothing to do says nothing.
#include <filesystem>
#include <string>
#include <vector>

#include "child_run.hpp"
#include "e2e_fixture.hpp"
#include "run_log_lines.hpp"
#include "support/run_program.hpp"

namespace velkarn::testing {
namespace {

std::vector<std::string> log_lines(const mailbox& box) {
    return log_text_words(box.read("velkarn.log"));
}

// The mailbox's export file asks for A.TXT, and its log is on.
void ask_for_a_file(const mailbox& box, const std::string& relay_config = mailbox_relay_config) {
    box.configure_relay(relay_config);
    box.write("FILES/A.TXT", "a small file\n");
    box.export_messages({file_request("A.TXT", "ASKER")});
    box.write("velkarn.log", "");
}

TEST(RunFailures, AFailingRunNamesTheFileAndTheReasonOnStandardErrorAndInTheLog) {
    std::string reply_elsewhere = mailbox_server_settings;
    reply_elsewhere.replace(reply_elsewhere.find("IMPORT.TXT"), 10, "REPLY.TXT");
    struct failure_case {
        const char* why;
        std::string relay_config;
        std::string server_settings;
        const char* made_a_directory;  // an entry of the run taken by a directory
        const char* line;              // what standard error and the log both say
    };
    const failure_case cases[] = {
        {"the relay's import file a directory", mailbox_relay_config + "DL1ABC@DB0XYZ\n",
         mailbox_server_settings, "IMPORT.TXT",
         "ASKER A.TXT: cannot open the import file IMPORT.TXT: Is a directory; the run stops "
         "here"},
        {"the server's import file a directory", mailbox_relay_config, reply_elsewhere, "REPLY.TXT",
         "ASKER A.TXT: cannot open the server's import file REPLY.TXT: Is a directory; the "
         "run stops here"},
        {"the export file a directory", mailbox_relay_config, mailbox_server_settings, "EXPORT.TXT",
         "cannot read the export file EXPORT.TXT: Is a directory; the run ends at once"},
    };
    for (const auto& c : cases) {
        mailbox box = new_mailbox();
        ask_for_a_file(box, c.relay_config);
        box.configure_server("", c.server_settings);
        if (std::string_view(c.made_a_directory) == "EXPORT.TXT") box.remove("EXPORT.TXT");
        box.dir().make_dir(c.made_a_directory);
        const program_result run = run_program(VELKARN_EXECUTABLE, box.dir().path());
        ASSERT_TRUE(run.finished) << c.why;
        EXPECT_EQ(run.status, 0) << c.why;
        EXPECT_EQ(run.out, "") << c.why;
        EXPECT_EQ(run.err, "velkarn: " + std::string(c.line) + "\n") << c.why;
        const std::vector<std::string> log = log_lines(box);
        ASSERT_FALSE(log.empty()) << c.why;
        EXPECT_EQ(log.front(), c.line) << c.why;
        // The messages wait, in the claimed file (or the directory stays in its place).
        EXPECT_TRUE(box.messages_wait()) << c.why;
    }
}

TEST(RunFailures, AnEmptyDirectoryAndAReadOnlyMailboxSaySoToo) {
    temp_dir empty;
    const program_result nothing = run_program(VELKARN_EXECUTABLE, empty.path());
    EXPECT_EQ(nothing.status, 0);
    EXPECT_EQ(nothing.out, "");
    EXPECT_EQ(nothing.err,
              "velkarn: cannot read the configuration velkarn.cfg: No such file or directory; "
              "the run ends at once\n");

    // A log without a configuration still hears of it.
    temp_dir logged;
    logged.write("velkarn.log", "");
    run_program(VELKARN_EXECUTABLE, logged.path());
    EXPECT_EQ(log_text_words(logged.read("velkarn.log")),
              std::vector<std::string>{"cannot read the configuration velkarn.cfg: No such file "
                                       "or directory; the run ends at once"});

    // Read-only for root too: a read-only mount of the mailbox over itself.
    mailbox box = new_mailbox();
    ask_for_a_file(box);
    read_only_directory read_only(box.dir().path());
    if (!read_only.read_only())
        GTEST_SKIP() << "this process may not mount a directory read-only (no mount namespace)";
    const program_result run = run_program(VELKARN_EXECUTABLE, box.dir().path());
    EXPECT_EQ(run.status, 0);
    // The first thing the run would write is the export file's lock, before it claims it.
    EXPECT_EQ(run.err,
              "velkarn: cannot make the export file's lock EXPORT.lck: Read-only file system; "
              "the run ends at once\n");
    EXPECT_TRUE(box.exists("EXPORT.TXT"));
}

TEST(RunFailures, ARunWithNothingToDoWritesNothing) {
    // No export file, a job run every minute: not a line, not a word.
    mailbox idle = new_mailbox();
    idle.write("velkarn.log", "");
    for (int run = 0; run < 3; ++run) {
        const program_result result = run_program(VELKARN_EXECUTABLE, idle.dir().path());
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "");
    }
    EXPECT_EQ(idle.read("velkarn.log"), "");

    // No relay address and the server off: the one line on standard output, no log line.
    mailbox useless = new_mailbox();
    useless.configure_relay("BOX\nEXPORT.TXT\nIMPORT.TXT\nFILES\\\nNO\n0\n");
    useless.write("velkarn.log", "");
    const program_result result = run_program(VELKARN_EXECUTABLE, useless.dir().path());
    EXPECT_EQ(result.out, "Nothing useful to do\n");
    EXPECT_EQ(useless.read("velkarn.log"), "");

    // An export file in a directory that is not there is a fault of the configuration.
    mailbox astray = new_mailbox();
    astray.configure_relay("BOX\nNOWHERE\\EXPORT.TXT\nIMPORT.TXT\nFILES\\\nYES\n0\n");
    const program_result lost = run_program(VELKARN_EXECUTABLE, astray.dir().path());
    EXPECT_EQ(lost.status, 0);
    EXPECT_EQ(lost.err,
              "velkarn: cannot read the export file NOWHERE/EXPORT.TXT: No such file or "
              "directory; the run ends at once\n");
}

}  // namespace
}  // namespace velkarn::testing
