// SPDX-License-Identifier: GPL-3.0-or-later
// The run log of the real executable: with velkarn.log in the mailbox directory every
// batch run appends a line per message and a summary, in words; without it nothing is
// written; a log that cannot be written changes nothing of the run; no password or
// password answer ever reaches it; and a run killed at any call logs nothing that did
// not happen.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "child_run.hpp"
#include "e2e_fixture.hpp"
#include "run_log_lines.hpp"
#include "support/run_program.hpp"
#include "support/target_programs.hpp"

namespace velkarn::testing {
namespace {

// The two part messages in which a server mails STATION.BIN (9000 bytes).
const std::string station = sample_bytes(9000, 5);

const std::vector<import_message>& station_parts() {
    static const std::vector<import_message> parts = [] {
        mailbox owner = new_mailbox();
        owner.write("FILES/STATION.BIN", station);
        owner.export_messages({file_request("STATION.BIN")});
        owner.run();
        return owner.imported();
    }();
    return parts;
}

std::string upload(std::string_view sender, int k, std::string_view extra = "") {
    return message_to_server(sender, "STATION.P0" + std::to_string(k),
                             "R:240101/1200z @:DB0ABC.#NRW.DEU.EU\n" + std::string(extra) +
                                 part_text(station_parts().at(static_cast<std::size_t>(k - 1))));
}

const std::string bulletin =
    "SB ALL @ EU < DL7FLD\nField day\nR:240101/1100z @:DB0FLD\n\nSaturday at ten.\n/EX\n";

// A night's export file: a bulletin without 7PLUS, an upload in two parts, a request
// for a file that is there and one for a file that is not, and a request whose name
// leads out of the file area.
std::vector<std::string> nights_export() {
    return {bulletin,
            upload("UPLOADER", 1),
            upload("UPLOADER", 2),
            file_request("A.TXT", "ASKER"),
            file_request("NOSUCH.ZIP", "ASKER"),
            message_to_server("SNEAK", "FILE: ../SECRET.TXT", " go_text. ../SECRET.TXT\n")};
}

void load_night(const mailbox& box) {
    box.configure_relay(mailbox_relay_config + "DL1ABC@DB0XYZ\n");
    box.write("FILES/A.TXT", "a small file\n");
    box.export_messages(nights_export());
}

std::vector<std::string> log_words(const mailbox& box, std::size_t skip = 0) {
    return log_text_words(box.read("velkarn.log"), skip);
}

TEST(RunLog, TellsWhatTheRunDidWithEachMessage) {
    mailbox box = new_mailbox();
    load_night(box);
    box.write("velkarn.log", "an earlier run\n");
    run_quietly(box);
    ASSERT_EQ(box.read("FILES/station.bin"), station) << "the upload was decoded";

    EXPECT_TRUE(box.read("velkarn.log").starts_with("an earlier run\n")) << "appended";
    const std::vector<std::string> expected = {
        "DL7FLD \"Field day\": passed over (no 7PLUS)",
        "UPLOADER STATION.P01: relayed to 1 address; part 1 of 2 of STATION.BIN stored, set "
        "still missing parts",
        "UPLOADER STATION.P02: relayed to 1 address; part 2 of 2 of STATION.BIN stored, set "
        "complete; station.bin decoded into the file area (FILES\\station.bin, 9000 bytes)",
        "ASKER A.TXT: relayed to 1 address; request for FILES\\A.TXT answered in 1 part to "
        "ASKER@DB0ABC.#NRW.DEU.EU",
        "ASKER NOSUCH.ZIP: relayed to 1 address; error reply to the operator: File not found "
        "(FILES\\NOSUCH.ZIP Does not exist)",
        "SNEAK ../SECRET.TXT: relayed to 1 address; request dropped: its title holds \"..\"",
        "run finished in N s: 6 messages read (1 passed over), 5 copies relayed, 1 request "
        "answered, 2 parts stored, 1 file decoded, 0 error reports to uploaders, 1 error reply "
        "to the operator",
    };
    EXPECT_EQ(log_words(box, 1), expected);

    // A run that finds no export file adds nothing; the next run appends behind it.
    run_quietly(box);
    ASSERT_EQ(log_words(box, 1), expected);

    // The same upload once more: its name is taken now.
    box.export_messages({upload("UPLOADER", 1), upload("UPLOADER", 2)});
    run_quietly(box);
    EXPECT_EQ(box.read("FILES/station.001"), station);
    EXPECT_EQ(log_words(box, 1).at(expected.size() + 1),
              "UPLOADER STATION.P02: relayed to 1 address; part 2 of 2 of STATION.BIN stored, set "
              "complete; station.bin decoded into the file area, renamed to station.001 as the "
              "name is taken (FILES\\station.001, 9000 bytes); error reply to the operator: File "
              "exist. Renamed it with extention .001");
}

TEST(RunLog, FollowsADamagedUploadThroughItsCorrection) {
    // The parts arrive with line 3 of part 2 turned round, which no repair undoes.
    part_lines damaged = find_part(station_parts()[1]);
    std::reverse(damaged.data.at(3).begin(), damaged.data.at(3).end());
    std::string damaged_text = damaged.header + "\n";
    for (const auto& line : damaged.data) damaged_text += line + "\n";
    damaged_text += damaged.footer + "\n";

    mailbox receiver = new_mailbox();
    receiver.write("velkarn.log", "");
    receiver.export_messages(
        {upload("UPLOADER", 1), message_to_server("UPLOADER", "STATION.P02", damaged_text)});
    run_quietly(receiver);
    std::vector<import_message> reports = receiver.imported();
    ASSERT_EQ(reports.size(), 1u);
    receiver.remove("IMPORT.TXT");
    EXPECT_EQ(log_words(receiver).at(1),
              "UPLOADER STATION.P02: part 2 of 2 of STATION.BIN stored (damaged: 1 of 11 lines "
              "fail their checks), set complete; error report sent to the uploader "
              "UPLOADER@OWNBBS (1 line missing)");

    // The owner answers the report with a correction file.
    mailbox owner = new_mailbox();
    owner.write("velkarn.log", "");
    owner.write("FILES/STATION.BIN", station);
    owner.export_messages({message_to_server("UPLOADER", "STATION.ERR", text_block(reports[0]))});
    run_quietly(owner);
    std::vector<import_message> corrections = owner.imported();
    ASSERT_EQ(corrections.size(), 1u);
    EXPECT_EQ(log_words(owner).at(0),
              "UPLOADER STATION.ERR: error report FILES\\STATION.ERR answered with the "
              "correction file STATION.COR to UPLOADER@OWNBBS");
    EXPECT_EQ(log_words(owner).at(1),
              "run finished in N s: 1 message read (0 passed over), 0 copies relayed, 1 request "
              "answered, 0 parts stored, 0 files decoded, 0 error reports to uploaders, 0 error "
              "replies to the operator");

    receiver.export_messages(
        {message_to_server("UPLOADER", "STATION.COR", text_block(corrections[0]))});
    run_quietly(receiver);
    ASSERT_EQ(receiver.read("FILES/station.bin"), station);
    EXPECT_EQ(log_words(receiver).at(3),
              "UPLOADER STATION.COR: correction applied; station.bin decoded into the file area "
              "(FILES\\station.bin, 9000 bytes)");
}

TEST(RunLog, TellsWhereARunStoppedAndWhy) {
    struct stop_case {
        const char* why;
        const char* made_a_directory;  // an output of the run taken by a directory
        std::string server_settings;
        const char* stopped_line;
    };
    std::string reply_elsewhere = mailbox_server_settings;
    reply_elsewhere.replace(reply_elsewhere.find("IMPORT.TXT"), 10, "REPLY.TXT");
    const stop_case cases[] = {
        {"the relay's import file", "IMPORT.TXT", mailbox_server_settings,
         "ASKER A.TXT: cannot open the import file IMPORT.TXT: Is a directory; the run stops "
         "here"},
        {"the server's import file", "REPLY.TXT", reply_elsewhere,
         "ASKER A.TXT: cannot open the server's import file REPLY.TXT: Is a directory; the run "
         "stops here"},
    };
    for (const auto& c : cases) {
        mailbox box = new_mailbox();
        box.configure_relay(mailbox_relay_config + "DL1ABC@DB0XYZ\n");
        box.configure_server("", c.server_settings);
        box.dir().make_dir(c.made_a_directory);
        box.write("FILES/A.TXT", "a small file\n");
        box.export_messages({bulletin, file_request("A.TXT", "ASKER"), upload("UPLOADER", 1)});
        box.write("velkarn.log", "");
        run_quietly(box);
        EXPECT_TRUE(box.messages_wait()) << c.why;
        const std::vector<std::string> expected = {
            "DL7FLD \"Field day\": passed over (no 7PLUS)",
            c.stopped_line,
            "run stopped early at message 2 (ASKER A.TXT) after N s: 2 messages read (1 passed "
            "over), 0 copies relayed, 0 requests answered, 0 parts stored, 0 files decoded, 0 "
            "error reports to uploaders, 0 error replies to the operator; that message and "
            "those behind it wait in the export file",
        };
        EXPECT_EQ(log_words(box), expected) << c.why;
    }
}

TEST(RunLog, NeverHoldsAPasswordOrItsAnswer) {
    // A.TXT: the letters A, T, X, T choose these characters of the 26-letter password.
    const std::string password = "abcdefghijklmnopqrstuvwxyz";
    mailbox box = new_mailbox();
    box.configure_server("LISTED " + password + " FILES\\MINE\\\n");
    box.dir().make_dir("FILES/MINE");
    box.write("FILES/MINE/A.TXT", "the caller's own file\n");
    box.export_messages({
        file_request("A.TXT", "LISTED", "DB0ABC", "pass: atxt newpass: Zq7Next\n"),
        upload("LISTED", 1, "Pass: sbqx NEWPASS: Zq7Other\n"),
        message_to_server("LISTED", "pass: Hunter2", "no block here\n"),
        message_to_server("LISTED", "FILE: NOSUCH.TXT",
                          "R:240101/1200z @:DB0ABC\npass: nqsu newpass: Zq7Third\n go_text. "
                          "NOSUCH.TXT\n"),
    });
    box.write("velkarn.log", "");
    run_quietly(box);
    // The answer was right: the caller was served from the own directory.
    ASSERT_EQ(box.imported().at(0).header("Pass: "), " Zq7Next");
    const std::string log = box.read("velkarn.log");
    EXPECT_NE(log.find("request for FILES\\MINE\\A.TXT answered in 1 part"), std::string::npos)
        << log;
    EXPECT_NE(log.find("error reply to the operator: File not found"), std::string::npos) << log;
    for (const std::string& secret :
         {password, std::string("atxt"), std::string("Zq7"), std::string("sbqx"),
          std::string("Hunter2"), std::string("nqsu")})
        EXPECT_EQ(log.find(secret), std::string::npos) << secret << " in\n" << log;
}

TEST(RunLog, RepliesTakenBackAreNotLoggedAsSent) {
    // Five part messages, and a disk with room for one: the replies are taken back out of
    // the import file and the operator is told.
    mailbox box = new_mailbox();
    box.write("FILES/BIG.BIN", sample_bytes(40000, 3));
    box.export_messages({file_request("BIG.BIN", "ASKER")});
    box.write("velkarn.log", "");
    child_faults faults;
    faults.file_size_limit = 16384;
    const child_result run = run_child(VELKARN_EXECUTABLE, box.dir().path(), faults);
    ASSERT_TRUE(run.exited);
    ASSERT_EQ(box.imported().size(), 1u) << "the error reply alone";
    const std::vector<std::string> expected = {
        "ASKER BIG.BIN: its replies did not fit the import file and were taken back; error "
        "reply to the operator: Write Error",
        "run finished in N s: 1 message read (0 passed over), 0 copies relayed, 0 requests "
        "answered, 0 parts stored, 0 files decoded, 0 error reports to uploaders, 1 error "
        "reply to the operator",
    };
    EXPECT_EQ(log_words(box), expected);
}

// Everything a run leaves in the mailbox but the log: the files and what they hold.
std::map<std::string, std::string> mailbox_files(const mailbox& box) {
    std::map<std::string, std::string> files;
    const std::filesystem::path root = box.dir().path();
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        const std::string name = entry.path().lexically_relative(root).string();
        if (name.starts_with("velkarn.log")) continue;
        files[name] = entry.is_regular_file() ? read_file(entry.path()) : std::string("(dir)");
    }
    return files;
}

std::string names_of(const std::map<std::string, std::string>& files) {
    std::string names;
    for (const auto& [name, content] : files)
        names += name + " (" + std::to_string(content.size()) + ") ";
    return names;
}

TEST(RunLog, AMissingOrUnwritableLogChangesNothingElse) {
    mailbox plain = new_mailbox();
    load_night(plain);
    const run_result without = plain.run();
    ASSERT_TRUE(without.finished);
    EXPECT_FALSE(plain.exists("velkarn.log")) << "no log is made";
    const auto expected_files = mailbox_files(plain);
    ASSERT_TRUE(expected_files.contains("FILES/station.bin"));
    ASSERT_TRUE(expected_files.contains("IMPORT.TXT"));

    struct log_case {
        const char* why;
        void (*make)(const mailbox& box);
    };
    std::vector<log_case> cases = {
        {"a log that works", [](const mailbox& box) { box.write("velkarn.log", ""); }},
        {"a directory in its place", [](const mailbox& box) { box.dir().make_dir("velkarn.log"); }},
        {"a log on a full disk",
         [](const mailbox& box) {
             std::filesystem::create_symlink("/dev/full", box.dir().path() / "velkarn.log");
         }},
    };
    // Permission bits do not stop root; the full disk above fails a write for anyone.
    if (::geteuid() != 0)
        cases.push_back({"a read-only log", [](const mailbox& box) {
                             box.write("velkarn.log", "kept\n");
                             std::filesystem::permissions(box.dir().path() / "velkarn.log",
                                                          std::filesystem::perms(0444));
                         }});
    for (const auto& c : cases) {
        mailbox box = new_mailbox();
        load_night(box);
        c.make(box);
        const run_result with = box.run();
        ASSERT_TRUE(with.finished) << c.why;
        EXPECT_EQ(with.exit_status, without.exit_status) << c.why;
        EXPECT_EQ(with.output, without.output) << c.why;
        EXPECT_EQ(with.errors, without.errors) << c.why;
        const auto files = mailbox_files(box);
        EXPECT_TRUE(files == expected_files)
            << c.why << ": " << names_of(files) << "; without a log " << names_of(expected_files);
    }
}

// strace, when it is there and may trace here.
std::optional<std::string> usable_strace() {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    for (std::size_t start = 0; start <= dirs.size();) {
        std::size_t end = std::min(dirs.find(':', start), dirs.size());
        const std::string candidate = dirs.substr(start, end - start) + "/strace";
        start = end + 1;
        if (::access(candidate.c_str(), X_OK) != 0) continue;
        temp_dir here;
        program_result trial =
            run_program(candidate, here.path(), {"-qq", "-o", "/dev/null", "/bin/true"});
        if (trial.finished && trial.status == 0) return candidate;
    }
    return std::nullopt;
}

bool holds_copy(const std::vector<import_message>& messages, std::string_view address,
                std::string_view title) {
    return std::any_of(messages.begin(), messages.end(), [&](const import_message& m) {
        return m.ended && m.address() == address && m.title() == title;
    });
}

bool holds_line(const std::vector<import_message>& messages, std::string_view line) {
    return std::any_of(messages.begin(), messages.end(), [&](const import_message& m) {
        return m.ended && std::find(m.lines.begin(), m.lines.end(), line) != m.lines.end();
    });
}

TEST(RunLog, ARunKilledAtAnyCallLogsNothingThatDidNotHappen) {
    if (emulated()) GTEST_SKIP() << untraced_under_emulator;
    const std::optional<std::string> strace = usable_strace();
    if (!strace) GTEST_SKIP() << "needs strace, allowed to trace";

    mailbox whole = new_mailbox();
    load_night(whole);
    whole.write("velkarn.log", "");
    run_quietly(whole);
    const std::vector<std::string> all = log_words(whole);
    ASSERT_EQ(all.size(), 7u);

    // What must be so once the line of that index is in the log (the passed-over
    // bulletin and the dropped request claim nothing).
    using claim = std::function<bool(const mailbox&)>;
    const std::string relay = "SP DL1ABC@DB0XYZ < ";
    const std::vector<claim> claims = {
        [](const mailbox&) { return true; },
        [&](const mailbox& box) {
            // A part held in the export file is named in the log of held parts, from
            // which the next run stores it.
            const bool held = box.exists("VELKARN.HLD") &&
                              box.read("VELKARN.HLD").find("STATION.P01") != std::string::npos;
            return holds_copy(box.imported(), relay + "UPLOADER", "STATION.P01") &&
                   (box.exists("WORK/STATION.P01") || held || box.exists("FILES/station.bin"));
        },
        [&](const mailbox& box) {
            return holds_copy(box.imported(), relay + "UPLOADER", "STATION.P02") &&
                   box.exists("FILES/station.bin") && box.read("FILES/station.bin") == station;
        },
        [&](const mailbox& box) {
            return holds_copy(box.imported(), relay + "ASKER", "A.TXT") &&
                   holds_copy(box.imported(), "SP ASKER@DB0ABC.#NRW.DEU.EU < OWNBBS",
                              "7+ File: A.7PL");
        },
        [&](const mailbox& box) {
            return holds_copy(box.imported(), relay + "ASKER", "NOSUCH.ZIP") &&
                   holds_line(box.imported(),
                              "An Error when receiving FILES\\NOSUCH.ZIP has been detected");
        },
        [&](const mailbox& box) {
            return holds_copy(box.imported(), relay + "SNEAK", "../SECRET.TXT");
        },
        [](const mailbox& box) { return !box.exists("EXPORT.TXT"); },
    };

    // Killed at the n-th call of each kind that makes something happen or writes the
    // log, for every n the run reaches ("?": a call this machine does not have is none).
    // strace's own record tells whether the kill came; a run that ends any other way
    // (a sanitizer's leak check fails under tracing) has run to its end.
    int kills = 0;
    temp_dir traces;
    const std::string trace = traces / "trace.txt";
    for (const char* call : {"write", "rename", "renameat", "renameat2", "linkat", "unlink",
                             "unlinkat", "ftruncate"}) {
        for (int n = 1;; ++n) {
            SCOPED_TRACE(std::string("killed at ") + call + " " + std::to_string(n));
            ASSERT_LT(n, 1000) << "the run never ends";
            mailbox box = new_mailbox();
            load_night(box);
            box.write("velkarn.log", "");
            run_program(*strace, box.dir().path(),
                        {"-f", "-q", "-o", trace, "-e", std::string("trace=?") + call, "-e",
                         std::string("inject=?") + call + ":signal=KILL:when=" + std::to_string(n),
                         "--", VELKARN_EXECUTABLE});
            if (read_file(trace).find("+++ killed by SIGKILL") == std::string::npos) {
                EXPECT_EQ(log_words(box), all) << "not killed, so the whole log";
                break;
            }
            ++kills;
            // The lines written are the first lines of the whole run's log, and each
            // tells what had happened by then.
            const std::vector<std::string> logged = log_words(box);
            ASSERT_LE(logged.size(), all.size());
            EXPECT_TRUE(std::equal(logged.begin(), logged.end(), all.begin()));
            for (std::size_t i = 0; i < logged.size(); ++i)
                EXPECT_TRUE(claims[i](box)) << "logged but not so: " << logged[i];
            if (HasFailure()) return;  // one report is enough
        }
    }
    EXPECT_GT(kills, 20) << "the kills met the run";
}

}  // namespace
}  // namespace velkarn::testing
