// SPDX-License-Identifier: GPL-3.0-or-later
// What one file-server run did, for the run log: plain values that the server's steps
// fill in as each is done and the relay puts into words after the run. Replies taken
// back out of the import file are taken out of here too. Never a password or a
// password answer: nothing of the request's "pass:" line comes here.
#pragma once
#include <cstdint>
#include <string_view>

#include "coding/crc_trailer.hpp"
#include "context/part_reading.hpp"
#include "platform/fixed_text.hpp"

namespace velkarn {

// A run that could not take its request at all; the relay stops there.
enum class run_start_failure : std::uint8_t { none, request_file, import_file };

// Why a request was dropped without a reply.
enum class drop_reason : std::uint8_t { none, no_title, dots_in_title, name_too_long };

enum class part_set_state : std::uint8_t { unknown, complete, incomplete };

enum class correction_step : std::uint8_t {
    none,
    set_incomplete,       // ignored: not every part of its set is stored
    applied,              // the stored parts were rebuilt with it
    lines_still_missing,  // applied, and lines are missing all the same
    not_applied,          // refused (correction_failure says why); the parts decode as they are
};

struct run_outcome {
    run_start_failure start_failure = run_start_failure::none;
    fixed_text<79> import_path;  // the server's import file, when it could not be opened
    int start_error = 0;         // the errno of that failure
    drop_reason dropped = drop_reason::none;
    fixed_text<79> target_path;  // the requested path, upper case, once formed
    fixed_text<109> reply_to;    // CALL@BBS, where the run's replies go

    // An uploaded part, once it is stored, and what its first header line says.
    bool part_stored = false;
    part_reading part;  // the part as read while it was stored, as status reads it
    std::int32_t part_number = 0;
    std::int32_t part_count = 0;
    fixed_text<12> part_of;  // the file name of the header
    part_set_state set = part_set_state::unknown;

    correction_step correction = correction_step::none;
    coding::error_text correction_failure;

    // A file decoded into the file area, once it stands under its name.
    fixed_text<160> decoded_path;  // empty when nothing was decoded
    fixed_text<12> decoded_name;   // the name of the headers
    std::int32_t decoded_bytes = 0;
    std::int32_t rename_number = 0;  // the decoded file took the extension .%03d of it

    // The error report mailed to the uploader for lines that are missing.
    bool error_report_sent = false;
    std::int32_t missing_lines = 0;

    // The encoder's answer: parts of the requested file, or a correction file.
    std::int32_t parts_mailed = 0;
    fixed_text<12> correction_file;

    bool replies_taken_back = false;

    // The error reply to the operator, with its result code and explanation.
    bool error_reply_sent = false;
    std::int16_t error_code = 0;
    coding::error_text error_detail;
};

// Each line of a part being stored, in order: the part is read as status reads it, and
// the numbers and file name of its header (" go_7+. 002 of 003 NAME ...") are taken
// once the header names its part.
void note_part_line(run_outcome& outcome, std::string_view line);

// The replies of the run were taken back out of the import file: none was sent.
void forget_replies(run_outcome& outcome);

}  // namespace velkarn
