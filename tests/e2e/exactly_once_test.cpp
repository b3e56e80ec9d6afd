// SPDX-License-Identifier: GPL-3.0-or-later
// A run killed at any one of its system calls and then started again ends as a run
// that was never killed: every copy and reply in the import files once, every upload
// stored or decoded once, no file decoded twice, no other file left in the mailbox.
// Each call that reads or changes a file is killed at in turn (strace's injection).
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_fixture.hpp"
#include "traced_run.hpp"

namespace velkarn::testing {
namespace {

namespace fs = std::filesystem;

// The calls killed at: every way the program opens, writes, names, removes, cuts or
// flushes a file.
const std::string killed_calls =
    "trace=openat,write,pwrite64,rename,renameat2,linkat,unlink,unlinkat,ftruncate,truncate,"
    "fsync,fdatasync,syncfs,memfd_create";

// Every file of a directory tree with its bytes, directories as names alone.
using tree = std::map<std::string, std::string>;

tree snapshot(const fs::path& root) {
    tree files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string name = fs::relative(entry.path(), root).string();
        // The progress record names files by their inodes, which differ from tree to
        // tree: that it is there is what counts.
        files[name] = entry.is_directory()     ? "<directory>"
                      : name == "VELKARN.RUN" ? "<progress record>"
                                              : read_file(entry.path());
    }
    return files;
}

// What differs between two trees, told briefly.
std::string difference(const tree& expected, const tree& actual) {
    std::ostringstream told;
    for (const auto& [name, bytes] : expected) {
        auto found = actual.find(name);
        if (found == actual.end())
            told << "missing: " << name << "\n";
        else if (found->second != bytes)
            told << "differs: " << name << " (" << found->second.size() << " bytes, expected "
                 << bytes.size() << ")\n";
    }
    for (const auto& [name, bytes] : actual)
        if (!expected.count(name)) told << "not expected: " << name << "\n";
    return told.str();
}

// The options of the command line: none beside FBB, the default.
using run_options = std::vector<std::string>;
const run_options beside_linbpq = {"--mailbox", "linbpq"};

// Runs the program in the mailbox undisturbed.
void run_again(const mailbox& box, const run_options& options = {}) {
    child_result result = run_child(VELKARN_EXECUTABLE, box.dir().path(), {}, options);
    ASSERT_TRUE(result.exited);
}

// The n-th call of that name the program makes in the mailbox, killed.
child_result killed_at(const mailbox& box, const std::string& call, int n,
                       const run_options& options = {}) {
    return run_injected(VELKARN_EXECUTABLE, box.dir().path(), {{call, n, {}}}, options);
}

// The n-th call of a traced run of the mailbox that load makes, of those names and
// holding the text (strace shows each descriptor with its path); none when there is none.
std::optional<traced_call> call_of(const std::function<void(const mailbox&)>& load,
                                   const std::string& names, std::string_view text, int n = 1) {
    mailbox probe = new_mailbox();
    load(probe);
    for (const traced_call& call :
         record_calls(VELKARN_EXECUTABLE, probe.dir().path(), "trace=" + names))
        if (holds(call, text) && --n == 0) return call;
    return std::nullopt;
}

// The messages of one export file that together take every kind of step: a passed-over
// bulletin, a damaged upload answered with an error report, the correction that
// completes it into a file that exists already (decoded under a numbered name, told to
// the operator), a clean upload decoded, an error report answered with a correction
// file, and a file request answered in numbered import files.
struct scenario {
    std::string original = sample_bytes(9000, 5);
    std::string small = sample_bytes(3000, 6);
    std::vector<std::string> exported;

    scenario() {
        mailbox owner = new_mailbox();
        owner.write("FILES/BIG.BIN", original);
        owner.write("FILES/SMALL.BIN", small);
        owner.configure_server("", small_parts_settings());
        owner.export_messages({file_request("BIG.BIN"), file_request("SMALL.BIN")});
        owner.run();
        std::vector<import_message> parts = owner.imported();
        owner.remove("IMPORT.TXT");
        std::vector<import_message> big, small_parts;
        for (const import_message& m : parts)
            (m.title().find("BIG") != std::string::npos ? big : small_parts).push_back(m);

        // The receiver's report for BIG.BIN with a line of part 2 damaged, and the
        // owner's correction for it.
        mailbox receiver = new_mailbox();
        receiver.configure_server("", small_parts_settings());
        std::vector<std::string> upload;
        for (std::size_t k = 0; k < big.size(); ++k)
            upload.push_back(
                message_to_server("USER", "x", k == 1 ? damaged(big[k]) : part_text(big[k])));
        receiver.export_messages(upload);
        receiver.run();
        const std::string report = text_block(receiver.imported().at(0));
        owner.export_messages({message_to_server("USER", "BIG.ERR", report)});
        owner.run();
        const std::string correction = text_block(owner.imported().at(0));

        exported = {"SB ALL @ WW < DL9XYZ\nNo 7PLUS here\nJust a bulletin.\n/EX\n"};
        exported.insert(exported.end(), upload.begin(), upload.end());
        exported.insert(exported.end(), {
            message_to_server("USER", "BIG.COR", correction),
            message_to_server("USER", "x", part_text(small_parts.at(0))),
            message_to_server("USER", "x", part_text(small_parts.at(1))),
            message_to_server("OTHER", "BIG.ERR", report),
            file_request("SMALL.BIN", "ASKER", "DB0FAR.#BAY.DEU.EU"),
        });
    }

    // Parts of about 1,500 bytes, and a new numbered import file for every message to
    // another mailbox.
    static std::string small_parts_settings(bool numbered = false) {
        std::string settings = mailbox_server_settings;
        settings.replace(settings.find("0\n9424\n4092\n"), 12,
                         numbered ? "1\n2000\n1000\n" : "0\n2000\n1000\n");
        return settings;
    }

    static std::string damaged(const import_message& message) {
        part_lines part = find_part(message);
        std::string& line = part.data.at(2);
        std::reverse(line.begin(), line.end());
        std::string text = part.header + "\n";
        for (const auto& l : part.data) text += l + "\n";
        return text + part.footer + "\n";
    }

    // The receiving mailbox: relays to one address and serves; BIG.BIN is in its file
    // area already.
    void load(const mailbox& box) const {
        box.configure_relay(mailbox_relay_config + "DL1ABC@DB0XYZ\n");
        box.configure_server("", small_parts_settings(true));
        box.write("FILES/BIG.BIN", original);
        box.export_messages(exported);
    }
};

const scenario& the_scenario() {
    static const scenario made;
    return made;
}

// Kills a run of the mailbox that load makes at every call it makes, one call a time,
// runs it again, and compares with a run that was never killed.
void expect_every_kill_finished(void (*load)(const mailbox&), int fewest_kills,
                                const run_options& options = {}) {
    mailbox reference = new_mailbox();
    load(reference);
    const std::vector<traced_call> calls =
        record_calls(VELKARN_EXECUTABLE, reference.dir().path(), killed_calls, options);
    const tree undisturbed = snapshot(reference.dir().path());

    int kills = 0;
    for (const traced_call& call : calls) {
        SCOPED_TRACE("killed at " + call.line);
        mailbox box = new_mailbox();
        load(box);
        kills += killed_at(box, call.name, call.ordinal, options).killed;
        ASSERT_NO_FATAL_FAILURE(run_again(box, options));
        const tree finished = snapshot(box.dir().path());
        EXPECT_TRUE(finished == undisturbed) << difference(undisturbed, finished);
        if (::testing::Test::HasFailure()) return;  // one report is enough
    }
    EXPECT_GE(kills, fewest_kills);
}

TEST(ExactlyOnce, KilledAtAnyCallAndRunAgainEndsAsAnUndisturbedRun) {
    if (emulated()) GTEST_SKIP() << untraced_under_emulator;
    if (strace_executable().empty()) GTEST_SKIP() << "strace is not installed";
    mailbox reference = new_mailbox();
    the_scenario().load(reference);
    run_quietly(reference);
    const tree undisturbed = snapshot(reference.dir().path());
    // The run takes every kind of step it is meant to.
    ASSERT_TRUE(undisturbed.count("FILES/big.001")) << difference({}, undisturbed);
    ASSERT_TRUE(undisturbed.count("FILES/small.bin"));
    ASSERT_TRUE(undisturbed.count("IMPORT.001") && undisturbed.count("IMPORT.002"));
    ASSERT_FALSE(undisturbed.count("EXPORT.TXT"));

    // Some hundreds of file calls: the floor tells that the kills were made at all.
    expect_every_kill_finished([](const mailbox& box) { the_scenario().load(box); }, 150);
}

// Beside LinBPQ the copies and replies go to a staging file, handed over by a rename at
// the run's end: a kill before the rename leaves it to the next run, one after it leaves
// it to the mailbox, and either way every message is there once. The import file was
// absent, so the reference run handed it over whole.
TEST(ExactlyOnce, BesideLinbpqKilledAtAnyCallAndRunAgainEndsAsAnUndisturbedRun) {
    if (emulated()) GTEST_SKIP() << untraced_under_emulator;
    if (strace_executable().empty()) GTEST_SKIP() << "strace is not installed";
    mailbox reference = new_mailbox();
    the_scenario().load(reference);
    run_again(reference, beside_linbpq);
    const tree undisturbed = snapshot(reference.dir().path());
    ASSERT_TRUE(undisturbed.count("IMPORT.TXT")) << difference({}, undisturbed);
    ASSERT_FALSE(undisturbed.count("IMPORT.TXT.velkarn"));
    // LinBPQ reads only the one import file: no numbered ones.
    ASSERT_FALSE(undisturbed.count("IMPORT.001"));
    expect_every_kill_finished([](const mailbox& box) { the_scenario().load(box); }, 150,
                               beside_linbpq);
}

// The same where LinBPQ has not taken the last import file yet: the staging file stays
// after each run, and a kill anywhere neither loses a message nor makes one twice.
TEST(ExactlyOnce, BesideLinbpqWithTheImportFileNotTakenKilledAtAnyCallEndsAsUndisturbed) {
    if (emulated()) GTEST_SKIP() << untraced_under_emulator;
    if (strace_executable().empty()) GTEST_SKIP() << "strace is not installed";
    auto load = [](const mailbox& box) {
        box.configure_relay(mailbox_relay_config + "DL1ABC@DB0XYZ\n");
        box.write("FILES/ONE.TXT", "the first file\n");
        box.write("IMPORT.TXT", "SP DL1ABC@DB0XYZ < USER9\nnot taken yet\n/EX\n");
        box.write("IMPORT.TXT.velkarn", "SP DL1ABC@DB0XYZ < USER8\nstaged before\n/EX\n");
        box.export_messages({file_request("ONE.TXT"), file_request("ONE.TXT", "ASKER")});
    };
    mailbox reference = new_mailbox();
    load(reference);
    run_again(reference, beside_linbpq);
    const tree undisturbed = snapshot(reference.dir().path());
    ASSERT_EQ(undisturbed.at("IMPORT.TXT"), "SP DL1ABC@DB0XYZ < USER9\nnot taken yet\n/EX\n");
    ASSERT_TRUE(undisturbed.at("IMPORT.TXT.velkarn").starts_with("SP DL1ABC@DB0XYZ < USER8\n"));
    expect_every_kill_finished(load, 20, beside_linbpq);
}

// The server's import file cannot be made (a directory has its name): each run relays
// the first message and stops there, the export file cut to the messages from it on.
void load_with_server_import_blocked(const mailbox& box) {
    box.configure_relay(mailbox_relay_config + "DL1ABC@DB0XYZ\n");
    std::string settings = mailbox_server_settings;
    settings.replace(settings.find("IMPORT.TXT"), 10, "OUT");
    box.configure_server("", settings);
    box.dir().make_dir("OUT");
    box.export_messages({"SP ALL < B\nt\n go_7+. 001 of 001 a.txt x\n/EX\n",
                         "SP ALL < B\nt\n go_7+. 001 of 001 b.txt x\n/EX\n"});
}

TEST(ExactlyOnce, KilledWhileTheExportFileIsCutAndRunAgainEndsAsAnUndisturbedRun) {
    if (emulated()) GTEST_SKIP() << untraced_under_emulator;
    if (strace_executable().empty()) GTEST_SKIP() << "strace is not installed";
    expect_every_kill_finished(load_with_server_import_blocked, 20);
}

// Uploads that need no reply: the server's import file stays open, and empty, from the
// first upload to the run's end, which removes it. A run killed meanwhile leaves it
// behind; the run that takes over removes it too, even with no upload left to serve.
TEST(ExactlyOnce, KilledWhileUploadsNeedNoReplyAndRunAgainLeavesNoImportFile) {
    if (emulated()) GTEST_SKIP() << untraced_under_emulator;
    if (strace_executable().empty()) GTEST_SKIP() << "strace is not installed";
    expect_every_kill_finished(
        [](const mailbox& box) {
            const scenario& s = the_scenario();
            box.configure_server("", scenario::small_parts_settings());
            // The first part of each set: neither is complete.
            box.export_messages({s.exported.end()[-4], s.exported[1]});
        },
        10);
}

// Copies made before a run stopped early are not made again once the fault is mended.
TEST(ExactlyOnce, ARunThatStopsEarlyLeavesItsCopiesMade) {
    mailbox box = new_mailbox();
    load_with_server_import_blocked(box);
    run_quietly(box);
    run_quietly(box);
    box.remove("OUT");
    run_quietly(box);
    std::vector<std::string> titles;
    for (const import_message& m : box.imported()) titles.emplace_back(m.title());
    EXPECT_EQ(titles, (std::vector<std::string>{"A.7PL", "B.7PL"}));
    EXPECT_FALSE(box.messages_wait());
    EXPECT_FALSE(box.exists("VELKARN.RUN"));
}

// The relay's copies and the server's replies in one import file, and a run that takes
// over killed as well: every first kill at a write, every second at a record update.
TEST(ExactlyOnce, KilledTwiceAndRunAgainEndsAsAnUndisturbedRun) {
    if (emulated()) GTEST_SKIP() << untraced_under_emulator;
    if (strace_executable().empty()) GTEST_SKIP() << "strace is not installed";
    auto load = [](const mailbox& box) {
        box.configure_relay(mailbox_relay_config + "DL1ABC@DB0XYZ\n");
        box.write("FILES/ONE.TXT", "the first file\n");
        box.write("FILES/TWO.TXT", "the second file\n");
        box.export_messages({file_request("ONE.TXT"), file_request("TWO.TXT")});
    };
    mailbox reference = new_mailbox();
    load(reference);
    const std::vector<traced_call> calls =
        record_calls(VELKARN_EXECUTABLE, reference.dir().path(), "trace=write,pwrite64");
    const tree undisturbed = snapshot(reference.dir().path());
    const std::vector<traced_call> writes =
        calls_where(calls, [](const traced_call& c) { return c.name == "write"; });
    const std::vector<traced_call> updates =
        calls_where(calls, [](const traced_call& c) { return c.name == "pwrite64"; });
    ASSERT_FALSE(writes.empty() || updates.empty());
    for (const traced_call& write : writes) {
        for (const traced_call& update : updates) {
            SCOPED_TRACE("killed at " + write.line + ", then at record update " +
                         std::to_string(update.ordinal));
            mailbox box = new_mailbox();
            load(box);
            killed_at(box, write.name, write.ordinal);
            killed_at(box, update.name, update.ordinal);
            ASSERT_NO_FATAL_FAILURE(run_again(box));
            const tree finished = snapshot(box.dir().path());
            EXPECT_TRUE(finished == undisturbed) << difference(undisturbed, finished);
            if (HasFailure()) return;
        }
    }
}

// A run killed once the decoded file has its name, before the first of its parts is
// removed: the run that takes over removes the parts, decodes nothing again, and its
// log says the file was decoded.
TEST(ExactlyOnce, ADecodeFinishedAfterAKillIsLoggedAsDecoded) {
    if (emulated()) GTEST_SKIP() << untraced_under_emulator;
    if (strace_executable().empty()) GTEST_SKIP() << "strace is not installed";
    const scenario& s = the_scenario();
    auto load = [&](const mailbox& box) {
        box.configure_server("", scenario::small_parts_settings());
        box.write("velkarn.log", "");
        // The clean upload of the scenario: SMALL.BIN in two parts.
        box.export_messages({s.exported.end()[-4], s.exported.end()[-3]});
    };
    const std::optional<traced_call> first_removal = call_of(load, "unlink,unlinkat", "WORK/");
    ASSERT_TRUE(first_removal);
    mailbox box = new_mailbox();
    load(box);
    ASSERT_TRUE(killed_at(box, first_removal->name, first_removal->ordinal).killed);
    ASSERT_TRUE(box.exists("FILES/small.bin"));
    ASSERT_TRUE(box.messages_wait());
    box.write("velkarn.log", "");
    run_quietly(box);
    EXPECT_EQ(box.list("FILES"), std::vector<std::string>{"small.bin"});
    EXPECT_EQ(box.list("WORK"), std::vector<std::string>{});
    EXPECT_EQ(box.read("FILES/small.bin"), s.small);
    const std::string log = box.read("velkarn.log");
    EXPECT_NE(log.find("small.bin decoded into the file area"), std::string::npos) << log;
    EXPECT_NE(log.find("1 file decoded"), std::string::npos) << log;
}

// Messages relayed to three addresses, with the server and without: each message's
// copies go to the import file together, and a kill between them and the record's
// update is undone.
void load_three_addresses(const mailbox& box, bool server) {
    box.configure_relay(server ? mailbox_relay_config + "R1\nR2\nR3\n"
                               : "BOX\nEXPORT.TXT\nIMPORT.TXT\nFILES\\\nNO\n0\nR1\nR2\nR3\n");
    box.write("FILES/ONE.TXT", "the first file\n");
    box.export_messages({"SP ALL < DL1ABC\nt\n go_7+. 001 of 001 a.txt x\nline\n/EX\n",
                         file_request("ONE.TXT"),
                         "SP ALL < DL1ABC\nt\n go_7+. 001 of 001 b.txt x\nline\n/EX\n"});
}

TEST(ExactlyOnce, KilledWhileCopiesAreMadeAndRunAgainEndsAsAnUndisturbedRun) {
    if (emulated()) GTEST_SKIP() << untraced_under_emulator;
    if (strace_executable().empty()) GTEST_SKIP() << "strace is not installed";
    expect_every_kill_finished([](const mailbox& box) { load_three_addresses(box, true); }, 15);
    expect_every_kill_finished([](const mailbox& box) { load_three_addresses(box, false); }, 10);
}

// The mailbox may read and remove the import file before the run that takes over: the
// copies made before the kill are not made again, only those that were still to come.
TEST(ExactlyOnce, CopiesMadeBeforeAKillStayMadeWhenTheMailboxTookTheImportFile) {
    if (emulated()) GTEST_SKIP() << untraced_under_emulator;
    if (strace_executable().empty()) GTEST_SKIP() << "strace is not installed";
    mailbox box = new_mailbox();
    box.configure_relay("BOX\nEXPORT.TXT\nIMPORT.TXT\nFILES\\\nNO\n0\nR1\nR2\nR3\n");
    auto body = [](const char* name) {
        return std::string(" go_7+. 001 of 001 ") + name + " x\nline\n";
    };
    box.export_messages({"SP ALL < DL1ABC\nt\n" + body("one.txt") + "/EX\n",
                         "SP ALL < DL1ABC\nt\n" + body("two.txt") + "/EX\n"});
    // The copies of a message are one write: the write of the second message's is
    // killed, the first message's are in the file. Which write that is, a traced run of
    // a copy of the mailbox tells (a sanitizer build writes more).
    const std::optional<traced_call> second_message = call_of(
        [&](const mailbox& probe) {
            for (const char* name : {"velkarn.cfg", "EXPORT.TXT"}) probe.write(name, box.read(name));
        },
        "write", "IMPORT.TXT>", 2);
    ASSERT_TRUE(second_message);
    ASSERT_TRUE(killed_at(box, second_message->name, second_message->ordinal).killed);
    ASSERT_TRUE(box.messages_wait());
    auto copies = [&](const char* block, const char* name) {
        std::string all;
        for (const char* to : {"R1", "R2", "R3"})
            all += std::string("SP ") + to + " < DL1ABC\n" + block + "\n" + body(name) + "/EX\n";
        return all;
    };
    ASSERT_EQ(without_copy_ids(box.read("IMPORT.TXT")), copies("ONE.7PL", "one.txt"));
    box.remove("IMPORT.TXT");
    run_quietly(box);
    EXPECT_EQ(without_copy_ids(box.read("IMPORT.TXT")), copies("TWO.7PL", "two.txt"));
    EXPECT_FALSE(box.messages_wait());
    EXPECT_EQ(box.list("."), (std::vector<std::string>{"FILES", "IMPORT.TXT", "WORK",
                                                       "kormul.cfg", "velkarn.cfg"}));
}

}  // namespace
// After a kill the mailbox appends to its export file, or puts a new one in its place:
// neither touches the claimed file the killed run's record refers to. The next run
// finishes that file first, making none of its copies twice, and the run after it
// takes the new export file.
TEST(ExactlyOnce, AnExportFileTheMailboxWritesAfterAKillWaitsForTheClaimedOne) {
    if (emulated()) GTEST_SKIP() << untraced_under_emulator;
    if (strace_executable().empty()) GTEST_SKIP() << "strace is not installed";
    auto body = [](const char* name) {
        return std::string(" go_7+. 001 of 001 ") + name + " x\nline\n";
    };
    auto message = [&](const char* name) { return "SP ALL < DL1ABC\nt\n" + body(name) + "/EX\n"; };
    auto copies = [&](const char* block, const char* name) {
        std::string all;
        for (const char* to : {"R1", "R2", "R3"})
            all += std::string("SP ") + to + " < DL1ABC\n" + block + "\n" + body(name) + "/EX\n";
        return all;
    };
    const std::string config = "BOX\nEXPORT.TXT\nIMPORT.TXT\nFILES\\\nNO\n0\nR1\nR2\nR3\n";
    const std::optional<traced_call> second_message = call_of(
        [&](const mailbox& probe) {
            probe.configure_relay(config);
            probe.export_messages({message("one.txt"), message("two.txt")});
        },
        "write", "IMPORT.TXT>", 2);
    ASSERT_TRUE(second_message);
    for (const bool replaced : {false, true}) {
        SCOPED_TRACE(replaced ? "export file replaced" : "export file appended to");
        mailbox box = new_mailbox();
        box.configure_relay(config);
        box.export_messages({message("one.txt"), message("two.txt")});
        ASSERT_TRUE(killed_at(box, second_message->name, second_message->ordinal).killed);
        ASSERT_TRUE(box.exists("VELKARN.EXP"));
        ASSERT_FALSE(box.exists("EXPORT.TXT")) << "claimed before it was read";
        // What the mailbox does meanwhile: FBB appends (making the file anew), or a new
        // file is moved into place.
        if (replaced) {
            box.write("NEW.TMP", message("three.txt"));
            std::filesystem::rename(box.dir().path() / "NEW.TMP", box.dir().path() / "EXPORT.TXT");
        } else {
            box.write("EXPORT.TXT", message("three.txt"));
        }
        run_quietly(box);
        EXPECT_EQ(without_copy_ids(box.read("IMPORT.TXT")),
                  copies("ONE.7PL", "one.txt") + copies("TWO.7PL", "two.txt"))
            << "the claimed file finished, each copy once";
        EXPECT_FALSE(box.exists("VELKARN.EXP"));
        EXPECT_EQ(box.read("EXPORT.TXT"), message("three.txt")) << "left for the next run";
        run_quietly(box);
        EXPECT_EQ(without_copy_ids(box.read("IMPORT.TXT")),
                  copies("ONE.7PL", "one.txt") + copies("TWO.7PL", "two.txt") +
                      copies("THREE.7PL", "three.txt"));
        EXPECT_FALSE(box.messages_wait());
        EXPECT_FALSE(box.exists("VELKARN.RUN"));
    }
}

}  // namespace velkarn::testing
