// SPDX-License-Identifier: GPL-3.0-or-later
// The progress record as the next run takes it up: one that belongs to the export file
// lets the run pass over what is done; a damaged, foreign or stale one never makes it
// pass over a message, it does them all again.
#include <gtest/gtest.h>

#include <string>

#include "platform/boot_identity.hpp"
#include "platform/file_identity.hpp"
#include "batch/batch_run.hpp"
#include "batch/prefix_hash.hpp"
#include "batch/run_progress.hpp"
#include "support/import_file.hpp"
#include "support/temp_dir.hpp"

namespace velkarn {
namespace {

using testing::current_dir_guard;
using testing::temp_dir;

// Runs the whole batch on an export file of three messages, with an import file that already holds
// the first two copies and a progress record that says so, then tells from the import file whether
// the record was believed. A second test writes a filled record out and reads it back without any
// file. Messages differ in one letter only and so have equal lengths, which the offsets in the
// record rely on.
std::string message(char name) {
    return std::string("SP A < B\nt\n go_7+. 001 of 001 ") + name + ".bin x\nline\n/EX\n";
}

// The copy of each message as the relay writes it.
std::string copy_of(char name) {
    // The title is the block's name in upper case, so 'b' gives "B.7PL". The arithmetic holds for
    // the letters a to z only.
    return std::string("SP R1 < B\n") + static_cast<char>(name - 'a' + 'A') +
           ".7PL\n go_7+. 001 of 001 " + name + ".bin x\nline\n/EX\n";
}

// Three messages of 47 bytes each, so the third starts at offset 94 of 141.
const std::string exported = message('a') + message('b') + message('c');

// A record that says the first two messages are done, as a run killed after them left
// it; each case spoils it in one way.
progress_state record_after_two(const temp_dir& dir) {
    // The files must be written before this is called: both identities are dereferenced unchecked
    // and belong to the files as they are on disk at that moment.
    progress_state s;
    s.boot = platform::boot_identity();
    s.export_file = fingerprint_of(*platform::identity_of(dir / "EXPORT.TXT"), exported);
    s.message_start = static_cast<std::int64_t>(2 * message('a').size());
    // Covers exactly the bytes before message_start, here the first 94. Offset and hash belong
    // together, and a case that changes one of them makes the record disagree with the export
    // file.
    prefix_hash done;
    done.add({reinterpret_cast<const unsigned char*>(exported.data()),
              static_cast<std::size_t>(s.message_start)});
    s.done_known = true;
    s.done_hash = done.value();
    s.import_known = true;
    s.import_identity = *platform::identity_of(dir / "IMPORT.TXT");
    // Two copies of 52 bytes, 104 in all, which is the size of the import file the test writes;
    // the record thus matches it with nothing left over.
    s.import_size = static_cast<std::int64_t>(2 * copy_of('a').size());
    return s;
}

TEST(RunProgress, OnlyARecordOfThisExportFileLetsTheRunPassOverMessages) {
    struct Case {
        const char* why;
        void (*spoil_state)(progress_state&);
        void (*spoil_bytes)(std::string&);
        bool trusted;
    };
    // The lambdas capture nothing, so they convert to the plain function pointers of the table.
    auto keep_state = [](progress_state&) {};
    auto keep_bytes = [](std::string&) {};
    // Changes to the state are made before encoding, so those records are well formed and must be
    // refused for what they say. Changes to the bytes come after encoding and test the reading
    // itself. An offset of 100000 lies far behind the 141 bytes of the export file.
    const Case cases[] = {
        {"the record of this export file", keep_state, keep_bytes, true},
        {"a damaged byte", keep_state, [](std::string& b) { b[40] ^= 0x20; }, false},
        {"cut short", keep_state, [](std::string& b) { b.resize(b.size() / 2); }, false},
        {"another export file", [](progress_state& s) { s.export_file.identity.inode += 1; },
         keep_bytes, false},
        {"another file under the same inode",
         [](progress_state& s) { s.export_file.start_hash ^= 1; }, keep_bytes, false},
        {"an earlier boot of the machine", [](progress_state& s) { s.boot = "an earlier boot"; },
         keep_bytes, false},
        {"an offset behind the end of the export file",
         [](progress_state& s) { s.message_start = 100000; }, keep_bytes, false},
        {"no hash of the bytes before the offset", [](progress_state& s) { s.done_known = false; },
         keep_bytes, false},
        {"another hash of the bytes before the offset",
         [](progress_state& s) { s.done_hash ^= 1; }, keep_bytes, false},
        // Paths the configuration does not give (the server is off here): the file the
        // record names is neither cut back nor removed.
        {"replies to another file",
         [](progress_state& s) {
             // Identity and size are given as for a real reply file, so the path is what has to
             // give the record away. The relative name resolves because the case runs inside the
             // temporary directory, after VICTIM.TXT was written.
             s.server_begun = true;
             s.reply_path = "VICTIM.TXT";
             s.reply_known = true;
             s.reply_identity = *platform::identity_of("VICTIM.TXT");
             s.reply_size = 0;
         },
         keep_bytes, false},
        {"another server import file held",
         [](progress_state& s) { s.held_import_path = "EMPTY.TXT"; }, keep_bytes, false},
        {"a log of held parts it knew, not there",
         [](progress_state& s) { s.hold_log = {100, 7}; }, keep_bytes, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        temp_dir dir;
        current_dir_guard here(dir.path());
        dir.write("velkarn.cfg", "box\nEXPORT.TXT\nIMPORT.TXT\nFILES\\\nNO\n0\nR1\n");
        dir.write("EXPORT.TXT", exported);
        dir.write("IMPORT.TXT", copy_of('a') + copy_of('b'));
        dir.write("VICTIM.TXT", "not the run's\n");
        dir.write("EMPTY.TXT", "");
        // The order matters: files, then the record that takes their identities, then the change
        // to the state, the encoding, and the change to the bytes.
        progress_state s = record_after_two(dir);
        c.spoil_state(s);
        std::string bytes = encode_progress(s);
        c.spoil_bytes(bytes);
        dir.write(std::string(progress_record_name), bytes);

        EXPECT_EQ(batch_run(), 0);
        // A trusted record leads to the copies A B C. A refused one leads to A B A B C: the old
        // copies stay and all three messages are relayed again, so doubt costs duplicates but
        // never a message.
        const std::string again = c.trusted ? "" : copy_of('a') + copy_of('b');
        EXPECT_EQ(testing::without_copy_ids(dir.read("IMPORT.TXT")), copy_of('a') + copy_of('b') + again + copy_of('c'));
        // Both files are gone at the end whether the record was believed or not, so a refused
        // record cannot trouble the run after this one.
        EXPECT_FALSE(dir.exists("EXPORT.TXT"));
        EXPECT_FALSE(dir.exists(std::string(progress_record_name)));
        // Checked in each case, not just in the two whose records name these files.
        EXPECT_EQ(dir.read("VICTIM.TXT"), "not the run's\n");
        EXPECT_TRUE(dir.exists("EMPTY.TXT"));
    }
}

TEST(RunProgress, TheRecordReadsBackAsWritten) {
    progress_state s;
    s.boot = "3f1c";
    s.export_file = fingerprint_of({7, 9}, "SP A < B\n");
    s.successor = fingerprint_of({7, 10}, "SP C < D\n");
    s.successor_offset = 120;
    s.message_start = 4711;
    s.messages_written = 3;
    s.import_known = true;
    s.import_identity = {7, 11};
    s.import_size = 999;
    s.copies_done = 2;
    s.server_begun = true;
    s.reply_path = "REPLY.TXT";
    s.reply_known = true;
    s.reply_identity = {7, 12};
    s.reply_size = 1234;
    s.first_sequence = 4;
    s.last_sequence = 6;
    // Only the first kept_count entries count as filled, so the count is set along with the entry.
    s.kept[0] = {5, 77};
    s.kept_count = 1;
    decode_note note;
    note.decoded_path = "FILES\\big.001";
    note.identity = {7, 13};
    note.code = -13;
    note.stored_name = "big.bin";
    note.file_size = 9000;
    note.first_part_path = "WORK\\BIG.P01";
    note.part_stem = "WORK\\big";
    note.part_total = 6;
    s.decode = note;

    std::optional<progress_state> back = decode_progress(encode_progress(s));
    ASSERT_TRUE(back);
    // Comparing the encoded forms covers all encoded fields at once, but a field that the encoding
    // leaves out would be missing on both sides. The checks that follow therefore compare single
    // fields with the values set above.
    EXPECT_EQ(encode_progress(*back), encode_progress(s));
    EXPECT_EQ(back->decode->decoded_path.view(), "FILES\\big.001");
    EXPECT_EQ(back->kept[0].size, 77);
    EXPECT_EQ(back->decode->stored_name.view(), "big.bin");
    EXPECT_EQ(back->decode->file_size, 9000);
    EXPECT_EQ(back->successor_offset, 120);
    // Input that is no record gives an empty result, both when there is nothing to read and when
    // there are plenty of bytes with no meaning.
    EXPECT_FALSE(decode_progress(""));
    EXPECT_FALSE(decode_progress(std::string(2048, '\0')));
}

}  // namespace
}  // namespace velkarn
