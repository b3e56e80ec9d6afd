// SPDX-License-Identifier: GPL-3.0-or-later
// A 7PLUS header line (and the line behind it) as the radio may have mangled it: any
// bytes. The header check, the line repair, the field reader, the long-name reader
// and the relay's part name must keep to their buffers; a repaired line must pass the
// checks it was repaired for. The same bytes go through the data-line checks.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "coding/part_format.hpp"
#include "fuzz_support.hpp"
#include "relay/block_file_name.hpp"

using namespace velkarn;
using namespace velkarn::fuzzing;

namespace {

// A line as the readers hand it over: at most 80 characters and a NUL in a buffer of
// 81 bytes, the rest of the buffer zero.
struct line_buffer {
    char text[coding::line_buffer_size] = {};
    std::size_t length = 0;

    explicit line_buffer(std::string_view bytes) {
        length = std::min(bytes.size(), coding::line_buffer_size - 1);
        std::memcpy(text, bytes.data(), length);
    }
    std::string_view view() const { return {text, std::strlen(text)}; }
};

void check_header(std::string_view first, std::string_view second) {
    line_buffer line(first);
    // Up to its first NUL, as the checks see it.
    const bool had_line_end = line.view().ends_with('\n');
    coding::header_check(line.text, false);
    if (coding::repair_line(line.text, true)) {
        expect(coding::header_check(line.text, false) == 1, "a repaired header passes its check");
        expect(coding::line_crc(line.view()) == coding::get_line_crc_field(line.view()),
               "a repaired header passes its line CRC");
        // Lines as the readers give them end with their line end; the header reader may
        // also hand over the last line of a file without one, or a line holding a NUL.
        if (had_line_end)
            expect(line.view().size() == coding::code_line_length + 1 && line.view().back() == '\n',
                   "a repaired line has 69 characters and its line end");
    }
    coding::header_fields fields = coding::read_header_fields(line.text);
    expect(fields.count >= 0 && fields.count <= 10, "at most ten fields");
    coding::is_short_header(line.view());
    line_buffer name_line(second);
    if (coding::announces_long_name(fields)) {
        fixed_text<64> long_name =
            coding::read_long_name(line.view(), name_line.text, fields.file_name.view());
        expect(long_name.size() <= 64, "long name within its field");
    }
    fixed_text<79> title =
        block_file_name(first.substr(0, std::min<std::size_t>(first.size(), 79)));
    expect(!title.empty(), "a block always gets a name");
}

void check_data_line(std::string_view bytes) {
    line_buffer line(bytes);
    coding::check_field field = coding::get_check_field(line.view());
    expect(field.data_crc <= 0x3FFF, "14-bit data CRC");
    coding::decode_data_line(line.view());
    if (coding::repair_line(line.text, false)) {
        std::string_view repaired = line.view();
        expect(coding::data_crc(repaired) == coding::get_check_field(repaired).data_crc,
               "a repaired data line passes its data CRC");
        expect(coding::line_crc(repaired) == coding::get_line_crc_field(repaired),
               "a repaired data line passes its line CRC");
    }
}

// Any 62 bytes and line number survive the way through a data line and back.
void check_round_trip(std::string_view bytes) {
    coding::line_bytes original{};
    std::memcpy(original.data(), bytes.data(), std::min(bytes.size(), original.size()));
    std::uint16_t number = bytes.size() > 62 ? static_cast<std::uint8_t>(bytes[62]) * 2u : 0u;
    coding::code_line encoded = coding::encode_data_line(original, number);
    std::string_view text(encoded.data(), encoded.size());
    expect(coding::decode_data_line(text) == original, "a data line gives back its bytes");
    coding::check_field field = coding::get_check_field(text);
    expect(field.line_number == (number & 0x1FFu), "the check field carries the line number");
    expect(field.data_crc == coding::data_crc(text), "the check field carries the data CRC");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input = as_text(data, size);
    std::size_t end = input.find('\n');
    std::string_view first = end == std::string_view::npos ? input : input.substr(0, end + 1);
    std::string_view second = input.substr(first.size());
    check_header(first, second);
    check_data_line(first);
    check_round_trip(input);
    return 0;
}
