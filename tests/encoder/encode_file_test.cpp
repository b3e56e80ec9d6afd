// SPDX-License-Identifier: GPL-3.0-or-later
// Encoding a file into part messages: the part sizes, the message layout, the names
// with and without a destination, the refusals, and numbered import files.
#include "encoder/encode_file.hpp"

#include <gtest/gtest.h>

#include "coding/part_format.hpp"
#include "context/result_codes.hpp"
#include "encoder_fixture.hpp"

namespace velkarn {
namespace {

using testing::check_and_decode_part;
using testing::expected_part;
using testing::sample_bytes;
using testing::import_message;

// Runs encode_file on files of known bytes in a temporary directory and reads the import file back
// to check what was written. Most tests call encode(), which keeps the bytes in content_;
// import_messages() then closes the import file and returns its messages, and
// expect_parts_carry_file() decodes them and compares the result with content_. As reading back
// closes the stream, a test that encodes again first empties the file and calls
// open_import_file(). The expected sizes follow from 62 file bytes to a data line and at most 512
// lines to a part.
class EncodeFile : public testing::EncoderTest {
  protected:
    // Writes FILES/NAME.ZIP with `size` bytes and encodes it.
    std::int16_t encode(std::size_t size, std::int32_t part_bytes,
                        std::optional<std::string_view> destination = std::nullopt) {
        content_ = sample_bytes(size);
        dir_.write("FILES/NAME.ZIP", content_);
        return encode_file(ctx_, "FILES\\NAME.ZIP", part_bytes, "\\SUB\\", destination);
    }

    // Checks every part of the messages and that together they carry the file, the
    // last line padded with zero bytes.
    void expect_parts_carry_file(const std::vector<import_message>& messages,
                                 std::string_view header_name, std::uint16_t lines_per_part) {
        std::string decoded;
        const int count = static_cast<int>(messages.size());
        // Parts are numbered from 1 by their place in the vector, so the messages must be passed
        // in part order.
        for (int k = 1; k <= count; ++k)
            decoded += check_and_decode_part(
                messages[k - 1],
                expected_part{k, count, header_name, static_cast<std::int32_t>(content_.size()),
                              lines_per_part});
        // Rounds up to whole lines: 100 bytes give 161 / 62 * 62 = 124. This has to be an ASSERT,
        // since with fewer decoded bytes the substr and the subtraction below would go out of
        // range.
        ASSERT_EQ(decoded.size(), (content_.size() + 61) / 62 * 62);
        // Compared inside EXPECT_TRUE so that a failure prints the short note and not thousands of
        // binary bytes.
        EXPECT_TRUE(decoded.substr(0, content_.size()) == content_) << "bytes differ";
        EXPECT_EQ(decoded.substr(content_.size()),
                  std::string(decoded.size() - content_.size(), '\0'));
    }

    // The bytes last encoded. A test that calls encode_file itself must set this before it uses
    // expect_parts_carry_file.
    std::string content_;
};

TEST_F(EncodeFile, CutsTheFileIntoPartsOfTheRightSize) {
    struct Case {
        std::size_t file_size;
        std::int32_t part_bytes;
        std::uint16_t lines_per_part;
        std::vector<std::size_t> lines;  // data lines of each part
        const char* why;
    };
    // A part of 9424 bytes is 152 lines of 62. So 20000 bytes, which need 323 lines, become 152 +
    // 152 + 19. In the 50003 case 120000 bytes need 1936 lines; a third of that is over 512, so
    // three full parts leave 400 lines for a fourth.
    const Case cases[] = {
        {100, 9424, 2, {2}, "smaller than a part: one part of its own lines"},
        {20000, 9424, 0x098, {152, 152, 19}, "short last part"},
        {18848, 9424, 152, {152, 152}, "exact multiple: full last part"},
        {60000, 50002, 0x1E4, {484, 484}, "50002 asks for two parts"},
        {120000, 50003, 0x200, {512, 512, 512, 400}, "three parts asked, 512 lines at most"},
        {62, 9424, 1, {1}, "one full line"},
        {63, 9424, 2, {2}, "a second line of one byte"},
        {124, 9424, 2, {2}, "two full lines and no third"},
        {30000, 0, 484, {484}, "part_bytes 0: the whole file when it fits"},
        {40000, 0, 512, {512, 134}, "part_bytes 0: parts of 512 lines"},
        {40000, -62, 512, {512, 134}, "a negative size is taken like 0"},
        {1000, 100, 2, {2, 2, 2, 2, 2, 2, 2, 2, 1}, "a size between lines counts as its lines"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // Each case starts with an empty import file and a zero count. The file is opened for
        // appending, so without this the messages of earlier cases would be read back too.
        ctx_.output_file.close();
        dir_.write("IMPORT.IMP", "");
        open_import_file();
        ctx_.messages_written = 0;

        ASSERT_EQ(encode(c.file_size, c.part_bytes), result::ok);
        auto messages = import_messages();
        ASSERT_EQ(messages.size(), c.lines.size());
        EXPECT_EQ(ctx_.messages_written, static_cast<std::int32_t>(c.lines.size()));
        for (std::size_t k = 0; k < messages.size(); ++k) {
            std::string name = coding::part_file_name("NAME", static_cast<int>(k + 1),
                                                      static_cast<int>(c.lines.size()));
            EXPECT_EQ(messages[k].title(), "7+ File: " + name);
            EXPECT_EQ(testing::find_part(messages[k]).data.size(), c.lines[k]) << "part " << k + 1;
        }
        expect_parts_carry_file(messages, "NAME.ZIP", c.lines_per_part);
    }
}

TEST_F(EncodeFile, WritesOneMessagePerPartLineByLine) {
    ctx_.new_password = "geheim";
    ASSERT_EQ(encode(100, 9424), result::ok);
    auto messages = import_messages();
    ASSERT_EQ(messages.size(), 1u);
    const import_message& m = messages[0];
    ASSERT_TRUE(m.ended);

    auto line_of = [](const coding::code_line& line) {
        return std::string(line.data(), line.size());
    };
    // Both start as zeros. The second line gets only the last 38 of the 100 bytes, and its other
    // 24 stay zero, which is the padding the encoder must produce.
    coding::line_bytes first{}, second{};
    std::copy_n(content_.data(), 62, first.begin());
    std::copy_n(content_.data() + 62, 38, second.begin());
    // The header's 0x80 is the code length of the part: 2 data lines of 64 characters are 128.
    // Data lines are numbered from 0, while the part number starts at 1.
    const std::vector<std::string> expected = {
        "SP DL1ABC@DB0XYZ < DB0KOR",
        "7+ File: NAME.7PL",
        "",
        "Destination: \\SUB\\NAME.7PL",
        "7PFrom: KORMUL@DB0KOR",
        "Pass: geheim",
        line_of(coding::format_header_line(1, 1, "NAME.ZIP", 100, 0x80, 2)),
        line_of(coding::encode_data_line(first, 0)),
        line_of(coding::encode_data_line(second, 1)),
        " stop_7+. (NAME.7PL)",
    };
    EXPECT_EQ(m.lines, expected);
    EXPECT_EQ(ctx_.messages_written, 1);
}

TEST_F(EncodeFile, TheBufferSizeDoesNotChangeWhatIsWritten) {
    // 8192 is no multiple of 62, and the 1 used below is smaller than a single line, so neither
    // size lines up with the data lines.
    ctx_.io_buffer_size = 8192;
    ASSERT_EQ(encode(20000, 9424), result::ok);
    ctx_.output_file.close();
    std::string with_full_buffer = dir_.read("IMPORT.IMP");
    dir_.write("IMPORT.IMP", "");
    open_import_file();
    ctx_.io_buffer_size = 1;
    ASSERT_EQ(encode(20000, 9424), result::ok);
    ctx_.output_file.close();
    EXPECT_TRUE(dir_.read("IMPORT.IMP") == with_full_buffer);
}

// The title keeps the destination's directory and the footer drops it, while the "Destination: "
// line still carries the name of the source file.
TEST_F(EncodeFile, ADestinationNamesTheTitleFooterAndHeader) {
    ASSERT_EQ(encode(20000, 9424, "C:\\IN\\MYPROG.ZIP"), result::ok);
    auto messages = import_messages();
    ASSERT_EQ(messages.size(), 3u);
    const import_message& part2 = messages[1];
    EXPECT_EQ(part2.title(), "7+ File: C:\\IN\\MYPROG.P02");
    EXPECT_EQ(part2.header("Destination: "), "\\SUB\\NAME.P02");
    EXPECT_EQ(testing::find_part(part2).footer, " stop_7+. (MYPROG.P02)");
    expect_parts_carry_file(messages, "MYPROG.ZIP", 152);
}

TEST_F(EncodeFile, NamesTooLongForTheHeaderAreShortenedTheDosWay) {
    struct Case {
        const char* file;  // in FILES
        std::optional<std::string_view> destination;
        const char* header_name;
        const char* part_name;
        const char* title;
    };
    // Header names are cut to eight and three characters, but the title keeps the long base name
    // and replaces only the last extension: ARCHIVE.TAR.GZ gives ARCHIVE.TAR in the header and
    // ARCHIVE.TAR.7PL in the title. The dot in C:\IN.DIR must not be taken for the start of an
    // extension.
    const Case cases[] = {
        {"VERYLONGNAME.ZIP", std::nullopt, "VERYLONG.ZIP", "VERYLONG.7PL", "VERYLONG.7PL"},
        {"DATA.BACKUP", std::nullopt, "DATA.BAC", "DATA.7PL", "DATA.7PL"},
        {"NAME.ZIP", "C:\\IN\\ARCHIVE.TAR.GZ", "ARCHIVE.TAR", "NAME.7PL",
         "C:\\IN\\ARCHIVE.TAR.7PL"},
        {"NAME.ZIP", "C:\\IN\\LONGERNAME.TARGZ", "LONGERNA.TAR", "NAME.7PL",
         "C:\\IN\\LONGERNAME.7PL"},
        {"NAME.ZIP", "C:\\IN.DIR\\MYPROG.ZIP", "MYPROG.ZIP", "NAME.7PL", "C:\\IN.DIR\\MYPROG.7PL"},
        {"NAME.ZIP", "MYPROG", "MYPROG", "NAME.7PL", "MYPROG.7PL"},
        {"NAME.ZIP", "", "NAME.ZIP", "NAME.7PL", "NAME.7PL"},  // empty: no destination
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        ctx_.output_file.close();
        dir_.write("IMPORT.IMP", "");
        open_import_file();
        content_ = sample_bytes(200);
        dir_.write(std::string("FILES/") + c.file, content_);
        ASSERT_EQ(encode_file(ctx_, std::string("FILES\\") + c.file, 9424, "\\", c.destination),
                  result::ok);
        auto messages = import_messages();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].title(), std::string("7+ File: ") + c.title);
        EXPECT_EQ(messages[0].header("Destination: "), std::string("\\") + c.part_name);
        // The header keeps its layout: the name field is 12 columns, the size follows.
        std::string header = testing::find_part(messages[0]).header;
        // Padding with 12 blanks and cutting to 12 gives the full field for a name of any length,
        // so MYPROG is followed by six blanks. The 13th character is the blank before the size at
        // column 32.
        EXPECT_EQ(header.substr(19, 13),
                  (std::string(c.header_name) + "            ").substr(0, 12) + " ");
        EXPECT_EQ(header.substr(32, 7), "0000200");
        expect_parts_carry_file(messages, c.header_name, 4);
    }
}

TEST_F(EncodeFile, RefusesWhatItCannotSendAndWritesNothing) {
    struct Case {
        std::size_t size;  // 0 for no file at all
        // Tells a missing file from an empty one, as both cases have size 0 but expect different
        // results.
        bool exists;
        std::int32_t part_bytes;
        std::int16_t result;
        const char* error_detail;
    };
    // Both oversized files need a 256th part, one more than is allowed: 256 lines at one line per
    // part, and one byte more than 255 parts of 512 * 62 = 31744 bytes.
    const Case cases[] = {
        {0, false, 9424, result::file_not_found, "FILES\\NAME.ZIP Does not exist\n"},
        {0, true, 9424, result::general_failure, "FILES\\NAME.ZIP is empty\n"},
        {256 * 62, true, 62, result::file_too_big, ""},
        {255 * 31744 + 1, true, 0, result::file_too_big, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error_detail);
        // The two oversized cases have the same error detail, so the size is what tells them apart
        // in a failure report.
        SCOPED_TRACE(c.size);
        dir_.write("IMPORT.IMP", "");
        open_import_file();
        ctx_.error_detail.clear();
        ctx_.messages_written = 0;
        // Takes away the file an earlier case left; removing a name that is not there is no error.
        std::filesystem::remove(dir_.path() / "FILES/NAME.ZIP");
        if (c.exists) dir_.write("FILES/NAME.ZIP", sample_bytes(c.size));
        // Calls encode_file directly because encode() would first write the file, which the
        // missing-file case must not have.
        EXPECT_EQ(encode_file(ctx_, "FILES\\NAME.ZIP", c.part_bytes, "\\", std::nullopt), c.result);
        EXPECT_EQ(ctx_.error_detail, c.error_detail);
        // Closed before reading, so that output still in the buffer would show up in the file.
        ctx_.output_file.close();
        EXPECT_EQ(dir_.read("IMPORT.IMP"), "");
        EXPECT_EQ(ctx_.messages_written, 0);
    }
}

TEST_F(EncodeFile, TheLargestPartCountIsSent) {
    // One line per part gives exactly 255 parts. The part number in the extension is hexadecimal,
    // so the last is PFF.
    ASSERT_EQ(encode(255 * 62, 62), result::ok);
    auto messages = import_messages();
    ASSERT_EQ(messages.size(), 255u);
    EXPECT_EQ(messages[254].title(), "7+ File: NAME.PFF");
    expect_parts_carry_file(messages, "NAME.ZIP", 1);
}

// With two messages to a file, five parts fall 2, 2 and 1 over IMPORT.IMP, IMPORT.001 and
// IMPORT.002. The context ends up naming the last file, and messages_written counts only the
// message in that one.
TEST_F(EncodeFile, SpreadsPartsOverNumberedImportFiles) {
    ctx_.messages_per_file = 2;
    start_import_numbering(ctx_);
    // 5 parts of 2 lines.
    ASSERT_EQ(encode(5 * 124, 124), result::ok);
    EXPECT_EQ(ctx_.output_path, "IMPORT.002");
    EXPECT_EQ(ctx_.messages_written, 1);
    auto first = import_messages("IMPORT.IMP");
    auto second = import_messages("IMPORT.001");
    auto third = import_messages("IMPORT.002");
    ASSERT_EQ(first.size(), 2u);
    ASSERT_EQ(second.size(), 2u);
    ASSERT_EQ(third.size(), 1u);
    EXPECT_EQ(first[0].title(), "7+ File: NAME.P01");
    EXPECT_EQ(first[1].title(), "7+ File: NAME.P02");
    EXPECT_EQ(second[0].title(), "7+ File: NAME.P03");
    EXPECT_EQ(second[1].title(), "7+ File: NAME.P04");
    EXPECT_EQ(third[0].title(), "7+ File: NAME.P05");
    // Joined in the order the files were written, because the part check goes by position.
    std::vector<import_message> all = first;
    all.insert(all.end(), second.begin(), second.end());
    all.insert(all.end(), third.begin(), third.end());
    expect_parts_carry_file(all, "NAME.ZIP", 2);
}

TEST_F(EncodeFile, ARolloverThatFailsLosesNoMessage) {
    ctx_.messages_per_file = 2;
    start_import_numbering(ctx_);
    dir_.make_dir("IMPORT.001");  // cannot be opened as a file
    ASSERT_EQ(encode(4 * 124, 124), result::write_error);
    EXPECT_EQ(ctx_.error_detail, "Cannot open import file IMPORT.001\n");
    EXPECT_EQ(ctx_.output_path, "IMPORT.IMP");
    auto messages = import_messages();
    ASSERT_EQ(messages.size(), 4u);
    expect_parts_carry_file(messages, "NAME.ZIP", 2);
}

TEST_F(EncodeFile, AWriteErrorStopsAfterTheMessageItHappenedIn) {
    // /dev/full opens normally, but writes to it fail as on a full disk. It replaces the stream
    // the fixture opened.
    ctx_.output_file = platform::open_file("/dev/full", platform::open_mode::append_text);
    ASSERT_TRUE(ctx_.output_file.is_open());
    // Messages far smaller than the buffer: the failure still shows after the first.
    EXPECT_EQ(encode(3 * 124, 124), result::write_error);
    // Three parts were due. The message that met the error is counted, and the two after it are
    // not written.
    EXPECT_EQ(ctx_.messages_written, 1);
}

}  // namespace
}  // namespace velkarn
