// SPDX-License-Identifier: GPL-3.0-or-later
// The status of the work directory: sets grouped from the stored parts' headers, their
// missing parts, corrections and ages, and every other entry named for what it is.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>

#include "commands/status_command.hpp"
#include "platform/directory.hpp"
#include "stored_parts.hpp"
#include "support/temp_dir.hpp"

namespace velkarn {
namespace {

namespace fs = std::filesystem;

using testing::encoded;

// A temporary directory with the listing and status of the last call. The status starts at -1, so
// a box never listed matches neither 0 nor 1.
struct status_box {
    testing::temp_dir dir;
    std::string output;
    int status = -1;

    void list(std::string_view work_dir, std::int64_t now) {
        testing::current_dir_guard guard(dir.path());
        std::ostringstream out;
        status = list_waiting_sets(work_dir, now, out);
        output = out.str();
    }
    // Sets every file of WORK hours older, so that `newest` alone stays as it is.
    void age_all_but(const std::string& newest, int hours) {
        // Moves every other entry back from its own present time, directories included. The name
        // is compared exactly, so a copy in another letter case is aged as well.
        for (const auto& entry : fs::directory_iterator(dir.path() / "WORK"))
            if (entry.path().filename() != newest)
                fs::last_write_time(entry.path(),
                                    fs::last_write_time(entry.path()) - std::chrono::hours(hours));
    }
};

TEST(StatusCommand, SetsPartsCorrectionsAndOtherEntries) {
    encoded foo("FOO.ZIP", 30000, 6200, 1);  // 5 parts
    encoded bar("BAR.BIN", 9000, 3100, 2);   // 3 parts
    // Same name and, at 25000 bytes, also 5 parts: its P04 differs from the real one in the size
    // its header gives, not in the part count.
    encoded other_foo("FOO.ZIP", 25000, 6200, 3);
    status_box box;
    box.dir.make_dir("WORK/SUB");
    box.dir.write("WORK/.keep", "");
    box.dir.write("WORK/FOO.P01", foo.stored("FOO.P01"));
    box.dir.write("WORK/FOO.P03", foo.stored("FOO.P03"));
    box.dir.write("WORK/FOO.P05", foo.stored("FOO.P05"));
    // Sits where part 4 of the set belongs, but must not fill the gap: the set is listed with 2
    // and 4 missing and this file on a line of its own.
    box.dir.write("WORK/FOO.P04", other_foo.stored("FOO.P04"));
    box.dir.write("WORK/BAR.P01", bar.stored("BAR.P01"));
    // Two marker lines inside the part are what the listing reports as a correction applied with 2
    // lines still missing.
    box.dir.write("WORK/BAR.P02", bar.rebuilt("BAR.P02", 2));
    box.dir.write("WORK/bar.p03", bar.stored("BAR.P03"));
    // Both copies are whole, so the set counts part 1 once and names the other file separately.
    box.dir.write("WORK/Bar.p01", bar.stored("BAR.P01"));
    // The name says part 2 of BAZ while the header says part 1 of BAR; the disagreement is
    // reported, and no set of BAZ appears.
    box.dir.write("WORK/BAZ.P02", bar.stored("BAR.P01"));
    box.dir.write("WORK/EMPTY.P01", "");
    box.dir.write("WORK/KORMUL.$PT", "scratch");
    box.age_all_but("FOO.P05", 30);
    // Read back from the file, because the parts were written at the host's time and not at a
    // fixed one.
    const std::int64_t newest = *platform::modification_time(box.dir / "WORK/FOO.P05");

    // 190 seconds after the newest part is cut down to 3 minutes. The BAR parts are 30 hours and
    // about 190 seconds old, which still reads 30 hours.
    box.list("WORK\\", newest + 190);
    EXPECT_EQ(box.status, 0);
    // Sets come first, sorted by name, then the other entries in byte order, where capitals
    // precede small letters: BAZ.P02 before Bar.p01. The 6 do not include .keep.
    const std::string expected =
        "Work directory WORK\\\n"
        "  bar.bin          9000 bytes  3 of 3 parts; all there, waiting for a correction of "
        "missing lines; correction applied (2 lines still missing); newest part 30 hours old\n"
        "  foo.zip         30000 bytes  3 of 5 parts; missing 2, 4; no correction applied; "
        "newest part 3 minutes old\n"
        "  BAZ.P02      damaged: its header is part 1 of 3 of bar.bin\n"
        "  Bar.p01      a second copy of part 1 of its set (the names differ only in case)\n"
        "  EMPTY.P01    damaged: no readable 7PLUS part header\n"
        "  FOO.P04      damaged or foreign: its header does not match the other parts of its "
        "set\n"
        "  KORMUL.$PT   not a 7PLUS part\n"
        "  SUB          a directory, not a part\n"
        "2 sets waiting, 6 other entries.\n";
    EXPECT_EQ(box.output, expected);
}

// The prefix is cut off before names and headers are compared: WORKFOO.7PL is the part FOO.7PL. A
// file outside the prefix, such as velkarn.cfg, is not even counted.
TEST(StatusCommand, AWorkDirectoryWithoutSeparatorIsANamePrefix) {
    encoded foo("FOO.ZIP", 300, 0, 1);       // one part
    encoded big("BIG.ZIP", 20000, 6200, 4);  // 4 parts
    status_box box;
    box.dir.write("WORKFOO.7PL", foo.stored("FOO.7PL"));
    box.dir.write("WORKBIG.P01", big.stored("BIG.P01"));
    box.dir.write("velkarn.cfg", "not a part\n");
    // Both parts get the same time, so that both sets read 5 seconds old however long the writing
    // took.
    fs::last_write_time(box.dir.path() / "WORKBIG.P01",
                        fs::last_write_time(box.dir.path() / "WORKFOO.7PL"));
    const std::int64_t newest = *platform::modification_time(box.dir / "WORKFOO.7PL");
    box.list("WORK", newest + 5);
    EXPECT_EQ(box.status, 0);
    EXPECT_EQ(box.output,
              "Work directory WORK\n"
              "  big.zip         20000 bytes  1 of 4 parts; missing 2-4; no correction "
              "applied; newest part 5 seconds old\n"
              "  foo.zip           300 bytes  1 of 1 part; all there, waiting for a correction "
              "of missing lines; no correction applied; newest part 5 seconds old\n"
              "2 sets waiting.\n");

    // An empty directory is a success with nothing waiting, unlike one that cannot be read, which
    // gives status 1.
    status_box empty;
    empty.dir.make_dir("WORK");
    empty.list("WORK/", 0);
    EXPECT_EQ(empty.output, "Work directory WORK/\nNo set waiting.\n");

    status_box missing;
    missing.list("SPOOL\\", 0);
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.output, "Work directory SPOOL\\\n  cannot be read\n");
}

TEST(StatusCommand, FilesBesideASetAndEntriesThatAreNotFollowed) {
    encoded foo("FOO.ZIP", 20000, 6200, 1);  // 4 parts
    status_box box;
    // Fixed, with the change times set from it below, so the age of the set is exact.
    const std::int64_t now = 1'800'000'000;
    box.dir.make_dir("WORK/A");
    box.dir.make_dir("ELSEWHERE");
    box.dir.write("WORK/FOO.P01", foo.stored("FOO.P01"));
    box.dir.write("WORK/Foo.p01", foo.stored("FOO.P01"));
    box.dir.write("WORK/foo.cor", "a correction\n");
    box.dir.write("WORK/FOO.ERR", "a report\n");
    box.dir.write("WORK/BAR.COR", "a correction of no waiting set\n");
    // Parts 2 and 3 of the set, reached only through a link out of the work directory
    // and through a host name that reads as a DOS path into the directory A.
    box.dir.write("ELSEWHERE/FOO.P02", foo.stored("FOO.P02"));
    fs::create_symlink(box.dir.path() / "ELSEWHERE/FOO.P02", box.dir.path() / "WORK/FOO.P02");
    box.dir.write("WORK/A/FOO.P03", foo.stored("FOO.P03"));
    // One host file with a backslash in its name. Read as a DOS path it would lead to A/FOO.P03, a
    // genuine part 3, so a listing that still has part 3 missing shows the name was not opened
    // that way.
    box.dir.write("WORK/A\\FOO.P03", "a name no DOS file has\n");
    testing::set_changed(box.dir.path() / "WORK/FOO.P01", now - 3 * 86400);
    // The second copy is the newest: the set is as young as it.
    testing::set_changed(box.dir.path() / "WORK/Foo.p01", now - 7200);

    box.list("WORK\\", now);
    EXPECT_EQ(box.status, 0);
    // The set has only part 1: the link and the odd name add nothing. The correction lying beside
    // it does not count as applied, and BAR.COR, without a waiting set, is merely no part.
    EXPECT_EQ(box.output,
              "Work directory WORK\\\n"
              "  foo.zip         20000 bytes  1 of 4 parts; missing 2-4; no correction applied; "
              "newest part 2 hours old\n"
              "  A            a directory, not a part\n"
              "  A\\FOO.P03    not a DOS file name, not read\n"
              "  BAR.COR      not a 7PLUS part\n"
              "  FOO.ERR      the error report about foo.zip\n"
              "  FOO.P02      a symbolic link, not followed\n"
              "  Foo.p01      a second copy of part 1 of its set (the names differ only in case)\n"
              "  foo.cor      the correction file for foo.zip\n"
              "1 set waiting, 7 other entries.\n");
}

// A unit is used from two of it upwards and the rest is dropped: 7199 seconds are 119 minutes,
// 7200 are 2 hours. That leaves 1 second as the singular case here, and a negative age reads as 0
// seconds.
TEST(StatusCommand, AgesInTheirLargestFittingUnit) {
    struct age_case {
        std::int64_t seconds;
        const char* text;
    };
    const age_case cases[] = {{-5, "0 seconds"},    {1, "1 second"},       {119, "119 seconds"},
                              {120, "2 minutes"},   {7199, "119 minutes"}, {7200, "2 hours"},
                              {172799, "47 hours"}, {172800, "2 days"}};
    for (const auto& c : cases) EXPECT_EQ(age_text(c.seconds), c.text) << c.seconds;
}

}  // namespace
}  // namespace velkarn
