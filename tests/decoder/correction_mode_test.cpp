// SPDX-License-Identifier: GPL-3.0-or-later
// Correction files applied to stored parts: which lines they mend, what the rebuilt
// parts hold, when a stored part is replaced, and the corrections that change nothing.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "context/result_codes.hpp"
#include "decoder/decode_parts.hpp"
#include "encoder/encode_file.hpp"
#include "part_builder.hpp"

namespace velkarn::testing {
namespace {

// The number is in lower-case hexadecimal with at least two digits: part 2 gives " P02:" and 0x1FF
// gives " P1ff:". The width is a minimum, which lets a test write a part number larger than a set
// can have.
std::string part_token(int part) {
    char text[16];
    std::snprintf(text, sizeof text, " P%02x:", part);
    return text;
}

std::string line_token(int line) {
    char text[16];
    std::snprintf(text, sizeof text, " L%03X:", line);
    return text;
}

// A test stores parts with gaps, writes the correction as the request message and then decodes a
// .COR name. What the correction did is read back from the work directory, and a second decode of
// the set shows whether the file can be built.
class CorrectionMode : public decoder_test {
  protected:
    void SetUp() override {
        decoder_test::SetUp();
        // The trailer, the open request file and the decoder all work on this path, so it must
        // name the same file that write_correction fills through the directory helper.
        ctx.request_path = dir / "VELKARN.$$$";
    }

    // The request message of a correction: mail header, " go_text.", the correction
    // line, the token lines as given, the end token, the trailer that crc_trailer
    // writes, " stop_text." and "/EX".
    void write_correction(std::string_view correction_line, const std::vector<std::string>& tokens,
                          bool end_token = true) {
        std::string text = "SP KORMUL@KORMUL < DL1ABC\nFOO.COR\n\nR:261223/1200Z @:DB0ABC\n\n";
        // The offset of the " go_text." line goes to crc_trailer, so the trailer is worked out
        // from there on and the mail header in front stays out of it.
        std::size_t start = text.size();
        text += " go_text. FOO.COR\n";
        text += std::string(correction_line) + "\n";
        for (const std::string& line : tokens) text += line + "\n";
        if (end_token) text += " P00:\n";
        dir.write("VELKARN.$$$", text);
        crc_trailer(ctx, ctx.request_path, "7P", " P00:\n", false,
                    static_cast<std::int32_t>(start));
        // The closing lines are added after the trailer has been written. This keeps the trailer
        // right behind the end token, where the message carries it, and not behind "/EX".
        dir.write("VELKARN.$$$", dir.read("VELKARN.$$$") + " stop_text.\n/EX\n");
        // The file is opened once its text is complete, as a run would find it.
        ctx.request_file = platform::open_file(ctx.request_path, platform::open_mode::read_text);
    }

    std::vector<std::string> work_lines(std::string_view name) {
        return split_lines(dir.read("work/" + std::string(name)));
    }

    // The data lines of a stored or rebuilt part that follow its header.
    static bool holds(const std::vector<std::string>& lines, const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
};

// A set of three parts of 10 lines each, bytes 62 * 30.
struct three_parts {
    std::string bytes = random_bytes(62 * 30, 51);
    // Ten lines of 62 bytes go into a part, so the 1860 bytes fill three parts exactly and the
    // last line of the set is a full one.
    std::vector<built_part> parts = build_parts("FOO.ZIP", bytes, 10);
    std::string line(int part, int n) { return data_line(bytes, ((part - 1) * 10 + n) * 62, n); }
};

// The simplest full repair: both gaps of part 2 are filled, so that part alone is rewritten and
// the set then decodes to the original bytes.
TEST_F(CorrectionMode, CorrectionCarryingBothMissingLinesMendsThePart) {
    three_parts set;
    set.parts[1].drop_lines(5, 6);
    store_all(set.parts);
    std::string part1 = dir.read("work/FOO.P01"), part3 = dir.read("work/FOO.P03");
    write_correction("7PLUS correction: FOO.ZIP 1860",
                     {part_token(2), line_token(5), set.line(2, 5), line_token(6), set.line(2, 6)});

    EXPECT_EQ(decode("FOO.COR"), result::ok);
    std::vector<std::string> rebuilt = work_lines("FOO.P02");
    // A rebuilt part consists of the stored header, the lines in order and a footer. The mail
    // header that the stored text began with is not carried over.
    std::vector<std::string> expected = {set.parts[1].lines[0]};
    for (int n = 0; n < 10; ++n) expected.push_back(set.line(2, n));
    expected.push_back(" stop_7+. (FOO.P02)");
    EXPECT_EQ(rebuilt, expected);
    // Parts that gained nothing keep their stored text, mail header and all.
    EXPECT_EQ(dir.read("work/FOO.P01"), part1);
    EXPECT_EQ(dir.read("work/FOO.P03"), part3);
    // The list of names also shows that no temporary file of the rebuild stays behind.
    EXPECT_EQ(entries("work"), (std::vector<std::string>{"FOO.P01", "FOO.P02", "FOO.P03"}));
    EXPECT_TRUE(ctx.request_file);

    EXPECT_EQ(decode("FOO.P01"), result::ok);
    EXPECT_EQ(dir.read("files/foo.zip"), set.bytes);
}

TEST_F(CorrectionMode, LineTheCorrectionLacksIsMarkedMissing) {
    three_parts set;
    set.parts[1].drop_lines(5, 6);
    store_all(set.parts);
    write_correction("7PLUS correction: FOO.ZIP 1860",
                     {part_token(2), line_token(5), set.line(2, 5)});

    EXPECT_EQ(decode("FOO.COR"), result::lines_still_missing);
    std::vector<std::string> rebuilt = work_lines("FOO.P02");
    ASSERT_EQ(rebuilt.size(), 12u);
    EXPECT_EQ(rebuilt[6], set.line(2, 5));
    // A line that is still missing gets a marker in its place, so the lines after it keep their
    // positions and the next decode can tell which one to ask for.
    EXPECT_EQ(rebuilt[7], "Line 006 missing");
    EXPECT_EQ(rebuilt[8], set.line(2, 7));

    // Decoding the rebuilt parts asks for line 6 alone.
    EXPECT_EQ(decode("FOO.P01"), result::ok);
    // The decode itself succeeds although no file comes out, because it answers the gap with an
    // error report in the import file.
    EXPECT_FALSE(dir.exists("files/foo.zip"));
    EXPECT_NE(import_text().find("\n02\n006 FFF\n00\n"), std::string::npos) << import_text();
}

TEST_F(CorrectionMode, MarkerGivesTheLineNumberInDecimal) {
    std::string bytes = random_bytes(62 * 30, 52);
    auto parts = build_parts("FOO.ZIP", bytes, 30);
    parts[0].drop_lines(0x19, 0x1A);
    parts[0].file_name = "FOO.P01";  // stored as a set of one part under .P01
    store(parts[0]);
    write_correction("7PLUS correction: FOO.ZIP 0",
                     {part_token(1), line_token(0x19), data_line(bytes, 0x19 * 62, 0x19),
                      line_token(0x1B), data_line(random_bytes(62, 62), 0, 0x1B)});

    EXPECT_EQ(decode("FOO.COR"), result::lines_still_missing);
    std::vector<std::string> rebuilt = work_lines("FOO.P01");
    ASSERT_EQ(rebuilt.size(), 32u);
    EXPECT_EQ(rebuilt[1 + 0x19], data_line(bytes, 0x19 * 62, 0x19));
    // 0x1A is 26, so the marker reads 026 where a token for the same line would read 01A.
    EXPECT_EQ(rebuilt[1 + 0x1A], "Line 026 missing");
    EXPECT_EQ(rebuilt[1 + 0x1B], data_line(bytes, 0x1B * 62, 0x1B)) << "the stored line 1B";
    EXPECT_EQ(rebuilt.back(), " stop_7+. (FOO.P01)");
}

TEST_F(CorrectionMode, CorrectedLineDamagedOnTheWayIsRepaired) {
    three_parts set;
    set.parts[1].drop_lines(5, 5);
    store_all(set.parts);
    std::string damaged = set.line(2, 5);
    // One character is swapped for one that is certain to differ. A single wrong character is
    // within what the line's own check data can mend.
    damaged[30] = damaged[30] == '#' ? '$' : '#';
    write_correction("7PLUS correction: FOO.ZIP 1860", {part_token(2), line_token(5), damaged});

    EXPECT_EQ(decode("FOO.COR"), result::ok);
    // The search is for the original line, so the repair has to be exact and the damaged text must
    // not have been stored as it came.
    EXPECT_TRUE(holds(work_lines("FOO.P02"), set.line(2, 5)));
    EXPECT_EQ(decode("FOO.P01"), result::ok);
    EXPECT_EQ(dir.read("files/foo.zip"), set.bytes);
}

TEST_F(CorrectionMode, CorrectedLinesThatCannotStandForTheMissingOne) {
    struct Case {
        std::string data;
        const char* why;
    };
    three_parts set;
    std::string beyond = set.line(2, 5);
    // Two blanks overwrite coded characters, which is more than the repair can undo, unlike the
    // single wrong character of the previous test.
    beyond.replace(20, 2, "  ");
    const Case cases[] = {
        {beyond, "damaged beyond repair"},
        {set.line(2, 7), "a sound line that is line 7"},
        {"Not a 7PLUS line at all", "text"},
    };
    for (const Case& c : cases) {
        // Each case drops its lines from a fresh copy of the set, because the case before has left
        // a rebuilt part in the work directory.
        auto parts = set.parts;
        parts[1].drop_lines(5, 6);
        store_all(parts);
        // Line 6 comes sound, so part 2 is rebuilt.
        write_correction("7PLUS correction: FOO.ZIP 1860",
                         {part_token(2), line_token(5), c.data, line_token(6), set.line(2, 6)});
        EXPECT_EQ(decode("FOO.COR"), result::lines_still_missing) << c.why;
        std::vector<std::string> rebuilt = work_lines("FOO.P02");
        ASSERT_EQ(rebuilt.size(), 12u) << c.why;
        EXPECT_EQ(rebuilt[6], "Line 005 missing") << c.why;
        EXPECT_EQ(rebuilt[7], set.line(2, 6)) << c.why;
    }
}

TEST_F(CorrectionMode, PartThatGainsNothingKeepsItsStoredText) {
    three_parts set;
    set.parts[1].drop_lines(5, 5);
    store_all(set.parts);
    std::string part2 = dir.read("work/FOO.P02");
    std::string beyond = set.line(2, 5);
    beyond.replace(20, 2, "  ");
    write_correction("7PLUS correction: FOO.ZIP 1860", {part_token(2), line_token(5), beyond});
    EXPECT_EQ(decode("FOO.COR"), result::lines_still_missing);
    // With no line gained, a rewrite would do no more than add a marker and lose the mail header,
    // so the stored text has to stay byte for byte.
    EXPECT_EQ(dir.read("work/FOO.P02"), part2);
    EXPECT_EQ(entries("work").size(), 3u);
}

TEST_F(CorrectionMode, CorrectionsForLinesThatAreNotMissingChangeNothing) {
    three_parts set;
    set.parts[1].drop_lines(5, 5);
    store_all(set.parts);
    std::string part1 = dir.read("work/FOO.P01"), part3 = dir.read("work/FOO.P03");
    // This is a sound line with the right number 4 but other bytes. It passes its own check, so
    // the stored line wins because it is present and not because the offer is damaged.
    std::string other_four = data_line(random_bytes(62, 53), 0, 4);
    write_correction("7PLUS correction: FOO.ZIP 1860",
                     {part_token(1), line_token(3), data_line(random_bytes(62, 54), 0, 3),
                      part_token(2), line_token(4), other_four, line_token(5), set.line(2, 5),
                      line_token(8), data_line(random_bytes(62, 55), 0, 8), part_token(3),
                      line_token(0), data_line(random_bytes(62, 56), 0, 0)});

    EXPECT_EQ(decode("FOO.COR"), result::ok);
    EXPECT_EQ(dir.read("work/FOO.P01"), part1);
    EXPECT_EQ(dir.read("work/FOO.P03"), part3);
    std::vector<std::string> rebuilt = work_lines("FOO.P02");
    EXPECT_EQ(rebuilt[5], set.line(2, 4));
    EXPECT_EQ(rebuilt[6], set.line(2, 5));
    EXPECT_EQ(rebuilt[9], set.line(2, 8));
    EXPECT_FALSE(holds(rebuilt, other_four));
}

TEST_F(CorrectionMode, DamagedCorrectionChangesNothing) {
    three_parts set;
    set.parts[1].drop_lines(5, 5);
    store_all(set.parts);
    std::vector<std::string> before = {dir.read("work/FOO.P01"), dir.read("work/FOO.P02"),
                                       dir.read("work/FOO.P03")};
    write_correction("7PLUS correction: FOO.ZIP 1860",
                     {part_token(2), line_token(5), set.line(2, 5)});
    std::string text = dir.read("VELKARN.$$$");
    // Offset 5 from the blank is the colon, so " L005:" becomes " L0056" after the trailer was
    // written, and text and trailer no longer agree.
    text[text.find(" L005:") + 5] = '6';
    dir.write("VELKARN.$$$", text);

    EXPECT_EQ(decode("FOO.COR"), result::general_failure);
    // The error field holds 59 characters and the path of the temporary directory may be long, so
    // the expected text is cut in the same way.
    EXPECT_EQ(ctx.error_detail.view(),
              (dir / "VELKARN.$$$" + " Contains CRC errors\n").substr(0, 59));
    // The check comes before the first part is touched, so even the line that arrived intact is
    // not used.
    EXPECT_EQ(before, (std::vector<std::string>{dir.read("work/FOO.P01"), dir.read("work/FOO.P02"),
                                                dir.read("work/FOO.P03")}));
    EXPECT_EQ(entries("work").size(), 3u);
    EXPECT_TRUE(ctx.request_file) << "the run's request file is open again";
}

TEST_F(CorrectionMode, SizeThatDiffersFromThePartsIsRefusedAtPartOne) {
    three_parts set;
    set.parts[1].drop_lines(5, 5);
    store_all(set.parts);
    std::string part2 = dir.read("work/FOO.P02");
    // The set has 30 * 62 = 1860 bytes and the correction claims one more. A correction made for
    // another state of the file must not be mixed into these parts.
    write_correction("7PLUS correction: FOO.ZIP 1861",
                     {part_token(2), line_token(5), set.line(2, 5)});

    EXPECT_EQ(decode("FOO.COR"), result::general_failure);
    EXPECT_EQ(ctx.error_detail.view(), "Wrong number of bytes counted");
    // Part 2 would have gained its line, but the refusal comes at part 1, before a stored part has
    // been replaced.
    EXPECT_EQ(dir.read("work/FOO.P02"), part2);
    EXPECT_EQ(entries("work").size(), 3u);
}

TEST_F(CorrectionMode, ShortHeaderWithLongNameLineIsRebuiltInItsOrder) {
    std::string bytes = random_bytes(62 * 4, 57);
    auto parts = build_parts("FOO.ZIP", bytes, 4);
    // The fields fit four lines: 4 * 62 = 248 bytes of data and 4 * 64 = 256. The '*' announces
    // that a long-name line follows the header.
    std::string header = craft_header(header_text(1, 1, "FOO.ZIP", 248, 4 * 64, 4), '*', true);
    std::string name_line = "/A Long Name For Foo.zip/";
    // The name is padded to 66 characters and the closing slash makes it 67. The blanks belong to
    // the line, so the comparison below fails if the rebuild trims them.
    name_line.resize(66, ' ');
    name_line += '/';
    parts[0].lines[0] = header;
    parts[0].lines.insert(parts[0].lines.begin() + 1, name_line);
    parts[0].lines.erase(parts[0].lines.begin() + 4);  // data line 2
    store(parts[0]);
    write_correction("7PLUS correction: FOO.ZIP 248",
                     {part_token(1), line_token(2), data_line(bytes, 2 * 62, 2)});

    EXPECT_EQ(decode("FOO.COR"), result::ok);
    std::vector<std::string> rebuilt = work_lines("FOO.7PL");
    // Seven lines: the header, the long name, four data lines and the footer. The rebuild must
    // keep the name directly behind the header, since the header announces it there.
    ASSERT_EQ(rebuilt.size(), 7u);
    EXPECT_EQ(rebuilt[0], header);
    EXPECT_EQ(rebuilt[1], name_line);
    EXPECT_EQ(rebuilt[4], data_line(bytes, 2 * 62, 2));
    EXPECT_EQ(rebuilt[6], " stop_7+. (FOO.7PL)");

    EXPECT_EQ(decode("FOO.7PL"), result::ok);
    EXPECT_EQ(dir.read("files/foo.zip"), bytes);
}

TEST_F(CorrectionMode, AHeaderHoldingANulIsRebuiltWhole) {
    std::string bytes = random_bytes(62 * 4, 59);
    auto parts = build_parts("FOO.ZIP", bytes, 4);
    parts[0].header()[50] = '\0';  // in the word (7PLUS, which the fields read past
    // The copy is taken after the NUL was put in, so it is the exact text that the rebuilt part
    // has to begin with.
    const std::string header = parts[0].header();
    parts[0].lines.erase(parts[0].lines.begin() + 3);  // data line 2
    store(parts[0]);
    write_correction("7PLUS correction: FOO.ZIP 248",
                     {part_token(1), line_token(2), data_line(bytes, 2 * 62, 2)});

    EXPECT_EQ(decode("FOO.COR"), result::ok);
    std::vector<std::string> rebuilt = work_lines("FOO.7PL");
    ASSERT_FALSE(rebuilt.empty());
    // Both strings are compared over their full length. Code that handled the header as a C string
    // would end it at column 50 and fail here.
    EXPECT_EQ(rebuilt[0], header) << "the header line whole, its NUL byte and what follows";
    EXPECT_EQ(decode("FOO.7PL"), result::ok);
    EXPECT_EQ(dir.read("files/foo.zip"), bytes);
}

TEST_F(CorrectionMode, OnePartFileIsFoundThroughTheCorrectionLine) {
    std::string bytes = random_bytes(62 * 6, 58);
    auto parts = build_parts("NAME.ZIP", bytes, 6);
    // A set of one part is stored under .7PL and not .P01, so the decoder has to find that name
    // from NAME.ZIP on the correction line.
    ASSERT_EQ(parts[0].file_name, "NAME.7PL");
    parts[0].drop_lines(0, 1);
    store(parts[0]);
    // The correction arrives under another name; the correction line names the file.
    write_correction("7PLUS correction: NAME.ZIP 372",
                     {part_token(1), line_token(0), data_line(bytes, 0, 0), line_token(1),
                      data_line(bytes, 62, 1)});

    // No stored part is called OTHER, so success here means that the name came from the correction
    // line and not from the requested one.
    EXPECT_EQ(decode("OTHER.COR"), result::ok);
    std::vector<std::string> rebuilt = work_lines("NAME.7PL");
    EXPECT_EQ(rebuilt.back(), " stop_7+. (NAME.7PL)");
    EXPECT_EQ(entries("work"), std::vector<std::string>{"NAME.7PL"});
    EXPECT_EQ(decode("NAME.7PL"), result::ok);
    EXPECT_EQ(dir.read("files/name.zip"), bytes);
}

TEST_F(CorrectionMode, NameOnTheCorrectionLineCannotLeaveTheWorkDirectory) {
    std::string bytes = random_bytes(62 * 2, 59);
    auto parts = build_parts("NAME.ZIP", bytes, 2);
    parts[0].drop_lines(1, 1);
    store(parts[0]);
    // The directory exists, so a path built from the line as it stands would have a place to write
    // to, and the test would notice a file there.
    dir.make_dir("work/sub");
    write_correction("7PLUS correction: sub/NAME.ZIP 124",
                     {part_token(1), line_token(1), data_line(bytes, 62, 1)});
    EXPECT_EQ(decode("NAME.COR"), result::ok);
    // The directory part of the name is dropped and NAME.ZIP leads to the stored part in the work
    // directory, which is mended as usual.
    EXPECT_TRUE(holds(work_lines("NAME.7PL"), data_line(bytes, 62, 1)));
    EXPECT_EQ(entries("work/sub"), std::vector<std::string>{});
}

TEST_F(CorrectionMode, BadLineMakesEveryLaterPartRebuilt) {
    three_parts set;
    set.parts[0].lines.insert(set.parts[0].lines.begin() + 3, "a text line inside part 1");
    set.parts[1].drop_lines(5, 5);
    store_all(set.parts);
    write_correction("7PLUS correction: FOO.ZIP 1860",
                     {part_token(2), line_token(5), set.line(2, 5)});

    EXPECT_EQ(decode("FOO.COR"), result::ok);
    // Part 3 has neither a gap nor a bad line and is rewritten all the same, since a rebuild that
    // began at part 1 goes on through the set.
    for (const char* name : {"FOO.P01", "FOO.P02", "FOO.P03"}) {
        std::vector<std::string> rebuilt = work_lines(name);
        EXPECT_EQ(rebuilt.size(), 12u) << name;
        // A stored part begins with its mail header and a rebuilt one with the " go_7+. " line, so
        // the first characters tell which of the two is on disk.
        EXPECT_EQ(rebuilt.front().substr(0, 8), " go_7+. ") << name << ": no mail header";
    }
}

TEST_F(CorrectionMode, ReplacementThatCannotHappenLeavesTheStoredPart) {
    std::string bytes = random_bytes(62 * 200, 60);
    auto parts = build_parts("FOO.ZIP", bytes, 100);
    parts[1].drop_lines(50, 50);
    store_all(parts);
    std::string part2 = dir.read("work/FOO.P02");
    write_correction("7PLUS correction: FOO.ZIP 12400",
                     {part_token(2), line_token(50), data_line(bytes, 150 * 62, 50)});
    std::int16_t code;
    {
        // The limit sits in a block of its own, so it is lifted again before the checks and covers
        // nothing but the decode.
        file_size_limit limit(4096);  // the rebuilt part of 7000 bytes cannot be written
        code = decode("FOO.COR");
    }
    EXPECT_EQ(code, result::write_error);
    EXPECT_EQ(ctx.error_detail.view(), "Could not replace foo.P02\n");
    EXPECT_EQ(dir.read("work/FOO.P02"), part2);
    // Neither a half-written replacement nor a temporary file is left, so the correction can be
    // applied again later.
    EXPECT_EQ(entries("work"), (std::vector<std::string>{"FOO.P01", "FOO.P02"}));
}

// Allows the process `more` files open beyond those open now, for the life of the guard.
class open_file_limit {
  public:
    explicit open_file_limit(int more) {
        // dup returns the lowest free descriptor number, which is where the next open would land.
        // It is closed at once, as the number is all that is needed.
        const int lowest_free = ::dup(0);
        ::close(lowest_free);
        ::getrlimit(RLIMIT_NOFILE, &previous_);
        rlimit limited = previous_;
        // The limit is one above the highest number that may be used: with 5 as the lowest free
        // number and two more files allowed it becomes 7, which leaves 5 and 6. The count holds as
        // long as no higher descriptor is in use.
        limited.rlim_cur = static_cast<rlim_t>(lowest_free + more);
        ::setrlimit(RLIMIT_NOFILE, &limited);
    }
    // Just the soft limit was lowered, so an ordinary process may raise it again here.
    ~open_file_limit() { ::setrlimit(RLIMIT_NOFILE, &previous_); }
    // A copy would set the old limit back when it ends, while the first guard is still meant to
    // hold.
    open_file_limit(const open_file_limit&) = delete;
    open_file_limit& operator=(const open_file_limit&) = delete;

  private:
    rlimit previous_{};
};

TEST_F(CorrectionMode, ARebuiltPartThatCannotBeCreatedLeavesEveryPart) {
    three_parts set;
    set.parts[1].drop_lines(5, 5);
    // Each run may open fewer files than the one before it needs: whichever open fails,
    // every stored part stays, whole, and the work directory holds nothing else.
    bool rebuild_refused = false;
    // The allowance shrinks from four files to none, so the failure moves from one open to another
    // without the test having to know their order.
    for (int more = 4; more >= 0; --more) {
        SCOPED_TRACE(std::to_string(more) + " more files may be open");
        // A round that succeeds leaves part 2 mended, so the damaged set is stored anew and its
        // text is read again for the comparison.
        store_all(set.parts);
        const std::string part1 = dir.read("work/FOO.P01"), part2 = dir.read("work/FOO.P02"),
                          part3 = dir.read("work/FOO.P03");
        write_correction("7PLUS correction: FOO.ZIP 1860",
                         {part_token(2), line_token(5), set.line(2, 5)});
        // The text of an earlier round would otherwise be taken for a failure of this one.
        ctx.error_detail.clear();
        std::int16_t code;
        {
            // The guard must end before the checks, because they open files themselves.
            open_file_limit limit(more);
            code = decode("FOO.COR");
        }
        EXPECT_EQ(entries("work"), (std::vector<std::string>{"FOO.P01", "FOO.P02", "FOO.P03"}));
        EXPECT_EQ(dir.read("work/FOO.P01"), part1);
        EXPECT_EQ(dir.read("work/FOO.P03"), part3);
        if (code == result::ok) {
            EXPECT_TRUE(holds(work_lines("FOO.P02"), set.line(2, 5))) << "mended";
        } else {
            // A failure may come at any open, but part 2 is then the old text as a whole and not
            // something in between.
            EXPECT_EQ(dir.read("work/FOO.P02"), part2);
        }
        // This message belongs to the case the test is about, where the rebuilt file could not be
        // created. Other rounds may fail earlier with another text.
        if (ctx.error_detail.view() == "Could not rebuild FOO.P01\n") {
            EXPECT_EQ(code, result::write_error);
            rebuild_refused = true;
        }
        ctx.request_file.close();
    }
    // Without this check the test would still pass if the allowances happened to miss that one
    // open.
    EXPECT_TRUE(rebuild_refused) << "no run failed to create the rebuilt part";
}

TEST_F(CorrectionMode, TokenReadingStopsAtTheEndOfTheCorrections) {
    struct Case {
        std::vector<std::string> tokens;
        bool end_token;
        std::int16_t result;
        std::vector<int> still_missing;  // of lines 5, 6 and 7 of part 2
        const char* why;
    };
    three_parts set;
    // A line token without data costs that one line, and reading goes on at the next token; a line
    // that is no token ends the reading. In the case of oversized tokens, the line token after
    // part 0x1FF must not fall back to part 2, although part 2 was the last valid one.
    const Case cases[] = {
        {{part_token(2), line_token(5), set.line(2, 5), line_token(6)},
         true,
         result::lines_still_missing,
         {6, 7},
         "line token without its data line before the end token"},
        {{part_token(2), line_token(5), line_token(6), set.line(2, 6), line_token(7),
          set.line(2, 7)},
         true,
         result::lines_still_missing,
         {5},
         "line token without its data line before the next token"},
        {{part_token(1), part_token(2), line_token(5), set.line(2, 5), line_token(6),
          set.line(2, 6), line_token(7), set.line(2, 7)},
         true,
         result::ok,
         {},
         "part token without line tokens"},
        {{part_token(2), line_token(5), set.line(2, 5), "CRC 1234", line_token(6), set.line(2, 6)},
         true,
         result::lines_still_missing,
         {6, 7},
         "a line that is no token ends the corrections"},
        {{part_token(2), line_token(0x7FF), set.line(2, 5), line_token(0xFFFF), set.line(2, 6),
          " L123456789:", set.line(2, 7), part_token(0x1FF), line_token(5), set.line(2, 5)},
         true,
         result::lines_still_missing,
         {5, 6, 7},
         "tokens larger than a part or the set"},
        {{line_token(5), set.line(2, 5)},
         true,
         result::lines_still_missing,
         {5, 6, 7},
         "line token before any part token"},
    };
    for (const Case& c : cases) {
        auto parts = set.parts;
        parts[1].drop_lines(5, 7);
        store_all(parts);
        std::string stored = dir.read("work/FOO.P02");
        write_correction("7PLUS correction: FOO.ZIP 1860", c.tokens, c.end_token);
        EXPECT_EQ(decode("FOO.COR"), c.result) << c.why;
        // Three missing lines mean that no correction was accepted. The part is then not rebuilt
        // and has no markers to look for, so the stored text is compared instead.
        if (c.still_missing.size() == 3) {
            EXPECT_EQ(dir.read("work/FOO.P02"), stored) << c.why << ": nothing gained";
            continue;
        }
        std::vector<std::string> rebuilt = work_lines("FOO.P02");
        ASSERT_EQ(rebuilt.size(), 12u) << c.why;
        for (int n : {5, 6, 7}) {
            bool missing = std::find(c.still_missing.begin(), c.still_missing.end(), n) !=
                           c.still_missing.end();
            // The fixed zeros give the three digits of the marker because the numbers tried here
            // have one digit each.
            EXPECT_EQ(rebuilt[1 + n],
                      missing ? "Line 00" + std::to_string(n) + " missing" : set.line(2, n))
                << c.why << ", line " << n;
        }
    }
}

TEST_F(CorrectionMode, ErrorReportAnsweredByTheEncoderCompletesTheSet) {
    // The whole road: a decode reports the gaps, the sender's server answers the report
    // with a correction file, and the correction completes the stored set.
    std::string bytes = random_bytes(20000, 61);
    dir.write("files/FOO.ZIP", bytes);
    // 20000 bytes need 323 lines, as 322 * 62 is 19964. With 152 lines to a part the third part
    // holds 19, numbered 0 to 18, so its last line is a short one filled up to full length.
    auto parts = build_parts("FOO.ZIP", bytes, 152);
    parts[0].drop_lines(5, 6);
    parts[2].drop_lines(18, 18);  // the last line of the set
    store_all(parts);
    dir.make_dir("out");
    std::string out = dir / "out\\";
    // The decode returns ok with gaps in the set: its result is the error report, which it leaves
    // as a message in the import file.
    ASSERT_EQ(decode_parts(ctx, out + "FOO.P01", "\\", std::nullopt), result::ok);

    auto last_message = [&] {
        std::string import = import_text();
        std::size_t end = import.rfind("/EX\n");
        // The message lies between the last two "/EX" lines. The search for the earlier one starts
        // before the last, and the four characters of "/EX" and its newline are skipped; with a
        // single message in the file the text starts at 0.
        std::size_t start = import.rfind("/EX\n", end - 1);
        start = start == std::string::npos ? 0 : start + 4;
        return import.substr(start, end + 4 - start);
    };
    dir.write("VELKARN.$$$", last_message());
    ctx.request_file = platform::open_file(ctx.request_path, platform::open_mode::read_text);
    // The report is now the request, and the encoder reads the missing lines from the original
    // under files, which is why FOO.ZIP was written there at the start.
    ASSERT_EQ(encode_file(ctx, dir / "files\\FOO.ERR", 0, "\\", std::nullopt), result::ok)
        << ctx.error_detail.view();

    // The encoder appended its correction to the same import file, so the last message is now the
    // correction and no longer the report.
    dir.write("VELKARN.$$$", last_message());
    ctx.request_file = platform::open_file(ctx.request_path, platform::open_mode::read_text);
    EXPECT_EQ(decode_parts(ctx, out + "FOO.COR", "\\", std::nullopt), result::ok)
        << ctx.error_detail.view();
    // The correction completes the stored parts without building the file, so the set has to be
    // decoded once more.
    EXPECT_EQ(decode_parts(ctx, out + "FOO.P01", "\\", std::nullopt), result::ok);
    EXPECT_EQ(dir.read("out/foo.zip"), bytes);
    // Once the file has been built the stored parts are gone, unlike after a decode that still
    // finds gaps.
    EXPECT_TRUE(entries("work").empty());
}

}  // namespace
}  // namespace velkarn::testing
