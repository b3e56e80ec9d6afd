// SPDX-License-Identifier: GPL-3.0-or-later
// The mailbox stand-in of the race tests does what FBB and LinBPQ do with their files:
// the locks FBB names and honours, its step-wise import that begins a file again when it
// meets a lock in the middle, and the messages both drop when a file ends inside them.
#include "mailbox_stand_in.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace velkarn::testing {
namespace {

const std::string first = "SP DL1ABC < USER\r\nONE\r\nbody\r\n/EX\r\n";
const std::string second = "SP DL2ABC @ DB0XYZ < USER\r\nTWO\r\n/ex\r\n";
const std::string cut = "SP DL3ABC < USER\r\nTHREE\r\nbody without its end\r\n";

TEST(MailboxStandIn, FbbLocksAsItsSourceNamesThem) {
    EXPECT_EQ(fbb_lock_name("MAIL.IN"), "MAIL.lck");
    EXPECT_EQ(fbb_lock_name("export.txt"), "export.lck");
    EXPECT_EQ(fbb_lock_name("export"), "export.lck");

    temp_dir dir;
    mailbox_stand_in fbb(host_mailbox::fbb, dir.path(), "export.txt", "MAIL.IN");
    dir.write("export.lck", "");
    EXPECT_FALSE(fbb.export_message(first)) << "a held lock holds the message back";
    EXPECT_FALSE(dir.exists("export.txt"));
    std::filesystem::remove(dir.path() / "export.lck");
    ASSERT_TRUE(fbb.export_message(first));
    ASSERT_TRUE(fbb.export_message(second));
    EXPECT_EQ(dir.read("export.txt"), first + second);
    EXPECT_FALSE(dir.exists("export.lck"));

    // An append under way holds the lock until it is finished.
    ASSERT_TRUE(fbb.begin_export(first));
    EXPECT_TRUE(dir.exists("export.lck"));
    EXPECT_EQ(dir.read("export.txt").size(), first.size() + second.size() + first.size() / 2);
    fbb.finish_export();
    EXPECT_EQ(dir.read("export.txt"), first + second + first);
    EXPECT_FALSE(dir.exists("export.lck"));
}

TEST(MailboxStandIn, FbbTakesInAMessageAStepAndBeginsAgainAfterALock) {
    temp_dir dir;
    dir.write("MAIL.IN", "# a comment\r\n" + first + second + cut);
    mailbox_stand_in fbb(host_mailbox::fbb, dir.path(), "export.txt", "MAIL.IN");
    // The first message was taken before; the import meets a lock in the middle.
    fbb.resume_import_at(13 + first.size());
    dir.write("MAIL.lck", "");
    EXPECT_FALSE(fbb.import_file());
    EXPECT_TRUE(fbb.imported().empty());
    std::filesystem::remove(dir.path() / "MAIL.lck");
    // Begun again from the start: the first message is read again and dropped by its ID.
    EXPECT_TRUE(fbb.import_file());
    EXPECT_EQ(fbb.taken_again(), 1);
    EXPECT_EQ(fbb.imported(), std::vector<std::string>{second});
    EXPECT_EQ(fbb.cut_off(), std::vector<std::string>{cut});
    EXPECT_FALSE(dir.exists("MAIL.IN")) << "unlinked though its last message was cut off";
    EXPECT_FALSE(dir.exists("MAIL.lck"));
    EXPECT_TRUE(fbb.import_file()) << "no file: nothing to do";
}

TEST(MailboxStandIn, LinbpqTakesInTheWholeFileUnlockedAndDeletesIt) {
    temp_dir dir;
    mailbox_stand_in bpq(host_mailbox::linbpq, dir.path(), "EXPORT.TXT", "IMPORT.TXT");
    dir.write("MAIL.lck", "");
    dir.write("IMPORT.lck", "");
    ASSERT_TRUE(bpq.export_message(first)) << "no lock is asked";
    EXPECT_EQ(dir.read("EXPORT.TXT"), first);

    const std::string ended_by_ctrl_z = "SP DL4ABC < USER\r\nFOUR\r\nlast line\x1a\r\n";
    dir.write("IMPORT.TXT", first + ended_by_ctrl_z + cut);
    EXPECT_TRUE(bpq.import_file());
    EXPECT_EQ(bpq.imported(), (std::vector<std::string>{first, ended_by_ctrl_z}));
    EXPECT_EQ(bpq.cut_off(), std::vector<std::string>{cut});
    EXPECT_FALSE(dir.exists("IMPORT.TXT"));

    // A first line of one word stops the whole import; the file goes all the same.
    dir.write("IMPORT.TXT", "SP\r\nTITLE\r\n/EX\r\n" + second);
    EXPECT_TRUE(bpq.import_file());
    EXPECT_EQ(bpq.imported().size(), 2u);
    EXPECT_FALSE(dir.exists("IMPORT.TXT"));
}

}  // namespace
}  // namespace velkarn::testing
