// SPDX-License-Identifier: GPL-3.0-or-later
// Cleaning the work directory: the sets older than the limit go with the files of their
// name, everything else stays, and a dry run only tells.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "batch/run_progress.hpp"
#include "commands/clean_command.hpp"
#include "commands/status_command.hpp"
#include "stored_parts.hpp"
#include "support/temp_dir.hpp"

namespace velkarn {
namespace {

namespace fs = std::filesystem;

using testing::encoded;

// Ages and limits in these tests are counted in seconds, so a whole day plus or minus one second
// can be written exactly.
constexpr std::int64_t day = 86400;
// A fixed present, handed to clean and used as the base for the file times, so no result depends
// on the clock of the host.
constexpr std::int64_t now = 1'800'000'000;

// A temporary directory together with the results of the last clean. The status starts at -1,
// which is neither the 0 nor the 1 the tests expect, so a box that was never cleaned cannot pass
// for a success.
struct clean_box {
    testing::temp_dir dir;
    std::string output;
    std::string errors;
    int status = -1;

    // Writes a file below WORK, making that directory on first use, and dates it back from the
    // fixed present. A negative age gives a time in the future: -3600 becomes now + 3600.
    void put(const std::string& name, const std::string& text, std::int64_t age) const {
        if (!dir.exists("WORK")) dir.make_dir("WORK");
        dir.write("WORK/" + name, text);
        // Must follow the write, because writing gives the file the host's current time.
        testing::set_changed(dir.path() / "WORK" / name, now - age);
    }
    // Runs the command from inside the box, since the work directory is given as a relative name.
    // The default ends in a separator and so means a directory; without one the same text is a
    // prefix of file names.
    void clean(std::int64_t days, bool dry_run, std::string_view work_dir = "WORK\\") {
        testing::current_dir_guard guard(dir.path());
        std::ostringstream out;
        std::ostringstream err;
        status = clean_waiting_sets(work_dir, {now, days, dry_run}, out, err);
        output = out.str();
        errors = err.str();
    }
    // Every entry below the box with its content (or kind), for what must stay as it was.
    std::map<std::string, std::string> snapshot() const {
        // The map sorts by relative path, so two snapshots compare equal whatever order the
        // iterator returns. Change times are not recorded, only names, kinds and contents.
        std::map<std::string, std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
            const std::string name = fs::relative(entry.path(), dir.path()).string();
            // Asked before is_regular_file, which follows links: a link to a file would otherwise
            // be recorded with its target's content and look like a plain file.
            if (entry.is_symlink())
                files[name] = "-> " + fs::read_symlink(entry.path()).string();
            else
                files[name] = entry.is_regular_file() ? dir.read(name) : "<dir>";
        }
        return files;
    }
};

// One directory holds sets on both sides of a limit of 5 days, and is cleaned three times: dry,
// for real, and once more with nothing left to remove. The runs build on each other, so their
// order matters.
TEST(CleanCommand, SetsOfSeveralAgesAForeignFileAndADryRun) {
    // The arguments are name, size, bytes in a part and seed. 30000 bytes at 6200 a part give 5
    // parts, 9000 at 3100 give 3, and a part size of 0 gives a single .7PL.
    encoded foo("FOO.ZIP", 30000, 6200, 1);  // 5 parts
    encoded bar("BAR.BIN", 9000, 3100, 2);   // 3 parts
    encoded baz("BAZ.BIN", 300, 0, 3);       // one part
    encoded qux("QUX.BIN", 9000, 3100, 4);
    encoded zap_one("ZAP.BIN", 400, 0, 5);  // ZAP.7PL and ZAP.Pnn: two sets of one name
    encoded zap_many("ZAP.ZIP", 9000, 3100, 6);
    encoded far("FAR.BIN", 300, 0, 7);

    clean_box box;
    // The age of a set is that of its newest part, here 10 days from FOO.P03, so it goes. Foo.p03
    // is a second copy of part 3 and adds nothing to the count: 2 of 5 parts, with 2, 4 and 5
    // missing.
    box.put("FOO.P01", foo.stored("FOO.P01"), 20 * day);
    box.put("FOO.P03", foo.stored("FOO.P03"), 10 * day);
    box.put("Foo.p03", foo.stored("FOO.P03"), 12 * day);
    // Younger than the limit, yet it goes: a correction or report follows its set and not its own
    // age.
    box.put("FOO.COR", "a correction\n", 1 * day);
    box.put("foo.err", "a report\n", 10 * day);
    box.put("BAR.P02", bar.stored("BAR.P02"), 5 * day);      // exactly at the limit
    box.put("BAZ.7PL", baz.stored("BAZ.7PL"), 5 * day + 1);  // a second over it
    box.put("QUX.P01", qux.stored("QUX.P01"), 1 * day);
    // The reverse case: 30 days old, but it stays because the set of its name is only a day old.
    box.put("QUX.ERR", "a report of a young set\n", 30 * day);
    // The two ZAP sets are judged apart, though they share a stem. The single part goes at 9 days,
    // while ZAP.P02 stays at 2 days and keeps ZAP.COR with it, since the correction could belong
    // to either.
    box.put("ZAP.7PL", zap_one.stored("ZAP.7PL"), 9 * day);
    box.put("ZAP.P02", zap_many.stored("ZAP.P02"), 2 * day);
    box.put("ZAP.COR", "a correction of either\n", 9 * day);
    // What is no set stays, however old; a stored part damaged beyond reading goes by its
    // own age, one that is young stays.
    box.put("NOTES.TXT", "left here by hand\n", 100 * day);
    box.put("ORPHAN.COR", "a correction of no waiting set\n", 100 * day);
    box.put("ODD.P01", "SP KORMUL < USER\nODD.P01\n go_7+. damaged beyond reading\n", 100 * day);
    box.put("NEW.P01", "SP KORMUL < USER\nNEW.P01\n go_7+. damaged beyond reading\n", 1 * day);
    box.put(".keep", "", 100 * day);
    // A directory named like an old part. Neither it nor the old part inside it may be touched.
    box.dir.make_dir("WORK/OLD.P01");
    box.put("OLD.P01/FAR.7PL", far.stored("FAR.7PL"), 100 * day);
    box.dir.make_dir("ELSEWHERE");
    box.dir.write("ELSEWHERE/FAR.7PL", far.stored("FAR.7PL"));
    testing::set_changed(box.dir.path() / "ELSEWHERE/FAR.7PL", now - 100 * day);
    // The link leads to a part 100 days old outside the work directory. Both link and target must
    // survive, and the snapshot shows both because it starts at the box and not at WORK.
    fs::create_symlink(box.dir.path() / "ELSEWHERE/FAR.7PL", box.dir.path() / "WORK/FAR.7PL");
    const auto before = box.snapshot();

    // The listing shared by the dry and the real run, with {} where the verb goes. The ZAP.COR
    // line has no {} because that file is kept in both.
    const std::string sets =
        "Work directory WORK\\\n"
        "  baz.bin           300 bytes  1 of 1 part; all there, waiting for a correction of "
        "missing lines; no correction applied; newest part 5 days old\n"
        "    {} BAZ.7PL\n"
        "  foo.zip         30000 bytes  2 of 5 parts; missing 2, 4, 5; no correction applied; "
        "newest part 10 days old\n"
        "    {} FOO.P01\n"
        "    {} FOO.P03\n"
        "    {} Foo.p03\n"
        "    {} FOO.COR\n"
        "    {} foo.err\n"
        "  zap.bin           400 bytes  1 of 1 part; all there, waiting for a correction of "
        "missing lines; no correction applied; newest part 9 days old\n"
        "    {} ZAP.7PL\n"
        "    ZAP.COR stays: parts of its name stay\n"
        "  ODD.P01      damaged: no readable 7PLUS part header\n"
        "    {} ODD.P01\n";
    // Fills in the verb, one {} at a time, until find meets no more. The verb itself must not
    // contain {}, or the loop would not end.
    auto with = [&](const std::string& verb) {
        std::string text = sets;
        for (std::size_t at; (at = text.find("{}")) != std::string::npos;)
            text.replace(at, 2, verb);
        return text;
    };

    // Runs before the real clean, so that both see the same files and must name the same 8: five
    // of FOO, then BAZ.7PL, ZAP.7PL and ODD.P01.
    box.clean(5, true);
    EXPECT_EQ(box.status, 0);
    EXPECT_EQ(box.errors, "");
    // The 3 sets that stay are BAR, QUX and the ZAP set of several parts. The 5 other entries are
    // NOTES.TXT, ORPHAN.COR, NEW.P01, the directory OLD.P01 and the link FAR.7PL; .keep is not
    // counted.
    EXPECT_EQ(box.output, with("would remove") +
                              "Would remove 3 sets and 1 damaged part older than 5 days (8 "
                              "files); nothing was removed. 3 sets stay, 5 other entries left "
                              "alone.\n");
    EXPECT_EQ(box.snapshot(), before) << "a dry run changes nothing";

    box.clean(5, false);
    EXPECT_EQ(box.status, 0);
    EXPECT_EQ(box.errors, "");
    EXPECT_EQ(box.output, with("removed") +
                              "Removed 3 sets and 1 damaged part older than 5 days (8 files). 3 "
                              "sets stay, 5 other entries left alone.\n");
    // Starts from the full snapshot and takes out the files that should be gone. The erase must
    // return 1, which proves the name was there before, and the comparison then catches a file
    // removed too many.
    auto expected = before;
    for (const char* gone :
         {"FOO.P01", "FOO.P03", "Foo.p03", "FOO.COR", "foo.err", "BAZ.7PL", "ZAP.7PL", "ODD.P01"})
        EXPECT_EQ(expected.erase(std::string("WORK/") + gone), 1u) << gone;
    EXPECT_EQ(box.snapshot(), expected);

    // Nothing is old enough any more: still a success.
    box.clean(5, false);
    EXPECT_EQ(box.status, 0);
    EXPECT_EQ(box.output,
              "Work directory WORK\\\n"
              "No set older than 5 days. 3 sets stay, 5 other entries left alone.\n");
    EXPECT_EQ(box.snapshot(), expected);
}

// A set goes when its age is greater than DAYS times 86400, not when it is equal: with DAYS 1, an
// age of 86400 stays and 86401 goes.
TEST(CleanCommand, TheLimitToTheSecond) {
    encoded part("ONE.BIN", 300, 0, 1);
    struct limit_case {
        std::int64_t days;
        std::int64_t age;  // seconds
        bool removed;
        const char* why;
    };
    // The largest DAYS makes a limit of 185,542,587,100,800 seconds, which needs 64-bit
    // arithmetic. The age beside it, 1,892,160,000 seconds, is greater than the fixed present, so
    // that file is dated before 1970.
    const limit_case cases[] = {
        {0, 0, false, "DAYS 0: changed in this very second"},
        {0, 1, true, "DAYS 0: a second old"},
        {0, -3600, false, "DAYS 0: changed in the future (a clock set wrong)"},
        {1, day - 1, false, "a second under a day"},
        {1, day, false, "exactly at the limit"},
        {1, day + 1, true, "a second over the limit"},
        {30, 31 * day, true, "a month"},
        {2'147'483'647, 60 * 365 * day, false, "the largest DAYS"},
    };
    for (const auto& c : cases) {
        clean_box box;
        box.put("ONE.7PL", part.stored("ONE.7PL"), c.age);
        box.clean(c.days, false);
        EXPECT_EQ(box.status, 0) << c.why;
        EXPECT_EQ(box.dir.exists("WORK/ONE.7PL"), !c.removed) << c.why << "\n" << box.output;
        // The report has to agree with the disk: the line naming the file appears exactly when the
        // file is gone.
        EXPECT_EQ(box.output.find("removed ONE.7PL") != std::string::npos, c.removed) << c.why;
    }
}

TEST(CleanCommand, ANamePrefixAndADirectoryThatCannotBeRead) {
    encoded big("BIG.ZIP", 20000, 6200, 4);
    clean_box box;
    box.dir.write("WORKBIG.P01", big.stored("BIG.P01"));
    // Gets no change time of its own, as it goes with the set WORKBIG.P01 belongs to.
    box.dir.write("WORKBIG.COR", "a correction\n");
    box.dir.write("BIG.P02", big.stored("BIG.P02"));  // not under the prefix
    testing::set_changed(box.dir.path() / "WORKBIG.P01", now - 8 * day);
    testing::set_changed(box.dir.path() / "BIG.P02", now - 8 * day);
    // Without a separator, WORK selects files by the start of their names. BIG.P02 is just as old
    // and of the same set, but lies outside the prefix, so it is neither counted as a part nor
    // removed.
    box.clean(7, false, "WORK");
    EXPECT_EQ(box.status, 0);
    EXPECT_EQ(box.output,
              "Work directory WORK\n"
              "  big.zip         20000 bytes  1 of 4 parts; missing 2-4; no correction applied; "
              "newest part 8 days old\n"
              "    removed WORKBIG.P01\n"
              "    removed WORKBIG.COR\n"
              "Removed 1 set older than 7 days (2 files). No set stays.\n");
    EXPECT_FALSE(box.dir.exists("WORKBIG.P01"));
    EXPECT_FALSE(box.dir.exists("WORKBIG.COR"));
    EXPECT_TRUE(box.dir.exists("BIG.P02"));

    // An unreadable directory gives status 1 and is told twice, in the listing and on the error
    // stream.
    box.clean(7, false, "SPOOL\\");
    EXPECT_EQ(box.status, 1);
    EXPECT_EQ(box.output, "Work directory SPOOL\\\n  cannot be read\n");
    EXPECT_EQ(box.errors, "velkarn: cannot read the work directory SPOOL\\\n");
}

// A run cut off while it removed the parts of a set it had decoded leaves its record
// naming the decoded file. Where that file stands whole, status tells the parts as its,
// and clean removes them however young; where it does not, they are a set that waits.
TEST(CleanCommand, PartsOfADecodedFileGoWhateverTheirAge) {
    encoded foo("FOO.ZIP", 30000, 6200, 1);  // 5 parts
    encoded bar("BAR.BIN", 9000, 3100, 2);
    struct Case {
        const char* why;
        std::size_t decoded_size;  // of FILES/foo.zip; 0: none
        bool goes;
    };
    const Case cases[] = {
        {"the decoded file whole", 30000, true},
        {"the decoded file of another size", 29999, false},
        {"no decoded file", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        clean_box box;
        // An hour old against a limit of 30 days, so age alone would never remove these parts;
        // what decides is the record and the decoded file.
        box.put("FOO.P02", foo.stored("FOO.P02"), 3600);
        box.put("FOO.P05", foo.stored("FOO.P05"), 3600);
        box.put("BAR.P01", bar.stored("BAR.P01"), 3600);
        box.dir.make_dir("FILES");
        if (c.decoded_size > 0)
            box.dir.write("FILES/foo.zip", testing::bytes_of(30000, 1).substr(0, c.decoded_size));
        // The record lies in the directory both commands run from, and neither call is handed its
        // name. It has to be written before them.
        progress_state state;
        state.boot = "a boot before";
        decode_note note;
        note.decoded_path = "FILES\\foo.zip";
        note.stored_name = "foo.zip";
        // The size the decoded file is held against: 30000 bytes on disk match, 29999 do not.
        note.file_size = 30000;
        // FOO.P01 is named here but not written to WORK, as if the run had already removed it.
        note.first_part_path = "WORK\\FOO.P01";
        note.part_stem = "WORK\\FOO";
        note.part_total = 5;
        state.decode = note;
        box.dir.write("VELKARN.RUN", encode_progress(state));

        {
            testing::current_dir_guard guard(box.dir.path());
            std::ostringstream out;
            EXPECT_EQ(list_waiting_sets("WORK\\", now, out), 0);
            const std::string mark =
                "; of the decoded file FILES\\foo.zip, left by a run cut off: clean removes "
                "them now";
            const std::string listing = out.str();
            // Gives the listing's line from the name to its end, or an empty string when the name
            // is not listed.
            auto line_of = [&listing](const std::string& name) {
                const std::size_t at = listing.find("  " + name);
                return at == std::string::npos
                           ? std::string()
                           : listing.substr(at, listing.find('\n', at) - at);
            };
            EXPECT_EQ(line_of("foo.zip").ends_with(mark), c.goes) << listing;
            // The record names the stem FOO, so the set of BAR must not be marked as belonging to
            // the decoded file.
            EXPECT_EQ(line_of("bar.bin").find("decoded file"), std::string::npos) << listing;
        }
        box.clean(30, false);
        EXPECT_EQ(box.status, 0);
        EXPECT_EQ(box.dir.exists("WORK/FOO.P02"), !c.goes) << box.output;
        EXPECT_EQ(box.dir.exists("WORK/FOO.P05"), !c.goes) << box.output;
        EXPECT_TRUE(box.dir.exists("WORK/BAR.P01")) << "a young set of another file stays";
    }
}

}  // namespace
}  // namespace velkarn
