// SPDX-License-Identifier: GPL-3.0-or-later
// Building 7PLUS parts for the decoder's tests.
#include "part_builder.hpp"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>

#include "coding/alphabet.hpp"
#include "coding/part_format.hpp"
#include "decoder/decode_parts.hpp"
#include "platform/stream.hpp"

namespace velkarn::testing {

// Cuts a byte string into 7PLUS parts, stores them as mail text and runs the decoder on them in a
// temporary tree. build_parts produces the lines through data_line and the coding core, and a test
// may then change them, for instance with drop_lines, whose erase range ends at 2 + last to
// include the last line. header_text and craft_header make headers whose values need not fit the
// part. SetUp must have filled the context before decode, and store has to put the parts into the
// work directory first.
void built_part::drop_lines(int first, int last) {
    lines.erase(lines.begin() + 1 + first, lines.begin() + 2 + last);
}

std::string data_line(std::string_view bytes, std::size_t offset, int line_number) {
    // The chunk starts zeroed, so the last line of a file is padded with zero bytes when fewer
    // than 62 remain.
    coding::line_bytes chunk{};
    for (std::size_t i = 0; i < chunk.size() && offset + i < bytes.size(); ++i)
        chunk[i] = static_cast<std::uint8_t>(bytes[offset + i]);
    coding::code_line line =
        coding::encode_data_line(chunk, static_cast<std::uint16_t>(line_number));
    return std::string(line.data(), line.size());
}

std::vector<built_part> build_parts(std::string_view header_name, std::string_view bytes,
                                    int lines_per_part) {
    // The base ends at the first dot, or is the whole name without one. A name starting with ".."
    // gives an empty base, so such a test sets file_name itself.
    std::string base(header_name.substr(0, header_name.find('.')));
    // Both divisions round up: 620 bytes make 10 lines, and at 4 lines a part these need 3 parts.
    // Empty input gives no parts at all.
    int total_lines = static_cast<int>((bytes.size() + 61) / 62);
    int part_count = (total_lines + lines_per_part - 1) / lines_per_part;
    std::vector<built_part> parts;
    for (int k = 1; k <= part_count; ++k) {
        built_part part;
        part.file_name = coding::part_file_name(base, k, part_count);
        int first = (k - 1) * lines_per_part;
        int count = std::min(lines_per_part, total_lines - first);
        // The code length counts this part's own lines at 64 each, 128 for a part of 2, while the
        // lines per part stay the same in each header. The 16-bit length wraps from 1024 lines on.
        coding::code_line header = coding::format_header_line(
            k, part_count, header_name, static_cast<std::int32_t>(bytes.size()),
            static_cast<std::uint16_t>(count * 64), static_cast<std::uint16_t>(lines_per_part));
        part.lines.emplace_back(header.data(), header.size());
        for (int n = 0; n < count; ++n)
            part.lines.push_back(data_line(bytes, static_cast<std::size_t>(first + n) * 62, n));
        // The footer takes the name at this point; changing file_name later does not alter it.
        part.lines.push_back(coding::format_footer_line(part.file_name));
        parts.push_back(std::move(part));
    }
    return parts;
}

std::string header_text(int part_number, int part_count, std::string_view file_name, long file_size,
                        unsigned part_code_length, unsigned lines_per_part) {
    char text[160];
    // The name is padded to 12 characters but not cut, so a longer one shifts the fields behind
    // it. The precision is needed because a string_view may have no terminator.
    std::snprintf(text, sizeof text, " go_7+. %03d of %03d %-12.*s %07ld %04X %03X (7PLUS v1.6) ",
                  part_number, part_count, static_cast<int>(file_name.size()), file_name.data(),
                  file_size, part_code_length, lines_per_part);
    return text;
}

std::string craft_header(std::string_view text, char fourth_marker_byte, bool short_header) {
    std::string line(text);
    line += "\xB0\xB1\xB2";
    line += fourth_marker_byte;
    // Holds the place of the check character, which header_check fills in. This must happen before
    // the CRC is computed, since the CRC is taken over the line including it.
    line += ' ';
    coding::header_check(line.data(), true);
    if (!short_header) {
        std::uint16_t crc = coding::line_crc(line);
        // The CRC is written as two base-216 digits, low digit first: 1000 gives indexes 136 and
        // 4.
        line += static_cast<char>(coding::alphabet[crc % 216]);
        line += static_cast<char>(coding::alphabet[crc / 216]);
    }
    return line;
}

std::string stored_text(const built_part& part, std::string_view line_end) {
    // The mail header keeps LF whatever line_end is; only the part's lines use the given ending.
    std::string text = "SP KORMUL@KORMUL < USER\n" + part.file_name +
                       "\n\nR:261223/1100Z @:DB0ABC.#BAY.DEU.EU\n\nHere is my file.\n\n";
    for (const std::string& line : part.lines) {
        text += line;
        text += line_end;
    }
    return text;
}

std::string random_bytes(std::size_t size, std::uint32_t seed) {
    // The standard fixes the output of mt19937 for a given seed, so a test sees the same bytes on
    // each run and platform.
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& b : bytes) b = static_cast<char>(random() & 0xFF);
    return bytes;
}

std::vector<std::string> split_lines(std::string_view text) {
    std::vector<std::string> lines;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        if (end == std::string_view::npos) end = text.size();
        lines.emplace_back(text.substr(0, end));
        // Without a final LF end + 1 would lie past the text, hence the minimum. "a\n\nb" gives
        // three lines, the middle one empty, and a closing LF adds no empty line.
        text.remove_prefix(std::min(text.size(), end + 1));
    }
    return lines;
}

void decoder_test::SetUp() {
    dir.make_dir("work");
    dir.make_dir("files");
    ctx.work_dir = dir / "work/";
    ctx.output_path = dir / "IMPORT.IMP";
    ctx.output_file = platform::open_file(ctx.output_path, platform::open_mode::append_text);
    // A fatal failure in SetUp keeps the test body from running.
    ASSERT_TRUE(ctx.output_file);
    // These three calls make up the report's first line, "SP DL1ABC@DB0ABC.#BAY.DEU.EU < DB0KOR".
    ctx.sender_call = "DL1ABC";
    ctx.reply_bbs = "DB0ABC.#BAY.DEU.EU";
    ctx.own_call = "DB0KOR";
    ctx.io_buffer_size = 512;
}

void decoder_test::store(const built_part& part, std::string_view line_end) {
    dir.write("work/" + part.file_name, stored_text(part, line_end));
}

void decoder_test::store_all(const std::vector<built_part>& parts) {
    for (const built_part& part : parts) store(part);
}

std::int16_t decoder_test::decode(std::string_view request_name, std::string_view request_dir,
                                  std::optional<std::string_view> destination) {
    std::string target = dir / "files";
    target += "\\";
    target += request_name;
    // The whole path is upper-cased, temporary directory included, though the tests look for
    // results under "files". The cast to unsigned char is needed because toupper is undefined for
    // negative values.
    for (char& c : target) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return decode_parts(ctx, target, request_dir, destination);
}

std::string decoder_test::import_text() {
    ctx.output_file.flush();
    return dir.read("IMPORT.IMP");
}

std::vector<std::string> decoder_test::entries(std::string_view directory) const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path() / directory))
        names.push_back(entry.path().filename().string());
    // directory_iterator gives no fixed order, so the names are sorted for comparison with literal
    // lists. Subdirectories are listed by name but not entered.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace velkarn::testing
