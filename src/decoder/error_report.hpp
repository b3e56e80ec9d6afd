// SPDX-License-Identifier: GPL-3.0-or-later
// The 7PLUS error report that decoding mails to the uploader when lines of a set are
// missing: written into the import file while the parts are read, part block by part
// block, and closed with the list end and its message CRC trailer.
#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

#include "context/server_context.hpp"

namespace velkarn {

// What the report says about the file, from the reference header of the set.
struct report_subject {
    std::string_view base_name;  // file name without extension, lower case
    std::string_view file_name;  // with its extension
    std::uint16_t lines_per_part = 0;
    std::int32_t file_size = 0;
    std::string_view long_name;  // empty when there is none
    std::string_view request_dir;
    std::optional<std::string_view> destination;
};

struct error_report {
    bool begun = false;
    std::int64_t report_start = 0;  // import file position of the report line
};

// Writes the message header block, the text start and the report line.
void begin_report(server_context& ctx, error_report& report, const report_subject& subject);

// "%02X" with the part number: the start of that part's block.
void open_part_block(server_context& ctx, int part_number);

// "%03X " with the line number; missing_count counts the part's missing lines with this
// one, and every 18th number ends its line.
void add_missing_line(server_context& ctx, int line_number, int missing_count);

// "FFF", ending the part's block.
void close_part_block(server_context& ctx);

// Writes the list end "00", the CRC trailer, " stop_text." and "/EX". output_file is
// closed for the trailer and opened again; false when it could not be opened again, and
// then output_file stays closed and the report lacks its last two lines.
bool finish_report(server_context& ctx, error_report& report);

// Ends a begun report after a failure: an empty line and "/EX".
void abort_report(server_context& ctx, error_report& report);

}  // namespace velkarn
