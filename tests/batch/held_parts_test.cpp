// SPDX-License-Identifier: GPL-3.0-or-later
// Parts held in the export file: read back and stored as the part store would have
// stored them, and after a kill stored by the next run for the messages that were done,
// never for the message in flight or for a part that was let go.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/stream.hpp"
#include "batch/held_parts.hpp"
#include "support/stream_text.hpp"
#include "support/temp_dir.hpp"

namespace velkarn {
namespace {

using testing::current_dir_guard;
using testing::read_all;
using testing::temp_dir;

// Bodies as the export file holds them, one behind the other after a first line that no
// part takes, with CR LF line ends in the second.
const std::string first_line = "exported before the bodies\n";
const std::string body_one = " go_7+. 001 of 003 a.bin\nline of part one\n";
const std::string body_two = " go_7+. 002 of 003 a.bin\r\nline of part two\r\n";
const std::string body_three = " go_7+. 003 of 003 a.bin\nline of part three\n";
const std::string exported = first_line + body_one + body_two + body_three;

std::string head_of(const std::string& name) {
    return "SP KORMUL < USER\n" + name + "\n";
}

// The body as its copy reads: CR LF as one line end.
std::string copied(const std::string& body) {
    std::string text;
    for (std::size_t i = 0; i < body.size(); ++i)
        if (!(body[i] == '\r' && i + 1 < body.size() && body[i + 1] == '\n')) text += body[i];
    return text;
}

struct part_case {
    std::string name;
    const std::string& body;
    std::int64_t message_start;
};

copy_origin origin_of(const part_case& part) {
    copy_origin origin;
    origin.message_start = part.message_start;
    origin.head = head_of(part.name);
    origin.body_at = static_cast<std::int64_t>(exported.find(part.body));
    origin.body_length = static_cast<std::int64_t>(part.body.size());
    origin.body_copied = copied(part.body).size();
    return origin;
}

// The stored part: the copy's lines up to its end line.
std::string stored_text(const part_case& part) {
    return head_of(part.name) + copied(part.body);
}

std::size_t stored_size(const part_case& part) {
    return stored_text(part).size();
}

struct held_box {
    temp_dir dir;
    current_dir_guard here{dir.path()};
    platform::stream export_file;
    held_box() {
        dir.write("EXPORT.TXT", exported);
        dir.make_dir("WORK");
        export_file = platform::open_file("EXPORT.TXT", platform::open_mode::read_text);
    }
};

bool hold(held_parts& held, const part_case& part) {
    held.serving(origin_of(part));
    const bool kept = held.hold("WORK\\", "WORK\\" + part.name, 0, stored_size(part));
    held.served();
    return kept;
}

TEST(HeldParts, AHeldPartReadsAndIsStoredAsTheCopyOfItsLines) {
    held_box box;
    held_parts held(box.export_file);
    held.take_up(false, 0);
    const part_case crlf{"A.P02", body_two, 0};
    ASSERT_TRUE(hold(held, crlf));
    EXPECT_FALSE(box.dir.exists("WORK/A.P02")) << "a held part is not written";

    // Any spelling of the name finds it; it reads as the stored file would.
    EXPECT_NE(held.held("work/a.p02"), 0u);
    platform::stream read = held.open("WORK\\a.P02");
    ASSERT_TRUE(read);
    EXPECT_EQ(read_all(read), stored_text(crlf));

    EXPECT_TRUE(held.store_all());
    EXPECT_EQ(box.dir.read("WORK/A.P02"), stored_text(crlf));
    EXPECT_EQ(held.held("WORK\\A.P02"), 0u);
    // The progress record knows the log until it goes itself; the log goes after it.
    EXPECT_TRUE(box.dir.exists(held_parts_log_name));
    held.let_go_of_log();
    EXPECT_FALSE(box.dir.exists(held_parts_log_name));
    EXPECT_EQ(held.log_mark(), hold_log_mark{});
}

TEST(HeldParts, OnlyACopyThatIsItsHeadAndTheExportFileBytesIsHeld) {
    held_box box;
    held_parts held(box.export_file);
    held.take_up(false, 0);
    const part_case part{"A.P01", body_one, 0};
    // The copy is longer than head and body (its export file ended inside a line), or
    // the part does not begin at the copy's start, or no copy is being served.
    held.serving(origin_of(part));
    EXPECT_FALSE(held.hold("WORK\\", "WORK\\A.P01", 0, stored_size(part) + 1));
    EXPECT_FALSE(held.hold("WORK\\", "WORK\\A.P01", 1, stored_size(part)));
    held.served();
    EXPECT_FALSE(held.hold("WORK\\", "WORK\\A.P01", 0, stored_size(part)));
    EXPECT_EQ(held.held("WORK\\A.P01"), 0u);

    // A part too large to read back into memory is stored at once.
    copy_origin huge = origin_of(part);
    huge.body_length = std::int64_t{2} << 20;
    held.serving(huge);
    EXPECT_FALSE(held.hold("WORK\\", "WORK\\A.P01", 0, stored_size(part)));
    held.served();

    // Sent again, a held part is held anew, under the spelling it was first held by.
    ASSERT_TRUE(hold(held, {"a.p01", body_one, 0}));
    const std::uint64_t first = held.held("WORK\\A.P01");
    ASSERT_TRUE(hold(held, part));
    EXPECT_NE(held.held("WORK\\A.P01"), first);
    EXPECT_TRUE(held.store_all());
    EXPECT_TRUE(box.dir.exists("WORK/a.p01"));
    EXPECT_FALSE(box.dir.exists("WORK/A.P01"));
}

// However many uploads an export file holds, the run keeps a bounded number of them.
TEST(HeldParts, NoMoreThanFourLargestSetsAreHeldAtOnce) {
    held_box box;
    held_parts held(box.export_file);
    held.take_up(false, 0);
    constexpr int most = 4 * 255;
    for (int k = 0; k <= most; ++k) {
        const part_case part{"S" + std::to_string(k / 255) + "." + std::to_string(k % 255),
                             body_one, k};
        ASSERT_EQ(hold(held, part), k < most) << k;
    }
    EXPECT_TRUE(held.store_all());
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(box.dir.path() / "WORK"),
                            std::filesystem::directory_iterator{}),
              most);
}

// The paths of a mailbox whose work directory is WORK.
const configured_paths work_paths{true, "IMPORT.TXT", "WORK\\"};

TEST(HeldParts, TheRunAfterAKillStoresWhatTheDoneMessagesHeld) {
    held_box box;
    const part_case done{"A.P01", body_one, 0};
    const part_case let_go{"A.P02", body_two, 50};
    const part_case in_flight{"A.P03", body_three, 100};
    hold_log_mark recorded;  // the log as the record knew it at the kill
    {
        held_parts killed(box.export_file);
        killed.take_up(false, 0);
        ASSERT_TRUE(hold(killed, done));
        ASSERT_TRUE(hold(killed, let_go));
        killed.serving(origin_of({"A.P02", body_two, 60}));
        killed.released("WORK\\A.P02");
        killed.served();
        recorded = killed.log_mark();
        ASSERT_TRUE(hold(killed, in_flight));
        // Killed here: nothing is stored, the log stays.
    }
    ASSERT_TRUE(box.dir.exists(held_parts_log_name));
    const std::string log = box.dir.read(held_parts_log_name);
    ASSERT_LT(recorded.length, log.size()) << "the entry of the message in flight is behind";

    // A record of another export file: the log is of no use.
    {
        held_parts fresh(box.export_file);
        fresh.take_up(false, 0);
        EXPECT_FALSE(box.dir.exists(held_parts_log_name));
        EXPECT_FALSE(box.dir.exists("WORK/A.P01"));
    }

    // The record of this export file, with the message at 100 in flight.
    box.dir.write(held_parts_log_name, log);
    held_parts next(box.export_file);
    ASSERT_TRUE(next.log_holds(recorded, work_paths));
    next.take_up(true, 100);
    EXPECT_EQ(box.dir.read("WORK/A.P01"), stored_text(done));
    EXPECT_FALSE(box.dir.exists("WORK/A.P02")) << "let go before the kill";
    EXPECT_FALSE(box.dir.exists("WORK/A.P03")) << "its message is made again";
    EXPECT_FALSE(box.dir.exists(held_parts_log_name));
    EXPECT_EQ(next.held("WORK\\A.P01"), 0u);

    // A log cut short by the kill, behind what the record knew, gives the entries
    // before the cut.
    std::filesystem::remove(box.dir.path() / "WORK" / "A.P01");
    box.dir.write(held_parts_log_name, log.substr(0, log.size() - 3));
    held_parts after_cut(box.export_file);
    ASSERT_TRUE(after_cut.log_holds(recorded, work_paths));
    after_cut.take_up(true, 1000);
    EXPECT_TRUE(box.dir.exists("WORK/A.P01"));
    EXPECT_FALSE(box.dir.exists("WORK/A.P03")) << "its entry is not whole";

    // Any other log is not the one the record knew, and the record is not trusted.
    struct spoiled {
        const char* why;
        void (*spoil)(const temp_dir& dir, const std::string& log, std::size_t known);
    };
    const spoiled cases[] = {
        {"removed", [](const temp_dir&, const std::string&, std::size_t) {}},
        {"a byte of the second entry flipped",
         [](const temp_dir& dir, const std::string& log, std::size_t known) {
             // An entry is its length (eight bytes), its checksum and its fields.
             std::size_t first = 16;
             for (int i = 0; i < 8; ++i) first += std::size_t{static_cast<unsigned char>(log[i])} << (8 * i);
             EXPECT_LT(first + 20, known);
             std::string bytes = log;
             bytes[first + 20] ^= 0x01;
             dir.write(held_parts_log_name, bytes);
         }},
        {"cut inside an entry it knew",
         [](const temp_dir& dir, const std::string& log, std::size_t known) {
             dir.write(held_parts_log_name, log.substr(0, known - 5));
         }},
        {"zeros", [](const temp_dir& dir, const std::string& log, std::size_t) {
             dir.write(held_parts_log_name, std::string(log.size(), '\0'));
         }},
        {"a directory", [](const temp_dir& dir, const std::string&, std::size_t) {
             dir.make_dir(std::string(held_parts_log_name));
         }},
    };
    for (const spoiled& c : cases) {
        SCOPED_TRACE(c.why);
        std::filesystem::remove_all(box.dir.path() / std::string(held_parts_log_name));
        c.spoil(box.dir, log, recorded.length);
        held_parts spoilt(box.export_file);
        EXPECT_FALSE(spoilt.log_holds(recorded, work_paths));
        // A record that knew of no log is trusted beside any of them.
        EXPECT_TRUE(spoilt.log_holds({}, work_paths));
    }
    std::filesystem::remove_all(box.dir.path() / std::string(held_parts_log_name));
}

// A log whose checksums hold but that names a part outside the configured work
// directory is no log of this mailbox's run.
TEST(HeldParts, ALogNamingAPartOutsideTheWorkDirectoryIsNotTrusted) {
    struct place {
        const char* dir;
        const char* path;
        bool trusted;
    };
    const place places[] = {
        {"WORK\\", "WORK\\A.P01", true},
        {"WORK\\", "WORK\\..\\A.P01", false},
        {"WORK\\", "WORK\\sub/A.P01", false},
        {"FILES\\", "FILES\\A.P01", false},
        {"WORK\\", "other\\A.P01", false},
    };
    for (const place& p : places) {
        SCOPED_TRACE(p.path);
        held_box box;
        box.dir.make_dir("FILES");
        const part_case part{"A.P01", body_one, 0};
        hold_log_mark recorded;
        {
            held_parts killed(box.export_file);
            killed.take_up(false, 0);
            killed.serving(origin_of(part));
            ASSERT_TRUE(killed.hold(p.dir, p.path, 0, stored_size(part)));
            killed.served();
            recorded = killed.log_mark();
        }
        held_parts next(box.export_file);
        EXPECT_EQ(next.log_holds(recorded, work_paths), p.trusted);
        next.take_up(p.trusted, 100);
        EXPECT_EQ(box.dir.exists("WORK/A.P01"), p.trusted);
    }
}

}  // namespace
}  // namespace velkarn
