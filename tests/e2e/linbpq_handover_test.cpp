// SPDX-License-Identifier: GPL-3.0-or-later
// Beside LinBPQ, which reads and deletes its import file without a lock, the run writes
// its copies and replies to a staging file of its own and renames it to the import
// file's name at its end, only when LinBPQ has taken the last one: the messages LinBPQ
// finds are byte for byte those FBB's import file gets, and none is ever written into a
// file LinBPQ is reading.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "child_run.hpp"
#include "e2e_fixture.hpp"

namespace velkarn::testing {
namespace {

const std::vector<std::string> beside_linbpq = {"--mailbox", "linbpq"};

void run_beside(const mailbox& box, const std::vector<std::string>& options) {
    const child_result result = run_child(VELKARN_EXECUTABLE, box.dir().path(), {}, options);
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.exit_status, 0);
}

// The messages of the import files (the server's own and the numbered ones too), each as
// its text, sorted.
std::vector<std::string> messages_in(const mailbox& box) {
    std::vector<std::string> texts;
    for (const std::string& name : box.list("."))
        if ((name.starts_with("IMPORT.") || name.starts_with("REPLIES.")) && !name.ends_with(".velkarn"))
            for (const import_message& m : box.imported(name)) {
                std::string text = m.copy_id;
                for (const std::string& line : m.lines) text += "\n" + line;
                texts.push_back(text);
            }
    std::sort(texts.begin(), texts.end());
    return texts;
}

struct handover_case {
    const char* name;
    const char* server_import;  // kormul.cfg's import file
    bool numbered;              // a numbered import file for every message
};

void load(const mailbox& box, const handover_case& c) {
    box.configure_relay(mailbox_relay_config + "DL1ABC@DB0XYZ\n");
    std::string settings = mailbox_server_settings;
    settings.replace(settings.find("IMPORT.TXT"), 10, c.server_import);
    if (c.numbered) settings.replace(settings.find("0\n9424"), 1, "1");
    box.configure_server("", settings);
    box.write("FILES/ONE.TXT", "the first file\n");
    box.write("FILES/TWO.BIN", sample_bytes(5000, 3));
    box.export_messages({file_request("ONE.TXT"), file_request("TWO.BIN", "ASKER"),
                         "SP ALL < B\nt\n go_7+. 001 of 001 a.txt x\n/EX\n"});
}

TEST(LinbpqHandOver, AnAbsentImportFileIsHandedOverHoldingWhatFbbsWouldHold) {
    const handover_case cases[] = {
        {"relay and server share one import file", "IMPORT.TXT", false},
        {"the server has an import file of its own", "REPLIES.TXT", false},
        {"numbered import files configured", "IMPORT.TXT", true},
    };
    for (const handover_case& c : cases) {
        SCOPED_TRACE(c.name);
        mailbox fbb = new_mailbox();
        mailbox linbpq = new_mailbox();
        load(fbb, c);
        load(linbpq, c);
        run_beside(fbb, {});
        run_beside(linbpq, beside_linbpq);
        if (!c.numbered) {
            // Byte for byte, and no staging file left behind.
            EXPECT_EQ(linbpq.list("."), fbb.list("."));
            EXPECT_EQ(linbpq.read("IMPORT.TXT"), fbb.read("IMPORT.TXT"));
            if (std::string(c.server_import) != "IMPORT.TXT") {
                EXPECT_EQ(linbpq.read(c.server_import), fbb.read(c.server_import));
            }
        } else {
            // LinBPQ reads only the one import file: every message is in it.
            ASSERT_TRUE(fbb.exists("IMPORT.001"));
            EXPECT_FALSE(linbpq.exists("IMPORT.001"));
            EXPECT_FALSE(linbpq.exists("IMPORT.TXT.velkarn"));
            EXPECT_EQ(messages_in(linbpq), messages_in(fbb));
        }
        EXPECT_GE(messages_in(linbpq).size(), 4u);
    }
}

// LinBPQ has not taken the last import file: it stays as it is, the copies wait in the
// staging file, the next run appends to it, and the first run that finds the import file
// gone (one with nothing exported, too) hands it over.
TEST(LinbpqHandOver, AnImportFileNotTakenYetKeepsTheStagedMessagesForALaterRun) {
    const std::string not_taken = "SP DL1ABC@DB0XYZ < USER9\nnot taken yet\n/EX\n";
    mailbox fbb = new_mailbox();
    mailbox linbpq = new_mailbox();
    const handover_case c = {"", "IMPORT.TXT", false};
    load(fbb, c);
    load(linbpq, c);
    linbpq.write("velkarn.log", "");
    linbpq.write("IMPORT.TXT", not_taken);
    run_beside(fbb, {});
    run_beside(linbpq, beside_linbpq);
    EXPECT_EQ(linbpq.read("IMPORT.TXT"), not_taken);
    EXPECT_EQ(linbpq.read("IMPORT.TXT.velkarn"), fbb.read("IMPORT.TXT"));
    EXPECT_NE(linbpq.read("velkarn.log").find("IMPORT.TXT is still there: IMPORT.TXT.velkarn waits"),
              std::string::npos)
        << linbpq.read("velkarn.log");
    EXPECT_EQ(linbpq.read("velkarn.log").find("failed"), std::string::npos);

    // A second export while the import file is still there.
    for (const mailbox* box : {&fbb, &linbpq})
        box->export_messages({file_request("ONE.TXT", "LATER")});
    run_beside(fbb, {});
    run_beside(linbpq, beside_linbpq);
    EXPECT_EQ(linbpq.read("IMPORT.TXT"), not_taken);
    EXPECT_EQ(linbpq.read("IMPORT.TXT.velkarn"), fbb.read("IMPORT.TXT"));

    // LinBPQ takes its file; a run with nothing exported hands the staged one over.
    linbpq.remove("IMPORT.TXT");
    run_beside(linbpq, beside_linbpq);
    EXPECT_EQ(linbpq.read("IMPORT.TXT"), fbb.read("IMPORT.TXT"));
    EXPECT_FALSE(linbpq.exists("IMPORT.TXT.velkarn"));
}

// A run that stops at a message (the server's staging file cannot be made: a directory
// has its name) leaves what it staged where it is, with the export file from that
// message on; the run after the fault is mended hands over every copy once.
TEST(LinbpqHandOver, ARunThatStopsEarlyLeavesItsCopiesStagedUntilARunFinishes) {
    mailbox box = new_mailbox();
    box.configure_relay(mailbox_relay_config + "DL1ABC@DB0XYZ\n");
    std::string settings = mailbox_server_settings;
    settings.replace(settings.find("IMPORT.TXT"), 10, "OUT");
    box.configure_server("", settings);
    box.dir().make_dir("OUT.velkarn");
    box.export_messages({"SP ALL < B\nt\n go_7+. 001 of 001 a.txt x\n/EX\n",
                         "SP ALL < B\nt\n go_7+. 001 of 001 b.txt x\n/EX\n"});
    run_beside(box, beside_linbpq);
    EXPECT_FALSE(box.exists("IMPORT.TXT"));
    ASSERT_EQ(box.imported("IMPORT.TXT.velkarn").size(), 1u);
    EXPECT_TRUE(box.messages_wait());

    std::filesystem::remove(box.dir().path() / "OUT.velkarn");
    run_beside(box, beside_linbpq);
    std::vector<std::string> titles;
    for (const import_message& m : box.imported("IMPORT.TXT")) titles.emplace_back(m.title());
    EXPECT_EQ(titles, (std::vector<std::string>{"A.7PL", "B.7PL"}));
    EXPECT_FALSE(box.exists("IMPORT.TXT.velkarn"));
    EXPECT_FALSE(box.messages_wait());
}

}  // namespace
}  // namespace velkarn::testing
