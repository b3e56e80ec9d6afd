// SPDX-License-Identifier: GPL-3.0-or-later
// Decoding stored part sets: finding the parts, reading and ordering their lines, the
// decoded file and its rename numbers, and the header checks that refuse a set.
#include <gtest/gtest.h>

#include "coding/alphabet.hpp"
#include "coding/part_format.hpp"
#include "context/result_codes.hpp"
#include "part_builder.hpp"

namespace velkarn::testing {
namespace {

using DecodeParts = decoder_test;

// A line holds 62 bytes, so 100 bytes fill two lines (62 and 38) and fit one part of two lines. A
// set of one part carries the extension 7PL instead of P01.
TEST_F(DecodeParts, OnePartFileStoredAs7PlIsDecodedAndRemoved) {
    std::string bytes = random_bytes(100, 1);
    auto parts = build_parts("FOO.ZIP", bytes, 2);
    ASSERT_EQ(parts.size(), 1u);
    ASSERT_EQ(parts[0].file_name, "FOO.7PL");
    store(parts[0]);

    EXPECT_EQ(decode("FOO.7PL"), result::ok);
    EXPECT_EQ(dir.read("files/foo.zip"), bytes);
    EXPECT_TRUE(entries("work").empty());
    EXPECT_EQ(entries("files"), std::vector<std::string>{"foo.zip"});
    EXPECT_EQ(import_text(), "");
}

// 20000 bytes need 323 lines of 62 bytes: two parts of 152 lines and a last one of 19. Asking for
// the last part must still start at P01 and remove all three parts once the file is written.
TEST_F(DecodeParts, RequestForAnyPartDecodesTheSetFromItsFirstPart) {
    std::string bytes = random_bytes(20000, 2);
    auto parts = build_parts("FOO.ZIP", bytes, 152);
    ASSERT_EQ(parts.size(), 3u);
    store_all(parts);

    EXPECT_EQ(decode("FOO.P03"), result::ok);
    EXPECT_EQ(dir.read("files/foo.zip"), bytes);
    EXPECT_TRUE(entries("work").empty());
}

TEST_F(DecodeParts, PartsWithCrLfLineEndsDecodeAlike) {
    std::string bytes = random_bytes(500, 3);
    auto parts = build_parts("FOO.ZIP", bytes, 4);
    for (const auto& part : parts) store(part, "\r\n");
    EXPECT_EQ(decode("FOO.P01"), result::ok);
    EXPECT_EQ(dir.read("files/foo.zip"), bytes);
}

TEST_F(DecodeParts, TextAroundAndBetweenLinesIsPassedOver) {
    std::string bytes = random_bytes(600, 4);
    auto parts = build_parts("FOO.ZIP", bytes, 10);
    // Text inside the part counts as bad lines and forms no gap by itself.
    auto& lines = parts[0].lines;
    lines.insert(lines.begin() + 4, "Sorry, my terminal wrote this in between.");
    // This text starts with the header's own marker, but it stands after the real header and must
    // not start the part anew.
    lines.insert(lines.begin() + 1, " go_7+. this line is only text");
    // An empty line right before the footer must not be taken for the end of the part.
    lines.insert(lines.end() - 1, "");
    lines.push_back("73 de DL1ABC");
    store(parts[0]);

    EXPECT_EQ(decode("FOO.7PL"), result::ok);
    EXPECT_EQ(dir.read("files/foo.zip"), bytes);
    EXPECT_EQ(import_text(), "");
}

TEST_F(DecodeParts, RepeatedLineIsWrittenOnce) {
    std::string bytes = random_bytes(62 * 6, 5);
    auto parts = build_parts("FOO.ZIP", bytes, 6);
    auto& lines = parts[0].lines;
    lines.insert(lines.begin() + 4, lines[3]);  // line 2 twice
    lines.insert(lines.begin() + 1, lines[1]);  // line 0 twice
    store(parts[0]);

    EXPECT_EQ(decode("FOO.7PL"), result::ok);
    EXPECT_EQ(dir.read("files/foo.zip"), bytes);
}

TEST_F(DecodeParts, LateLineIsIgnoredAndReportedMissing) {
    std::string bytes = random_bytes(62 * 6, 6);
    auto parts = build_parts("FOO.ZIP", bytes, 6);
    auto& lines = parts[0].lines;
    std::swap(lines[3], lines[4]);  // line 3 before line 2
    store(parts[0]);

    // The code is ok even though no file was made: lines that are missing show up in the report,
    // not in the result code.
    EXPECT_EQ(decode("FOO.7PL"), result::ok);
    EXPECT_FALSE(dir.exists("files/foo.zip"));
    EXPECT_TRUE(dir.exists("work/FOO.7PL"));
    // The report gives the part number, then the missing line numbers closed by FFF, and 00 after
    // the last part.
    EXPECT_NE(import_text().find("\n01\n002 FFF\n00\n"), std::string::npos) << import_text();
}

// 30 lines make three parts of ten. The gap is in part 1 while the request names part 2, so the
// report has to carry the number of the part with the gap, not of the one asked for.
TEST_F(DecodeParts, MissingLinesGiveAReportAndKeepTheParts) {
    std::string bytes = random_bytes(62 * 30, 7);
    auto parts = build_parts("FOO.ZIP", bytes, 10);
    parts[0].drop_lines(5, 6);
    store_all(parts);
    std::string stored_before = dir.read("work/FOO.P01");

    EXPECT_EQ(decode("FOO.P02"), result::ok);
    EXPECT_EQ(entries("files"), std::vector<std::string>{});
    EXPECT_EQ(entries("work"), (std::vector<std::string>{"FOO.P01", "FOO.P02", "FOO.P03"}));
    // The stored part must keep its exact text after a failed attempt, not just its name.
    EXPECT_EQ(dir.read("work/FOO.P01"), stored_before);
    EXPECT_NE(import_text().find("\n01\n005 006 FFF\n00\n"), std::string::npos) << import_text();
}

TEST_F(DecodeParts, PartEndingEarlyHasItsLastLinesMissing) {
    struct Case {
        bool keep_footer;
        const char* why;
    };
    for (Case c : {Case{true, "footer after the line two below the last"},
                   Case{false, "file ends without a footer"}}) {
        // The import text grows over both rounds. Only what is written after this mark is
        // searched, or the first round's report would satisfy the check of the second.
        std::size_t written_before = import_text().size();
        std::string bytes = random_bytes(62 * 8, 8);
        auto parts = build_parts("FOO.ZIP", bytes, 8);
        parts[0].drop_lines(6, 7);
        if (!c.keep_footer) parts[0].lines.pop_back();
        store(parts[0]);

        EXPECT_EQ(decode("FOO.7PL"), result::ok) << c.why;
        EXPECT_FALSE(dir.exists("files/foo.zip")) << c.why;
        std::string report = import_text().substr(written_before);
        EXPECT_NE(report.find("\n01\n006 007 FFF\n00\n"), std::string::npos) << c.why;
    }
}

// Three lines per part hold 186 bytes. Sizes up to 125 therefore give one part, while 620 (10
// lines), 621 (11) and 683 (12) each give four, with the short line in the last part.
TEST_F(DecodeParts, LastLineCarriesOnlyTheFilesRemainingBytes) {
    // 124 bytes: two full lines; 125 bytes: a third line carrying one byte.
    for (std::size_t size : {1u, 61u, 62u, 63u, 124u, 125u, 620u, 621u, 683u}) {
        std::string bytes = random_bytes(size, static_cast<std::uint32_t>(size));
        auto parts = build_parts("FOO.ZIP", bytes, 3);
        store_all(parts);
        std::int16_t result = decode(parts.size() == 1 ? "FOO.7PL" : "FOO.P01");
        EXPECT_EQ(result, result::ok) << size;
        EXPECT_EQ(dir.read("files/foo.zip"), bytes) << size;
        // Without this, the next size would find foo.zip in place and be decoded under a rename
        // number, with another result code.
        std::filesystem::remove(dir.path() / "files/foo.zip");
        EXPECT_TRUE(entries("work").empty()) << size;
    }
}

// The extra line has a valid form, so only its number tells that it does not belong. Writing it
// would take the file past its 125 bytes.
TEST_F(DecodeParts, LineNumberedBehindThePartsEndIsNotWritten) {
    std::string bytes = random_bytes(125, 9);
    auto parts = build_parts("FOO.ZIP", bytes, 3);
    // A well-formed line 3 in a part of three lines.
    parts[0].lines.insert(parts[0].lines.end() - 1, data_line(random_bytes(62, 10), 0, 3));
    store(parts[0]);

    EXPECT_EQ(decode("FOO.7PL"), result::ok);
    EXPECT_EQ(dir.read("files/foo.zip"), bytes);
}

TEST_F(DecodeParts, ChangeTheDataCrcCannotSeeIsRepairedByTheLineCrc) {
    // Column 62 changed in its top two bits only: the 14-bit data CRC stays right, and
    // only the line CRC tells that the line is not as written.
    std::string bytes = random_bytes(620, 12);
    auto parts = build_parts("FOO.ZIP", bytes, 10);
    ASSERT_EQ(parts.size(), 1u);
    int damaged = 0;
    for (int n = 0; n < 10; ++n) {
        std::string& line = parts[0].data(n);
        for (unsigned flip : {0x40u, 0x80u, 0xC0u}) {
            char changed = static_cast<char>(static_cast<unsigned char>(line[62]) ^ flip);
            // A flip that leaves the code alphabet would be noticed without any CRC, so another
            // flip is tried. If none of the three fits, the line stays as it was.
            if (coding::decode_table[static_cast<unsigned char>(changed)] ==
                coding::not_in_alphabet)
                continue;
            line[62] = changed;
            // Shows that the damage really escapes the data CRC; otherwise the test could pass
            // without the line CRC being needed.
            ASSERT_EQ(coding::data_crc(line), coding::get_check_field(line).data_crc);
            ++damaged;
            break;
        }
    }
    // Some lines may have no usable flip, so at least six of the ten must be damaged for the test
    // to mean anything.
    ASSERT_GT(damaged, 5);
    store(parts[0]);

    EXPECT_EQ(decode("FOO.7PL"), result::ok);
    EXPECT_EQ(dir.read("files/foo.zip"), bytes);
}

TEST_F(DecodeParts, ExistingFileGetsTheNextRenameNumber) {
    std::string bytes = random_bytes(300, 11);
    dir.write("files/foo.zip", "an older foo.zip");
    store_all(build_parts("FOO.ZIP", bytes, 2));
    EXPECT_EQ(decode("FOO.P01"), result::renamed(1));
    // Fixes the number itself, not just the helper: rename number n is returned as -12 - n, so 1
    // gives -13 and the second upload below gives -14.
    EXPECT_EQ(result::renamed(1), -13);
    EXPECT_EQ(dir.read("files/foo.001"), bytes);
    EXPECT_EQ(dir.read("files/foo.zip"), "an older foo.zip");

    std::string second = random_bytes(300, 12);
    store_all(build_parts("FOO.ZIP", second, 2));
    // By now foo.zip and foo.001 are both taken, so the search goes on to 002 and leaves the two
    // older files untouched.
    EXPECT_EQ(decode("FOO.P01"), -14);
    EXPECT_EQ(dir.read("files/foo.002"), second);
    EXPECT_EQ(dir.read("files/foo.001"), bytes);
    EXPECT_EQ(entries("files"), (std::vector<std::string>{"foo.001", "foo.002", "foo.zip"}));
}

// The decoded name is in lower case, so on a file system that tells case apart README would not
// clash with readme by itself. The match must ignore case there too. A name without an extension
// gets the number appended; otherwise the number replaces the extension.
TEST_F(DecodeParts, ExistingNamesMatchWithoutCaseAndNameWithoutExtensionGetsOne) {
    dir.write("files/README", "old");
    store(build_parts("readme", "new readme", 2)[0]);
    EXPECT_EQ(decode("README.7PL"), result::renamed(1));
    EXPECT_EQ(dir.read("files/readme.001"), "new readme");

    dir.write("files/BAR.ZIP", "old bar");
    store(build_parts("BAR.ZIP", "new bar", 2)[0]);
    EXPECT_EQ(decode("BAR.7PL"), result::renamed(1));
    EXPECT_EQ(dir.read("files/bar.001"), "new bar");
    EXPECT_EQ(dir.read("files/BAR.ZIP"), "old bar");
}

TEST_F(DecodeParts, HeadersWhoseNamesDifferInCaseBelongToOneSet) {
    std::string bytes = random_bytes(62 * 9, 13);
    auto parts = build_parts("FOO.ZIP", bytes, 3);
    // Replaces the header only, keeping size, code length (3 lines of 64 characters, 192) and
    // lines per part equal to those of part 1. The case of the name is then the one difference
    // within the set.
    auto rename = [](built_part& part, std::string_view name, int number) {
        part.lines[0] = craft_header(header_text(number, 3, name, 62 * 9, 3 * 64, 3));
    };
    rename(parts[1], "foo.zip", 2);
    rename(parts[2], "Foo.Zip", 3);
    store_all(parts);
    EXPECT_EQ(decode("FOO.P01"), result::ok);
    EXPECT_EQ(dir.read("files/foo.zip"), bytes);
}

// Four lines of 62 bytes hold all 200 bytes, so this would normally be stored as FOO.7PL. The name
// asked for decides which file is read and removed, not the part count in the header.
TEST_F(DecodeParts, PartCountOneStoredAsP01IsDecodedAndOnlyThatPartRemoved) {
    std::string bytes = random_bytes(200, 14);
    auto parts = build_parts("FOO.ZIP", bytes, 4);
    ASSERT_EQ(parts.size(), 1u);
    parts[0].file_name = "FOO.P01";
    store(parts[0]);
    dir.write("work/FOO.7PL", "another upload, not read by this decode");

    EXPECT_EQ(decode("FOO.P01"), result::ok);
    EXPECT_EQ(dir.read("files/foo.zip"), bytes);
    EXPECT_EQ(entries("work"), std::vector<std::string>{"FOO.7PL"});
}

// Removal follows the files actually opened. Working it out from the header's name would delete
// BAR.P01, which was never read, and leave FOO.P01 behind.
TEST_F(DecodeParts, PartsNamedByAHeaderOfAnotherNameAreRemovedAsRead) {
    // FOO.P01 says the set is bar.zip: its other parts are bar.P02 and bar.P03.
    std::string bytes = random_bytes(62 * 7, 15);
    auto parts = build_parts("BAR.ZIP", bytes, 3);
    parts[0].file_name = "FOO.P01";
    store_all(parts);
    dir.write("work/BAR.P01", "a stored part that this decode never read");

    EXPECT_EQ(decode("FOO.P01"), result::ok);
    EXPECT_EQ(dir.read("files/bar.zip"), bytes);
    EXPECT_EQ(entries("work"), std::vector<std::string>{"BAR.P01"});
}

// --- refused sets ---------------------------------------------------------------

struct refusal {
    std::int16_t code;
    std::string detail;
};

// Fixture for sets that must be turned down without side effects: the stored parts stay for a
// later attempt and no decoded file appears.
class RefusedSet : public decoder_test {
  protected:
    // Decodes, and checks that nothing but the stored parts changed.
    refusal decode_refused(std::string_view request) {
        std::vector<std::string> stored = entries("work");
        std::int16_t code = decode(request);
        EXPECT_EQ(entries("work"), stored);
        // The folder of decoded files has to be empty before the call as well, so a test using
        // this helper must not put a file there first.
        EXPECT_EQ(entries("files"), std::vector<std::string>{});
        // The detail is copied out of the context, so the refusal keeps its text when the next
        // decode runs.
        return {code, std::string(ctx.error_detail.view())};
    }
};

TEST_F(RefusedSet, MissingFirstPartAndMissingLaterPart) {
    refusal first = decode_refused("FOO.P01");
    EXPECT_EQ(first.code, result::general_failure);
    // The error detail is cut at 59 characters. "Could not open " takes 15 of them, which leaves
    // 44 for the path, so a long temporary folder loses its end here.
    EXPECT_EQ(first.detail, ("Could not open " + dir / "work/" + "FOO.P01\n").substr(0, 59));

    auto parts = build_parts("FOO.ZIP", random_bytes(62 * 9, 16), 3);
    store(parts[0]);
    store(parts[2]);
    refusal later = decode_refused("FOO.P01");
    EXPECT_EQ(later.code, result::general_failure);
    // Later parts are named after the header's file name in lower case, hence foo.P02, while the
    // first part is named as it was requested.
    EXPECT_EQ(later.detail, "Part foo.P02 missing");
}

TEST_F(RefusedSet, PartWithoutHeaderLine) {
    auto parts = build_parts("FOO.ZIP", random_bytes(62 * 6, 17), 3);
    parts[1].lines.erase(parts[1].lines.begin());
    parts[1].lines.insert(parts[1].lines.begin(), "go_7+. 002 of 002 without its leading blank");
    store_all(parts);
    refusal r = decode_refused("FOO.P01");
    EXPECT_EQ(r.code, result::general_failure);
    EXPECT_EQ(r.detail, "No starting line found in part foo.P02");
}

TEST_F(RefusedSet, ClearedEighthBitsAskForTheFileAgain) {
    auto parts = build_parts("FOO.ZIP", random_bytes(62 * 6, 18), 3);
    for (auto& part : parts)
        for (auto& line : part.lines)
            for (char& ch : line) ch = static_cast<char>(ch & 0x7F);
    store_all(parts);
    refusal r = decode_refused("FOO.P01");
    EXPECT_EQ(r.code, result::bit8_stripped);
    EXPECT_EQ(r.detail, "Please resend file FOO.P01 ");
}

// The header of part 2 is well formed and differs from part 1 only in announcing 559 bytes instead
// of 558. It is the comparison between the parts that refuses it.
TEST_F(RefusedSet, PartTwoWithAnotherFileSizeIsACorruptHeader) {
    auto parts = build_parts("FOO.ZIP", random_bytes(62 * 9, 19), 3);
    parts[1].lines[0] = craft_header(header_text(2, 3, "FOO.ZIP", 62 * 9 + 1, 3 * 64, 3));
    store_all(parts);
    refusal r = decode_refused("FOO.P01");
    EXPECT_EQ(r.code, result::general_failure);
    EXPECT_EQ(r.detail, "Corrupted header, Please resend foo.P02\n");
}

TEST_F(RefusedSet, PartFileCarryingAnotherPartNumber) {
    auto parts = build_parts("FOO.ZIP", random_bytes(62 * 9, 20), 3);
    std::string third = stored_text(parts[2]);
    store_all(parts);
    // Must come after the whole set is stored, since it overwrites part 2 with the text of part 3.
    // The detail then names the part that was expected, P02, not the number found in it.
    dir.write("work/FOO.P02", third);
    refusal r = decode_refused("FOO.P01");
    EXPECT_EQ(r.code, result::wrong_part);
    EXPECT_EQ(r.detail, "The faulting part is P02");
}

TEST_F(RefusedSet, FirstPartThatIsNotPartOne) {
    auto parts = build_parts("FOO.ZIP", random_bytes(62 * 9, 21), 3);
    built_part second = parts[1];
    second.file_name = "FOO.P01";
    store(second);
    refusal r = decode_refused("FOO.P01");
    EXPECT_EQ(r.code, result::wrong_part);
    EXPECT_EQ(r.detail, "The faulting part is P01");
}

TEST_F(RefusedSet, WrongPartCodeLengthInTheLastPart) {
    auto parts = build_parts("FOO.ZIP", random_bytes(62 * 7, 22), 3);  // last part: 1 line
    // The last part holds one line, so its code length should be 64. The header claims 128, as for
    // two lines.
    parts[2].lines[0] = craft_header(header_text(3, 3, "FOO.ZIP", 62 * 7, 2 * 64, 3));
    store_all(parts);
    refusal r = decode_refused("FOO.P01");
    EXPECT_EQ(r.code, result::general_failure);
    EXPECT_EQ(r.detail, "Corrupted header, Please resend foo.P03\n");
}

TEST_F(RefusedSet, HeadersThatCannotNameOrDescribeASet) {
    struct Case {
        std::string header;
        const char* why;
    };
    // The usual values agree with each other: 100 bytes need two lines, and two lines of 64
    // characters give code length 0x80. Each case changes one thing, so the refusal comes from
    // that.
    auto header = [](std::string_view name, long size, unsigned code_length, unsigned lpp,
                     int count = 1) {
        return craft_header(header_text(1, count, name, size, code_length, lpp));
    };
    std::string nul_in_name = header("FOO.ZIP", 100, 0x80, 2);
    // Column 22 is the dot of FOO.ZIP. It is overwritten after the header is built, so the NUL
    // stands in an otherwise complete line.
    nul_in_name[22] = '\0';
    // Seven fields, ending after the code length: lines per part and the two words of the version
    // are absent.
    std::string short_fields = craft_header(" go_7+. 001 of 001 FOO.ZIP 0000100 0080 ");
    const Case cases[] = {
        {header("..", 100, 0x80, 2), "name .."},
        {header(".", 100, 0x80, 2), "name ."},
        {header("GAMES\\", 100, 0x80, 2), "empty last component"},
        {header("C:", 100, 0x80, 2), "drive only"},
        {header("..\\..", 100, 0x80, 2), "path ending in .."},
        {header("ABCDEFGHI.ZIP", 100, 0x80, 2), "13 characters"},
        {header("FOO.ZIP", 100, 0x80, 0), "no lines per part"},
        {header("FOO.ZIP", 100, 0x80, 0x201), "more lines per part than a part holds"},
        {header("FOO.ZIP", -100, 0x80, 2), "negative size"},
        {header("FOO.ZIP", 100, 0x80, 2, 0), "no parts"},
        {nul_in_name, "NUL in the name"},
        {short_fields, "fewer than ten fields"},
    };
    for (const Case& c : cases) {
        built_part part;
        part.file_name = "FOO.P01";
        part.lines = {c.header, data_line("x", 0, 0), data_line("y", 0, 1), " stop_7+. (FOO.P01)"};
        store(part);
        refusal r = decode_refused("FOO.P01");
        EXPECT_EQ(r.code, result::general_failure) << c.why;
        EXPECT_EQ(r.detail, "Corrupted header, Please resend FOO.P01\n") << c.why;
    }
}

TEST_F(DecodeParts, ANulByteInTheHeaderIsReadWhereItStands) {
    // " go_7+. 001 of 001 FOO.ZIP      0000100 0080 002 (7PLUS v1.6) " and the marker at
    // 62..65, the check character at 66, the line CRC at 67 and 68. A NUL is no blank:
    // it ends a number, stands in a word, and is refused in the file name only.
    struct nul_case {
        std::size_t column;
        std::int16_t code;
        const char* detail;  // the error detail when refused
        const char* why;
    };
    const char* corrupt = "Corrupted header, Please resend FOO.7PL\n";
    const nul_case cases[] = {
        {49, result::ok, "", "in the word (7PLUS"},
        {50, result::ok, "", "in the word (7PLUS, after its bracket"},
        {57, result::ok, "", "in the word v1.6)"},
        {65, result::ok, "", "the fourth marker byte"},
        {66, result::ok, "", "the check character: a full header is not refused for it"},
        {67, result::ok, "", "the line CRC"},
        {68, result::ok, "", "the line CRC's second character"},
        {20, result::general_failure, corrupt, "in the file name"},
        {26, result::general_failure, corrupt, "in the blanks that pad the file name"},
        {8, result::general_failure, corrupt, "the part number does not read"},
        {33, result::general_failure, corrupt, "the file size reads as 0"},
        {62, result::bit8_stripped, "Please resend file FOO.7PL ", "in the marker bytes"},
    };
    const std::string bytes = random_bytes(100, 31);
    for (const nul_case& c : cases) {
        auto parts = build_parts("FOO.ZIP", bytes, 2);
        // The columns in the table hold only for a header of exactly 69 characters.
        ASSERT_EQ(parts[0].header().size(), 69u);
        parts[0].header()[c.column] = '\0';
        store(parts[0]);
        // Clears the text of an earlier refusal, so that it cannot pass for the detail of this
        // case.
        ctx.error_detail.clear();
        EXPECT_EQ(decode("FOO.7PL"), c.code) << c.why;
        if (c.code == result::ok) {
            EXPECT_EQ(dir.read("files/foo.zip"), bytes) << c.why;
            // A foo.zip left here would give the next accepted case a rename number instead of ok.
            std::filesystem::remove(dir / "files/foo.zip");
        } else {
            EXPECT_EQ(ctx.error_detail.view(), c.detail) << c.why;
            std::filesystem::remove(dir / "work/FOO.7PL");
        }
    }
}

// Part numbers in file names have two hexadecimal digits, so 255 (PFF) is the last that fits; 300
// would need 12C. The count alone must refuse the set, however many parts are present.
TEST_F(RefusedSet, MoreThan255PartsAreTooBig) {
    // 300 parts announced, one line each; parts 1 to 255 are there and sound.
    constexpr int announced = 300;
    std::string bytes = random_bytes(62 * announced, 23);
    for (int k = 1; k <= 255; ++k) {
        built_part part;
        char name[16];
        std::snprintf(name, sizeof name, "FOO.P%02X", k);
        part.file_name = name;
        part.lines = {craft_header(header_text(k, announced, "FOO.ZIP", 62 * announced, 64, 1)),
                      data_line(bytes, static_cast<std::size_t>(k - 1) * 62, 0),
                      " stop_7+. (" + part.file_name + ")"};
        store(part);
    }
    refusal r = decode_refused("FOO.P01");
    EXPECT_EQ(r.code, result::file_too_big);
}

TEST_F(RefusedSet, DamagedHeaderIsRepairedFirst) {
    std::string bytes = random_bytes(62 * 3, 24);
    auto parts = build_parts("FOO.ZIP", bytes, 3);
    // Column 20 is the first O, so the name reads FXO.ZIP. Taken as it stands, the file would come
    // out under a wrong name; the header has to be repaired before its fields are read.
    parts[0].lines[0][20] = 'X';  // one character of the name changed on the way
    store(parts[0]);
    // Calls decode directly, because the refusal helper demands that no file is written and this
    // set must succeed.
    EXPECT_EQ(decode("FOO.7PL"), result::ok);
    EXPECT_EQ(dir.read("files/foo.zip"), bytes);
}

}  // namespace
}  // namespace velkarn::testing
