// SPDX-License-Identifier: GPL-3.0-or-later
// The run log, which the sysop turns on by creating "velkarn.log" in the mailbox
// directory: every batch run then appends a line for each message it handled and a
// summary line, each written after what it tells of. Without the file nothing is
// written, and a log that cannot be opened or written changes nothing of the run.
#pragma once
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "batch/run_log_words.hpp"
#include "context/server_context.hpp"
#include "platform/append_file.hpp"
#include "platform/io_failure.hpp"
#include "relay/export_scanner.hpp"
#include "relay/relay_settings.hpp"

namespace velkarn {

inline constexpr std::string_view run_log_name = "velkarn.log";

struct run_log {
    platform::append_file file;  // unopened: the log is off
    std::chrono::steady_clock::time_point started;
    run_totals totals;
    std::int32_t stopped_at = 0;
    std::string stopped_message;  // "SENDER NAME" of the message the run stopped at
    std::string claim_detail;     // the lock or claimed file that ended the run at once
    bool last_message_waits = false;
};

// At the start of a run: opens velkarn.log of the current directory when it exists.
run_log open_run_log();

// A message the export scanner passed over.
void log_passed_over(run_log& log, const passed_message& message);

// After relay_message on a found message, with its result: the copies it appended and,
// when the server is enabled, what the server did with its copy (ctx.outcome, which is
// taken and emptied here). A message the run stops at is a failure: its line, which
// tells why (failure, from relay_output), goes to standard error as well.
void log_message(run_log& log, const found_message& message, int relayed,
                 const relay_settings& settings, server_context& ctx,
                 const platform::io_failure& failure = {});

// The summary line, as a run that read the export file ends.
void log_run_end(run_log& log, run_end end);

// A failure the sysop must hear of, though the run exits 0 for the mailbox: one line
// "velkarn: WORDS" on standard error, and WORDS as a line of the run log. WORDS name
// the file by its host path and give the reason (platform::failure_words).
void report_run_failure(run_log& log, std::string_view words);

// A line of its own, such as a report of the run's own files.
void log_note(run_log& log, std::string_view words);

// What `velkarn check` tells of the log in the current directory.
enum class run_log_state : std::uint8_t { off, on, cannot_be_written };
run_log_state run_log_state_here();

}  // namespace velkarn
