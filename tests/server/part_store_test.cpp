// SPDX-License-Identifier: GPL-3.0-or-later
// Uploaded parts in the work directory: storing them and deciding when a set is whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "coding/part_format.hpp"
#include "context/result_codes.hpp"
#include "request_fixture.hpp"
#include "server/correct_and_decode.hpp"
#include "server/part_store.hpp"
#include "support/file_size_limit.hpp"

namespace velkarn {
namespace {

using testing::current_dir_guard;
using testing::request_fixture;

// Gives a first line as an uploaded part carries it. The part and part count vary from test to
// test while the file name, size and other values stay fixed, so a result can differ only through
// the count or the stored files. The line end is added here because the tests join this text
// straight into a message.
std::string header_line(int part, int count) {
    coding::code_line line =
        coding::format_header_line(part, count, "name.zip", 20000, 0x2600, 0x98);
    return std::string(line.data(), line.size()) + "\n";
}

// A request with an empty WORK directory beside it. Tests either fill WORK by hand through
// stored() or let store_part() fill it from the request message.
struct store : request_fixture {
    // The base class is built before this member, so dir already exists here. It is also destroyed
    // after it, so the guard ends while the directory is still there. The guard is needed because
    // work_dir is a relative path.
    current_dir_guard here{dir.path()};
    explicit store(std::string_view message = "SP KORMUL@KORMUL < USER\nNAME.P01\n")
        : request_fixture(message) {
        dir.make_dir("WORK");
        ctx.work_dir = "WORK\\";
    }
    // Writes into WORK without going through store_part(), so a test can choose the exact letter
    // case and content of a part that is already there.
    void stored(std::string_view name, std::string_view content) {
        dir.write(std::string("WORK/") + std::string(name), content);
    }
    std::vector<std::string> work_entries() const {
        std::vector<std::string> names;
        // The iterator gives entries in no specified order, hence the sort below. It compares
        // bytes, so capitals come first: NAME.P03 stands before name.p02.
        for (const auto& entry : std::filesystem::directory_iterator(dir.path() / "WORK"))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST(StorePart, StoresTheMessageUpToItsEndLine) {
    // The CR LF line ends must come out as LF alone, and "/ex goes on" must not end the copy,
    // since the end line is matched in capitals.
    std::string message = "SP KORMUL@KORMUL < USER\r\nNAME.P02\r\n go_7+. 002\r\n/ex goes on\r\n";
    // The length is given because a plain literal would stop at the nul. The 11 characters are
    // "nul ", the nul itself, " byte" and the line end.
    message += std::string("nul \0 byte\n", 11);
    message += "/EX\nafter\n";
    store s(message);
    s.stored("NAME.P02", "old copy\n");
    // The directories in front of the name play no part in where it is stored: FILES\SUB\NAME.P02
    // becomes NAME.P02 in WORK.
    EXPECT_EQ(store_part(s.ctx, "FILES\\SUB\\NAME.P02"), result::ok);
    std::string expected = "SP KORMUL@KORMUL < USER\nNAME.P02\n go_7+. 002\n/ex goes on\n";
    expected += std::string("nul \0 byte\n", 11);
    EXPECT_EQ(s.dir.read("WORK/NAME.P02"), expected);
    // The request file is where it was; the work directory holds the part alone.
    EXPECT_EQ(s.ctx.request_file.tell(), 0);
    EXPECT_EQ(s.work_entries(), std::vector<std::string>{"NAME.P02"});

    // A new part, and one stored before in another letter case, which it replaces.
    store other("SP KORMUL@KORMUL < USER\nNAME.P03\n go_7+. 003\n/EX\n");
    other.stored("name.p02", "old copy\n");
    EXPECT_EQ(store_part(other.ctx, "FILES\\NAME.P03"), result::ok);
    // The second store reads the same message again, which works because the first one put the
    // request file back to where it stood.
    EXPECT_EQ(store_part(other.ctx, "FILES\\NAME.P02"), result::ok);
    EXPECT_EQ(other.work_entries(), (std::vector<std::string>{"NAME.P03", "name.p02"}));
    // Equal contents show that the old text under the lower-case name was replaced, although the
    // file kept its spelling.
    EXPECT_EQ(other.dir.read("WORK/name.p02"), other.dir.read("WORK/NAME.P03"));
}

TEST(StorePart, AFailedCopyLeavesTheStoredPart) {
    store s("SP KORMUL@KORMUL < USER\nNAME.P02\n go_7+. new\n/EX\n");
    s.stored("NAME.P02", "the part stored before\n");
    // Moves the request file off its start, so that the position of 1 checked below tells a
    // restored position from a mere rewind to 0.
    s.ctx.request_file.get();
    // P02 has a stored copy to lose and P03 has none. Neither failure may leave a new or
    // half-written file in WORK.
    for (const char* name : {"FILES\\NAME.P02", "FILES\\NAME.P03"}) {
        SCOPED_TRACE(name);
        // Every write of the new copy fails, as on a full disk.
        testing::file_size_limit full(0);
        EXPECT_EQ(store_part(s.ctx, name), result::write_error);
    }
    EXPECT_EQ(s.dir.read("WORK/NAME.P02"), "the part stored before\n");
    EXPECT_EQ(s.work_entries(), std::vector<std::string>{"NAME.P02"});
    EXPECT_EQ(s.ctx.request_file.tell(), 1);
    EXPECT_FALSE(s.ctx.error_detail.empty());

    // Here the copy cannot even be created, since the directory does not exist. The result is the
    // same as for a failed write.
    s.ctx.work_dir = "NOSUCH\\";
    EXPECT_EQ(store_part(s.ctx, "FILES\\NAME.P02"), result::write_error);
}

TEST(CheckPartsComplete, StoredPartsDecide) {
    // One set of stored files and the answer expected for an upload of target. The check looks at
    // WORK, so target need not be among the parts listed.
    struct complete_case {
        const char* why;
        std::vector<std::pair<const char*, std::string>> parts;
        const char* target;
        std::int16_t expected;
    };
    const std::string three = "SP X < Y\nNAME.P01\n" + header_line(1, 3);
    const std::string sixteen = "SP X < Y\nNAME.P01\n" + header_line(1, 16);
    // Part numbers in file names are hexadecimal: the fifteenth part is P0F and the sixteenth P10.
    // With P01 announcing 16, the set without P10 is one short.
    std::vector<std::pair<const char*, std::string>> fifteen = {{"NAME.P01", sixteen}};
    const char* hex[] = {"NAME.P02", "NAME.P03", "NAME.P04", "NAME.P05", "NAME.P06",
                         "NAME.P07", "NAME.P08", "NAME.P09", "NAME.P0A", "NAME.P0B",
                         "NAME.P0C", "NAME.P0D", "NAME.P0E", "NAME.P0F"};
    // The later parts need no header, because their presence is what counts. The announced number
    // is taken from the first part.
    for (const char* name : hex) fifteen.push_back({name, "x\n"});
    auto sixteen_parts = fifteen;
    sixteen_parts.push_back({"NAME.P10", "x\n"});
    const complete_case cases[] = {
        {"a one-part file", {{"NAME.7PL", "x\n"}}, "F\\NAME.7PL", result::ok},
        {"any part while the one-part file is stored",
         {{"NAME.7PL", "x\n"}},
         "F\\NAME.P03",
         result::ok},
        {"part 2 before part 1", {{"NAME.P02", "x\n"}}, "F\\NAME.P02", result::incomplete_set},
        {"part 3 missing",
         {{"NAME.P01", three}, {"NAME.P02", "x\n"}},
         "F\\NAME.P02",
         result::incomplete_set},
        {"all three",
         {{"NAME.P01", three}, {"NAME.P02", "x\n"}, {"NAME.P03", "x\n"}},
         "F\\NAME.P03",
         result::ok},
        {"stored in other letter case",
         {{"name.p01", three}, {"name.p02", "x\n"}, {"Name.P03", "x\n"}},
         "F\\NAME.P03",
         result::ok},
        {"count 1 sent as P01",
         {{"NAME.P01", "SP X\n" + header_line(1, 1)}},
         "F\\NAME.P01",
         result::ok},
        {"the sixteenth part is P10", fifteen, "F\\NAME.P0F", result::incomplete_set},
        {"sixteen parts", sixteen_parts, "F\\NAME.P10", result::ok},
        {"a part count that cannot be read is for the decoder",
         {{"NAME.P01", " go_7+. xyz\n"}},
         "F\\NAME.P01",
         result::ok},
    };
    for (const auto& c : cases) {
        // A new store for each case, so that parts of one case cannot complete the set of the
        // next.
        store s;
        for (const auto& [name, content] : c.parts) s.stored(name, content);
        EXPECT_EQ(check_parts_complete(s.ctx, c.target), c.expected) << c.why;
    }
}

// A set can have at most 255 parts, but one that announces more is complete only when
// every announced part is there (the decoder then refuses it once). A count beyond the
// header's three digits never completes a set, whatever is stored.
TEST(CheckPartsComplete, SetsThatAnnounceMoreThan255Parts) {
    // The count is text rather than a number, so that rows can hold values too wide for the header
    // or for an integer.
    struct Case {
        const char* count;                        // as the first part's header gives it
        std::vector<std::pair<int, int>> stored;  // ranges of stored part numbers
        std::int16_t expected;
        const char* why;
    };
    // The row for 1000 has every part stored, so its refusal comes from the four digits and not
    // from a gap. The rows for 65535, 65536 and 99999999 have the last part stored, so finding
    // that one must not be enough.
    const Case cases[] = {
        {"300", {{1, 255}}, result::incomplete_set, "the first 255 parts are not the set"},
        {"300", {{1, 255}, {300, 300}}, result::incomplete_set, "256 to 299 missing"},
        {"300", {{1, 298}, {300, 300}}, result::incomplete_set, "the one before the last"},
        {"300", {{1, 150}, {152, 300}}, result::incomplete_set, "one in the middle"},
        {"300", {{1, 1}, {3, 300}}, result::incomplete_set, "part 2"},
        {"300", {{1, 300}}, result::ok, "every announced part"},
        {"999", {{1, 999}}, result::ok, "the widest count of the header"},
        {"1000", {{1, 1000}}, result::incomplete_set, "a count of four digits"},
        {"65535", {{1, 3}, {65535, 65535}}, result::incomplete_set, "the largest 16-bit count"},
        {"65536", {{1, 3}, {65536, 65536}}, result::incomplete_set, "beyond 16 bits"},
        {"99999999", {{1, 3}, {99999999, 99999999}}, result::incomplete_set, "eight digits"},
        {"99999999999", {{1, 3}}, result::incomplete_set, "beyond 32 bits"},
    };
    for (const Case& c : cases) {
        store s;
        // Written out by hand, since header_line() takes an int and could not give a count such as
        // 99999999999.
        const std::string first = std::string("SP X < Y\nNAME.P01\n go_7+. 001 of ") + c.count +
                                  " name.zip 0018600 0040 001 (7PLUS v1.6)\n";
        // Both ends of a range are included: {1, 150} and {152, 300} leave out just part 151,
        // which is NAME.P97.
        for (auto [from, to] : c.stored)
            for (int k = from; k <= to; ++k) {
                char name[16];
                // %02X sets a least width, not a greatest: 10 gives P0A, 255 gives PFF and 300
                // gives P12C. Even eight hexadecimal digits fit the 16 characters with the closing
                // nul.
                std::snprintf(name, sizeof name, "NAME.P%02X", static_cast<unsigned>(k));
                s.stored(name, k == 1 ? first : "x\n");
            }
        EXPECT_EQ(check_parts_complete(s.ctx, "F\\NAME.P01"), c.expected)
            << c.count << ": " << c.why;
    }
}

TEST(CheckPartsComplete, FirstPartWithoutHeader) {
    store s;
    s.stored("NAME.P01", "SP X < Y\nNAME.P01\n GO_7+. upper case is no header\n");
    EXPECT_EQ(check_parts_complete(s.ctx, "F\\NAME.P01"), result::no_start_line);
    // The detail names the part to send again, whichever text the result code itself stands for.
    EXPECT_EQ(s.ctx.error_detail.view(), "Please resend .P01");
}

TEST(CheckPartsComplete, ADamagedCountIsRestoredFirst) {
    store s;
    std::string damaged = header_line(1, 3);
    // Pins the count to places 15 to 17 of the line, so that the change below hits its last digit
    // and turns 003 into 001.
    ASSERT_EQ(damaged.substr(15, 3), "003");
    damaged[17] = '1';  // reads as "of 001" unless the line is repaired
    s.stored("NAME.P01", "SP X < Y\nNAME.P01\n" + damaged);
    // P01 is the one part stored. A count of 1 would make the set whole and give ok, so an
    // incomplete set shows that the repaired count of 3 was used.
    EXPECT_EQ(check_parts_complete(s.ctx, "F\\NAME.P01"), result::incomplete_set);
}

// The first part is read once for the checks after each upload of its set, and again
// whenever it was replaced or changed since, so that a new first part always decides.
TEST(CheckPartsComplete, AFirstPartReplacedOrChangedIsReadAgain) {
    store s;
    // P01 and P02 are the parts present in every step, so a count of 3 is incomplete and a count
    // of 2 is complete. The 3 in this second part's header must not decide.
    s.stored("NAME.P02", "SP X < Y\nNAME.P02\n" + header_line(2, 3));
    struct step {
        const char* how;
        // For a step in place this is the whole file. Otherwise the two opening message lines are
        // put in front of it.
        std::string first_part;
        bool in_place;
        std::int16_t expected;
    };
    // The steps share one store and build on each other, so their order matters: each in-place
    // step needs the file left by the step before.
    const step steps[] = {
        {"three parts announced", header_line(1, 3), false, result::incomplete_set},
        {"the same again", header_line(1, 3), false, result::incomplete_set},
        {"replaced by one that announces two", header_line(1, 2), false, result::ok},
        {"rewritten in place with three", "SP X < Y\n" + header_line(1, 3), true,
         result::incomplete_set},
        {"rewritten in place without a start line", "SP X < Y\n", true, result::no_start_line},
    };
    for (const step& st : steps) {
        SCOPED_TRACE(st.how);
        const std::string path = s.dir / "WORK/NAME.P01";
        if (st.in_place) {
            // Mode r+ keeps the same file and does not empty it, unlike w, so this is a change
            // without a replacement.
            std::FILE* f = std::fopen(path.c_str(), "r+");
            ASSERT_NE(f, nullptr);
            std::fwrite(st.first_part.data(), 1, st.first_part.size(), f);
            std::fclose(f);
            // Cuts off what is left of the longer text before. In the last step the nine bytes
            // written equal those already there, so without the cut the old header would remain
            // and still announce three parts.
            std::filesystem::resize_file(path, st.first_part.size());
        } else {
            // Put in place as the server replaces a part: a new file renamed over it.
            s.stored("NEW.TMP", "SP X < Y\nNAME.P01\n" + st.first_part);
            std::filesystem::rename(s.dir / "WORK/NEW.TMP", path);
        }
        // The target is P02 throughout, yet the answer follows P01.
        EXPECT_EQ(check_parts_complete(s.ctx, "F\\NAME.P02"), st.expected);
    }
}

TEST(CheckPartsComplete, AWorkDirectoryWithAFullStop) {
    store s;
    s.dir.make_dir("WORK.DIR");
    s.ctx.work_dir = "WORK.DIR\\";
    s.dir.write("WORK.DIR/NAME.7PL", "x\n");
    // WORK stays empty and the part lies in WORK.DIR, so ok requires that the full stop in the
    // directory is not taken for the start of the extension.
    EXPECT_EQ(check_parts_complete(s.ctx, "F\\NAME.7PL"), result::ok);
}

// Whatever the correction step gives (here a correction file without its text), the
// parts are decoded from their first part, and the reply names that part.
TEST(CorrectAndDecode, NamesTheFirstPartAfterTheCorrection) {
    // The target goes in as the correction's name and comes out as the first part's name, which is
    // what after holds.
    struct name_case {
        const char* target;
        bool one_part;
        const char* after;
    };
    // Without a stored 7PL file the name becomes P01, even though no such part exists here. The
    // whole extension goes, so CORX leaves no X behind, and the full stop in FILES.PUB is left
    // alone.
    const name_case cases[] = {
        {"FILES\\NAME.COR", false, "FILES\\NAME.P01"},
        {"FILES\\NAME.COR", true, "FILES\\NAME.7PL"},
        {"FILES.PUB\\NAME.CORX", false, "FILES.PUB\\NAME.P01"},
        {"NAME.COR", false, "NAME.P01"},
    };
    for (const auto& c : cases) {
        store s("SP KORMUL@KORMUL < USER\nNAME.COR\nno correction here\n");
        if (c.one_part) s.stored("NAME.7PL", "SP X\n");
        s.ctx.output_path = "REPLY.IMP";
        // The step is called directly and not through a whole run, so the test opens the import
        // file for it.
        s.ctx.output_file = platform::open_file("REPLY.IMP", platform::open_mode::append_text);
        // A separate variable, because the call changes it.
        path_text target(c.target);
        EXPECT_EQ(correct_and_decode(s.ctx, target, "\\", std::nullopt), result::general_failure);
        EXPECT_EQ(target.view(), c.after) << c.target;
    }
}

}  // namespace
}  // namespace velkarn
