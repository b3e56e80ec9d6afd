// SPDX-License-Identifier: GPL-3.0-or-later
// The batch run's own files in the mailbox directory (the progress record VELKARN.RUN,
// the log of held parts VELKARN.HLD) damaged, missing, or something else than a file:
// the run is never made to lose an upload, to hang, or to write outside the mailbox. It
// trusts a record only beside the log it knew and over the export bytes it passed over,
// and tells of what is not a regular file, leaving it alone.
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "e2e_fixture.hpp"
#include "support/run_program.hpp"
#include "support/temp_dir.hpp"
#include "traced_run.hpp"

namespace velkarn::testing {
namespace {

namespace fs = std::filesystem;

// SMALL.BIN in three parts of about 1,500 bytes, as a user uploads them.
struct three_part_upload {
    std::string original = sample_bytes(4500, 6);
    std::vector<std::string> messages;

    static std::string small_parts_settings() {
        std::string settings = mailbox_server_settings;
        settings.replace(settings.find("0\n9424\n4092\n"), 12, "0\n2000\n1000\n");
        return settings;
    }

    three_part_upload() {
        mailbox owner = new_mailbox();
        owner.write("FILES/SMALL.BIN", original);
        owner.configure_server("", small_parts_settings());
        owner.export_messages({file_request("SMALL.BIN")});
        owner.run();
        for (const import_message& part : owner.imported())
            messages.push_back(message_to_server("USER", "x", part_text(part)));
    }

    void load(const mailbox& box) const {
        box.configure_server("", small_parts_settings());
        box.write("velkarn.log", "");
        box.export_messages(messages);
    }
};

const three_part_upload& upload() {
    static const three_part_upload made;
    return made;
}

// The mailbox's run killed once parts 1 and 2 are held and their messages counted done:
// at the record's update after the one that follows the log's second entry.
void kill_while_two_parts_are_held(const mailbox& box) {
    mailbox probe = new_mailbox();
    upload().load(probe);
    const std::vector<traced_call> calls =
        record_calls(VELKARN_EXECUTABLE, probe.dir().path(), "trace=write,pwrite64");
    std::optional<traced_call> kill;
    int entries = 0;
    int updates = 0;
    for (const traced_call& call : calls) {
        if (call.name == "write" && holds(call, "VELKARN.HLD>")) ++entries;
        if (entries >= 2 && call.name == "pwrite64" && ++updates == 2) {
            kill = call;
            break;
        }
    }
    ASSERT_EQ(upload().messages.size(), 3u);
    ASSERT_TRUE(kill) << "no record update after the log's second entry";
    upload().load(box);
    ASSERT_TRUE(run_injected(VELKARN_EXECUTABLE, box.dir().path(), {kill_at(*kill)}).killed);
    ASSERT_TRUE(box.exists("VELKARN.RUN"));
    ASSERT_TRUE(box.exists("VELKARN.HLD"));
    ASSERT_TRUE(box.exists("VELKARN.EXP")) << "the claimed export file waits";
    ASSERT_FALSE(box.exists("FILES/small.bin"));
    ASSERT_EQ(box.list("WORK"), std::vector<std::string>{}) << "parts 1 and 2 are held, not stored";
}

// An entry of the log: its length (eight bytes, least significant first), its checksum
// (eight bytes) and its fields.
std::size_t entry_size(const std::string& log, std::size_t at) {
    std::size_t length = 0;
    for (int i = 0; i < 8; ++i)
        length |= std::size_t{static_cast<unsigned char>(log.at(at + i))} << (8 * i);
    return 16 + length;
}

TEST(OwnFiles, AHoldLogThatIsNotTheOneTheRecordKnewLosesNoUpload) {
    if (emulated()) GTEST_SKIP() << untraced_under_emulator;
    if (strace_executable().empty()) GTEST_SKIP() << "strace is not installed";
    struct spoiled {
        const char* why;
        void (*spoil)(const mailbox& box);
    };
    const spoiled cases[] = {
        {"removed", [](const mailbox& box) { box.remove("VELKARN.HLD"); }},
        {"one byte of its second entry flipped",
         [](const mailbox& box) {
             std::string log = box.read("VELKARN.HLD");
             const std::size_t second = entry_size(log, 0);
             ASSERT_LT(second + 40, log.size()) << "two entries";
             log[second + 40] ^= 0x04;
             box.write("VELKARN.HLD", log);
         }},
        {"cut inside an entry",
         [](const mailbox& box) {
             const std::string log = box.read("VELKARN.HLD");
             box.write("VELKARN.HLD", log.substr(0, entry_size(log, 0) / 2));
         }},
        {"filled with zeros",
         [](const mailbox& box) {
             box.write("VELKARN.HLD", std::string(box.read("VELKARN.HLD").size(), '\0'));
         }},
        {"a directory in its place",
         [](const mailbox& box) {
             box.remove("VELKARN.HLD");
             box.dir().make_dir("VELKARN.HLD");
         }},
        {"a FIFO in its place",
         [](const mailbox& box) {
             box.remove("VELKARN.HLD");
             ASSERT_EQ(::mkfifo((box.dir().path() / "VELKARN.HLD").c_str(), 0644), 0);
         }},
    };
    for (const spoiled& c : cases) {
        SCOPED_TRACE(c.why);
        mailbox box = new_mailbox();
        ASSERT_NO_FATAL_FAILURE(kill_while_two_parts_are_held(box));
        ASSERT_NO_FATAL_FAILURE(c.spoil(box));
        const run_result again = box.run();
        ASSERT_TRUE(again.finished) << "the run hangs";
        // The whole export file is handled again: parts 1 and 2 are held anew, part 3
        // completes the set.
        if (!box.exists("FILES/small.bin")) {
            ADD_FAILURE() << "the upload is lost";
        } else {
            EXPECT_EQ(box.read("FILES/small.bin"), upload().original);
        }
        EXPECT_EQ(box.list("WORK"), std::vector<std::string>{});
        EXPECT_FALSE(box.messages_wait());
        EXPECT_FALSE(box.exists("VELKARN.RUN"));
        const bool file_there = fs::is_regular_file(fs::symlink_status(box.dir().path() / "VELKARN.HLD"));
        EXPECT_FALSE(file_there) << "no log of the run is left";
    }
}

// The same kill, the log left as it was: the run after it stores parts 1 and 2 from the
// log and decodes the set, the record trusted.
TEST(OwnFiles, TheHoldLogTheRecordKnewIsTakenUp) {
    if (emulated()) GTEST_SKIP() << untraced_under_emulator;
    if (strace_executable().empty()) GTEST_SKIP() << "strace is not installed";
    mailbox box = new_mailbox();
    ASSERT_NO_FATAL_FAILURE(kill_while_two_parts_are_held(box));
    run_quietly(box);
    EXPECT_EQ(box.read("FILES/small.bin"), upload().original);
    EXPECT_EQ(box.list("."), (std::vector<std::string>{"FILES", "WORK", "kormul.cfg",
                                                       "velkarn.cfg", "velkarn.log"}));
}

// A message of the export file, relayed to R1.
std::string relayed_message(const std::string& name, int lines) {
    std::string body = " go_7+. 001 of 001 " + name + " x\n";
    for (int k = 0; k < lines; ++k) body += name + " line " + std::to_string(k) + " " +
                                            std::string(50, 'x') + "\n";
    return "SP ALL < DL1ABC\nt\n" + body + "/EX\n";
}

void load_relay(const mailbox& box) {
    box.configure_relay("BOX\nEXPORT.TXT\nIMPORT.TXT\nFILES\\\nNO\n0\nR1\n");
    box.write("velkarn.log", "");
    box.export_messages({relayed_message("one.txt", 3), relayed_message("two.txt", 3)});
}

std::vector<std::string> titles(const mailbox& box) {
    std::vector<std::string> found;
    for (const import_message& m : box.imported()) found.emplace_back(m.title());
    return found;
}

// What the run tells of a file of its own that is not a regular file: on standard error
// and in the run log.
void expect_told(const mailbox& box, const run_result& result, const std::string& words) {
    EXPECT_NE(result.errors.find(words), std::string::npos) << result.errors;
    const std::string log = box.read("velkarn.log");
    EXPECT_NE(log.find(words), std::string::npos) << log;
}

TEST(OwnFiles, ASymbolicLinkNamedAsTheRecordIsNeverFollowed) {
    temp_dir elsewhere;
    const std::string bytes(4096, 'k');
    elsewhere.write("precious", bytes);
    struct link_case {
        const char* why;
        fs::path target;
    };
    const link_case cases[] = {{"to a file", elsewhere.path() / "precious"},
                               {"dangling", elsewhere.path() / "made"}};
    for (const link_case& c : cases) {
        SCOPED_TRACE(c.why);
        mailbox box = new_mailbox();
        load_relay(box);
        fs::create_symlink(c.target, box.dir().path() / "VELKARN.RUN");
        const run_result result = box.run();
        ASSERT_TRUE(result.finished);
        EXPECT_EQ(titles(box), (std::vector<std::string>{"ONE.7PL", "TWO.7PL"}));
        EXPECT_FALSE(box.messages_wait());
        EXPECT_EQ(elsewhere.read("precious"), bytes);
        EXPECT_FALSE(fs::exists(elsewhere.path() / "made")) << "a file made outside the mailbox";
        EXPECT_TRUE(fs::is_symlink(box.dir().path() / "VELKARN.RUN")) << "left as it is";
        expect_told(box, result, "VELKARN.RUN is a symbolic link, not a file of velkarn's own");
    }
}

// A link or a FIFO named as the claimed export file is no claimed file of a run: it is
// never read (its target's messages are not relayed), and the export file, which cannot
// be moved over it, stays for the sysop to mend.
TEST(OwnFiles, ALinkOrFifoNamedAsTheClaimedFileIsNeverRead) {
    temp_dir elsewhere;
    elsewhere.write("planted", relayed_message("planted.txt", 3));
    for (bool fifo : {false, true}) {
        SCOPED_TRACE(fifo ? "a FIFO" : "a symbolic link");
        mailbox box = new_mailbox();
        load_relay(box);
        const std::string exported = box.read("EXPORT.TXT");
        const fs::path claimed = box.dir().path() / "VELKARN.EXP";
        if (fifo)
            ASSERT_EQ(::mkfifo(claimed.c_str(), 0644), 0);
        else
            fs::create_symlink(elsewhere.path() / "planted", claimed);
        const run_result result = box.run();
        ASSERT_TRUE(result.finished) << "the run hangs";
        EXPECT_EQ(titles(box), std::vector<std::string>{});
        EXPECT_EQ(box.read("EXPORT.TXT"), exported);
        expect_told(box, result, "VELKARN.EXP is a");
        EXPECT_NE(result.errors.find("cannot move the export file to"), std::string::npos)
            << result.errors;
    }
}

// A claimed export file that cannot be removed at the run's end (here a mount point,
// which unlink refuses with EBUSY, for root too) keeps the record that holds its messages
// done: the next runs relay none of them again, and the one that can remove it does.
TEST(OwnFiles, AClaimedFileThatCannotBeRemovedIsRelayedOnce) {
    mailbox box = new_mailbox();
    load_relay(box);
    const fs::path claimed = box.dir().path() / "VELKARN.EXP";
    fs::rename(box.dir().path() / "EXPORT.TXT", claimed);  // as a killed run left it
    // The file bound over itself: the same file to read, a mount point to remove.
    if (!private_mounts() ||
        ::mount(claimed.c_str(), claimed.c_str(), nullptr, MS_BIND, nullptr) != 0)
        GTEST_SKIP() << "this process may not bind a file over itself (no mount namespace)";
    const run_result first = box.run();
    EXPECT_NE(first.errors.find("cannot remove the claimed export file VELKARN.EXP"),
              std::string::npos)
        << first.errors;
    EXPECT_EQ(titles(box), (std::vector<std::string>{"ONE.7PL", "TWO.7PL"}));
    EXPECT_TRUE(box.exists("VELKARN.RUN")) << "the record of the done messages stays";
    box.run();
    EXPECT_EQ(titles(box), (std::vector<std::string>{"ONE.7PL", "TWO.7PL"})) << "relayed again";
    ASSERT_EQ(::umount2(claimed.c_str(), MNT_DETACH), 0);
    box.run();
    EXPECT_EQ(titles(box), (std::vector<std::string>{"ONE.7PL", "TWO.7PL"})) << "relayed again";
    EXPECT_FALSE(box.messages_wait());
    EXPECT_FALSE(box.exists("VELKARN.RUN"));
}

TEST(OwnFiles, AFifoNamedAsTheRecordDoesNotHangTheRun) {
    mailbox box = new_mailbox();
    load_relay(box);
    ASSERT_EQ(::mkfifo((box.dir().path() / "VELKARN.RUN").c_str(), 0644), 0);
    const run_result result = box.run();
    ASSERT_TRUE(result.finished) << "the run hangs";
    EXPECT_EQ(titles(box), (std::vector<std::string>{"ONE.7PL", "TWO.7PL"}));
    EXPECT_FALSE(box.messages_wait());
    expect_told(box, result, "VELKARN.RUN is a FIFO, not a file of velkarn's own");
    // `check` tells of it too.
    const program_result check = run_program(VELKARN_EXECUTABLE, box.dir().path(), {"check"});
    EXPECT_NE(check.out.find("warning: VELKARN.RUN is a FIFO"), std::string::npos) << check.out;
}

// The export file rewritten in place under a record (same inode, same first 4 KiB, a
// line of a message before the record's offset taken out): the offset lands inside the
// next message, and the run reads the file from its start instead.
TEST(OwnFiles, AnExportFileChangedBeforeTheRecordsOffsetIsHandledFromItsStart) {
    if (emulated()) GTEST_SKIP() << untraced_under_emulator;
    if (strace_executable().empty()) GTEST_SKIP() << "strace is not installed";
    auto load = [](const mailbox& box) {
        box.configure_relay("BOX\nEXPORT.TXT\nIMPORT.TXT\nFILES\\\nNO\n0\nR1\n");
        box.export_messages({relayed_message("one.txt", 80), relayed_message("two.txt", 3),
                             relayed_message("three.txt", 3)});
    };
    mailbox probe = new_mailbox();
    load(probe);
    std::optional<traced_call> third;
    int copies = 0;
    for (const traced_call& call :
         record_calls(VELKARN_EXECUTABLE, probe.dir().path(), "trace=write"))
        if (holds(call, "IMPORT.TXT>") && ++copies == 3) third = call;
    ASSERT_TRUE(third);
    mailbox box = new_mailbox();
    load(box);
    ASSERT_TRUE(run_injected(VELKARN_EXECUTABLE, box.dir().path(), {kill_at(*third)}).killed);
    ASSERT_EQ(titles(box), (std::vector<std::string>{"ONE.7PL", "TWO.7PL"}));

    // The claimed export file the killed run left, which the next run finishes.
    const fs::path exported = box.dir().path() / "VELKARN.EXP";
    struct ::stat before;
    ASSERT_EQ(::stat(exported.c_str(), &before), 0);
    std::string bytes = box.read("VELKARN.EXP");
    const std::string line = "two.txt line 1 " + std::string(50, 'x') + "\n";
    const std::size_t at = bytes.find(line);
    ASSERT_NE(at, std::string::npos);
    ASSERT_GT(at, 4096u);
    bytes.erase(at, line.size());
    box.write("VELKARN.EXP", bytes);
    struct ::stat after;
    ASSERT_EQ(::stat(exported.c_str(), &after), 0);
    ASSERT_EQ(before.st_ino, after.st_ino) << "rewritten in place";

    run_quietly(box);
    // Handled again from the start: the first two a second time, the third at last.
    EXPECT_EQ(titles(box), (std::vector<std::string>{"ONE.7PL", "TWO.7PL", "ONE.7PL",
                                                     "TWO.7PL", "THREE.7PL"}));
    EXPECT_FALSE(box.messages_wait());
}

}  // namespace
}  // namespace velkarn::testing
