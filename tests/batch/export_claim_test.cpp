// SPDX-License-Identifier: GPL-3.0-or-later
// The export claim and the mailbox's locks: the lock FBB looks for is made before the
// export file moves to the claimed name, a lock the mailbox holds is waited for a bounded
// time, a claimed file left behind is finished before a new one is claimed, a claimed
// file still open elsewhere is not read, and a last message without its end line waits.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "batch/batch_run.hpp"
#include "batch/export_claim.hpp"
#include "platform/file_descriptor.hpp"
#include "platform/lock_file.hpp"
#include "platform/stream.hpp"
#include "support/temp_dir.hpp"

namespace velkarn {
namespace {

using namespace std::chrono_literals;
using testing::current_dir_guard;
using testing::temp_dir;

std::vector<std::string> entries(const temp_dir& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

claim_timing quick() {
    claim_timing timing;
    timing.lock_wait = 200ms;
    timing.lock_poll = 10ms;
    timing.writers.wait = 300ms;
    timing.writers.still_for = 100ms;
    timing.writers.poll = 10ms;
    return timing;
}

TEST(MailboxLock, IsNamedAsFbbNamesItsLocks) {
    struct Case {
        const char* path;
        const char* lock;
    };
    const Case cases[] = {
        {"MAIL.IN", "MAIL.lck"},                       // the extension becomes lower-case .lck
        {"/var/fbb/export.txt", "/var/fbb/export.lck"},
        {"/var/fbb/export", "/var/fbb/export.lck"},    // no extension: .lck put behind
        {"/var/fbb.d/export", "/var/fbb.lck"},         // FBB cuts at the path's last '.'
        {"a.b.c", "a.b.lck"},
    };
    for (const Case& c : cases) EXPECT_EQ(platform::mailbox_lock_name(c.path), c.lock) << c.path;
}

TEST(MailboxLock, OursLeftByADeadRunGoesAndOneHeldStays) {
    temp_dir dir;
    const std::string lock = dir / "EXPORT.lck";
    // A child's lock line: the child has exited when the lock is looked at.
    const pid_t child = ::fork();
    if (child == 0) {
        platform::lock_file held;
        held.take(lock, 0ms);
        platform::file_descriptor copy(::open((dir / "COPY").c_str(), O_CREAT | O_WRONLY, 0644));
        const std::string line = platform::lock_owner_line();
        (void)!::write(copy.get(), line.data(), line.size());
        std::_Exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    const std::string dead_line = dir.read("COPY");
    ASSERT_TRUE(dead_line.starts_with("velkarn "));
    EXPECT_TRUE(platform::lock_left_by_dead_run(dead_line));
    EXPECT_FALSE(platform::lock_left_by_dead_run(platform::lock_owner_line())) << "a live one";
    EXPECT_FALSE(platform::lock_left_by_dead_run("")) << "FBB's own locks are empty";
    std::string other_boot = dead_line.substr(0, dead_line.rfind(' ') + 1) + "another-boot\n";
    EXPECT_TRUE(platform::lock_left_by_dead_run(other_boot));

    // The dead run's lock is taken away at once; an empty one (FBB's) is waited for.
    dir.write("EXPORT.lck", dead_line);
    platform::lock_file mine;
    EXPECT_EQ(mine.take(lock, 0ms), platform::lock_taking::taken);
    EXPECT_EQ(dir.read("EXPORT.lck"), platform::lock_owner_line());
    mine.release();
    EXPECT_FALSE(dir.exists("EXPORT.lck"));

    dir.write("EXPORT.lck", "");
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(mine.take(lock, 150ms, 10ms), platform::lock_taking::held);
    EXPECT_GE(std::chrono::steady_clock::now() - before, 150ms) << "waited the time given";
    EXPECT_EQ(dir.read("EXPORT.lck"), "") << "the mailbox's lock stays";
}

struct box {
    temp_dir dir;
    current_dir_guard here{dir.path()};
    explicit box(std::string_view config = "box\nEXPORT.TXT\nIMPORT.TXT\nFILES\\\nNO\n0\nR1\n") {
        dir.write("velkarn.cfg", config);
    }
};

const std::string one = "SP A < B\r\nt\r\n go_7+. 001 of 001 x.bin\r\n/EX\r\n";
const std::string two = "SP C < D\r\nu\r\n go_7+. 001 of 001 y.bin\r\n/EX\r\n";

TEST(ExportClaim, MovesTheExportFileUnderItsLockAndNeverReplaces) {
    box b;
    b.dir.write("EXPORT.TXT", one);
    export_claim claim = claim_export("EXPORT.TXT", mailbox_kind::fbb, quick());
    ASSERT_EQ(claim.result, claim_result::claimed);
    EXPECT_EQ(claim.claimed_path, "VELKARN.EXP");
    EXPECT_EQ(claim.lock_path, "EXPORT.lck");
    EXPECT_FALSE(claim.left_over);
    EXPECT_EQ(entries(b.dir), (std::vector<std::string>{"VELKARN.EXP", "velkarn.cfg"}))
        << "moved, and the lock let go";

    // A claimed file is there: it is the one taken up, and the new export file waits.
    b.dir.write("EXPORT.TXT", two);
    claim = claim_export("EXPORT.TXT", mailbox_kind::fbb, quick());
    ASSERT_EQ(claim.result, claim_result::claimed);
    EXPECT_TRUE(claim.left_over);
    EXPECT_EQ(b.dir.read("VELKARN.EXP"), one);
    EXPECT_EQ(b.dir.read("EXPORT.TXT"), two);

    EXPECT_EQ(platform::move_without_replacing("EXPORT.TXT", "VELKARN.EXP"), EEXIST);
    EXPECT_EQ(b.dir.read("VELKARN.EXP"), one) << "never replaced";
    EXPECT_EQ(platform::move_without_replacing("NONE.TXT", "OTHER"), ENOENT);
}

TEST(ExportClaim, WhileTheMailboxHoldsTheLockEverythingWaitsForTheNextRun) {
    box b;
    b.dir.write("EXPORT.TXT", one);
    b.dir.write("EXPORT.lck", "");  // FBB appending a message
    claim_timing timing = quick();
    export_claim claim = claim_export("EXPORT.TXT", mailbox_kind::fbb, timing);
    EXPECT_EQ(claim.result, claim_result::locked);
    EXPECT_EQ(b.dir.read("EXPORT.TXT"), one);
    EXPECT_FALSE(b.dir.exists("VELKARN.EXP"));

    // The whole run: it says why in the log and leaves everything as it was.
    b.dir.write("velkarn.log", "");
    batch_options options;
    options.timing = timing;
    EXPECT_EQ(batch_run(options), 0);
    EXPECT_EQ(b.dir.read("EXPORT.TXT"), one);
    EXPECT_FALSE(b.dir.exists("IMPORT.TXT"));
    EXPECT_NE(b.dir.read("velkarn.log").find("the mailbox holds the export file's lock EXPORT.lck"),
              std::string::npos)
        << b.dir.read("velkarn.log");

    // Beside LinBPQ no lock is asked for (nor made).
    claim = claim_export("EXPORT.TXT", mailbox_kind::linbpq, timing);
    EXPECT_EQ(claim.result, claim_result::claimed);
}

// Beside LinBPQ, which appends without a lock. (FBB closes the file before it lets its
// lock go, so that a claim made under the lock needs no such look.)
TEST(ExportClaim, AClaimedFileAnotherProcessStillWritesIsNotRead) {
    for (mailbox_kind kind : {mailbox_kind::linbpq}) {
        box b;
        b.dir.write("EXPORT.TXT", one);
        int ready[2];
        int go[2];
        ASSERT_EQ(::pipe(ready), 0);
        ASSERT_EQ(::pipe(go), 0);
        // A mailbox that locks nothing, with the export file open for appending.
        const pid_t writer = ::fork();
        if (writer == 0) {
            const int fd = ::open("EXPORT.TXT", O_WRONLY | O_APPEND);
            char c = 'r';
            (void)!::write(ready[1], &c, 1);
            (void)!::read(go[0], &c, 1);
            (void)!::write(fd, two.data(), two.size());
            ::close(fd);
            std::_Exit(0);
        }
        char c;
        ASSERT_EQ(::read(ready[0], &c, 1), 1);
        const claim_timing timing = quick();
        export_claim claim = claim_export("EXPORT.TXT", kind, timing);
        EXPECT_EQ(claim.result, claim_result::in_use);
        EXPECT_TRUE(b.dir.exists("VELKARN.EXP")) << "claimed all the same";
        // The writer finishes into the claimed file; the next look finds it let go of.
        (void)!::write(go[1], &c, 1);
        int status = 0;
        ::waitpid(writer, &status, 0);
        claim = claim_export("EXPORT.TXT", kind, timing);
        EXPECT_EQ(claim.result, claim_result::claimed);
        EXPECT_TRUE(claim.left_over);
        EXPECT_EQ(b.dir.read("VELKARN.EXP"), one + two) << "nothing the writer wrote is lost";
        for (int fd : {ready[0], ready[1], go[0], go[1]}) ::close(fd);
    }
}

TEST(ExportClaim, ALeaseIsRefusedWhileAnyDescriptorIsOpen) {
    temp_dir dir;
    dir.write("F", "x");
    platform::writer_wait how;
    how.wait = 300ms;
    how.still_for = 100ms;
    how.poll = 10ms;
    platform::file_descriptor open_here(::open((dir / "F").c_str(), O_RDONLY));
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(platform::wait_for_other_writers(dir / "F", how), platform::other_writers::present);
    EXPECT_GE(std::chrono::steady_clock::now() - before, how.wait) << "waited the time given";
    open_here.reset();
    EXPECT_EQ(platform::wait_for_other_writers(dir / "F", how), platform::other_writers::none);
    EXPECT_EQ(platform::wait_for_other_writers(dir / "NONE", how), platform::other_writers::missing);
}

// Where no lease is granted (the file is another user's), the file counts as let go of
// once its size and time stay unchanged; one that keeps growing does not.
TEST(ExportClaim, WithoutALeaseAFileThatStaysStillCountsAsLetGo) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs a file of another user: run as root";
    temp_dir dir;
    dir.write("F", "x");
    ::chmod(dir.path().c_str(), 0755);
    ::chmod((dir / "F").c_str(), 0644);
    auto as_other_user = [&](bool keep_writing) {
        const pid_t writer = keep_writing ? ::fork() : 0;
        if (keep_writing && writer == 0) {
            const int fd = ::open((dir / "F").c_str(), O_WRONLY | O_APPEND);
            for (int k = 0; k < 40; ++k) {
                (void)!::write(fd, "y", 1);
                ::usleep(10000);
            }
            std::_Exit(0);
        }
        const pid_t asker = ::fork();
        if (asker == 0) {
            if (::setgid(65534) != 0 || ::setuid(65534) != 0) std::_Exit(9);
            platform::writer_wait how;
            how.wait = 250ms;
            how.still_for = 80ms;
            how.poll = 10ms;
            std::_Exit(static_cast<int>(platform::wait_for_other_writers(dir / "F", how)));
        }
        int status = 0;
        ::waitpid(asker, &status, 0);
        if (keep_writing) ::waitpid(writer, nullptr, 0);
        return WEXITSTATUS(status);
    };
    EXPECT_EQ(as_other_user(false), static_cast<int>(platform::other_writers::none));
    EXPECT_EQ(as_other_user(true), static_cast<int>(platform::other_writers::present));
}

TEST(ExportClaim, TheLastMessageWithoutItsEndLineWaitsForTheNextRun) {
    struct Case {
        std::string text;
        std::int64_t waits_from;  // -1: the file's size
    };
    const std::string cut = "SP E < F\r\nv\r\n go_7+. 001 of 001 z.bin\r\n";
    const Case cases[] = {
        {one + two, -1},
        {one + two + "\r\n\r\n", -1},                                 // blank lines behind
        {one + "SP E < F\r\nv\r\n/ex\r\n", -1},                        // either spelling
        {one + two.substr(0, two.size() - 2), -1},                     // "/EX" at the very end
        {one + cut, static_cast<std::int64_t>(one.size())},
        {cut, 0},
        {"", -1},
        {std::string(100000, 'a') + "\r\n" + one + cut, 100002 + static_cast<std::int64_t>(one.size())},
        {one + std::string(200000, 'b'), static_cast<std::int64_t>(one.size())},  // past one window
    };
    temp_dir dir;
    for (const Case& c : cases) {
        dir.write("F", c.text);
        const std::int64_t expected =
            c.waits_from < 0 ? static_cast<std::int64_t>(c.text.size()) : c.waits_from;
        EXPECT_EQ(whole_messages_end(dir / "F"), expected) << c.text.substr(0, 60);
        // Through the run's own stream, which reads text (CR LF as LF).
        platform::stream run_stream = platform::open_file(dir / "F", platform::open_mode::read_text);
        EXPECT_EQ(whole_messages_end(run_stream, dir / "F"), expected) << c.text.substr(0, 60);
        EXPECT_EQ(run_stream.tell(), 0) << "left at the start";
    }

    // A run relays the whole messages; the cut one waits in the claimed file, and the
    // next run, finishing that file, takes it as it is.
    box b;
    b.dir.write("EXPORT.TXT", one + cut);
    b.dir.write("velkarn.log", "");
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(batch_run(), 0);
    const std::string first = b.dir.read("IMPORT.TXT");
    EXPECT_NE(first.find("x.bin"), std::string::npos);
    EXPECT_EQ(first.find("z.bin"), std::string::npos) << "the cut message is not relayed yet";
    EXPECT_EQ(b.dir.read("VELKARN.EXP"), one + cut);
    EXPECT_NE(b.dir.read("velkarn.log").find("waits for the next run"), std::string::npos);
    EXPECT_EQ(batch_run(), 0);
    ::testing::internal::GetCapturedStdout();
    const std::string second = b.dir.read("IMPORT.TXT");
    EXPECT_EQ(second.find("x.bin"), second.rfind("x.bin")) << "the first message once";
    EXPECT_NE(second.find("z.bin"), std::string::npos);
    EXPECT_FALSE(b.dir.exists("VELKARN.EXP"));
    EXPECT_FALSE(b.dir.exists("VELKARN.RUN"));
}

}  // namespace
}  // namespace velkarn
