// SPDX-License-Identifier: GPL-3.0-or-later
// Test helpers for the decoder: 7PLUS part sets built line by line with the coding
// core (so that tests can drop, repeat, damage or reorder lines before storing them),
// hand-made header lines, and a fixture with a work directory, a file area and an
// import file.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "context/server_context.hpp"
#include "support/file_size_limit.hpp"
#include "support/temp_dir.hpp"

namespace velkarn::testing {

// One part: lines[0] is the header, lines[1 + n] data line n, lines.back() the footer.
// Lines are kept without their line ends.
struct built_part {
    std::string file_name;  // FOO.P01, FOO.7PL
    std::vector<std::string> lines;

    std::string& data(int line_number) { return lines[1 + line_number]; }
    std::string& header() { return lines.front(); }
    // Removes data lines first..last (inclusive).
    void drop_lines(int first, int last);
};

// The parts of a file as the encoder cuts it: lines_per_part lines a part, header
// name as given (FOO.ZIP), parts named after its base in upper case.
std::vector<built_part> build_parts(std::string_view header_name, std::string_view bytes,
                                    int lines_per_part);

// A data line carrying 62 bytes from `bytes` at `offset` (zero bytes past its end).
std::string data_line(std::string_view bytes, std::size_t offset, int line_number);

// A header line made by hand: `text` stands in front of the marker (62 characters in
// a header the system writes); the marker's fourth byte, the check character and,
// unless `short_header`, the line CRC are added.
std::string craft_header(std::string_view text, char fourth_marker_byte = '\xDB',
                         bool short_header = false);

// The text of " go_7+. %03d of %03d %-12s %07ld %04X %03X (7PLUS v1.6) ".
std::string header_text(int part_number, int part_count, std::string_view file_name, long file_size,
                        unsigned part_code_length, unsigned lines_per_part);

// The part as the part store keeps it: the request's mail header, then its lines.
std::string stored_text(const built_part& part, std::string_view line_end = "\n");

std::string random_bytes(std::size_t size, std::uint32_t seed);

// Lines of a text, split at LF (a last line without LF is kept).
std::vector<std::string> split_lines(std::string_view text);

// A work directory, a file area and an import file in a temporary directory, and a
// server context that points at them.
class decoder_test : public ::testing::Test {
  protected:
    void SetUp() override;

    void store(const built_part& part, std::string_view line_end = "\n");
    void store_all(const std::vector<built_part>& parts);
    // decode_parts on the file area's name (upper-cased like the dispatch does).
    std::int16_t decode(std::string_view request_name, std::string_view request_dir = "\\",
                        std::optional<std::string_view> destination = std::nullopt);
    // The import file as written so far.
    std::string import_text();
    // Entries of a directory of the temporary tree, sorted.
    std::vector<std::string> entries(std::string_view directory) const;

    temp_dir dir;
    server_context ctx;
};

}  // namespace velkarn::testing
