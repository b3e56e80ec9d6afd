// SPDX-License-Identifier: GPL-3.0-or-later
// The mailbox acting beside a run at every one of its steps: the run is stopped after
// its k-th call on a file, for every k, and while it stands still the mailbox stand-in
// appends a request to the export file and takes in the import file, as FBB or LinBPQ
// does; then the run goes on, the stand-in takes in what is left, and a second run
// handles what was left for it. Whatever the moment, every request is relayed once and
// served once, every message taken in is whole, and nothing is lost.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e_fixture.hpp"
#include "mailbox_stand_in.hpp"
#include "stopped_run.hpp"
#include "traced_run.hpp"

namespace velkarn::testing {
namespace {

// The program under test, with the options that name the mailbox. For the procedure that
// shows what this test finds in a program without the claim or the locks
// (tests/e2e/races_before_the_claim.sh), VELKARN_RACE_EXECUTABLE names another build of
// it, and VELKARN_RACE_OPTIONS, when set, gives the options instead (words apart by
// blanks; empty for a build that knows none).
std::string executable() {
    const char* other = std::getenv("VELKARN_RACE_EXECUTABLE");
    return other && *other ? other : VELKARN_EXECUTABLE;
}

std::optional<std::vector<std::string>> options_given() {
    const char* given = std::getenv("VELKARN_RACE_OPTIONS");
    if (!given) return std::nullopt;
    std::vector<std::string> words;
    std::istringstream in(given);
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// The calls a run is stopped after: every call that opens, reads, writes, looks at,
// names, removes or flushes a file.
const char* const stopped_calls = "trace=%file,%desc";

struct race_case {
    host_mailbox kind;
    const char* name;
    const char* export_name;  // as the mailbox spells it
    const char* import_name;
    std::vector<std::string> options;  // of the command line that names the mailbox
};

// FBB is the program's default; its export file is spelt in lower case, as FBB writes it.
const race_case fbb = {host_mailbox::fbb, "FBB", "export.txt", "IMPORT.TXT", {}};
const race_case linbpq = {host_mailbox::linbpq, "LinBPQ", "EXPORT.TXT", "IMPORT.TXT",
                          {"--mailbox", "linbpq"}};

std::vector<std::string> options(const race_case& c) {
    return options_given().value_or(c.options);
}

void run_undisturbed(const mailbox& box, const race_case& c) {
    run_child(executable(), box.dir().path(), {}, options(c));
}

// The n-th user's request for A.BIN, as that mailbox exports it (CR LF line ends).
std::string request(const race_case& c, int n) {
    const std::string user = "USER" + std::to_string(n);
    const std::string number = std::to_string(1000 + n);
    std::string text;
    if (c.kind == host_mailbox::fbb)
        text = "SP KORMUL @ VELKRN < " + user + " $" + number + "_DB0TST\n" + "FILE: A.BIN\n" +
               "R:270101/0929Z @:DB0TST.#TST.DEU.EU #:" + number + " [Testcity] $:" + number +
               "_DB0TST\n\nFrom: " + user + "@DB0TST.#TST.DEU.EU\nTo  : KORMUL@VELKRN\n\n";
    else
        text = "SP KORMUL @ VELKRN < " + user + " $" + number + "_GB7BPQ\nFILE: A.BIN\n" +
               "R:270101/0929Z " + number + "@GB7BPQ.#23.GBR.EURO LinBPQ6.0.24\n\n";
    text += " go_text. A.BIN\n/EX\n";
    std::string crlf;
    for (char ch : text) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    return crlf;
}

// A message of an earlier run that FBB has taken in already, from an import it has not
// finished: the import file holds it, and FBB's next step reads behind it. A run that
// takes the import lock meanwhile makes FBB begin the file again, and take this message
// again (dropped by its ID).
const std::string earlier_message =
    "SP DL1ABC@DB0XYZ < USER9 $EARLIER_001\nA.BIN\n go_text. A.BIN\n/EX\n";

// A mailbox with one relay address and the server, the file A.BIN to request, and the
// first user's request exported.
void load(const mailbox& box, const race_case& c, bool second_request_too = false) {
    std::string config = mailbox_relay_config;
    config.replace(config.find("EXPORT.TXT"), 10, c.export_name);
    config += "DL1ABC@DB0XYZ\n";
    box.configure_relay(config);
    box.write("FILES/A.BIN", sample_bytes(300, 7));
    box.write(c.export_name, request(c, 0) + (second_request_too ? request(c, 1) : ""));
    if (c.kind == host_mailbox::fbb) box.write(c.import_name, earlier_message);
}

mailbox_stand_in stand_in(const mailbox& box, const race_case& c) {
    mailbox_stand_in s(c.kind, box.dir().path(), c.export_name, c.import_name);
    if (c.kind == host_mailbox::fbb) s.resume_import_at(earlier_message.size());
    return s;
}

std::vector<std::string> names_in(const mailbox& box) {
    return box.list(".");
}

// What an undisturbed run of both requests gives: the messages the mailbox takes in, and
// the names left in the mailbox directory.
struct reference {
    std::vector<std::string> messages;
    std::vector<std::string> names;
};

reference reference_run(const race_case& c) {
    mailbox box = new_mailbox();
    load(box, c, true);
    mailbox_stand_in s = stand_in(box, c);
    run_undisturbed(box, c);
    s.import_file();
    return {s.imported(), names_in(box)};
}

std::string first_line(const std::string& message) {
    std::string line = message.substr(0, message.find('\n'));
    if (line.ends_with('\r')) line.pop_back();
    return line;
}

// What the stand-in does while the run stands stopped.
enum class mailbox_act {
    // It appends the second request to the export file, whole, and takes in the import
    // file.
    append_and_take_in,
    // It begins to append the second request, and finishes that a moment after the run
    // went on.
    append_under_way,
    // It begins to take in the import file (FBB: one step; LinBPQ: reads it), and goes on
    // with that once the run has ended (LinBPQ: deletes it then).
    take_in_under_way,
};

// What one interleaving found: what went wrong, one line a fault (none when all is
// well), and what the stand-in met of the program's claim and locks on its way.
struct trial {
    std::vector<std::string> faults;
    std::vector<std::string> met;
    std::chrono::steady_clock::duration took{};
};

// One interleaving: the run stopped after the call, the stand-in acting during the stop.
trial race_at(const race_case& c, mailbox_act act, const traced_call& call,
              const reference& expected) {
    trial found;
    const auto started = std::chrono::steady_clock::now();
    std::vector<std::string>& faults = found.faults;
    mailbox box = new_mailbox();
    load(box, c);
    mailbox_stand_in s = stand_in(box, c);
    const std::string second = request(c, 1);
    bool exported = false;
    std::thread finisher;
    const stopped_run run = run_stopped_after(executable(), options(c), box.dir().path(), call, [&] {
        if (act != mailbox_act::append_under_way) {
            exported = s.export_message(second);
            const bool took = act == mailbox_act::take_in_under_way ? s.begin_import()
                                                                     : s.import_file();
            if (!took) found.met.push_back("the import lock held by the run");
        } else {
            exported = s.begin_export(second);
        }
        if (!exported) found.met.push_back("the export lock held by the run");
        if (act != mailbox_act::append_under_way) return;
        if (exported)
            finisher = std::thread([&s] {
                std::this_thread::sleep_for(std::chrono::milliseconds(30));
                s.finish_export();
            });
    });
    if (finisher.joinable()) finisher.join();
    if (!run.stopped) faults.push_back("the run was never stopped there");
    if (!run.exited || run.exit_status != 0) faults.push_back("the stopped run did not end well");
    // What FBB put off because the program held a lock, it does now.
    if (!exported && !s.export_message(second)) faults.push_back("the export lock was left");
    // An import under way goes on (LinBPQ deletes the file it read), then the mailbox
    // takes in what is there.
    if (!s.finish_import() || !s.import_file()) faults.push_back("the import lock was left");
    // The next run handles what was appended too late for this one, or what this one
    // kept for it; a third one what the mailbox appended meanwhile.
    if (box.exists(c.export_name)) found.met.push_back("a request left for the next run");
    for (int attempt = 0; attempt < 2 && (attempt == 0 || box.exists(c.export_name));
         ++attempt) {
        run_undisturbed(box, c);
        if (!s.import_file()) faults.push_back("the import lock was left by the next run");
    }
    if (box.exists(c.export_name)) faults.push_back("the export file is never taken");

    // A request of which neither the copy nor the reply came is told as one fault: the
    // request itself was lost; else each message lost on its way is told.
    for (const std::string user : {"USER0", "USER1"}) {
        std::vector<std::string> lost;
        for (const std::string& message : expected.messages) {
            if (first_line(message).find(user) == std::string::npos) continue;
            const auto n = std::count(s.imported().begin(), s.imported().end(), message);
            if (n == 0) lost.push_back("lost: " + first_line(message));
            if (n > 1)
                faults.push_back("taken in " + std::to_string(n) + " times: " +
                                 first_line(message));
        }
        if (lost.size() == 2)
            faults.push_back("the request of " + user + " was neither relayed nor served");
        else
            faults.insert(faults.end(), lost.begin(), lost.end());
    }
    for (const std::string& message : s.imported())
        if (std::find(expected.messages.begin(), expected.messages.end(), message) ==
            expected.messages.end())
            faults.push_back("taken in, not whole or not expected: " + first_line(message));
    for (const std::string& message : s.cut_off())
        faults.push_back("cut off at the end of the import file: " + first_line(message));
    if (names_in(box) != expected.names) {
        std::string names;
        for (const std::string& name : names_in(box)) names += " " + name;
        faults.push_back("the mailbox directory holds" + names);
    }
    if (s.taken_again() > 0) found.met.push_back("messages taken in again after a lock");
    found.took = std::chrono::steady_clock::now() - started;
    return found;
}

// Every interleaving of one mailbox's behaviour, several at a time. The report names the
// first interleavings that went wrong and counts each fault over all of them.
void race_every_step(const race_case& c) {
    if (emulated()) GTEST_SKIP() << untraced_under_emulator;
    if (strace_executable().empty()) GTEST_SKIP() << "strace is not installed";
    const auto started = std::chrono::steady_clock::now();
    const reference expected = reference_run(c);
    // Each request relayed to the one address and answered by the server.
    ASSERT_EQ(expected.messages.size(), 4u) << "the undisturbed run";

    mailbox probe = new_mailbox();
    load(probe, c);
    // The calls on the mailbox's files alone (strace shows each descriptor with its path):
    // between the program's start, a sanitizer's own reads or a look at /proc the mailbox
    // sees nothing change, so a stop there is one after the call on its files before.
    const std::string inside = probe.dir().path().string();
    const std::vector<traced_call> calls =
        calls_where(record_calls(executable(), probe.dir().path(), stopped_calls, options(c)),
                    [&](const traced_call& call) {
                        const std::string relative_path = call.name + "(\"";
                        return holds(call, inside) ||
                               (call.line.starts_with(relative_path) &&
                                call.line[relative_path.size()] != '/');
                    });
    ASSERT_GT(calls.size(), 20u);

    // Each call with each act: the interleavings.
    const mailbox_act acts[] = {mailbox_act::append_and_take_in, mailbox_act::append_under_way,
                                mailbox_act::take_in_under_way};
    const char* const act_names[] = {"appended and took in", "was appending", "was taking in"};
    const std::size_t count = calls.size() * std::size(acts);
    std::vector<trial> trials(count);
    std::atomic<std::size_t> next{0};
    // Most of a trial is waiting (for the stop, for the mailbox), so more trials run at
    // once than there are cores.
    const unsigned workers = 4;
    std::vector<std::thread> pool;
    for (unsigned w = 0; w < workers; ++w)
        pool.emplace_back([&] {
            for (std::size_t i; (i = next++) < count;)
                trials[i] = race_at(c, acts[i % std::size(acts)], calls[i / std::size(acts)],
                                    expected);
        });
    for (std::thread& t : pool) t.join();

    std::map<std::string, int> counted;
    std::map<std::string, int> met;
    std::chrono::steady_clock::duration took_by_act[std::size(acts)]{};
    int failed = 0;
    for (std::size_t i = 0; i < count; ++i) {
        for (const std::string& what : trials[i].met) ++met[what];
        took_by_act[i % std::size(acts)] += trials[i].took;
        if (trials[i].faults.empty()) continue;
        std::string told;
        for (const std::string& fault : trials[i].faults) {
            ++counted[std::string(act_names[i % std::size(acts)]) + ": " + fault];
            told += "\n  " + fault;
        }
        if (++failed <= 5)
            ADD_FAILURE() << c.name << " " << act_names[i % std::size(acts)]
                          << " while the run stood after call " << i / std::size(acts) + 1
                          << ", " << calls[i / std::size(acts)].line.substr(0, 160) << told;
    }
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started);
    std::cout << c.name << ": " << count << " interleavings (" << calls.size() << " calls, "
              << std::size(acts) << " acts), " << failed << " with a fault, " << seconds.count()
              << " s\n";
    for (const auto& [fault, n] : counted) std::cout << "  " << n << " x " << fault << "\n";
    for (const auto& [what, n] : met) std::cout << "  met " << n << " times: " << what << "\n";
    for (std::size_t a = 0; a < std::size(acts); ++a)
        std::cout << "  " << act_names[a] << ": "
                  << std::chrono::duration_cast<std::chrono::milliseconds>(took_by_act[a]).count() /
                         static_cast<long long>(calls.size())
                  << " ms a trial\n";
}

TEST(Races, FbbAppendingAndTakingInAtEveryStepLosesNothing) {
    race_every_step(fbb);
}

TEST(Races, LinbpqAppendingAndTakingInAtEveryStepLosesNothing) {
    race_every_step(linbpq);
}

}  // namespace
}  // namespace velkarn::testing
