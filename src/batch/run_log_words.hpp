// SPDX-License-Identifier: GPL-3.0-or-later
// The words of the run log: the time a line begins with, what became of a message, and
// the summary of a run, in plain English a sysop reads at a glance.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "context/run_outcome.hpp"
#include "platform/local_time.hpp"
#include "relay/export_scanner.hpp"

namespace velkarn {

// ISO 8601 to the second with the offset from UTC: 2026-12-24T15:04:05+01:00.
std::string timestamp_text(const platform::local_time& time);

// A text from a message or a reply made fit for one log line: control characters
// become blanks, the ends are trimmed, and from a word holding "pass:" on (any letter
// case, "newpass:" too) the text is replaced by "(not shown)".
std::string log_text(std::string_view text);

// One message of the export file as the relay handled it.
struct handled_message {
    std::string_view first_line;  // the message's first line, as read
    std::string_view block_file_name;
    bool relayed = true;                  // false: the run stopped at this message
    std::int32_t copies = 0;              // copies appended to the import file
    bool served = false;                  // the file server ran on its copy
    const run_outcome* server = nullptr;  // that run's outcome, when served
    // When not relayed: which file failed and why ("cannot open PATH: REASON"); empty
    // when that is not known.
    std::string_view failure;
};

// "SENDER NAME": the sender of the message's first line and its block file name.
std::string message_label(std::string_view first_line, std::string_view block_file_name);

// "SENDER NAME: what happened; what happened next".
std::string message_words(const handled_message& message);

// "SENDER "TITLE": passed over (why)".
std::string passed_over_words(const passed_message& message);

// What the file server did with one request, as clauses joined by "; "; empty when
// there is nothing to tell.
std::string server_words(const run_outcome& outcome);

struct run_totals {
    std::int32_t messages_read = 0;  // those passed over included
    std::int32_t passed_over = 0;
    std::int32_t copies_relayed = 0;
    std::int32_t requests_answered = 0;  // file requests and error reports answered
    std::int32_t parts_stored = 0;
    std::int32_t files_decoded = 0;
    std::int32_t error_reports = 0;  // to uploaders, for missing lines
    std::int32_t error_replies = 0;  // to the operator
};

// Adds what one server run did to the totals.
void count_outcome(run_totals& totals, const run_outcome& outcome);

// How a run that read an export file ended; a run that did not open one writes no
// summary (a failure to open it is reported as it happens).
enum class run_end : std::uint8_t {
    finished,          // the whole export file was read
    stopped,           // an output failed; the export file keeps the rest
    export_locked,     // the mailbox held the export file's lock throughout the wait
    export_in_use,     // another process still wrote the claimed export file
};

struct run_summary {
    run_end end = run_end::finished;
    run_totals totals;
    double seconds = 0;
    std::int32_t stopped_at = 0;       // the number of the message the run stopped at
    std::string_view stopped_message;  // "SENDER NAME" of that message
    std::string_view claim_detail;  // the lock or the claimed file a claim's end names
    bool last_message_waits = false;  // the export file's last message has no end line yet
};

std::string summary_words(const run_summary& summary);

}  // namespace velkarn
