// SPDX-License-Identifier: GPL-3.0-or-later
// Reading back what the server appended to an import file: its messages, each split
// into the header block and the body, and the 7PLUS part an encoder message carries.
#pragma once
#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velkarn::testing {

struct import_message {
    // Every line without its line end (CR LF or LF), the end line "/EX" not included;
    // the first without the ID of a relayed copy, which copy_id holds.
    std::vector<std::string> lines;
    std::string copy_id;  // empty: the message carries none
    // Index of the first body line: behind the "7PFrom:" line and a "Pass:" line after
    // it; lines.size() when the message has no "7PFrom:" line.
    std::size_t body_start = 0;
    // Whether the message ended with a line "/EX" (the text of an import file after its
    // last "/EX" comes back as a message without one).
    bool ended = false;

    std::string_view address() const;  // the first line
    std::string_view title() const;    // the second line
    // The rest of the first header line that begins with the key (such as
    // "Destination: "), or none.
    std::optional<std::string_view> header(std::string_view key) const;
    std::span<const std::string> body() const;
};

std::vector<import_message> read_import_messages(std::string_view text);

// The text of an import file without the IDs the relayed copies carry on their first
// lines (" $" and an ID of the relay's shape at the end of an "SP" line), for a test of
// what else the copies hold.
std::string without_copy_ids(std::string_view text);
std::vector<import_message> read_import_file(const std::filesystem::path& path);

// The 7PLUS part in a message body: the header line (the first that begins " go_7+."),
// the lines behind it up to the footer (the first that begins " stop_7+"), the footer.
struct part_lines {
    std::string header;
    std::vector<std::string> data;
    std::string footer;
    bool found = false;  // header and footer both present
};
part_lines find_part(const import_message& message);

// The 7PLUS text of a message: from its " go_text." line through " stop_text.", each
// line with its line end.
std::string text_block(const import_message& message);

}  // namespace velkarn::testing
