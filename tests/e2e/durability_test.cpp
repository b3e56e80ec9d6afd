// SPDX-License-Identifier: GPL-3.0-or-later
// What a run flushes to disk, and when, read from a record of its calls: a decoded file
// and then its name before its parts go, everything else the run wrote in one flush of
// the file system before the export file goes or is cut, and nothing for each relayed
// copy or stored part.
#include <algorithm>
#include <string>
#include <vector>

#include "e2e_fixture.hpp"
#include "traced_run.hpp"

namespace velkarn::testing {
namespace {

// The index of the first call (from `from` on) of that name whose line holds the text;
// calls.size() when there is none.
std::size_t first_call(const std::vector<traced_call>& calls, const std::string& name,
                       const std::string& text, std::size_t from = 0) {
    for (std::size_t i = from; i < calls.size(); ++i)
        if (calls[i].name == name && holds(calls[i], text)) return i;
    return calls.size();
}

std::size_t last_call(const std::vector<traced_call>& calls, const std::string& name) {
    for (std::size_t i = calls.size(); i > 0; --i)
        if (calls[i - 1].name == name) return i - 1;
    return calls.size();
}

std::size_t count(const std::vector<traced_call>& calls, const std::string& name) {
    return static_cast<std::size_t>(std::count_if(
        calls.begin(), calls.end(), [&](const traced_call& call) { return call.name == name; }));
}

TEST(Durability, AnUploadOfTwentyPartsIsFlushedOncePerFileAndOncePerRun) {
    if (emulated()) GTEST_SKIP() << untraced_under_emulator;
    if (strace_executable().empty()) GTEST_SKIP() << "strace is not installed";
    const std::string original = sample_bytes(160000, 17);
    mailbox owner = new_mailbox();
    owner.write("FILES/BIG.BIN", original);
    owner.export_messages({file_request("BIG.BIN")});
    run_quietly(owner);
    const std::vector<import_message> parts = owner.imported();
    ASSERT_EQ(parts.size(), 20u);

    mailbox box = new_mailbox();
    box.configure_relay(mailbox_relay_config + "DL1ABC@DB0XYZ\n");
    std::vector<std::string> uploads;
    for (std::size_t k = 0; k < parts.size(); ++k)
        uploads.push_back(message_to_server("USER", "x", part_text(parts[k])));
    box.export_messages(uploads);
    const std::vector<traced_call> calls = record_calls(VELKARN_EXECUTABLE, box.dir().path());
    ASSERT_EQ(box.read("FILES/big.bin"), original);
    ASSERT_EQ(box.imported().size(), 20u) << "every part relayed";

    // One flush of the decoded file's bytes, one of its directory, one of the file
    // system: none for the twenty relayed copies and the twenty stored parts. The two
    // lock files' lines (the export file's, the import file's) are flushed before their
    // names are made.
    EXPECT_EQ(count(calls, "fdatasync"), 3u);
    EXPECT_EQ(count(calls, "fsync"), 1u);
    EXPECT_EQ(count(calls, "syncfs"), 1u) << "the mailbox lies on one file system";

    // The decoded file is on disk, then its name, and only then do its parts go.
    const std::size_t data = first_call(calls, "fdatasync", "/FILES/#");
    const std::size_t named = first_call(calls, "linkat", "\"FILES/big.bin\"");
    const std::size_t name_flushed = first_call(calls, "fsync", "/FILES>");
    const std::size_t first_part_removed = first_call(calls, "unlink", "\"WORK/");
    ASSERT_LT(first_part_removed, calls.size());
    EXPECT_LT(data, named);
    EXPECT_LT(named, name_flushed);
    EXPECT_LT(name_flushed, first_part_removed);

    // The export file is claimed first: its lock made, the file moved to the program's
    // own name without replacing any, the lock let go, and only then is it read.
    const std::size_t locked = first_call(calls, "linkat", "\"EXPORT.lck\"");
    const std::size_t claimed = first_call(calls, "renameat2", "\"VELKARN.EXP\"");
    const std::size_t unlocked = first_call(calls, "unlink", "\"EXPORT.lck\"");
    const std::size_t opened = first_call(calls, "openat", "\"VELKARN.EXP\"", claimed);
    ASSERT_LT(opened, calls.size());
    EXPECT_LT(locked, claimed);
    EXPECT_LT(claimed, unlocked);
    EXPECT_NE(calls[claimed].line.find("RENAME_NOREPLACE"), std::string::npos);
    EXPECT_EQ(first_call(calls, "openat", "\"EXPORT.TXT\""), calls.size())
        << "the export file is never read under its own name";

    // Everything written is flushed before the claimed file goes: no file of the mailbox
    // is written after the run's flush.
    const std::size_t run_flushed = last_call(calls, "syncfs");
    const std::size_t export_removed = first_call(calls, "unlink", "\"VELKARN.EXP\"");
    ASSERT_LT(export_removed, calls.size());
    EXPECT_LT(run_flushed, export_removed);
    EXPECT_EQ(first_call(calls, "write", "<" + box.dir().path().string() + "/", run_flushed),
              calls.size());
}

TEST(Durability, AnExportFileThatIsCutIsFlushedBeforeAndAfter) {
    if (emulated()) GTEST_SKIP() << untraced_under_emulator;
    if (strace_executable().empty()) GTEST_SKIP() << "strace is not installed";
    mailbox box = new_mailbox();
    box.configure_relay(mailbox_relay_config + "DL1ABC@DB0XYZ\n");
    // The server's import file cannot be opened: the run ends at the first message and
    // the export file keeps it and all behind it.
    std::string settings = mailbox_server_settings;
    settings.replace(settings.find("IMPORT.TXT"), 10, "OUT");
    box.configure_server("", settings);
    box.dir().make_dir("OUT");
    box.export_messages({message_to_server("USER", "A.P01", " go_7+. a\n"),
                         message_to_server("USER", "B.P01", " go_7+. b\n")});
    const std::string exported = box.read("EXPORT.TXT");
    const std::vector<traced_call> calls = record_calls(VELKARN_EXECUTABLE, box.dir().path());
    ASSERT_EQ(box.read("VELKARN.EXP"), exported) << "the messages wait in the claimed file";

    // The run's flush, then the new claimed file's bytes, then it takes the old one's
    // place, then its name is flushed.
    const std::size_t run_flushed = first_call(calls, "syncfs", "");
    const std::size_t data = first_call(calls, "fdatasync", "/#", run_flushed);
    const std::size_t replaced = first_call(calls, "rename", "\"VELKARN.EXP\"", data);
    const std::size_t name_flushed = first_call(calls, "fsync", "", replaced);
    EXPECT_LT(name_flushed, calls.size()) << "in that order";
    // The progress record goes on in the new claimed file: the copy to DL1ABC is made.
    EXPECT_EQ(box.list("."),
              (std::vector<std::string>{"FILES", "IMPORT.TXT", "OUT", "VELKARN.EXP",
                                        "VELKARN.RUN", "WORK", "kormul.cfg", "velkarn.cfg"}));
}

}  // namespace
}  // namespace velkarn::testing
