// The run log, which the sysop turns on by creating "velkarn.log" in the mailbox
// directory: every batch run then appends a line for each message it handled and a
// summary line, each written after what it tells of. Without the file nothing is
// written, and a log that cannot be opened or written changes nothing of the run.
#pragma once
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "context/server_context.hpp"
#include "platform/append_file.hpp"
#include "relay/export_scanner.hpp"
#include "relay/relay_settings.hpp"
#include "batch/run_log_words.hpp"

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
// taken and emptied here).
void log_message(run_log& log, const found_message& message, int relayed,
                 const relay_settings& settings, server_context& ctx);

// The summary line, as the run ends.
void log_run_end(run_log& log, run_end end, const relay_settings& settings);

// What `velkarn check` tells of the log in the current directory.
enum class run_log_state : std::uint8_t { off, on, cannot_be_written };
run_log_state run_log_state_here();

}  // namespace velkarn
