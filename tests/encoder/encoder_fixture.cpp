// SPDX-License-Identifier: GPL-3.0-or-later
// The encoder tests' fixture and part checker.
#include "encoder_fixture.hpp"

#include "coding/part_format.hpp"

namespace velkarn::testing {

EncoderTest::EncoderTest() : guard_(dir_.path()) {
    ctx_.sender_call = "DL1ABC";
    ctx_.reply_bbs = "DB0XYZ";
    ctx_.own_call = "DB0KOR";
    // Must be set before open_import_file(), which opens whatever path the context names.
    ctx_.output_path = "IMPORT.IMP";
    dir_.make_dir("FILES");
    open_import_file();
}

EncoderTest::~EncoderTest() {
    ctx_.output_file.close();
}

void EncoderTest::open_import_file() {
    ctx_.output_file = platform::open_file(ctx_.output_path, platform::open_mode::append_text);
    EXPECT_TRUE(ctx_.output_file.is_open());
}

std::vector<import_message> EncoderTest::import_messages(std::string_view name) {
    // Closing puts buffered output on disk before the read. A test that goes on encoding must open
    // the file again.
    ctx_.output_file.close();
    if (!dir_.exists(name)) return {};
    return read_import_file(dir_.path() / name);
}

std::string check_and_decode_part(const import_message& message, const expected_part& expected) {
    std::string decoded;
    part_lines part = find_part(message);
    EXPECT_TRUE(part.found) << "part " << expected.part_number;
    // A message without a part adds nothing to the decoded bytes.
    if (!part.found) return decoded;

    EXPECT_EQ(part.header.size(), coding::code_line_length);
    char header[coding::line_buffer_size] = {};
    part.header.copy(header, coding::code_line_length);
    EXPECT_EQ(coding::header_check(header, false), 1) << part.header;
    EXPECT_EQ(coding::line_crc(part.header), coding::get_line_crc_field(part.header));
    coding::header_fields fields = coding::read_header_fields(part.header);
    EXPECT_EQ(fields.count, 10) << part.header;
    EXPECT_EQ(fields.part_number, expected.part_number);
    EXPECT_EQ(fields.part_count, expected.part_count);
    EXPECT_EQ(fields.file_name, expected.header_name);
    EXPECT_EQ(fields.file_size, expected.file_size);
    EXPECT_EQ(fields.lines_per_part, expected.lines_per_part);
    // Each data line counts 64 code characters, so 2 lines must be announced as 128.
    EXPECT_EQ(fields.part_code_length, part.data.size() * 64) << "part " << expected.part_number;

    for (std::size_t n = 0; n < part.data.size(); ++n) {
        const std::string& line = part.data[n];
        EXPECT_EQ(line.size(), coding::code_line_length) << "line " << n;
        // A line of the wrong length is reported but not decoded, so the result comes out 62 bytes
        // short.
        if (line.size() != coding::code_line_length) continue;
        coding::check_field check = coding::get_check_field(line);
        EXPECT_EQ(check.line_number, n) << "part " << expected.part_number;
        EXPECT_EQ(check.data_crc, coding::data_crc(line)) << "line " << n;
        EXPECT_EQ(coding::get_line_crc_field(line), coding::line_crc(line)) << "line " << n;
        coding::line_bytes bytes = coding::decode_data_line(line);
        // Appends all 62 bytes, including the zero padding of a file's last line.
        decoded.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    return decoded;
}

}  // namespace velkarn::testing
