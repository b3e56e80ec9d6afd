// SPDX-License-Identifier: GPL-3.0-or-later
// The words of the run log: the time stamp, texts made fit for a line, what became of a
// message (a table of server outcomes), and the summary of a run.
#include <gtest/gtest.h>

#include <string>

#include "batch/run_log_words.hpp"
#include "context/result_codes.hpp"

namespace velkarn {
namespace {

// Checks the wording of the run log by comparing complete strings, so any change of a word, a
// plural or a separator has to be made in these tables too. The tests go from small pieces to
// whole lines: time stamp and cleaned text first, then the clauses about a server outcome, then
// the message line that joins them to the relay's result, and last the run's totals. Outcomes are
// plain values put together in memory by the helper functions, so no file is touched and no test
// depends on another.
TEST(RunLogWords, TheTimeIsIso8601WithTheOffsetFromUtc) {
    struct Case {
        platform::local_time time;
        const char* expected;
        const char* why;
    };
    // The last number of a time is its offset in seconds, positive east of UTC. The sign has to
    // come from the whole offset and not from its hours: -1800 / 3600 is 0 in integer division,
    // yet the text must read -00:30. For -12600 the hours and minutes are both taken from the
    // absolute value, giving -03:30. A second of 60 is printed as it is, without carrying into the
    // next minute.
    const Case cases[] = {
        {{2026, 12, 24, 15, 4, 5, 3600}, "2026-12-24T15:04:05+01:00", "an hour east"},
        {{2026, 6, 1, 3, 0, 1, 0}, "2026-06-01T03:00:01+00:00", "UTC itself"},
        {{1999, 1, 2, 23, 59, 60, -(3 * 3600 + 30 * 60)},
         "1999-01-02T23:59:60-03:30",
         "west, with half an hour, at a leap second"},
        {{2026, 3, 9, 7, 8, 9, 5 * 3600 + 45 * 60},
         "2026-03-09T07:08:09+05:45",
         "a quarter-hour zone"},
        {{2026, 3, 9, 7, 8, 9, -1800},
         "2026-03-09T07:08:09-00:30",
         "less than an hour west keeps its sign"},
    };
    for (const auto& c : cases) EXPECT_EQ(timestamp_text(c.time), c.expected) << c.why;
}

TEST(RunLogWords, TextsFitOneLineAndHideWhatFollowsAPassword) {
    struct Case {
        const char* text;
        const char* expected;
        const char* why;
    };
    // The search for pass: ignores case and also matches the end of a longer word, as in newpass:.
    // The cut starts at the beginning of the word that holds it and runs to the end of the text,
    // so "tonight" goes with the password. Of an escape sequence only the control character itself
    // becomes a blank; the printable rest, "[2J", stays.
    const Case cases[] = {
        {"Field day\n", "Field day", "the line end goes"},
        {"  a\tb\x1b[2Jc \r\n", "a b [2Jc",
         "control characters become blanks, the ends are trimmed"},
        {"FILES\\X.ERR Does not exist\n", "FILES\\X.ERR Does not exist", "a reply's detail"},
        {"meet me pass: Hunter2 tonight", "meet me (not shown)", "a password answer"},
        {"PASS:Hunter2", "(not shown)", "in capitals, without a blank"},
        {"x newpass: Secret7", "x (not shown)", "a new password"},
        {"x/pass:y", "(not shown)", "the whole word that holds it goes"},
        {"passage: free", "passage: free", "only pass: with its colon counts"},
        {"", "", "nothing"},
    };
    for (const auto& c : cases) EXPECT_EQ(log_text(c.text), c.expected) << c.why;
}

// A server outcome built up in steps, as the handlers fill it.
run_outcome upload(int k, int n, part_set_state set) {
    // Every field not set below keeps its default, which the wording takes as "did not happen". A
    // test therefore sees just the clauses for the steps it added.
    run_outcome o;
    // The number is appended to a fixed "P0", so k has to be a single digit: 2 gives STATION.P02,
    // while 10 would give P010.
    o.target_path = "FILES\\STATION.P0" + std::to_string(k);
    o.reply_to = "DL1ABC@DB0ABC";
    o.part_stored = true;
    o.part_number = k;
    o.part_count = n;
    o.part_of = "STATION.TXT";
    o.set = set;
    return o;
}

// Takes the outcome by value and returns the changed copy, so calls can be nested and the outcome
// passed in stays usable for other cases.
run_outcome decoded(run_outcome o, int rename_number) {
    o.decoded_name = "station.txt";
    // A rename_number of 0 stands for a name that was free. Any other number yields the extension
    // .001 here, so only 1 makes path and number agree.
    o.decoded_path = rename_number ? "FILES\\station.001" : "FILES\\station.txt";
    o.decoded_bytes = 8400;
    o.rename_number = rename_number;
    return o;
}

// Leaves reply_to and the decoding fields alone, so an error reply can be laid over an upload that
// was stored and decoded; its clause then comes last in the line.
run_outcome error_reply(run_outcome o, std::int16_t code, const char* detail) {
    o.error_reply_sent = true;
    o.error_code = code;
    o.error_detail = detail;
    return o;
}

// With parts at 0 the outcome tells of no answer yet. That makes it the base for a request that
// ended in a correction file or in an error.
run_outcome request(const char* target, int parts) {
    run_outcome o;
    o.target_path = target;
    o.reply_to = "DK2DEF@DB0XYZ.#BAY.DEU.EU";
    o.parts_mailed = parts;
    return o;
}

TEST(RunLogWords, EachOutcomeOfTheServerInWords) {
    struct Case {
        run_outcome outcome;
        const char* expected;
        const char* why;
    };
    // Starts from a normal upload and takes the header's data away again. The target path stays,
    // and the name STATION.P02 in the expected text can only come from there.
    run_outcome no_header = upload(2, 2, part_set_state::incomplete);
    no_header.part_number = no_header.part_count = 0;
    no_header.part_of.clear();
    run_outcome report = upload(3, 3, part_set_state::complete);
    report.error_report_sent = true;
    report.missing_lines = 3;
    // A copy that differs in the count alone, to tell "1 line missing" from "3 lines missing".
    run_outcome one_missing = report;
    one_missing.missing_lines = 1;
    // Built on an empty outcome and not on upload(), because a correction is no stored part: the
    // line must begin with the correction's own clause.
    run_outcome corrected = decoded(run_outcome{}, 0);
    corrected.correction = correction_step::applied;
    // Copied from report to keep the error report and its 3 missing lines. The stored part and the
    // state of the set are then reset, otherwise the line would also claim that part 3 of 3 was
    // stored.
    run_outcome refused = report;
    refused.part_stored = false;
    refused.set = part_set_state::unknown;
    refused.correction = correction_step::not_applied;
    // The line end is there on purpose: the reason is set inside parentheses in the middle of a
    // line, so it has to be trimmed first.
    refused.correction_failure = "VELKARN.$$$ Contains CRC errors\n";
    run_outcome still_missing = error_reply(run_outcome{}, result::general_failure, "");
    still_missing.correction = correction_step::lines_still_missing;
    run_outcome ignored;
    ignored.correction = correction_step::set_incomplete;
    // The correction file's name is what changes the wording from "request for ... answered in" to
    // "error report ... answered with the correction file".
    run_outcome answered = request("FILES\\STATION.ERR", 0);
    answered.correction_file = "STATION.COR";
    run_outcome taken_back =
        error_reply(request("FILES\\BIG.BIN", 0), result::write_error, "Replies did not fit X");
    // Replaces the clause about an answered request, so the line names neither the target nor the
    // number of parts, just the withdrawal and the error reply.
    taken_back.replies_taken_back = true;
    run_outcome dropped;
    dropped.dropped = drop_reason::dots_in_title;
    run_outcome too_long;
    too_long.dropped = drop_reason::name_too_long;
    run_outcome no_import;
    no_import.start_failure = run_start_failure::import_file;
    no_import.import_path = "REPLY.TXT";

    // Clauses are joined by "; " in the order of the work: part stored and state of the set,
    // decoding, then the report or reply sent. An error's detail follows in parentheses, and with
    // an empty detail the parentheses are left out too. An outcome with nothing set gives an empty
    // string, which the caller has to handle.
    const Case cases[] = {
        {upload(1, 2, part_set_state::incomplete),
         "part 1 of 2 of STATION.TXT stored, set still missing parts", "a part that waits"},
        {no_header, "part STATION.P02 stored, set still missing parts",
         "a part whose header gives no numbers is named by its file"},
        {decoded(upload(2, 2, part_set_state::complete), 0),
         "part 2 of 2 of STATION.TXT stored, set complete; station.txt decoded into the file "
         "area (FILES\\station.txt, 8400 bytes)",
         "the last part decodes the set"},
        {error_reply(decoded(upload(2, 2, part_set_state::complete), 1), result::renamed(1), ""),
         "part 2 of 2 of STATION.TXT stored, set complete; station.txt decoded into the file "
         "area, renamed to station.001 as the name is taken (FILES\\station.001, 8400 bytes); "
         "error reply to the operator: File exist. Renamed it with extention .001",
         "a name that is taken"},
        {report,
         "part 3 of 3 of STATION.TXT stored, set complete; error report sent to the uploader "
         "DL1ABC@DB0ABC (3 lines missing)",
         "lines missing"},
        {one_missing,
         "part 3 of 3 of STATION.TXT stored, set complete; error report sent to the uploader "
         "DL1ABC@DB0ABC (1 line missing)",
         "one line"},
        {corrected,
         "correction applied; station.txt decoded into the file area (FILES\\station.txt, "
         "8400 bytes)",
         "a correction that completes the set"},
        {refused,
         "correction not applied (VELKARN.$$$ Contains CRC errors); error report sent to the "
         "uploader DL1ABC@DB0ABC (3 lines missing)",
         "a damaged correction, and the parts decoded as they were"},
        {still_missing,
         "correction applied, lines still missing; error reply to the operator: General "
         "failure in",
         "a correction that was not enough"},
        {ignored, "correction ignored: its set is not complete", "a correction too early"},
        {request("FILES\\WELCOME.TXT", 1),
         "request for FILES\\WELCOME.TXT answered in 1 part to DK2DEF@DB0XYZ.#BAY.DEU.EU",
         "one part"},
        {request("FILES\\BIG.BIN", 5),
         "request for FILES\\BIG.BIN answered in 5 parts to DK2DEF@DB0XYZ.#BAY.DEU.EU",
         "several parts"},
        {answered,
         "error report FILES\\STATION.ERR answered with the correction file STATION.COR to "
         "DK2DEF@DB0XYZ.#BAY.DEU.EU",
         "an error report answered"},
        {error_reply(run_outcome{}, result::file_not_found, "FILES\\NOSUCH.ZIP Does not exist\n"),
         "error reply to the operator: File not found (FILES\\NOSUCH.ZIP Does not exist)",
         "the reply's text and its detail, on one line"},
        {error_reply(run_outcome{}, result::not_a_valid_path, ""),
         "error reply to the operator: Not a valid path", "no detail"},
        {taken_back,
         "its replies did not fit the import file and were taken back; error reply to the "
         "operator: Write Error (Replies did not fit X)",
         "replies taken back are not told as sent"},
        {dropped, "request dropped: its title holds \"..\"", "a title with two full stops"},
        {too_long, "request dropped: the requested name is too long", "a name cut short"},
        {no_import, "the server's import file REPLY.TXT cannot be opened", "no import file"},
        {run_outcome{}, "", "nothing to tell"},
    };
    for (const auto& c : cases) EXPECT_EQ(server_words(c.outcome), c.expected) << c.why;
}

TEST(RunLogWords, AMessageLineNamesSenderAndBlockAndPutsRelayBeforeServer) {
    // The cases below hold pointers to these outcomes, so they are named locals that live as long
    // as the table; a temporary would leave the pointer dangling.
    const run_outcome stored = upload(1, 2, part_set_state::incomplete);
    run_outcome no_import;
    no_import.start_failure = run_start_failure::import_file;
    no_import.import_path = "REPLY.TXT";
    const run_outcome nothing;
    struct Case {
        handled_message message;
        const char* expected;
        const char* why;
    };
    // After the first line and the block's name come: whether the message was dealt with, the
    // number of copies, whether the server was run, its outcome or nullptr, and a failure text.
    // When the first flag is false the line ends in "the run stops here". A failure text then
    // takes the place of the general wording, even where the outcome names a failure itself. The
    // sender is what follows "<" in the first line, in upper case.
    const Case cases[] = {
        {{"SP KORMUL < DL1ABC\n", "STATION.P01", true, 2, true, &stored, ""},
         "DL1ABC STATION.P01: relayed to 2 addresses; part 1 of 2 of STATION.TXT stored, set "
         "still missing parts",
         "relayed and served: one line"},
        {{"sp kormul @ db0abc < dl1abc\n", "STATION.P01", true, 0, true, &stored, ""},
         "DL1ABC STATION.P01: part 1 of 2 of STATION.TXT stored, set still missing parts",
         "the sender of the long form, upper case; no copies, no relay clause"},
        {{"SP DB0RLY < DL1ABC\n", "FOO.7PL", true, 1, false, nullptr, ""},
         "DL1ABC FOO.7PL: relayed to 1 address",
         "the server off"},
        {{"SP X\n", "FOO.7PL", true, 0, false, nullptr, ""},
         "(no sender) FOO.7PL: no address to relay to",
         "no sender, no address"},
        {{"SP KORMUL < DL1ABC\n", "FOO.7PL", true, 0, true, &nothing, ""},
         "DL1ABC FOO.7PL: handed to the file server, which had nothing to do",
         "a server run with nothing to tell"},
        {{"SP KORMUL < DL1ABC\n", "A.TXT", false, 0, true, &no_import, ""},
         "DL1ABC A.TXT: the server's import file REPLY.TXT cannot be opened; the run stops here",
         "the server could not take it"},
        {{"SP KORMUL < DL1ABC\n", "A.TXT", false, 0, false, nullptr, ""},
         "DL1ABC A.TXT: a relayed copy could not be written; the run stops here",
         "a copy could not be written"},
        {{"SP KORMUL < DL1ABC\n", "A.TXT", false, 0, false, nullptr,
          "cannot open the import file IMPORT.TXT: Is a directory"},
         "DL1ABC A.TXT: cannot open the import file IMPORT.TXT: Is a directory; the run stops "
         "here",
         "the failure named: the file and the reason"},
        {{"SP KORMUL < DL1ABC\n", "A.TXT", false, 0, true, &no_import,
          "cannot open the server's import file REPLY.TXT: Permission denied"},
         "DL1ABC A.TXT: cannot open the server's import file REPLY.TXT: Permission denied; the "
         "run stops here",
         "the server's failure named, not told twice"},
    };
    for (const auto& c : cases) EXPECT_EQ(message_words(c.message), c.expected) << c.why;
}

TEST(RunLogWords, APassedOverMessageIsNamedByItsTitle) {
    struct Case {
        pass_reason reason;
        const char* title;
        const char* expected;
    };
    // The title passes through the same cleaning as other texts: its line end goes and a password
    // is hidden before the quotes are put round it. An empty title still shows as "", so the line
    // keeps its form.
    const Case cases[] = {
        {pass_reason::no_block, "Field day\n", "DL7FLD \"Field day\": passed over (no 7PLUS)"},
        {pass_reason::other_block, "Photos\n",
         "DL7FLD \"Photos\": passed over (no 7PLUS: its first go_ line is of another kind)"},
        {pass_reason::export_ended, "",
         "DL7FLD \"\": passed over (no 7PLUS before the export "
         "file ends)"},
        {pass_reason::own_copy, "A.P01\n",
         "DL7FLD \"A.P01\": passed over (a copy this program relayed, routed back to it)"},
        {pass_reason::no_block, "my pass: Hunter2\n",
         "DL7FLD \"my (not shown)\": passed over (no 7PLUS)"},
    };
    for (const auto& c : cases) {
        passed_message passed;
        // One sender serves all cases, as only reason and title vary; the route "@ EU" before the
        // "<" must not show up in the line.
        passed.first_line = "SB ALL @ EU < DL7FLD\n";
        passed.title = c.title;
        passed.reason = c.reason;
        EXPECT_EQ(passed_over_words(passed), c.expected);
    }
}

TEST(RunLogWords, TheSummaryCountsTheRunAndTellsHowItEnded) {
    run_summary done;
    // The totals stand in the order in which the summary tells them: messages read, passed over,
    // copies, requests, parts, files decoded, error reports, error replies. The end is not set, so
    // the default has to be a run that finished.
    done.totals = {6, 1, 5, 1, 2, 1, 0, 1};
    // Shown with three decimals, so 0.0123 becomes 0.012.
    done.seconds = 0.0123;
    EXPECT_EQ(summary_words(done),
              "run finished in 0.012 s: 6 messages read (1 passed over), 5 copies relayed, 1 "
              "request answered, 2 parts stored, 1 file decoded, 0 error reports to uploaders, 1 "
              "error reply to the operator");

    run_summary stopped;
    stopped.end = run_end::stopped;
    // Chosen so that counts that were 1 above are now 0 or 2, and the other way round: each noun
    // here is seen in singular and plural across the two summaries, save the passed over count,
    // which has none. Zero takes the plural.
    stopped.totals = {2, 1, 1, 0, 0, 0, 1, 2};
    stopped.seconds = 1.5;
    // The message the run stopped at is the second of the 2 read, so it is counted as read
    // although it stays in the export file.
    stopped.stopped_at = 2;
    stopped.stopped_message = "DL1ABC A.TXT";
    EXPECT_EQ(summary_words(stopped),
              "run stopped early at message 2 (DL1ABC A.TXT) after 1.500 s: 2 messages read (1 "
              "passed over), 1 copy relayed, 0 requests answered, 0 parts stored, 0 files "
              "decoded, 1 error report to uploaders, 2 error replies to the operator; that "
              "message and those behind it wait in the export file");
}

}  // namespace
}  // namespace velkarn
