// SPDX-License-Identifier: GPL-3.0-or-later
// The state of one decode_parts call: the set's reference header, the part being read,
// the decoded file and the error report. Decode mode and correction mode share it.
#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

#include "coding/part_format.hpp"
#include "context/server_context.hpp"
#include "decoder/error_report.hpp"
#include "platform/fixed_text.hpp"
#include "platform/stream.hpp"

namespace velkarn {

// A directory of up to 79 characters and a name behind it, never cut.
using joined_path = fixed_text<160>;

enum class decode_mode { decode, correction };

// Header values of part 1 that every part of the set must repeat.
struct reference_header {
    bool set = false;
    int part_count = 0;
    fixed_text<12> file_name;  // lower case
    std::int32_t file_size = 0;
    std::uint16_t lines_per_part = 0;
    std::uint16_t expected_code_length = 0;
};

// Where the reading of a correction file stands: the part and line of the last tokens
// read. It only moves forward, in step with the gaps of the parts.
struct correction_cursor {
    std::uint16_t part = 0;
    std::uint16_t line = 0;
    bool ended = false;         // the end token, or the end of the message, was reached
    bool data_pending = false;  // the data line of the current line token is still unread
    bool held = false;          // a token line read ahead stands in held_line
    char held_line[coding::line_buffer_size] = {};
};

// Correction mode: the correction file's values and the rebuilt part.
struct correction_state {
    std::int32_t file_size = 0;  // 0 when the correction line gives none
    correction_cursor cursor;
    platform::stream rebuilt;  // without a name until it replaces the stored part
    bool write_failed = false;
    int mended = 0;          // in the current part
    long still_missing = 0;  // over the whole call
};

// Where reading one part stands.
struct part_progress {
    int last_line = -1;      // from this part's own header
    int previous_line = -1;  // the last line taken in order
    int missing = 0;
    bool gap = false;
};

struct decode_call {
    explicit decode_call(server_context& context) : ctx(context) {}

    server_context& ctx;
    decode_mode mode = decode_mode::decode;
    std::string_view request_dir;
    std::optional<std::string_view> destination;

    path_text target_directory;  // where the decoded file goes
    fixed_text<20> first_part_name;
    int part_total = 1;
    reference_header reference;
    fixed_text<12> stored_name;  // last component of the header's file name, lower case
    fixed_text<12> base_name;    // stored_name without its extension
    // base_name as the first part's name spells it, when the two differ only in letter
    // case: the parts are opened and removed under it, so that a name in the case they
    // were stored in needs no search of the work directory.
    fixed_text<12> part_base;
    fixed_text<64> long_name;
    long bad_lines = 0;  // over the whole call
    // The line behind a header that announces a long name, as read.
    bool has_name_line = false;
    char name_line[coding::line_buffer_size] = {};

    // The part being read.
    int part = 0;
    platform::stream part_file;
    joined_path part_path;
    fixed_text<20> part_name;
    part_progress progress;
    char line[coding::line_buffer_size] = {};
    // The header line's length in `line` once checked: a NUL byte inside it included.
    std::size_t header_length = 0;

    // Decode mode: the decoded file, written without a name until it is complete.
    joined_path decoded_path;
    int rename_number = 0;
    platform::stream decoded;
    bool write_failed = false;
    int last_line_bytes = 62;
    error_report report;

    correction_state correction;
};

}  // namespace velkarn
