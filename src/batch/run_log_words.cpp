// SPDX-License-Identifier: GPL-3.0-or-later
// Putting the relay's and the server's doings into the words of the run log.
#include "batch/run_log_words.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "relay/relay_writer.hpp"
#include "server/error_reply.hpp"
#include "server/line_text.hpp"
#include "server/path_parts.hpp"

namespace velkarn {
namespace {

// Builds the text of the run log's lines from the outcomes the relay and the server leave behind.
// message_words makes the line of a found message and takes the server's share from server_words,
// which strings clauses together with add_clause; passed_over_words does the same for a skipped
// message. count_outcome adds each outcome to the totals that summary_words prints at the end.
// Names, titles and paths go through log_text on their way into a line, and nothing is kept
// between calls.
std::string count(std::int64_t n, std::string_view one, std::string_view many) {
    return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

// Clauses of a line are joined by "; "; an empty one is left out.
void add_clause(std::string& text, const std::string& clause) {
    // Lets callers hand over the result of drop_words or correction_words untested, as both give
    // an empty text when there is nothing to tell.
    if (clause.empty()) return;
    if (!text.empty()) text += "; ";
    text += clause;
}

// The sender is taken from an upper-cased copy of the line. log_text makes a string of its own
// from the view before that temporary copy goes.
std::string sender_text(std::string_view first_line) {
    std::string sender = log_text(sender_of(upper_copy(strip_line_end(first_line))).view());
    return sender.empty() ? "(no sender)" : sender;
}

// ": REASON" for an errno, as strerror gives it; empty for none.
std::string reason_words(int error) {
    return error == 0 ? std::string() : std::string(": ") + std::strerror(error);
}

// none gives an empty text, which add_clause leaves out.
std::string drop_words(drop_reason reason) {
    switch (reason) {
        case drop_reason::no_title:
            return "request dropped: it has no title";
        case drop_reason::dots_in_title:
            return "request dropped: its title holds \"..\"";
        case drop_reason::name_too_long:
            return "request dropped: the requested name is too long";
        case drop_reason::none:
            break;
    }
    return {};
}

std::string part_words(const run_outcome& o) {
    std::string text = "part ";
    // The numbered form needs all three values: 3, 7 and "PHOTO.ZIP" give "part 3 of 7 of
    // PHOTO.ZIP". If one is missing, the file name of the target path stands in.
    if (o.part_number > 0 && o.part_count > 0 && !o.part_of.empty())
        text += std::to_string(o.part_number) + " of " + std::to_string(o.part_count) + " of " +
                log_text(o.part_of);
    else
        text += log_text(file_name_part(o.target_path));
    text += " stored";
    // What status tells of it too; a part read from nothing but its name says nothing.
    const std::string damage = o.part.started ? damage_words(o.part) : std::string();
    if (!damage.empty()) text += " (damaged: " + damage + ")";
    if (o.set == part_set_state::complete) text += ", set complete";
    if (o.set == part_set_state::incomplete) text += ", set still missing parts";
    return text;
}

std::string correction_words(const run_outcome& o) {
    switch (o.correction) {
        case correction_step::set_incomplete:
            return "correction ignored: its set is not complete";
        case correction_step::applied:
            return "correction applied";
        case correction_step::lines_still_missing:
            return "correction applied, lines still missing";
        case correction_step::not_applied: {
            // Cleaned before the test for empty, so a reason of nothing but blanks leaves no empty
            // brackets.
            std::string why = log_text(o.correction_failure);
            return "correction not applied" + (why.empty() ? std::string() : " (" + why + ")");
        }
        case correction_step::none:
            break;
    }
    return {};
}

std::string decoded_words(const run_outcome& o) {
    std::string text = log_text(o.decoded_name) + " decoded into the file area";
    if (o.rename_number > 0) {
        char extension[16];
        // At least three digits: 7 gives ".007", and "DATA.ZIP" is then told as renamed to
        // "DATA.007". A positive int has at most ten digits, so the point and the end mark still
        // fit the buffer.
        std::snprintf(extension, sizeof extension, ".%.3d", static_cast<int>(o.rename_number));
        std::string_view name = o.decoded_name;
        text += ", renamed to " + log_text(name.substr(0, name.find('.'))) + extension +
                " as the name is taken";
    }
    return text + " (" + log_text(o.decoded_path) + ", " + count(o.decoded_bytes, "byte", "bytes") +
           ")";
}

std::string error_reply_words(const run_outcome& o) {
    std::string text = "error reply to the operator: " + log_text(error_reply_text(o.error_code));
    std::string detail = log_text(o.error_detail);
    if (!detail.empty()) text += " (" + detail + ")";
    return text;
}

}  // namespace

std::string timestamp_text(const platform::local_time& t) {
    // Sign and size are printed apart: -12600 seconds are -210 minutes, so east is 210 and the
    // text ends in "-03:30". An offset of less than a minute either way becomes "+00:00".
    const std::int32_t offset_minutes = t.utc_offset_seconds / 60;
    const int east = std::abs(offset_minutes);
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d", t.year, t.month,
                  t.day, t.hour, t.minute, t.second, offset_minutes < 0 ? '-' : '+', east / 60,
                  east % 60);
    return text;
}

// Makes a text fit for one log line. Callers count on an empty result when nothing but blanks and
// control characters was in it, as they test for that after the cleaning and not before.
std::string log_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // A line end inside the text would split the log line in two. Bytes from 0x80 up stay as
        // they are, whatever character set they belong to.
        out.push_back(byte < 0x20 || byte == 0x7F ? ' ' : c);
    }
    const std::size_t pass = find_no_case(out, "pass:");
    if (pass != std::string::npos) {
        // Goes back to the start of the word that holds "pass:", then drops everything from there
        // to the end, not just that word: "GET LIST PASS:ab cd" becomes "GET LIST (not shown)".
        // Control characters are blanks by now, so a tab ends a word too.
        std::size_t word = pass;
        while (word > 0 && out[word - 1] != ' ') --word;
        out.erase(word);
        out += "(not shown)";
    }
    const std::size_t first = out.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return out.substr(first, out.find_last_not_of(' ') + 1 - first);
}

// The tests are independent, so one outcome can give several clauses, in the order written here.
// An empty result means that nothing in the outcome was worth telling, and message_words relies on
// that to find its closing words.
std::string server_words(const run_outcome& o) {
    std::string text;
    auto add = [&](const std::string& clause) { add_clause(text, clause); };
    if (o.start_failure == run_start_failure::request_file)
        add("the file server could not read its copy" + reason_words(o.start_error));
    if (o.start_failure == run_start_failure::import_file)
        add("the server's import file " + log_text(o.import_path) + " cannot be opened" +
            reason_words(o.start_error));
    add(drop_words(o.dropped));
    if (o.part_stored) add(part_words(o));
    add(correction_words(o));
    if (!o.decoded_path.empty()) add(decoded_words(o));
    if (o.error_report_sent)
        add("error report sent to the uploader " + log_text(o.reply_to) + " (" +
            count(o.missing_lines, "line", "lines") + " missing)");
    if (o.parts_mailed > 0)
        add("request for " + log_text(o.target_path) + " answered in " +
            count(o.parts_mailed, "part", "parts") + " to " + log_text(o.reply_to));
    if (!o.correction_file.empty())
        add("error report " + log_text(o.target_path) + " answered with the correction file " +
            log_text(o.correction_file) + " to " + log_text(o.reply_to));
    if (o.replies_taken_back) add("its replies did not fit the import file and were taken back");
    if (o.error_reply_sent) add(error_reply_words(o));
    return text;
}

// log_message keeps this same label for the message a run stops at, so the summary names it just
// as the message's own line does.
std::string message_label(std::string_view first_line, std::string_view block_file_name) {
    return sender_text(first_line) + " " + log_text(block_file_name);
}

std::string message_words(const handled_message& m) {
    std::string text = message_label(m.first_line, m.block_file_name) + ": ";
    // Kept apart from the label so that an empty string still shows that no clause was added.
    std::string clauses;
    auto add = [&](const std::string& clause) { add_clause(clauses, clause); };
    if (m.relayed && m.copies > 0) add("relayed to " + count(m.copies, "address", "addresses"));
    if (m.served && m.server) add(server_words(*m.server));
    // Returns with the reason alone; clauses gathered so far are left out on purpose, even those
    // of the server.
    if (!m.relayed && !m.failure.empty()) {
        // Nothing else came of the message: its copies were taken back, or the server
        // could not start on it.
        return text + log_text(m.failure) + "; the run stops here";
    }
    if (!m.relayed) {
        // When the server could not start, server_words has already given that as the cause, so
        // the copy is blamed only in the other cases.
        if (!(m.served && m.server && m.server->start_failure != run_start_failure::none))
            add("a relayed copy could not be written");
        add("the run stops here");
    } else if (clauses.empty()) {
        add(m.served ? "handed to the file server, which had nothing to do"
                     : "no address to relay to");
    }
    return text + clauses;
}

std::string passed_over_words(const passed_message& m) {
    std::string text = sender_text(m.first_line.view()) + " \"" + log_text(m.title) + "\": ";
    switch (m.reason) {
        case pass_reason::no_block:
            return text + "passed over (no 7PLUS)";
        case pass_reason::other_block:
            return text + "passed over (no 7PLUS: its first go_ line is of another kind)";
        case pass_reason::export_ended:
            return text + "passed over (no 7PLUS before the export file ends)";
        case pass_reason::own_copy:
            return text + "passed over (a copy this program relayed, routed back to it)";
    }
    // Reached only by a value that none of the cases names, since each case returns.
    return text + "passed over";
}

// One outcome can raise several totals, but each by one at most: a request answered in five parts
// counts as one request, not five.
void count_outcome(run_totals& totals, const run_outcome& o) {
    if (o.part_stored) ++totals.parts_stored;
    if (!o.decoded_path.empty()) ++totals.files_decoded;
    if (o.parts_mailed > 0 || !o.correction_file.empty()) ++totals.requests_answered;
    if (o.error_report_sent) ++totals.error_reports;
    if (o.error_reply_sent) ++totals.error_replies;
}

std::string summary_words(const run_summary& s) {
    char duration[32];
    std::snprintf(duration, sizeof duration, "%.3f s", s.seconds);
    switch (s.end) {
        case run_end::export_locked:
            return "run ended at once: the mailbox holds the export file's lock " +
                   log_text(s.claim_detail) + "; its messages wait for the next run";
        case run_end::export_in_use:
            return "run ended at once: another process still writes the claimed export file " +
                   log_text(s.claim_detail) + "; its messages wait for the next run";
        case run_end::finished:
        // Both go on to the counts below; the two ends above return without them, as those runs
        // ended at once.
        case run_end::stopped:
            break;
    }
    const run_totals& t = s.totals;
    // One message read, none passed over and two copies begin "1 message read (0 passed over), 2
    // copies relayed". Zero takes the plural.
    std::string counts =
        count(t.messages_read, "message", "messages") + " read (" + std::to_string(t.passed_over) +
        " passed over), " + count(t.copies_relayed, "copy", "copies") + " relayed, " +
        count(t.requests_answered, "request", "requests") + " answered, " +
        count(t.parts_stored, "part", "parts") + " stored, " +
        count(t.files_decoded, "file", "files") + " decoded, " +
        count(t.error_reports, "error report", "error reports") + " to uploaders, " +
        count(t.error_replies, "error reply", "error replies") + " to the operator";
    if (s.end == run_end::finished)
        return std::string("run finished in ") + duration + ": " + counts +
               (s.last_message_waits
                    ? "; the last message has no end line yet and waits for the next run"
                    : "");
    // stopped_at is the count of messages read when the run stopped, those passed over included,
    // so it is a place in this run's reading and not a number of relayed messages.
    return "run stopped early at message " + std::to_string(s.stopped_at) + " (" +
           log_text(s.stopped_message) + ") after " + duration + ": " + counts +
           "; that message and those behind it wait in the export file";
}

}  // namespace velkarn
