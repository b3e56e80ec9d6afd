// SPDX-License-Identifier: GPL-3.0-or-later
// The message CRC trailer behind error reports and correction texts.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <string>

#include "coding/crc.hpp"
#include "coding/crc_trailer.hpp"
#include "support/temp_dir.hpp"

namespace velkarn::coding {
namespace {

// Runs crc_trailer in both modes on small text files: with verify false it appends a CRC line for
// the text from a start line through an end line, and with verify true it checks the line already
// there. Tests build a text from these constants, write it to a temporary directory, call the
// function and compare the result code, the error text or the file. The expected trailer comes
// from trailer_for, which applies crc_of directly to the covered text. This head has a line that
// itself begins with 7P, so a search for that short prefix must start behind the head.
const std::string message_head = "SP USER@BBS < KORMUL\n7+ File: FOO.ERR\n7PFrom: KORMUL\n\n";
const std::string report = "7PLUS error report: FOO.ZIP 010\n 001\n 0A3\n00\n";
const std::string correction =
    "7PLUS correction: FOO.ZIP 1234\n P01:\n L001:\nsome line text\n P00:\n";

std::string trailer_for(std::string_view covered) {
    char line[16];
    // Four upper-case digits with leading zeros, so 0x1F gives "CRC 001F". With the line end and
    // the terminator that is ten characters, which fits the buffer of sixteen.
    std::snprintf(line, sizeof line, "CRC %04X\n", crc_of(covered));
    return line;
}

struct trailer_file {
    testing::temp_dir dir;
    // Members are initialised in the order they are declared, so dir has to stay above path.
    std::string path = dir / "IMPORT.TXT";
    error_text error_detail;

    void write(const std::string& content) const { dir.write("IMPORT.TXT", content); }
    std::string read() const { return dir.read("IMPORT.TXT"); }
    // The error text goes into the member and stays there until the next run, so a test can read
    // it after checking the result.
    std::int16_t run(std::string_view start, std::string_view end, bool verify,
                     std::int32_t offset = 0) {
        return crc_trailer(path, start, end, verify, offset, error_detail);
    }
};

TEST(CrcTrailer, WriteModeAppendsTheCrcOfTheCoveredLines) {
    trailer_file f;
    const std::string before = message_head + " go_text. FOO.ERR\n";
    f.write(before + report);
    // From the offset on, the go_text line does not begin with 7P, so the first match is the start
    // line of the report. The lines " 001" and " 0A3" do not end the range, because the end line
    // has to be exactly 00.
    ASSERT_EQ(f.run("7P", "00\n", false, static_cast<std::int32_t>(message_head.size())),
              trailer_ok);
    // The "7PFrom:" line before the saved position is not covered.
    EXPECT_EQ(f.read(), before + report + trailer_for(report));
    // If the additional line left the CRC unchanged, the comparison above could not tell which
    // start was used.
    EXPECT_NE(trailer_for(report), trailer_for("7PFrom: KORMUL\n" + report));

    // The receiver checks it from its own start prefix.
    EXPECT_EQ(f.run("7PLUS error", "00\n", true), trailer_ok);
}

TEST(CrcTrailer, CorrectionRoundTrip) {
    trailer_file f;
    f.write(message_head + " go_text. FOO.COR\n" + correction);
    // The end line here is " P00:" with its leading blank; the earlier " P01:" must not stop the
    // range.
    ASSERT_EQ(f.run("7P", " P00:\n", false, static_cast<std::int32_t>(message_head.size())),
              trailer_ok);
    EXPECT_EQ(f.read(),
              message_head + " go_text. FOO.COR\n" + correction + trailer_for(correction));
    // Text may follow the trailer.
    f.write(f.read() + " stop_text.\n");
    // The longer prefix does not match the 7PFrom line, so this search can begin at offset 0 and
    // still find the correction.
    EXPECT_EQ(f.run("7PLUS corr", " P00:\n", true), trailer_ok);
}

TEST(CrcTrailer, LineEndsAndBlankLinesDoNotChangeTheCrc) {
    const std::string lf = report + trailer_for(report);
    std::string crlf, cr;
    for (char c : lf) {
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
        cr += c == '\n' ? '\r' : c;
    }
    std::string blank = message_head;
    // Each line end becomes one line end and two blank lines, in the trailer as well as in the
    // report, and the message head stands before the start line.
    for (char c : lf) blank += c == '\n' ? std::string("\n\r\n\n") : std::string(1, c);
    std::string lower = report + "CRC " + trailer_for(report).substr(4);
    // Starts behind "CRC " so that only the digits become lower case; the keyword itself must keep
    // its capitals to be recognised.
    for (std::size_t i = report.size() + 4; i < lower.size(); ++i)
        lower[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(lower[i])));
    for (const std::string& content : {lf, crlf, cr, blank, lower}) {
        trailer_file f;
        f.write(content);
        EXPECT_EQ(f.run("7PLUS error", "00\n", true), trailer_ok) << content;
    }
}

TEST(CrcTrailer, ZeroDigitsPassOnlyForACrcOfZero) {
    // Find a report line whose covered range has the CRC 0.
    std::string zero_report;
    // The four letters give 456,976 names for 65,536 possible CRC values, so a hit is to be
    // expected. Every loop also tests zero_report, so the first hit ends all four.
    for (char a = 'A'; a <= 'Z' && zero_report.empty(); ++a)
        for (char b = 'A'; b <= 'Z' && zero_report.empty(); ++b)
            for (char c = 'A'; c <= 'Z' && zero_report.empty(); ++c)
                for (char d = 'A'; d <= 'Z' && zero_report.empty(); ++d) {
                    const std::string text =
                        std::string("7PLUS error report: ") + a + b + c + d + ".ZIP 001\n00\n";
                    if (crc_of(text) == 0) zero_report = text;
                }
    ASSERT_FALSE(zero_report.empty());
    trailer_file f;
    f.write(zero_report + "CRC 0000\n");
    EXPECT_EQ(f.run("7PLUS error", "00\n", true), trailer_ok);
    f.write(zero_report + "CRC 0\n");
    EXPECT_EQ(f.run("7PLUS error", "00\n", true), trailer_ok) << "fewer digits are accepted";
    // The report has a CRC other than zero, so zero digits must be compared like any others and
    // not taken as a missing value.
    f.write(report + "CRC 0000\n");
    EXPECT_EQ(f.run("7PLUS error", "00\n", true), trailer_failed);
    EXPECT_EQ(f.error_detail, "Is corrupted\n");
}

TEST(CrcTrailer, EachFailureHasItsText) {
    struct Case {
        std::string content;
        bool verify;
        std::int32_t offset;
        const char* text;
        const char* why;
    };
    const std::string good = report + trailer_for(report);
    std::string damaged = good;
    // Turns 0A3 into 1A3. The index found in report also holds in good, which begins with the same
    // text. The start line, end line and trailer stay intact, so only the comparison of the CRC
    // can fail.
    damaged[report.find("0A3")] = '1';
    const Case cases[] = {
        {"SP X\nnothing here\n", true, 0, "Failure CRC no start found in\n", "no start line"},
        {message_head + report, true, static_cast<std::int32_t>(message_head.size() + 5),
         "Failure CRC no start found in\n", "the start line lies before the offset"},
        {good, true, -1, "Failure CRC no start found in\n", "a negative offset"},
        {good, true, 100000, "Failure CRC no start found in\n", "an offset behind the end"},
        {"7PLUS error report: FOO.ZIP 010\n 001\n000\n", true, 0, "Failure CRC no end found in\n",
         "the end line must be exactly 00"},
        {"SP X\n", false, 0, "Failure CRC no start found in\n", "write mode fails alike"},
        {"7PLUS error report: FOO.ZIP 010\n", false, 0, "Failure CRC no end found in\n",
         "write mode without an end line"},
        {report, true, 0, "Bad CRC. Wrong version ??\n", "the end line is the last line"},
        {report + "\n\r\n", true, 0, "Bad CRC. Wrong version ??\n", "only blank lines follow"},
        {report + "crc 1234\n", true, 0, "Bad CRC. Wrong version ??\n",
         "the keyword is case-sensitive"},
        {report + "CRC" + trailer_for(report).substr(4), true, 0, "Bad CRC. Wrong version ??\n",
         "the keyword is only CRC followed by a blank"},
        {damaged, true, 0, "Is corrupted\n", "a covered line was changed"},
        {report + "CRC 1234\n", true, 0, "Is corrupted\n", "a wrong value"},
    };
    // A new trailer_file for each case keeps an error text from an earlier case from satisfying
    // the check.
    for (const auto& c : cases) {
        trailer_file f;
        f.write(c.content);
        EXPECT_EQ(f.run("7PLUS error", "00\n", c.verify, c.offset), trailer_failed) << c.why;
        EXPECT_EQ(f.error_detail, c.text) << c.why;
        // This matters most for the write-mode cases, where a failure must not leave a partial
        // trailer behind.
        EXPECT_EQ(f.read(), c.content) << c.why << ": the file is left as it was";
    }
}

TEST(CrcTrailer, MissingFileIsReported) {
    testing::temp_dir dir;
    error_text error_detail;
    EXPECT_EQ(crc_trailer(dir / "NONE.TXT", "7P", "00\n", false, 0, error_detail), trailer_failed);
    EXPECT_EQ(error_detail, "Failure when trying CRC. File not not found\n");
    EXPECT_FALSE(dir.exists("NONE.TXT")) << "write mode creates nothing";
    // Cleared because the second call expects the same text; otherwise the text left by the first
    // call would pass the check.
    error_detail = "";
    EXPECT_EQ(crc_trailer(dir.path().string(), "7P", "00\n", true, 0, error_detail), trailer_failed)
        << "a directory is no file";
    EXPECT_EQ(error_detail, "Failure when trying CRC. File not not found\n");
}

TEST(CrcTrailer, FindsTheFileWithoutRegardToCase) {
    testing::temp_dir dir;
    dir.write("import.txt", report);
    error_text error_detail;
    ASSERT_EQ(crc_trailer(dir / "IMPORT.TXT", "7P", "00\n", false, 0, error_detail), trailer_ok);
    EXPECT_EQ(dir.read("import.txt"), report + trailer_for(report));
    // Together with the read above, this shows that the trailer went into the existing file and
    // not into a second one under the requested spelling.
    EXPECT_FALSE(dir.exists("IMPORT.TXT"));
}

}  // namespace
}  // namespace velkarn::coding
