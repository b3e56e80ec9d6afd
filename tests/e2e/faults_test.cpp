// SPDX-License-Identifier: GPL-3.0-or-later
// Faults of the machine the mailbox runs on, met by the real executable: directories
// that are missing or are files, files that are directories, scratch names taken by
// directories, and disks that fill while a message is relayed, a part stored, a file
// decoded or replies written. Whatever happens: status 0, no hang, every exported
// message relayed or still waiting in the export file, stored parts intact, no partial
// decoded file, only whole messages in the import file, and the operator told where
// the server could write.
#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "child_run.hpp"
#include "e2e_fixture.hpp"
#include "platform/scratch_names.hpp"

namespace velkarn::testing {
namespace {

const std::string original = sample_bytes(20000, 3);

// The three part messages in which a server mails BAR.ZIP (20000 bytes).
const std::vector<import_message>& bar_parts() {
    static const std::vector<import_message> parts = [] {
        mailbox box = new_mailbox();
        box.write("FILES/BAR.ZIP", original);
        box.export_messages({file_request("BAR.ZIP")});
        box.run();
        return box.imported();
    }();
    return parts;
}

// The upload of part k (1 to 3) as the user's mailbox exports it.
std::string upload(int k) {
    return message_to_server("USER", "BAR.P0" + std::to_string(k),
                             part_text(bar_parts().at(static_cast<std::size_t>(k - 1))));
}

child_result run(const mailbox& box, const child_faults& faults = {}) {
    return run_child(VELKARN_EXECUTABLE, box.dir().path(), faults);
}

void expect_clean_exit(const child_result& result) {
    EXPECT_TRUE(result.exited) << (result.timed_out ? "hung" : "did not end by itself");
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.output, "");
}

// A file's text, or nothing when there is no such file.
std::string text_of(const mailbox& box, const std::string& name) {
    return box.exists(name) ? box.read(name) : std::string();
}

using file_contents = std::map<std::string, std::string>;

file_contents contents(const mailbox& box, const std::string& directory) {
    file_contents files;
    for (const std::string& name : box.list(directory))
        files[name] = box.read(directory + "/" + name);
    return files;
}

// Names and sizes, so that a failure shows what changed without the bytes.
std::string summary(const file_contents& files) {
    std::string text;
    for (const auto& [name, content] : files)
        text += name + " (" + std::to_string(content.size()) + " bytes) ";
    return text.empty() ? "nothing" : text;
}

void expect_same_files(const file_contents& now, const file_contents& before, const char* why) {
    EXPECT_TRUE(now == before) << why << ": now " << summary(now) << "; before " << summary(before);
}

void expect_same_text(const std::string& now, const std::string& before, const char* why) {
    EXPECT_TRUE(now == before) << why << ": " << now.size() << " bytes, " << before.size()
                               << " before";
}

// The import file as a mailbox reads it: whole messages, each from its address line to
// its own "/EX", and no address line inside a message (a message cut short would take
// the next one in as its body).
void expect_whole_messages(const std::string& text) {
    if (text.empty()) return;
    EXPECT_TRUE(text.ends_with("/EX\n")) << "the last message is cut short";
    bool at_start = true;
    std::size_t line_number = 0;
    for (std::size_t pos = 0; pos < text.size(); ++line_number) {
        std::size_t end = text.find('\n', pos);
        std::string line = text.substr(pos, end == std::string::npos ? end : end - pos);
        pos = end == std::string::npos ? text.size() : end + 1;
        const bool address = line.starts_with("SP ") || line.starts_with("SB ");
        if (at_start) {
            EXPECT_TRUE(address) << "line " << line_number << " begins no message: " << line;
        } else {
            EXPECT_FALSE(address) << "line " << line_number << " begins a message inside another";
        }
        at_start = line == "/EX";
    }
}

// The error replies to the operator in the import file, each as its lines joined.
std::vector<std::string> operator_replies(const mailbox& box, const std::string& import) {
    std::vector<std::string> replies;
    for (const import_message& m : box.imported(import)) {
        if (m.address() != "SP SYSOP@OWNBBS < OWNBBS") continue;
        std::string text;
        for (const std::string& line : m.lines) text += line + "\n";
        replies.push_back(text);
    }
    return replies;
}

void expect_operator_told(const mailbox& box, const std::string& reply_text,
                          const std::string& import = "IMPORT.TXT") {
    std::vector<std::string> replies = operator_replies(box, import);
    ASSERT_EQ(replies.size(), 1u) << "one error reply to the operator";
    EXPECT_NE(replies[0].find("An Error when receiving"), std::string::npos) << replies[0];
    EXPECT_NE(replies[0].find(reply_text), std::string::npos) << replies[0];
}

// No scratch file of the program's in the mailbox, the work directory or the file area.
void expect_no_scratch_files(const mailbox& box) {
    for (const char* name : {"VELKARN.$$$", "kormul.$$$"}) EXPECT_FALSE(box.exists(name)) << name;
    for (const char* directory : {".", "WORK", "FILES"}) {
        if (!std::filesystem::is_directory(box.dir().path() / directory)) continue;
        for (const std::string& name : box.list(directory)) {
            EXPECT_FALSE(name.ends_with(".$$$")) << directory << "/" << name;
            EXPECT_FALSE(platform::is_scratch_name(name)) << directory << "/" << name;
        }
    }
}

// How a test fills the disk: a small file system of its own where the machine allows
// one, and in every case a limit on the size of the files the program may write.
enum class full_disk { small_file_system, file_size_limit };

std::vector<full_disk> ways_to_fill_the_disk() {
    std::vector<full_disk> ways{full_disk::file_size_limit};
    testing::temp_dir probe;
    small_file_system fs(probe.path() / "probe", 4096);
    if (fs.mounted()) ways.push_back(full_disk::small_file_system);
    return ways;
}

const char* name_of(full_disk way) {
    return way == full_disk::small_file_system ? "small file system" : "file size limit";
}

// An upload that completes the set once the import file can be opened again: until
// then the message waits in the claimed export file and nothing is stored.
void expect_upload_waits_then_goes_through(mailbox& box, const std::string& export_before) {
    expect_same_text(text_of(box, box.waiting_export()), export_before,
                     "the message waits for a later run");
    EXPECT_EQ(box.list("WORK"), std::vector<std::string>{});
}

TEST(Faults, ImportFileThatCannotBeOpenedKeepsTheMessageWaiting) {
    struct Case {
        const char* why;
        bool relay_address;  // a relay address beside the server
        bool server_import;  // the server's import file is the one that fails
        bool as_directory;   // it is a directory rather than in a missing one
    };
    const Case cases[] = {
        {"relay import in a missing directory", true, false, false},
        {"relay import is a directory", true, false, true},
        {"server import in a missing directory", false, true, false},
        {"server import is a directory", false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        mailbox box = new_mailbox();
        const std::string target = c.as_directory ? "OUT" : "OUT\\IMPORT.TXT";
        std::string relay = "BOX\nEXPORT.TXT\n" +
                            std::string(c.server_import ? "IMPORT.TXT" : target) +
                            "\nFILES\\\nYES\n0\n" + (c.relay_address ? "DL1ABC@DB0XYZ\n" : "");
        box.configure_relay(relay);
        std::string settings = mailbox_server_settings;
        if (c.server_import) settings.replace(settings.find("IMPORT.TXT"), 10, target);
        box.configure_server("", settings);
        if (c.as_directory) box.dir().make_dir("OUT");
        box.export_messages({upload(2)});
        const std::string exported = box.read("EXPORT.TXT");

        expect_clean_exit(run(box));
        expect_upload_waits_then_goes_through(box, exported);
        expect_no_scratch_files(box);

        // Once the import file can be written, the next run relays and stores it.
        if (c.as_directory)
            std::filesystem::remove(box.dir().path() / "OUT");
        else
            box.dir().make_dir("OUT");
        expect_clean_exit(run(box));
        EXPECT_FALSE(box.messages_wait());
        EXPECT_EQ(box.list("WORK"), std::vector<std::string>{"BAR.P02"});
        if (c.relay_address) {
            std::vector<import_message> copies =
                box.imported(c.as_directory ? "OUT" : "OUT/IMPORT.TXT");
            EXPECT_EQ(copies.size(), 1u) << "one copy, not one per run";
            if (!copies.empty()) {
                EXPECT_EQ(copies[0].address(), "SP DL1ABC@DB0XYZ < USER");
            }
        }
    }
}

// No part could be stored: the run does not start, and the upload waits in the export
// file until the work directory is there.
TEST(Faults, WorkDirectoryMissingOrAFileKeepsTheExportFileUntilItIsThere) {
    for (bool as_file : {false, true}) {
        SCOPED_TRACE(as_file ? "work directory is a file" : "work directory missing");
        mailbox box = new_mailbox();
        std::filesystem::remove(box.dir().path() / "WORK");
        if (as_file) box.write("WORK", "the sysop's notes\n");
        box.export_messages({upload(2)});
        const std::string exported = box.read("EXPORT.TXT");
        expect_clean_exit(run(box));
        EXPECT_EQ(box.read("EXPORT.TXT"), exported);
        EXPECT_FALSE(box.exists("IMPORT.TXT")) << "no reply, no copy";
        expect_no_scratch_files(box);
        if (as_file) {
            EXPECT_EQ(box.read("WORK"), "the sysop's notes\n");
            box.remove("WORK");
        }
        box.dir().make_dir("WORK");
        expect_clean_exit(run(box));
        EXPECT_FALSE(box.exists("EXPORT.TXT"));
        EXPECT_EQ(box.list("WORK"), std::vector<std::string>{"BAR.P02"});
    }
}

// Parts 2 and 3 of BAR stored, as two earlier runs leave them.
void store_parts_two_and_three(mailbox& box) {
    box.export_messages({upload(2), upload(3)});
    expect_clean_exit(run(box));
    ASSERT_EQ(box.list("WORK"), (std::vector<std::string>{"BAR.P02", "BAR.P03"}));
}

TEST(Faults, FileAreaThatTakesNoFileIsReportedAndTheStoredPartsStay) {
    struct Case {
        const char* why;
        const char* reply;
        void (*spoil)(const mailbox&);
        bool read_only = false;  // a file system of its own, mounted read-only
    };
    const Case cases[] = {
        {"file area missing", "Not a valid path",
         [](const mailbox& box) { std::filesystem::remove_all(box.dir().path() / "FILES"); }},
        {"file area is a file", "Not a valid path",
         [](const mailbox& box) {
             std::filesystem::remove_all(box.dir().path() / "FILES");
             box.write("FILES", "not a directory");
         }},
        {"file area read-only", "Not a valid path", [](const mailbox&) {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        mailbox box = new_mailbox();
        ASSERT_NO_FATAL_FAILURE(store_parts_two_and_three(box));
        const auto stored = contents(box, "WORK");
        c.spoil(box);
        std::optional<small_file_system> fs;
        if (c.read_only) {
            fs.emplace(box.dir().path() / "FILES", 16384, true);
            if (!fs->mounted()) continue;  // the machine allows no mounts here
        }
        box.export_messages({upload(1)});
        expect_clean_exit(run(box));
        EXPECT_FALSE(box.messages_wait()) << "the request was answered";
        expect_operator_told(box, c.reply);
        expect_whole_messages(text_of(box, "IMPORT.TXT"));
        expect_same_files(contents(box, "WORK"), stored, "the stored parts are untouched");
    }
}

TEST(Faults, NoNamedFileIsNeededToTestTheFileArea) {
    // The name the write test once used, taken by a directory, stands in nobody's way.
    mailbox box = new_mailbox();
    ASSERT_NO_FATAL_FAILURE(store_parts_two_and_three(box));
    box.dir().make_dir("FILES/kormul.$$$");
    box.export_messages({upload(1)});
    expect_clean_exit(run(box));
    EXPECT_FALSE(box.exists("IMPORT.TXT")) << "no reply";
    EXPECT_EQ(box.list("FILES"), (std::vector<std::string>{"bar.zip", "kormul.$$$"}));
    expect_same_text(box.read("FILES/bar.zip"), original, "the decoded file");
}

// The server's copy has no name: a directory under the name the server's texts give it
// stands in nobody's way and is left alone.
TEST(Faults, ServerCopyNeedsNoNameInTheMailbox) {
    mailbox box = new_mailbox();
    box.dir().make_dir("VELKARN.$$$");
    box.export_messages({upload(2)});
    expect_clean_exit(run(box));
    EXPECT_FALSE(box.messages_wait());
    EXPECT_EQ(box.list("WORK"), std::vector<std::string>{"BAR.P02"});
    EXPECT_FALSE(box.exists("IMPORT.TXT"));
    EXPECT_TRUE(std::filesystem::is_directory(box.dir().path() / "VELKARN.$$$"));
}

// BAR stored with line 2 of part 2 turned round (beyond repair), and the correction
// file that BAR's owner answers the receiver's error report with.
std::string store_damaged_set_and_make_correction(mailbox& receiver) {
    part_lines damaged = find_part(bar_parts().at(1));
    std::reverse(damaged.data.at(2).begin(), damaged.data.at(2).end());
    std::string text = damaged.header + "\n";
    for (const std::string& line : damaged.data) text += line + "\n";
    text += damaged.footer + "\n";
    receiver.export_messages({upload(1), message_to_server("USER", "BAR.P02", text), upload(3)});
    expect_clean_exit(run(receiver));
    std::vector<import_message> reports = receiver.imported();
    if (reports.size() != 1) return {};
    receiver.remove("IMPORT.TXT");

    mailbox owner = new_mailbox();
    owner.write("FILES/BAR.ZIP", original);
    owner.export_messages({message_to_server("USER", "BAR.ERR", text_block(reports[0]))});
    expect_clean_exit(run(owner));
    std::vector<import_message> corrections = owner.imported();
    return corrections.size() == 1 ? text_block(corrections[0]) : std::string();
}

TEST(Faults, CorrectionLosesNoStoredPartWhateverStandsInItsWay) {
    // The current directory's "kormul.$$$" is nothing the correction needs: it completes.
    {
        mailbox box = new_mailbox();
        const std::string correction = store_damaged_set_and_make_correction(box);
        ASSERT_NE(correction, "");
        box.dir().make_dir("kormul.$$$");
        box.export_messages({message_to_server("USER", "BAR.COR", correction)});
        expect_clean_exit(run(box));
        expect_same_text(text_of(box, "FILES/bar.zip"), original, "the corrected file");
        EXPECT_EQ(box.list("WORK"), std::vector<std::string>{});
    }
    // The rebuilt parts cannot be written (the disk is full for files of their size): the
    // parts stay as they were, no file is decoded, and the uploader is asked for the
    // lines again.
    {
        mailbox box = new_mailbox();
        const std::string correction = store_damaged_set_and_make_correction(box);
        ASSERT_NE(correction, "");
        ASSERT_LT(correction.size(), 4000u);
        const auto stored = contents(box, "WORK");
        box.export_messages({message_to_server("USER", "BAR.COR", correction)});
        child_faults faults;
        faults.file_size_limit = 4096;
        expect_clean_exit(run(box, faults));
        EXPECT_FALSE(box.messages_wait());
        expect_same_files(contents(box, "WORK"), stored, "the stored parts are untouched");
        expect_no_scratch_files(box);
        EXPECT_EQ(box.list("FILES"), std::vector<std::string>{});
        expect_whole_messages(text_of(box, "IMPORT.TXT"));
        std::vector<import_message> replies = box.imported();
        ASSERT_EQ(replies.size(), 1u);
        EXPECT_EQ(replies[0].address(), "SP USER@OWNBBS < OWNBBS");
        EXPECT_NE(text_block(replies[0]).find("7PLUS error report: BAR.ZIP"), std::string::npos);
    }
}

TEST(Faults, DiskFullWhileAFileIsDecodedLeavesNoPartialFileAndKeepsTheParts) {
    for (full_disk way : ways_to_fill_the_disk()) {
        SCOPED_TRACE(name_of(way));
        mailbox box = new_mailbox();
        ASSERT_NO_FATAL_FAILURE(store_parts_two_and_three(box));
        box.export_messages({upload(1)});
        {
            // Room for the part and the replies, not for the 20000 bytes of the file.
            std::optional<small_file_system> fs;
            if (way == full_disk::small_file_system) fs.emplace(box.dir().path() / "FILES", 16384);
            if (fs) {
                ASSERT_TRUE(fs->mounted());
            }
            child_faults faults;
            if (way == full_disk::file_size_limit) faults.file_size_limit = 16384;
            expect_clean_exit(run(box, faults));
            EXPECT_EQ(box.list("FILES"), std::vector<std::string>{}) << "no partial file";
            expect_no_scratch_files(box);
        }
        EXPECT_FALSE(box.messages_wait());
        expect_operator_told(box, "Write Error");
        expect_whole_messages(text_of(box, "IMPORT.TXT"));
        ASSERT_EQ(box.list("WORK"), (std::vector<std::string>{"BAR.P01", "BAR.P02", "BAR.P03"}))
            << "every part stays for a later decode";

        // With room again, the set is decoded when a part of it comes again.
        box.remove("IMPORT.TXT");
        box.export_messages({upload(1)});
        expect_clean_exit(run(box));
        expect_same_text(box.read("FILES/bar.zip"), original, "the decoded file");
        EXPECT_EQ(box.list("WORK"), std::vector<std::string>{});
    }
}

TEST(Faults, DiskFullWhileAPartIsStoredKeepsTheStoredParts) {
    for (full_disk way : ways_to_fill_the_disk()) {
        SCOPED_TRACE(name_of(way));
        mailbox box = new_mailbox();
        // The work directory has room for one part only.
        std::optional<small_file_system> fs;
        if (way == full_disk::small_file_system) fs.emplace(box.dir().path() / "WORK", 16384);
        if (fs) {
            ASSERT_TRUE(fs->mounted());
        }
        box.export_messages({upload(2)});
        expect_clean_exit(run(box));
        const auto stored = contents(box, "WORK");
        ASSERT_EQ(stored.size(), 1u);

        child_faults faults;
        // Less than a part: the part is the first file to fail.
        if (way == full_disk::file_size_limit) faults.file_size_limit = 9000;
        for (int k : {1, 2}) {
            SCOPED_TRACE(k == 2 ? "the stored part sent again" : "a new part");
            box.remove("IMPORT.TXT");
            box.export_messages({upload(k)});
            expect_clean_exit(run(box, faults));
            expect_same_files(contents(box, "WORK"), stored, "the stored part is untouched");
            expect_no_scratch_files(box);
            expect_whole_messages(text_of(box, "IMPORT.TXT"));
            EXPECT_FALSE(box.messages_wait()) << "the request was answered";
            expect_operator_told(box, "Write Error");
        }
    }
}

TEST(Faults, DiskFullWhileRepliesAreWrittenLeavesWholeMessagesAndTellsTheOperator) {
    for (full_disk way : ways_to_fill_the_disk()) {
        SCOPED_TRACE(name_of(way));
        mailbox box = new_mailbox();
        std::string settings = mailbox_server_settings;
        settings.replace(settings.find("IMPORT.TXT"), 10, "OUT\\IMPORT.TXT");
        box.configure_server("", settings);
        box.dir().make_dir("OUT");
        box.write("FILES/BAR.ZIP", original);
        // Room for the first of the three part messages only.
        std::optional<small_file_system> fs;
        if (way == full_disk::small_file_system) fs.emplace(box.dir().path() / "OUT", 16384);
        if (fs) {
            ASSERT_TRUE(fs->mounted());
        }
        child_faults faults;
        if (way == full_disk::file_size_limit) faults.file_size_limit = 16384;
        box.export_messages({file_request("BAR.ZIP")});
        expect_clean_exit(run(box, faults));
        EXPECT_FALSE(box.messages_wait()) << "the request was answered";
        expect_whole_messages(text_of(box, "OUT/IMPORT.TXT"));
        expect_operator_told(box, "Write Error", "OUT/IMPORT.TXT");
        expect_no_scratch_files(box);
        expect_same_text(box.read("FILES/BAR.ZIP"), original, "the file asked for");
    }
}

TEST(Faults, DiskFullWhileAMessageIsRelayedKeepsItWaitingAndTheImportFileWhole) {
    for (full_disk way : ways_to_fill_the_disk()) {
        SCOPED_TRACE(name_of(way));
        mailbox box = new_mailbox();
        box.configure_relay("BOX\nEXPORT.TXT\nRELAY\\IMPORT.TXT\nFILES\\\nNO\n0\nDL1ABC@DB0XYZ\n");
        box.dir().make_dir("RELAY");
        const std::string earlier = "SP DL1ABC@DB0XYZ < OTHER\nOLD.P01\n go_7+. old\n/EX\n";
        {
            std::optional<small_file_system> fs;
            if (way == full_disk::small_file_system) fs.emplace(box.dir().path() / "RELAY", 8192);
            if (fs) {
                ASSERT_TRUE(fs->mounted());
            }
            box.write("RELAY/IMPORT.TXT", earlier);
            child_faults faults;
            if (way == full_disk::file_size_limit) faults.file_size_limit = 8192;
            box.export_messages({upload(1)});
            const std::string exported = box.read("EXPORT.TXT");
            expect_clean_exit(run(box, faults));
            expect_same_text(text_of(box, box.waiting_export()), exported, "the message waits");
            expect_same_text(box.read("RELAY/IMPORT.TXT"), earlier, "no part of a copy is left");
            expect_no_scratch_files(box);
        }
        if (way == full_disk::small_file_system) box.write("RELAY/IMPORT.TXT", earlier);
        expect_clean_exit(run(box));
        EXPECT_FALSE(box.messages_wait());
        std::vector<import_message> copies = box.imported("RELAY/IMPORT.TXT");
        ASSERT_EQ(copies.size(), 2u);
        EXPECT_EQ(copies[1].address(), "SP DL1ABC@DB0XYZ < USER");
        expect_whole_messages(text_of(box, "RELAY/IMPORT.TXT"));
    }
}

// A message's copies go to the import file together: when a later one cannot be
// written, the earlier ones of that message are taken back too, and the next run makes
// them all, each once.
TEST(Faults, ACopyThatDoesNotFitTakesBackTheCopiesOfItsMessage) {
    auto load = [](const mailbox& box) {
        box.configure_relay("BOX\nEXPORT.TXT\nIMPORT.TXT\nFILES\\\nNO\n0\nR1\nR2\nR3\n");
        box.export_messages({upload(1)});
    };
    mailbox reference = new_mailbox();
    load(reference);
    expect_clean_exit(run(reference));
    const std::string all_three = reference.read("IMPORT.TXT");

    mailbox box = new_mailbox();
    load(box);
    const std::string exported = box.read("EXPORT.TXT");
    child_faults faults;
    faults.file_size_limit = static_cast<long>(all_three.size() / 2);  // one copy fits
    expect_clean_exit(run(box, faults));
    expect_same_text(text_of(box, box.waiting_export()), exported, "the message waits");
    EXPECT_EQ(box.exists("IMPORT.TXT") ? box.read("IMPORT.TXT") : "", "")
        << "no copy of the message is left";
    expect_clean_exit(run(box));
    EXPECT_EQ(box.read("IMPORT.TXT"), all_three);
    EXPECT_FALSE(box.messages_wait());
}

// A run that stops early at a message (its copy does not fit) stores first the parts
// the messages before it brought, which the shortened export file no longer holds; the
// next run completes the set from them.
TEST(Faults, ARunThatStopsEarlyStoresThePartsOfTheMessagesBefore) {
    mailbox box = new_mailbox();
    box.configure_relay("BOX\nEXPORT.TXT\nIMPORT.TXT\nFILES\\\nYES\n0\nR1\n");
    box.export_messages({upload(2), upload(3), upload(1)});
    child_faults faults;
    // The copies of two messages fit, the third's does not; a part fits in any case.
    faults.file_size_limit =
        static_cast<long>(upload(2).size() + upload(3).size() + upload(1).size() / 2);
    expect_clean_exit(run(box, faults));
    EXPECT_EQ(box.read(box.waiting_export()), upload(1)) << "the claimed file holds the third alone";
    EXPECT_EQ(box.list("WORK"), (std::vector<std::string>{"BAR.P02", "BAR.P03"}));
    for (int k : {2, 3})
        EXPECT_EQ(box.read("WORK/BAR.P0" + std::to_string(k)),
                  "SP KORMUL@KORMUL < USER\nBAR.P0" + std::to_string(k) + "\n" +
                      part_text(bar_parts()[static_cast<std::size_t>(k - 1)]));
    EXPECT_FALSE(box.exists("VELKARN.HLD"));

    expect_clean_exit(run(box));
    EXPECT_FALSE(box.messages_wait());
    EXPECT_EQ(box.read("FILES/bar.zip"), original);
    EXPECT_EQ(box.list("WORK"), std::vector<std::string>{});
}

}  // namespace
}  // namespace velkarn::testing
