// SPDX-License-Identifier: GPL-3.0-or-later
// The program as the mailbox runs it: its output, its exit status, and what it does
// with configuration and export files that are missing, malformed or binary.
#include <string>
#include <vector>

#include "e2e_fixture.hpp"
#include "support/run_program.hpp"

namespace velkarn::testing {
namespace {

// Each test fills a fresh mailbox directory with settings and an export file, runs the program
// there, and judges it by its status, its output and the files left behind. Most runs go through
// the fixture; the lock test calls run_program() itself because it passes command line options. An
// EXPORT.TXT still in place means the requests wait for a later run. Damaged files still give
// status 0, an unknown option value gives 2.
TEST(Program, NothingUsefulToDoIsTheOnlyOutput) {
    mailbox box = new_mailbox();
    box.configure_relay("BOX\nEXPORT.TXT\nIMPORT.TXT\nFILES\\\nNO\n0\n");
    box.export_messages({file_request("A.TXT")});
    run_result result = box.run();
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.output, "Nothing useful to do\n");
    EXPECT_TRUE(box.exists("EXPORT.TXT"));
}

TEST(Program, MissingFilesEndQuietly) {
    mailbox no_config = new_mailbox();
    no_config.remove("velkarn.cfg");
    no_config.export_messages({file_request("A.TXT")});
    run_quietly(no_config);
    // Without its settings the run must leave the request untouched, so that a later run can still
    // handle it.
    EXPECT_TRUE(no_config.exists("EXPORT.TXT"));

    mailbox no_export = new_mailbox();
    run_quietly(no_export);
    EXPECT_FALSE(no_export.exists("IMPORT.TXT"));

    // Without kormul.cfg the server has no import file to write to: nothing is lost
    // but the reply, and the run ends.
    mailbox no_server_config = new_mailbox();
    no_server_config.remove("kormul.cfg");
    no_server_config.write("FILES/A.TXT", "x");
    no_server_config.export_messages({file_request("A.TXT")});
    run_quietly(no_server_config);
    EXPECT_FALSE(no_server_config.exists("VELKARN.$$$"));
}

TEST(Program, MalformedInputEndsWithStatusZero) {
    std::string binary = sample_bytes(30000, 5);
    std::string nul_lines(200, '\0');
    // Each pair holds the relay settings, then the server settings. The first three damage one
    // side and keep the other valid; the fourth puts 500 characters on a line of their own first,
    // which moves every relay setting down by one line.
    const std::vector<std::pair<std::string, std::string>> configs = {
        {binary, mailbox_server_settings},
        {mailbox_relay_config, binary},
        {mailbox_relay_config, nul_lines},
        {std::string(500, 'x') + "\n" + mailbox_relay_config, std::string(500, '9') + "\n"},
        {"\r\n\r\nBOX\r\nEXPORT.TXT\r\nIMPORT.TXT\r\nFILES\\\r\nYES\r\n",
         "0\r\n9424\r\n4092\r\nIMPORT.TXT\r\n-\r\nOWNBBS\r\nWORK\\\r\nSYSOP\r\n"},
    };
    // Each entry is a whole export file. The last gives the length 17 because its text holds a
    // NUL: built from the pointer alone, the string would end after 11 characters, at the A.
    const std::vector<std::string> exports = {
        binary,
        file_request("A.TXT") + binary,
        "SP KORMUL < USER\n" + binary + "\n go_7+. 001 of 002 x\n" + binary,
        message_to_server("USER", "t", " go_7+. 001 of 001 " + std::string(300, 'n') + "\n"),
        message_to_server(std::string(200, 'U'), "t", " go_text. " + std::string(200, 'N') + "\n"),
        message_to_server("USER", "t", std::string(" go_text. A\0.TXT\n", 17)),
    };
    for (std::size_t c = 0; c < configs.size(); ++c) {
        for (std::size_t e = 0; e < exports.size(); ++e) {
            mailbox box = new_mailbox();
            box.configure_relay(configs[c].first);
            box.configure_server("", configs[c].second);
            box.write("FILES/A.TXT", "x");
            box.write("EXPORT.TXT", exports[e]);
            run_result result = box.run();
            // EXPECT lets the other pairs of the 30 run on after a failure, and the label names
            // the pair: 2/5 is the NUL settings with the NUL in the file name.
            EXPECT_TRUE(result.finished) << c << "/" << e;
            EXPECT_EQ(result.exit_status, 0) << c << "/" << e;
            EXPECT_TRUE(result.output.empty() || result.output == "Nothing useful to do\n");
            EXPECT_FALSE(box.exists("VELKARN.$$$")) << c << "/" << e;
        }
    }
}

TEST(Program, CrLfConfigurationWorksLikeLf) {
    mailbox box = new_mailbox();
    // The blank line and the # line must be skipped, or BOX and all settings after it would be
    // read two lines off.
    box.configure_relay(
        "\r\n# comment\r\nBOX\r\nEXPORT.TXT\r\nIMPORT.TXT\r\nFILES\\\r\nYES\r\n0\r\n");
    box.configure_server("",
                         "0\r\n9424\r\n4092\r\nIMPORT.TXT\r\n-\r\nOWNBBS\r\nWORK\\\r\nSYSOP\r\n");
    box.write("FILES/A.TXT", "text\n");
    box.export_messages({file_request("A.TXT", "USER", "")});
    run_quietly(box);
    std::vector<import_message> replies = box.imported();
    ASSERT_EQ(replies.size(), 1u);
    // OWNBBS is the sixth server setting, so a carriage return kept at its end would spoil this
    // address.
    EXPECT_EQ(replies[0].address(), "SP USER@OWNBBS < OWNBBS");
}

// The batch run's one setting: beside FBB (the default) a lock the mailbox holds on the
// export file keeps the run off it, for about ten seconds and then for the next run;
// beside LinBPQ (--mailbox linbpq) lock files mean nothing and none is made.
TEST(Program, TheMailboxOptionChoosesWhetherLocksAreHonoured) {
    mailbox fbb = new_mailbox();
    fbb.configure_relay(mailbox_relay_config + "DL1ABC@DB0XYZ\n");
    fbb.export_messages({file_request("A.TXT")});
    fbb.write("EXPORT.lck", "");
    const program_result held = run_program(VELKARN_EXECUTABLE, fbb.dir().path());
    ASSERT_TRUE(held.finished);
    EXPECT_EQ(held.status, 0);
    EXPECT_TRUE(fbb.exists("EXPORT.TXT")) << "left for the next run";
    EXPECT_FALSE(fbb.exists("IMPORT.TXT"));

    mailbox linbpq = new_mailbox();
    linbpq.configure_relay(mailbox_relay_config + "DL1ABC@DB0XYZ\n");
    linbpq.export_messages({file_request("A.TXT")});
    linbpq.write("EXPORT.lck", "");
    const program_result ran =
        run_program(VELKARN_EXECUTABLE, linbpq.dir().path(), {"--mailbox", "linbpq"});
    ASSERT_TRUE(ran.finished);
    EXPECT_EQ(ran.status, 0);
    EXPECT_FALSE(linbpq.messages_wait());
    bool relayed = false;
    // The import file may hold the server's reply too, so the copy is looked for by the start of
    // its address line; the sender follows there.
    for (const import_message& m : linbpq.imported()) relayed |= m.address().starts_with("SP DL1ABC@DB0XYZ");
    EXPECT_TRUE(relayed) << "relayed to DL1ABC";
    // The exact listing also proves that the mailbox's own EXPORT.lck was not removed and that no
    // work file stayed behind.
    EXPECT_EQ(linbpq.list("."), (std::vector<std::string>{"EXPORT.lck", "FILES", "IMPORT.TXT",
                                                          "WORK", "kormul.cfg", "velkarn.cfg"}));

    const program_result wrong = run_program(VELKARN_EXECUTABLE, linbpq.dir().path(), {"--mailbox", "bbs"});
    EXPECT_EQ(wrong.status, 2);
    EXPECT_NE(wrong.err.find("--mailbox takes fbb or linbpq"), std::string::npos);
}

}  // namespace
}  // namespace velkarn::testing
