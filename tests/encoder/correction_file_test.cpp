// SPDX-License-Identifier: GPL-3.0-or-later
// Answering an error report with a correction file: the report checks, the report
// line, the list of missing lines and the message written for it.
#include <gtest/gtest.h>

#include <initializer_list>

#include "coding/crc.hpp"
#include "coding/crc_trailer.hpp"
#include "coding/part_format.hpp"
#include "context/result_codes.hpp"
#include "encoder/correction_file.hpp"
#include "encoder/encode_file.hpp"
#include "encoder/report_reader.hpp"
#include "encoder_fixture.hpp"

namespace velkarn {
namespace {

using testing::sample_bytes;
using testing::import_message;

// A bare name: dir_ writes the request and platform::open_file and crc_trailer open it by the same
// name, so the tests need the current directory to be the one dir_ stands for.
constexpr const char* request_path = "VELKARN.$$$";

// One entry of an expected list: a part token, or a line token with its data line.
struct entry {
    // listed() takes every kind other than 'P' as a line token.
    char kind;  // 'P' or 'L'
    // Parts count from 1 and lines from 0 within their part, so the first line of a file is {'P',
    // 1}, {'L', 0}.
    unsigned number;
};

// A test makes the file with make_file, the report with write_request, runs correct, and compares
// the body of the message in the import file with correction_body over listed. The expected data
// lines are computed here from content_, not read from the output. make_file must come before
// listed or data_line, as both read content_.
class CorrectionFile : public testing::EncoderTest {
  protected:
    // The file of the file area that the report is about.
    void make_file(std::string_view name, std::size_t size, std::uint32_t seed = 1) {
        // Each call replaces content_, so with several files the expected data lines belong to the
        // one made last.
        content_ = sample_bytes(size, seed);
        dir_.write(std::string("FILES/") + std::string(name), content_);
    }

    // A request message with an error report: the report line, the list, the end line
    // "00", the trailer as the server's own report writer appends it, the text end.
    // `before` goes in front of the report line.
    std::int64_t write_request(std::string_view report_line, std::string_view list,
                               std::string_view before = "") {
        // Mail lines ahead of the report, which the encoder has to pass over to find it. They are
        // the same in each test, so only `before` and the report itself vary.
        std::string text = "SP KORMUL@KORMUL < DL1ABC\nNAME.ERR\n\n go_text. NAME.ERR\n";
        text += before;
        // Measured after `before`, so it is the offset of the report line's first character even
        // when `before` leaves a line unfinished. crc_trailer gets it as the start of the text to
        // cover.
        const auto report_start = static_cast<std::int64_t>(text.size());
        text += report_line;
        text += "\n";
        text += list;
        text += "00\n";
        dir_.write(request_path, text);
        coding::error_text detail;
        // An EXPECT and not an ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_EQ(coding::crc_trailer(request_path, "7P", "00\n", false,
                                      static_cast<std::int32_t>(report_start), detail),
                  coding::trailer_ok);
        // The trailer was appended to the file on disk, not to `text`, so the file is read back
        // before the text end goes behind it. Written from `text`, the request would lose its
        // trailer.
        std::string written = dir_.read(request_path);
        dir_.write(request_path, written + " stop_text.\n/EX\n");
        open_request();
        return report_start;
    }

    // Opens the request anew from its start and replaces the stream in ctx_. It must follow the
    // last change to the file, so that the encoder reads the bytes as they now are. A failed
    // assertion leaves only this function, not the test that called it.
    void open_request() {
        ctx_.request_path = request_path;
        ctx_.request_file = platform::open_file(request_path, platform::open_mode::read_text);
        ASSERT_TRUE(ctx_.request_file.is_open());
    }

    // Runs encode_file on the request that is open in ctx_, so write_request must have been called
    // before. The defaults answer NAME.ERR with no destination of its own, in which case the
    // message is titled NAME.COR.
    std::int16_t correct(std::string_view target = "FILES\\NAME.ERR",
                         std::optional<std::string_view> destination = std::nullopt) {
        return encode_file(ctx_, target, 9424, "\\SUB\\", destination);
    }

    // The line as the encoder must code it for the bytes at this offset of content_. The array
    // starts as zeros and only bytes inside the file are copied, so a short last line is padded:
    // in a file of 100 bytes, offset 62 gives 38 bytes of content and then zeros.
    std::string data_line(std::int64_t offset, unsigned line_number) const {
        coding::line_bytes bytes{};
        for (std::size_t i = 0; i < bytes.size(); ++i)
            if (offset + static_cast<std::int64_t>(i) < static_cast<std::int64_t>(content_.size()))
                bytes[i] = static_cast<std::uint8_t>(content_[offset + i]);
        coding::code_line line = coding::encode_data_line(bytes, line_number);
        return std::string(line.data(), line.size());
    }

    // The tokens and data lines of a list as the correction must carry them; a line
    // behind the end of the file has its token only.
    std::vector<std::string> listed(std::initializer_list<entry> entries, unsigned lines_per_part) {
        std::vector<std::string> lines;
        // An entry list must begin with a 'P': the offset below uses part - 1, which in unsigned
        // arithmetic would wrap for part 0.
        unsigned part = 0;
        char token[16];
        for (const auto& e : entries) {
            if (e.kind == 'P') {
                part = e.number;
                std::snprintf(token, sizeof token, " P%02x:", part);
                lines.emplace_back(token);
                continue;
            }
            std::snprintf(token, sizeof token, " L%03X:", e.number);
            lines.emplace_back(token);
            std::int64_t offset = (std::int64_t{part - 1} * lines_per_part + e.number) * 62;
            if (offset < static_cast<std::int64_t>(content_.size()))
                lines.push_back(data_line(offset, e.number));
        }
        return lines;
    }

    // The body a correction must have: start, correction line, the list, the end
    // token, the trailer over the correction line through the end token, the text end.
    static std::vector<std::string> correction_body(std::string_view part_name,
                                                    std::string_view correction_line,
                                                    const std::vector<std::string>& list) {
        std::vector<std::string> body = {" go_text. " + std::string(part_name),
                                         std::string(correction_line)};
        body.insert(body.end(), list.begin(), list.end());
        // The end token goes in before the sum is taken, since the trailer covers it too.
        body.emplace_back(" P00:");
        std::uint16_t crc = 0;
        // Starts at 1 to leave out the " go_text." line. Each line counts with its newline, and
        // the sum so far is passed on to the next call, so the result is that of the whole text in
        // one piece.
        for (std::size_t i = 1; i < body.size(); ++i) crc = coding::crc_of(body[i] + "\n", crc);
        char trailer[16];
        std::snprintf(trailer, sizeof trailer, "CRC %04X", crc);
        body.emplace_back(trailer);
        body.emplace_back(" stop_text.");
        return body;
    }

    // Copies the lines into the type correction_body returns, so that EXPECT_EQ can compare the
    // two and print both.
    static std::vector<std::string> body_of(const import_message& message) {
        auto body = message.body();
        return {body.begin(), body.end()};
    }

    // Bytes of the file made last, the source of the expected data lines.
    std::string content_;
};

TEST_F(CorrectionFile, AnswersTheReportLineByLine) {
    make_file("NAME.ZIP", 20000);
    write_request("7PLUS error report: NAME.ZIP 098 20000", "01\n005 FFF\n02\n000 01A FFF\n");
    // Fatal, because without a correction the checks below have no message to look at.
    ASSERT_EQ(correct(), result::ok);
    EXPECT_EQ(ctx_.messages_written, 1);
    EXPECT_TRUE(ctx_.request_file.is_open());  // reopened for the rest of the run

    auto messages = import_messages();
    ASSERT_EQ(messages.size(), 1u);
    const import_message& m = messages[0];
    EXPECT_TRUE(m.ended);
    const std::vector<std::string> header = {"SP DL1ABC@DB0XYZ < DB0KOR", "7+ File: NAME.COR", "",
                                             "Destination: \\SUB\\NAME.COR",
                                             "7PFrom: KORMUL@DB0KOR"};
    EXPECT_EQ(std::vector<std::string>(m.lines.begin(), m.lines.begin() + m.body_start), header);

    // Line 5 of part 1 is bytes 310..371, line 0 of part 2 bytes 9,424..9,485, line 1A
    // of part 2 bytes 11,036..11,097.
    const std::vector<std::string> expected = {
        " go_text. NAME.COR",
        "7PLUS correction: NAME.ZIP 20000",
        " P01:",
        " L005:",
        data_line(310, 5),
        " P02:",
        " L000:",
        data_line(9424, 0),
        " L01A:",
        data_line(11036, 26),
        " P00:",
    };
    auto body = body_of(m);
    // The two lines more are the trailer and " stop_text.". The check is fatal because the next
    // one takes expected.size() lines from the body and would run past the end of a shorter one.
    ASSERT_EQ(body.size(), expected.size() + 2);
    EXPECT_EQ(std::vector<std::string>(body.begin(), body.begin() + expected.size()), expected);
    // correction_body adds the start, the correction line and the end token itself, so the slice
    // leaves out the first two lines and the last. The comparison above fixes the data literally;
    // this one adds the trailer and the text end.
    EXPECT_EQ(body, correction_body("NAME.COR", "7PLUS correction: NAME.ZIP 20000",
                                    {expected.begin() + 2, expected.end() - 1}));

    // The receiver's check of the trailer passes.
    coding::error_text detail;
    // The text checked runs from the correction line through the end token, the same range
    // correction_body sums up.
    EXPECT_EQ(coding::crc_trailer("IMPORT.IMP", "7PLUS corr", " P00:\n", true, 0, detail),
              coding::trailer_ok)
        << detail.c_str();
}

TEST_F(CorrectionFile, ReadsTheListOfMissingLines) {
    struct Case {
        const char* why;
        std::size_t file_size;
        const char* report_line;
        const char* list;
        // The hexadecimal count of the report line as a number: 098 is 152. The two must agree, or
        // listed() computes the wrong offsets.
        unsigned lines_per_part;
        // The array behind this list lives as long as `cases`, because `cases` is initialised
        // directly from the braces. A Case built in a function and returned would refer to an
        // array that is gone.
        std::initializer_list<entry> expected;
    };
    const Case cases[] = {
        {"lower-case hexadecimal",
         20000,
         "7PLUS error report: NAME.ZIP 098 20000",
         "01\n005 fff\n02\n000 01a fff\n",
         152,
         {{'P', 1}, {'L', 5}, {'P', 2}, {'L', 0}, {'L', 26}}},
        {"part tokens in lower-case hexadecimal",
         3720,
         "7PLUS error report: NAME.ZIP 002 3720",
         "1A\n001 FFF\n",
         2,
         {{'P', 0x1A}, {'L', 1}}},
        {"leading zeros skipped",
         20000,
         "7PLUS error report: NAME.ZIP 0098 20000",
         "0001\n00005 FFF\n",
         152,
         {{'P', 1}, {'L', 5}}},
        {"no line listed: part token, then the end token",
         20000,
         "7PLUS error report: NAME.ZIP 098 20000",
         "01\nFFF\n",
         152,
         {{'P', 1}}},
        {"no part listed: the end token alone",
         20000,
         "7PLUS error report: NAME.ZIP 098 20000",
         "",
         152,
         {}},
        {"a part listed without lines",
         20000,
         "7PLUS error report: NAME.ZIP 098 20000",
         "01\nFFF\n02\nFFF\n03\n001 FFF\n",
         152,
         {{'P', 1}, {'P', 2}, {'P', 3}, {'L', 1}}},
        {"no FFF 00 at the end: the list stops at the end line",
         20000,
         "7PLUS error report: NAME.ZIP 098 20000",
         "01\n005\n",
         152,
         {{'P', 1}, {'L', 5}}},
        {"a line number outside its part is passed over",
         20000,
         "7PLUS error report: NAME.ZIP 098 20000",
         "01\n098 1FF 005 FFF\n",
         152,
         {{'P', 1}, {'L', 5}}},
        {"a line token beyond 16 bits is passed over",
         20000,
         "7PLUS error report: NAME.ZIP 098 20000",
         "01\n10005 005 FFF\n",
         152,
         {{'P', 1}, {'L', 5}}},
        {"a part number beyond 255 ends the list",
         20000,
         "7PLUS error report: NAME.ZIP 098 20000",
         "01\n005 FFF\n100\n005 FFF\n",
         152,
         {{'P', 1}, {'L', 5}}},
        {"a line behind the end of the file ends the list",
         20000,
         "7PLUS error report: NAME.ZIP 098 20000",
         "05\n000 001 FFF\n",
         152,
         {{'P', 5}, {'L', 0}}},
        {"the last line is padded with zero bytes and ends the list",
         100,
         "7PLUS error report: NAME.ZIP 002 100",
         "01\n001 000 FFF\n",
         2,
         {{'P', 1}, {'L', 1}}},
        {"the last full line of a file does not end the list",
         124,
         "7PLUS error report: NAME.ZIP 002 124",
         "01\n001 000 FFF\n",
         2,
         {{'P', 1}, {'L', 1}, {'L', 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // Each case starts with an empty import file, so that it finds one message, its own. The
        // old stream is closed before the file is emptied and opened again.
        ctx_.output_file.close();
        dir_.write("IMPORT.IMP", "");
        open_import_file();
        make_file("NAME.ZIP", c.file_size);
        write_request(c.report_line, c.list);
        ASSERT_EQ(correct(), result::ok);
        auto messages = import_messages();
        ASSERT_EQ(messages.size(), 1u);
        // The correction line carries the name and size of the report but not its lines per part.
        std::string correction_line = "7PLUS correction: NAME.ZIP " + std::to_string(c.file_size);
        EXPECT_EQ(body_of(messages[0]), correction_body("NAME.COR", correction_line,
                                                        listed(c.expected, c.lines_per_part)));
    }
}

TEST_F(CorrectionFile, ReadsTheReportLineWithAndWithoutALongName) {
    struct Case {
        const char* text;
        const char* name;
        std::uint16_t lines_per_part;
        std::int64_t size;
    };
    // Lines per part are hexadecimal (1e4 is 484) and the size is decimal. Fields that are absent
    // come out as 0 or empty. A name is kept to 12 characters, and the longer one here leaves the
    // lines per part at 0, a count that the encoder refuses as an invalid report.
    const Case cases[] = {
        {"7PLUS error report: NAME.ZIP 098 20000", "NAME.ZIP", 152, 20000},
        {"7PLUS error report: NAME.ZIP 098 /Name of the file.zip/ 20000", "NAME.ZIP", 152, 20000},
        {"7PLUS error report: name.zip 1e4 /x/ 7", "name.zip", 0x1E4, 7},
        {"7PLUS error report: NAME.ZIP 098", "NAME.ZIP", 152, 0},
        {"7PLUS error report: VERYLONGNAME.ZIP 098 20000", "VERYLONGNAME", 0, 20000},
        {"7PLUS error report:", "", 0, 0},
    };
    for (const auto& c : cases) {
        report_line_fields fields = parse_report_line(c.text);
        EXPECT_EQ(fields.name, c.name) << c.text;
        EXPECT_EQ(fields.lines_per_part, c.lines_per_part) << c.text;
        EXPECT_EQ(fields.size, c.size) << c.text;
    }
}

TEST_F(CorrectionFile, AReportLineLongerThanATextLineIsReadWhole) {
    // 38 characters of long name make a line of 79, 39 one of exactly 80, 64 one of 105.
    for (std::size_t length : {38u, 39u, 64u}) {
        SCOPED_TRACE(length);
        ctx_.output_file.close();
        dir_.write("IMPORT.IMP", "");
        open_import_file();
        make_file("NAME.ZIP", 20000);
        std::string line = "7PLUS error report: NAME.ZIP 098 /" + std::string(length, 'n') + "/ ";
        // A size wrong by one is tried first: the refusal shows that the number behind the long
        // name is really compared, not passed over.
        write_request(line + "19999", "01\n005 FFF\n");
        EXPECT_EQ(correct(), result::general_failure) << "the size is behind the long name";
        EXPECT_EQ(ctx_.error_detail, "Size is not the same\n");

        // The import file is not emptied after the refusal, so the single message expected below
        // also shows that the refused report wrote nothing.
        write_request(line + "20000", "01\n005 FFF\n02\n000 01A FFF\n");
        ASSERT_EQ(correct(), result::ok);
        auto messages = import_messages();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(
            body_of(messages[0]),
            correction_body("NAME.COR", "7PLUS correction: NAME.ZIP 20000",
                            listed({{'P', 1}, {'L', 5}, {'P', 2}, {'L', 0}, {'L', 26}}, 152)));
    }
}

TEST_F(CorrectionFile, TakesTheBaseNameFromTheRequestAndTheExtensionFromTheReport) {
    // Same size as B.ZIP but other bytes: the size check cannot tell the two apart, so only the
    // data line shows which file was read.
    make_file("NAME.ZIP", 20000, 1);
    make_file("B.ZIP", 20000, 2);  // content_ now holds B.ZIP
    write_request("7PLUS error report: NAME.ZIP 098 20000", "01\n005 FFF\n");
    // The base name B comes from the target and the extension ZIP from the report, which leads to
    // B.ZIP. The destination's directory appears in the title only.
    ASSERT_EQ(correct("FILES\\B.ERR", "C:\\IN\\B.ZIP"), result::ok);
    auto messages = import_messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].title(), "7+ File: C:\\IN\\B.COR");
    EXPECT_EQ(messages[0].header("Destination: "), "\\SUB\\B.COR");
    // The correction line still names NAME.ZIP, as the report does, although the data comes from
    // B.ZIP.
    EXPECT_EQ(body_of(messages[0]), correction_body("B.COR", "7PLUS correction: NAME.ZIP 20000",
                                                    listed({{'P', 1}, {'L', 5}}, 152)));
}

TEST_F(CorrectionFile, RefusesABadReportBeforeWritingAnything) {
    struct Case {
        const char* why;
        const char* target;
        const char* report_line;
        bool damage;  // a list character changed behind the trailer's back
        std::int16_t result;
        const char* error_detail;
    };
    // The result tells the kinds of refusal apart: general_failure for a size or trailer that does
    // not match, file_not_found for a missing file, and no_file_name for a report line that cannot
    // be used. The count 201 is hexadecimal, 513 lines.
    const Case cases[] = {
        {"the size differs by one byte", "FILES\\NAME.ERR",
         "7PLUS error report: NAME.ZIP 098 19999", false, result::general_failure,
         "Size is not the same\n"},
        {"the size differs, with a long name", "FILES\\NAME.ERR",
         "7PLUS error report: NAME.ZIP 098 /long/ 20001", false, result::general_failure,
         "Size is not the same\n"},
        {"the list was damaged", "FILES\\NAME.ERR", "7PLUS error report: NAME.ZIP 098 20000", true,
         result::general_failure, "Is corrupted\n"},
        {"the file to correct is missing", "FILES\\B.ERR", "7PLUS error report: NAME.ZIP 098 20000",
         false, result::file_not_found, "FILES\\B.zip Does not exist\n"},
        {"no lines per part", "FILES\\NAME.ERR", "7PLUS error report: NAME.ZIP 000 20000", false,
         result::no_file_name, "\a'FILES\\NAME.ERR': invalid error report. Break.\n"},
        {"a reported name that leads elsewhere", "FILES\\NAME.ERR",
         "7PLUS error report: X.\\..\\Y 098 20000", false, result::no_file_name,
         "\a'FILES\\NAME.ERR': invalid error report. Break.\n"},
        {"more lines per part than a part holds", "FILES\\NAME.ERR",
         "7PLUS error report: NAME.ZIP 201 20000", false, result::no_file_name,
         "\a'FILES\\NAME.ERR': invalid error report. Break.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        ctx_.output_file.close();
        dir_.write("IMPORT.IMP", "");
        open_import_file();
        // Cases share their error text, so a detail left over from the case before could make this
        // one pass.
        ctx_.error_detail.clear();
        ctx_.messages_written = 0;
        make_file("NAME.ZIP", 20000);
        write_request(c.report_line, "01\n005 FFF\n");
        if (c.damage) {
            std::string text = dir_.read(request_path);
            text.replace(text.find("005 FFF"), 3, "006");
            dir_.write(request_path, text);
            // write_request opened the request before the damage; it is opened again so that the
            // changed text is read.
            open_request();
        }
        EXPECT_EQ(correct(c.target), c.result);
        EXPECT_EQ(ctx_.error_detail, c.error_detail);
        EXPECT_EQ(ctx_.messages_written, 0);
        // Closed before reading, so that anything still held in the stream's buffer would show up
        // in the file.
        ctx_.output_file.close();
        EXPECT_EQ(dir_.read("IMPORT.IMP"), "");
    }
}

TEST_F(CorrectionFile, AReportWithoutAReportLineIsInvalid) {
    // The checked text starts in the middle of a line, where the request stands; read
    // from the start, no line begins with "7PLUS ".
    make_file("NAME.ZIP", 20000);
    // "XX" has no newline, so the line reads "XX7PLUS error report: ..." and the returned start
    // lies two characters into it.
    std::int64_t start =
        write_request("7PLUS error report: NAME.ZIP 098 20000", "01\n005 FFF\n", "XX");
    // Puts the request at the "7", from where the trailer matches; the refusal therefore comes
    // from the search for the report line and not from the trailer check.
    ASSERT_TRUE(ctx_.request_file.seek(start));
    EXPECT_EQ(correct(), result::no_file_name);
    EXPECT_EQ(ctx_.error_detail, "\a'FILES\\NAME.ERR': invalid error report. Break.\n");
    ctx_.output_file.close();
    EXPECT_EQ(dir_.read("IMPORT.IMP"), "");
}

TEST_F(CorrectionFile, EachTrailerCoversItsOwnMessageOnly) {
    // Two corrections in one import file, the second behind a rollover check that does
    // not roll: each trailer is over its own lines.
    make_file("NAME.ZIP", 20000);
    write_request("7PLUS error report: NAME.ZIP 098 20000", "01\n005 FFF\n");
    ASSERT_EQ(correct(), result::ok);
    // The import file stays open between the two calls, so the second correction goes behind the
    // first. A sum carried over from the first message would change the trailer of messages[1].
    write_request("7PLUS error report: NAME.ZIP 098 20000", "02\n001 FFF\n");
    ASSERT_EQ(correct(), result::ok);
    auto messages = import_messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(body_of(messages[1]), correction_body("NAME.COR", "7PLUS correction: NAME.ZIP 20000",
                                                    listed({{'P', 2}, {'L', 1}}, 152)));
}

TEST_F(CorrectionFile, GoesThroughTheImportFileRollover) {
    // One message allowed and one already counted: the file is full before the correction is
    // written, so it has to go to the next one.
    ctx_.messages_per_file = 1;
    ctx_.messages_written = 1;
    start_import_numbering(ctx_);
    make_file("NAME.ZIP", 20000);
    write_request("7PLUS error report: NAME.ZIP 098 20000", "01\n005 FFF\n");
    ASSERT_EQ(correct(), result::ok);
    EXPECT_EQ(ctx_.output_path, "IMPORT.001");
    // 1 and not 2, as the count starts again with the new file.
    EXPECT_EQ(ctx_.messages_written, 1);
    EXPECT_TRUE(import_messages("IMPORT.IMP").empty());
    auto messages = import_messages("IMPORT.001");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(body_of(messages[0]), correction_body("NAME.COR", "7PLUS correction: NAME.ZIP 20000",
                                                    listed({{'P', 1}, {'L', 5}}, 152)));
}

TEST(ErrorReportName, IsTheExtensionErrInAnyCase) {
    struct Case {
        const char* path;
        bool expected;
    };
    // Only the first three characters after the last full stop count, which is why NAME.ERRX
    // passes. In C:\A.ERR\NAME the last full stop is in the directory, and what follows it begins
    // with ERR.
    const Case cases[] = {
        {"FILES\\NAME.ERR", true}, {"name.err", true}, {"NAME.ERRX", true},
        {"NAME.ER", false},        {"NAME", false},    {"NAME.ZIP", false},
        {"C:\\A.ERR\\NAME", true},  // the extension is taken from the last full stop
        {"NAME.ERR.ZIP", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_error_report_name(c.path), c.expected) << c.path;
}

// Reads the list tokens of a text.
std::vector<std::uint32_t> tokens_of(std::string_view text) {
    // Declared before the stream and the reader, so it is destroyed after them.
    velkarn::testing::temp_dir dir;
    dir.write("LIST", text);
    platform::stream in = platform::open_file(dir / "LIST", platform::open_mode::read_text);
    report_list_reader list(in);
    std::vector<std::uint32_t> values;
    // Far more tokens than the texts below hold: a reader that never reports the end fails the
    // test and does not hang it.
    for (int guard = 0; guard < 100; ++guard) {
        auto value = list.next();
        if (!value) return values;
        values.push_back(*value);
    }
    ADD_FAILURE() << "the list did not end";
    return values;
}

TEST(ReportList, StopsAtTheEndOfTheReportOrOfTheMessage) {
    using values = std::vector<std::uint32_t>;
    const std::uint32_t too_large = report_list_reader::too_large;
    // A "00" on a line of its own ends the list and is not returned, nor is the trailer behind it
    // read as tokens.
    EXPECT_EQ(tokens_of("01\n005 FFF\n00\nCRC 1234\n"), (values{1, 5, 0xFFF}));
    // Here the first "00" stands behind FFF on the same line, so it is returned as 0; the one on
    // its own line ends the list. Carriage returns make no difference.
    EXPECT_EQ(tokens_of("01\r\n005 FFF 00\r\n00\r\nCRC 1234\r\n"), (values{1, 5, 0xFFF, 0}));
    // Without an end line, the text end gives a single 0 and the list stops, before the next
    // message is reached.
    EXPECT_EQ(tokens_of("01\n005\n stop_text.\n/EX\nSP NEXT@MESSAGE\n"), (values{1, 5, 0}));
    // The last token counts even when the text ends right behind it.
    EXPECT_EQ(tokens_of("01\n005 01a"), (values{1, 5, 0x1A}));
    // Leading zeros do not count towards the size: 200 ones are a single too_large, while sixteen
    // digits that amount to 2 are read as 2.
    EXPECT_EQ(tokens_of("01\n" + std::string(200, '1') + " 00001 0000000000000002\n00\n"),
              (values{1, too_large, 1, 2}));
    // The limit is 16 bits: FFFF is still returned as a value, 12345 is not. The end line is
    // recognised without a newline too.
    EXPECT_EQ(tokens_of("01\n12345 FFFF\n00"), (values{1, too_large, 0xFFFF}));
}

}  // namespace
}  // namespace velkarn
