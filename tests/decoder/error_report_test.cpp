// SPDX-License-Identifier: GPL-3.0-or-later
// The error report a decode with missing lines leaves in the import file: its exact
// lines, its part blocks, its names, an aborted report, and its CRC trailer.
#include <gtest/gtest.h>

#include <cstdio>

#include "coding/crc.hpp"
#include "context/result_codes.hpp"
#include "part_builder.hpp"

namespace velkarn::testing {
namespace {

using ErrorReport = decoder_test;

// Stores part sets with missing data lines, decodes them and compares the text appended to the
// import file with literals. A test builds its parts, drops or damages lines, stores them in the
// work directory and calls decode. The report comes back through import_text, which flushes first
// because the import file stays open in the context. covered_lines cuts out the body that the CRC
// covers, and trailer_for computes the trailer for such a body.
constexpr const char* notice =
    "An automatic file receiver has detected an error in\n"
    "in your sendout. Please send correction as bulletin or as private\n"
    "mail to adress noted in 7PFrom field. 73 de Velkarn V1.2\n";

// The CRC runs over the covered text including the LF behind "00". The trailer is 9 characters
// with four hex digits, so 16 bytes hold it and its terminator.
std::string trailer_for(std::string_view covered) {
    char line[16];
    std::snprintf(line, sizeof line, "CRC %04X\n", static_cast<unsigned>(coding::crc_of(covered)));
    return line;
}

// The report's body from its report line through the list end "00".
std::string covered_lines(const std::string& import) {
    // The end is searched from the report line on, so a "00" line further up cannot match. When
    // either search fails the result is empty, and the caller's comparison fails instead of substr
    // throwing.
    std::size_t start = import.find("7PLUS error report:");
    std::size_t end = import.find("\n00\n", start);
    if (start == std::string::npos || end == std::string::npos) return {};
    // The end mark is 4 characters long and found at its leading LF, so end + 4 keeps the final LF
    // in the body.
    return import.substr(start, end + 4 - start);
}

TEST_F(ErrorReport, LineFiveMissingInAOnePartFile) {
    auto parts = build_parts("FOO.ZIP", random_bytes(62 * 8, 31), 8);
    parts[0].drop_lines(5, 5);
    store(parts[0]);

    ASSERT_EQ(decode("FOO.7PL"), result::ok);
    std::string covered = "7PLUS error report: FOO.ZIP 008 496\n01\n005 FFF\n00\n";
    std::string expected = std::string("SP DL1ABC@DB0ABC.#BAY.DEU.EU < DB0KOR\n\\foo.err\n\n") +
                           notice + "7PFrom: KORMUL@DB0KOR\n go_text. FOO.ERR\n" + covered +
                           trailer_for(covered) + " stop_text.\n/EX\n";
    // A decode that only yields a report still returns ok: no file is written, and the part stays
    // for a later correction.
    EXPECT_EQ(import_text(), expected);
    EXPECT_FALSE(dir.exists("files/foo.zip"));
    EXPECT_TRUE(dir.exists("work/FOO.7PL"));
}

TEST_F(ErrorReport, EighteenNumbersFillALine) {
    struct Case {
        int missing;
        const char* list;
    };
    // Line numbers are hex, so 18 missing lines run from 001 to 012. With exactly 18 the first row
    // is full and FFF moves to a row of its own; a 19th number, 013, opens that row instead.
    const Case cases[] = {
        {18,
         "01\n001 002 003 004 005 006 007 008 009 00A 00B 00C 00D 00E 00F 010 011 012 \nFFF\n00\n"},
        {19,
         "01\n001 002 003 004 005 006 007 008 009 00A 00B 00C 00D 00E 00F 010 011 012 \n013 "
         "FFF\n00\n"},
    };
    for (const Case& c : cases) {
        // The import file is appended to, so the second case's report stands behind the first one.
        // Skipping the old length keeps covered_lines from finding the earlier report again.
        std::size_t before = import_text().size();
        auto parts = build_parts("FOO.ZIP", random_bytes(62 * 30, 32), 30);
        parts[0].drop_lines(1, c.missing);
        store(parts[0]);
        ASSERT_EQ(decode("FOO.7PL"), result::ok);
        std::string report = covered_lines(import_text().substr(before));
        EXPECT_EQ(report, std::string("7PLUS error report: FOO.ZIP 01E 1860\n") + c.list)
            << c.missing;
    }
}

TEST_F(ErrorReport, OneBlockForEachPartWithGaps) {
    auto parts = build_parts("FOO.ZIP", random_bytes(62 * 10, 33), 4);  // 4, 4 and 2 lines
    parts[0].drop_lines(2, 2);
    // After this drop data(0) is the line numbered 1. Damaging it leaves part 3 with neither of
    // its two lines, hence "000 001" in its block, while the complete part 2 gets no block.
    parts[2].drop_lines(0, 0);
    // The last line of part 3 is damaged beyond repair.
    parts[2].data(0).replace(10, 3, "   ");
    store_all(parts);

    ASSERT_EQ(decode("FOO.P01"), result::ok);
    EXPECT_EQ(covered_lines(import_text()),
              "7PLUS error report: FOO.ZIP 004 620\n01\n002 FFF\n03\n000 001 FFF\n00\n");
}

// The title joins the request's directory with the lower-case report name, while the go_text line
// carries the name alone in upper case.
TEST_F(ErrorReport, TitleAndTextNameFollowTheRequest) {
    auto parts = build_parts("FOO.ZIP", random_bytes(62 * 4, 34), 4);
    parts[0].drop_lines(3, 3);
    store(parts[0]);
    ASSERT_EQ(decode("FOO.7PL", "\\SUB\\"), result::ok);
    std::vector<std::string> lines = split_lines(import_text());
    // Stops the test before the indexing below could run past the end of a short report.
    ASSERT_GT(lines.size(), 10u);
    EXPECT_EQ(lines[1], "\\SUB\\foo.err");
    EXPECT_EQ(lines[2], "");
    EXPECT_EQ(lines[3], "An automatic file receiver has detected an error in");
    EXPECT_EQ(lines[6], "7PFrom: KORMUL@DB0KOR");
    EXPECT_EQ(lines[7], " go_text. FOO.ERR");
}

TEST_F(ErrorReport, DestinationNamesTheReportAndAddsItsLine) {
    auto parts = build_parts("FOO.ZIP", random_bytes(62 * 4, 35), 4);
    parts[0].drop_lines(0, 0);
    store(parts[0]);
    // The password adds a "Pass:" line behind 7PFrom, which moves go_text down by one more line.
    ctx.new_password = "GEHEIM";
    ASSERT_EQ(decode("FOO.7PL", "\\SUB\\", "\\GAMES\\BAR.ZIP"), result::ok);
    std::vector<std::string> lines = split_lines(import_text());
    ASSERT_GT(lines.size(), 12u);
    EXPECT_EQ(lines[0], "SP DL1ABC@DB0ABC.#BAY.DEU.EU < DB0KOR");
    // The destination supplies directory and base name, but its extension gives way to .err. The
    // go_text line keeps BAR.ZIP in full, and the body still names FOO.ZIP from the part header.
    EXPECT_EQ(lines[1], "\\GAMES\\BAR.err");
    EXPECT_EQ(lines[2], "");
    // The title the report would have had without a destination moves here and pushes the notice
    // down one line.
    EXPECT_EQ(lines[3], "Destination: \\SUB\\foo.err");
    EXPECT_EQ(lines[7], "7PFrom: KORMUL@DB0KOR");
    EXPECT_EQ(lines[8], "Pass: GEHEIM");
    EXPECT_EQ(lines[9], " go_text. BAR.ZIP");
    EXPECT_EQ(lines[10], "7PLUS error report: FOO.ZIP 004 248");
}

TEST_F(ErrorReport, LongNameOfAShortHeaderIsQuoted) {
    std::string bytes = random_bytes(62 * 4, 36);
    auto parts = build_parts("FOO.ZIP", bytes, 4);
    // The short header has no line CRC, so it is 62 + 4 + 1 = 67 characters long. The name line
    // below is filled up to the same length.
    parts[0].lines[0] = craft_header(header_text(1, 1, "FOO.ZIP", 248, 4 * 64, 4), '*', true);
    std::string name_line = "/My Long File Name.zip/";
    name_line.resize(66, ' ');
    name_line += '/';
    parts[0].lines.insert(parts[0].lines.begin() + 1, name_line);
    parts[0].lines.erase(parts[0].lines.begin() + 3);  // data line 1, behind the name line
    store(parts[0]);

    ASSERT_EQ(decode("FOO.7PL"), result::ok);
    EXPECT_EQ(covered_lines(import_text()),
              "7PLUS error report: FOO.ZIP 004 /My Long File Name.zip/ 248\n01\n001 FFF\n00\n");
}

TEST_F(ErrorReport, FailureAfterAGapEndsTheReportBehindTheLastBlock) {
    auto parts = build_parts("FOO.ZIP", random_bytes(62 * 12, 37), 4);
    parts[1].drop_lines(1, 1);
    store(parts[0]);
    store(parts[1]);  // part 3 never arrived

    // The gap in part 2 has already started a report when part 3 turns out to be missing. The
    // decode then fails, and the report closes with a blank line and /EX, without the 00 line or a
    // CRC trailer.
    EXPECT_EQ(decode("FOO.P01"), result::general_failure);
    EXPECT_EQ(ctx.error_detail.view(), "Part foo.P03 missing");
    std::string import = import_text();
    std::string tail = "7PLUS error report: FOO.ZIP 004 744\n02\n001 FFF\n\n/EX\n";
    ASSERT_GE(import.size(), tail.size());
    EXPECT_EQ(import.substr(import.size() - tail.size()), tail);
    EXPECT_EQ(entries("work"), (std::vector<std::string>{"FOO.P01", "FOO.P02"}));
    EXPECT_TRUE(entries("files").empty());
}

TEST_F(ErrorReport, TrailerPassesTheReceiversCheckAndCatchesDamage) {
    auto parts = build_parts("FOO.ZIP", random_bytes(62 * 40, 38), 20);
    parts[0].drop_lines(3, 7);
    parts[1].drop_lines(19, 19);
    store_all(parts);
    ASSERT_EQ(decode("FOO.P01"), result::ok);
    ASSERT_TRUE(ctx.output_file);  // open again after the trailer
    // The check opens the file by its path, so the text still buffered in this stream has to be
    // written out first.
    ctx.output_file.close();

    EXPECT_EQ(crc_trailer(ctx, ctx.output_path, "7PLUS error", "00\n", true, 0), 0)
        << ctx.error_detail.view();

    std::string import = dir.read("IMPORT.IMP");
    std::size_t number = import.find("\n013 FFF\n");
    ASSERT_NE(number, std::string::npos);
    import[number + 3] = '4';  // one line number changed on the way
    dir.write("IMPORT.IMP", import);
    EXPECT_EQ(crc_trailer(ctx, ctx.output_path, "7PLUS error", "00\n", true, 0),
              result::general_failure);
    EXPECT_EQ(ctx.error_detail.view(), "Is corrupted\n");
}

TEST_F(ErrorReport, ImportFileThatCannotBeOpenedAgainIsAWriteError) {
    auto parts = build_parts("FOO.ZIP", random_bytes(62 * 4, 39), 4);
    parts[0].drop_lines(0, 0);
    store(parts[0]);
    // The import file is open, but its path no longer leads anywhere.
    ctx.output_path = dir / "gone/IMPORT.IMP";

    // The report body still goes through the stream opened in SetUp; the changed path matters only
    // when the file is reopened.
    EXPECT_EQ(decode("FOO.7PL"), result::write_error);
    // The expected message is cut to 59 characters, so a long temporary path loses its end and the
    // LF, while a short one is compared whole.
    EXPECT_EQ(ctx.error_detail.view(),
              ("Could not reopen " + dir / "gone/IMPORT.IMP" + "\n").substr(0, 59));
    EXPECT_FALSE(ctx.output_file);
    EXPECT_TRUE(dir.exists("work/FOO.7PL"));
    // Read directly, because import_text would flush a stream that is closed by now.
    std::string import = dir.read("IMPORT.IMP");
    // The file ends at the 00 line: the body was written before the reopening failed, and no
    // trailer follows it.
    std::string tail = "\n01\n000 FFF\n00\n";
    ASSERT_GE(import.size(), tail.size());
    EXPECT_EQ(import.substr(import.size() - tail.size()), tail);
}

}  // namespace
}  // namespace velkarn::testing
