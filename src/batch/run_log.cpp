// SPDX-License-Identifier: GPL-3.0-or-later
// The run log's file: opened if it is there, one append a line, failures passed over.
#include "batch/run_log.hpp"

#include <cstdio>

#include "platform/dos_path.hpp"
#include "platform/local_time.hpp"
#include "relay/relay_writer.hpp"  // relay_ok

namespace velkarn {
namespace {

// One line, time first, in a single append; a log that cannot take it is given up.
void write_line(run_log& log, std::string_view words) {
    if (!log.file) return;
    std::string line = timestamp_text(platform::local_time_now());
    line += ' ';
    line += words;
    line += '\n';
    log.file.append(line);
}

// Every address but the server's gets a copy in the import file.
std::int32_t copies_per_message(const relay_settings& settings) {
    std::int32_t copies = 0;
    for (std::size_t index = 0; index < settings.table_size(); ++index)
        if (settings.server_slot != index && !settings.recipients[index].empty()) ++copies;
    return copies;
}

}  // namespace

run_log open_run_log() {
    run_log log;
    log.started = std::chrono::steady_clock::now();
    log.file = platform::open_for_append(run_log_name);
    return log;
}

void log_passed_over(run_log& log, const passed_message& message) {
    ++log.totals.messages_read;
    ++log.totals.passed_over;
    if (log.file) write_line(log, passed_over_words(message));
}

void log_message(run_log& log, const found_message& message, int relayed,
                 const relay_settings& settings, server_context& ctx,
                 const platform::io_failure& failure) {
    ++log.totals.messages_read;
    handled_message handled;
    handled.first_line = message.first_line;
    handled.block_file_name = message.block_file_name;
    handled.relayed = relayed == relay_ok;
    handled.copies = handled.relayed ? copies_per_message(settings) : 0;
    // The server ran on the copy when all went well, or when it was the server that
    // could not start.
    handled.served = settings.server_slot.has_value() &&
                     (handled.relayed || ctx.outcome.start_failure != run_start_failure::none);
    handled.server = &ctx.outcome;
    const std::string why = failure ? platform::failure_words(failure) : std::string();
    handled.failure = why;

    log.totals.copies_relayed += handled.copies;
    if (handled.served) count_outcome(log.totals, ctx.outcome);
    if (!handled.relayed) {
        log.stopped_at = log.totals.messages_read;
        log.stopped_message = message_label(message.first_line, message.block_file_name);
    }
    if (!handled.relayed)
        report_run_failure(log, message_words(handled));
    else if (log.file)
        write_line(log, message_words(handled));
    ctx.outcome = run_outcome{};
}

void log_note(run_log& log, std::string_view words) {
    write_line(log, words);
}

void log_run_end(run_log& log, run_end end) {
    run_summary summary;
    summary.end = end;
    summary.totals = log.totals;
    summary.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - log.started).count();
    summary.stopped_at = log.stopped_at;
    summary.stopped_message = log.stopped_message;
    summary.claim_detail = log.claim_detail;
    summary.last_message_waits = log.last_message_waits;
    write_line(log, summary_words(summary));
}

void report_run_failure(run_log& log, std::string_view words) {
    const std::string line = "velkarn: " + log_text(words) + "\n";
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
    write_line(log, log_text(words));
}

run_log_state run_log_state_here() {
    if (!platform::file_exists(run_log_name)) return run_log_state::off;
    return platform::open_for_append(run_log_name) ? run_log_state::on
                                                   : run_log_state::cannot_be_written;
}

}  // namespace velkarn
