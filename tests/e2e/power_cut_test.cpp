// SPDX-License-Identifier: GPL-3.0-or-later
// A power cut at any moment of a run loses nothing the export file held: the run is
// recorded with strace, replayed into every state a cut can leave (three models of
// what reached the disk), and the program run again on each: every upload is decoded or
// waits whole in the work directory, every copy and reply is in its import file.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "batch/run_progress.hpp"
#include "e2e_fixture.hpp"
#include "power_cut_model.hpp"
#include "support/run_program.hpp"
#include "support/target_programs.hpp"

namespace velkarn::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* strace_program = "/usr/bin/strace";

// A file mailed to the server in parts, as `velkarn encode` cuts it.
struct upload {
    std::string name;  // UP.BIN
    std::string bytes;
    std::vector<std::string> names;  // UP.P01 ...
    std::vector<std::string> texts;  // the part files

    std::string exported(std::size_t k) const {
        return message_to_server("USER", names[k], texts[k]);
    }
    // As the part store keeps it.
    std::string stored(std::size_t k) const {
        return "SP KORMUL@KORMUL < USER\n" + names[k] + "\n" + texts[k];
    }
};

upload make_upload(const std::string& name, std::size_t size, unsigned seed) {
    upload made;
    made.name = name;
    made.bytes = sample_bytes(size, seed);
    temp_dir dir;
    dir.write(name, made.bytes);
    run_program(VELKARN_EXECUTABLE, dir.path(), {"encode", name, "--part-size", "2000"});
    for (const auto& e : fs::directory_iterator(dir.path()))
        if (e.path().filename() != name) made.names.push_back(e.path().filename().string());
    std::sort(made.names.begin(), made.names.end());
    for (const std::string& part : made.names) made.texts.push_back(dir.read(part));
    return made;
}

struct sent_parts {
    upload file;
    std::vector<std::size_t> parts;  // those in the export file
};

struct scenario {
    std::string title;
    std::string relay_config;
    std::string server_settings;
    std::map<std::string, std::string> files;  // in the file area
    std::vector<std::string> earlier;          // exported to a run before this one
    std::vector<std::string> exported;
    std::vector<sent_parts> uploads;
    std::vector<std::string> import_files;

    void load(const mailbox& box) const {
        box.configure_relay(relay_config);
        box.configure_server("", server_settings);
        for (const auto& [name, bytes] : files) box.write("FILES/" + name, bytes);
        if (!earlier.empty()) {
            box.export_messages(earlier);
            run_quietly(box);
            for (const std::string& file : import_files) box.remove(file);
        }
        box.export_messages(exported);
    }
};

// A three-part upload that the run decodes, a request for a file served from the file
// area between its parts, each relayed to one address; the server's replies go to an
// import file of their own.
scenario decoded_upload() {
    scenario s;
    s.title = "an upload decoded, a file request served";
    s.relay_config = mailbox_relay_config + "DL1ABC@DB0XYZ\n";
    s.server_settings = mailbox_server_settings;
    s.server_settings.replace(s.server_settings.find("IMPORT.TXT"), 10, "REPLY.TXT");
    s.files["HELLO.TXT"] = "hello, world\r\n";
    upload up = make_upload("UP.BIN", 5000, 3);
    s.exported = {up.exported(0), up.exported(1), file_request("HELLO.TXT", "ASKER"),
                  up.exported(2)};
    s.uploads.push_back({up, {0, 1, 2}});
    s.import_files = {"IMPORT.TXT", "REPLY.TXT"};
    return s;
}

// Two parts of three that wait for the third, and a file request, with the copies and
// the replies in one import file.
scenario waiting_upload() {
    scenario s;
    s.title = "an upload waiting for a part";
    s.relay_config = mailbox_relay_config + "DL1ABC@DB0XYZ\n";
    s.server_settings = mailbox_server_settings;
    s.files["HELLO.TXT"] = "hello, world\r\n";
    upload down = make_upload("DOWN.BIN", 5000, 4);
    s.exported = {down.exported(2), file_request("HELLO.TXT", "ASKER"), down.exported(0)};
    s.uploads.push_back({down, {0, 2}});
    s.import_files = {"IMPORT.TXT"};
    return s;
}

// The last part of an upload whose other parts an earlier run stored: the decode takes
// them from the work directory, and nothing else holds them once they are removed.
scenario completed_upload() {
    scenario s;
    s.title = "an upload completed, its first parts stored by an earlier run";
    s.relay_config = mailbox_relay_config;
    s.server_settings = mailbox_server_settings;
    upload late = make_upload("LATE.BIN", 5000, 5);
    s.earlier = {late.exported(1), late.exported(0)};
    s.exported = {late.exported(2)};
    s.uploads.push_back({late, {0, 1, 2}});
    s.import_files = {"IMPORT.TXT"};
    return s;
}

// The whole messages of an import file, each as its lines joined.
std::vector<std::string> whole_messages(const fs::path& file) {
    std::vector<std::string> whole;
    if (!fs::exists(file)) return whole;
    for (const import_message& m : read_import_file(file)) {
        if (!m.ended) continue;
        std::string text;
        for (const std::string& line : m.lines) text += line + "\n";
        whole.push_back(text);
    }
    return whole;
}

// The names and sizes of a directory's entries.
std::string listing(const fs::path& dir) {
    std::string text;
    if (!fs::is_directory(dir)) return "(no directory)";
    for (const auto& e : fs::directory_iterator(dir))
        text += " " + e.path().filename().string() + "(" +
                (e.is_regular_file() ? std::to_string(e.file_size()) : std::string("dir")) + ")";
    return text.empty() ? " (empty)" : text;
}

// The messages an undisturbed run writes, by import file.
using reference = std::map<std::string, std::vector<std::string>>;

// What of the scenario is lost in a mailbox after its run: an upload neither decoded
// nor waiting whole, a stored part or a file of the file area cut short, a copy or
// reply of the reference run missing.
std::vector<std::string> losses(const scenario& s, const reference& expected, const fs::path& dir) {
    std::vector<std::string> lost;
    for (const sent_parts& up : s.uploads) {
        bool decoded = false;
        if (fs::is_directory(dir / "FILES"))
            for (const auto& e : fs::directory_iterator(dir / "FILES"))
                decoded = decoded || read_file(e.path()) == up.file.bytes;
        bool waiting = true;
        for (std::size_t k : up.parts) {
            const fs::path part = dir / "WORK" / up.file.names[k];
            waiting = waiting && fs::exists(part) && read_file(part) == up.file.stored(k);
        }
        for (std::size_t k = 0; k < up.file.names.size(); ++k) {
            const fs::path part = dir / "WORK" / up.file.names[k];
            if (fs::exists(part) && read_file(part) != up.file.stored(k))
                lost.push_back("WORK/" + up.file.names[k] + " is not whole (" +
                               std::to_string(fs::file_size(part)) + " bytes)");
        }
        if (!decoded && !waiting)
            lost.push_back("the upload " + up.file.name +
                           " is neither decoded nor waiting whole; FILES:" +
                           listing(dir / "FILES") + "; WORK:" + listing(dir / "WORK"));
    }
    // A file under a real name in the file area is whole: one the area held or one
    // decoded (scratch names end in ".$$$").
    if (fs::is_directory(dir / "FILES"))
        for (const auto& e : fs::directory_iterator(dir / "FILES")) {
            const std::string name = e.path().filename().string();
            const std::string bytes = read_file(e.path());
            bool whole =
                name.ends_with(".$$$") || (s.files.contains(name) && s.files.at(name) == bytes);
            for (const sent_parts& up : s.uploads) whole = whole || bytes == up.file.bytes;
            if (!whole)
                lost.push_back("FILES/" + name + " stands under a real name but is not whole (" +
                               std::to_string(bytes.size()) + " bytes)");
        }
    for (const auto& [file, messages] : expected) {
        const std::vector<std::string> found = whole_messages(dir / file);
        for (const std::string& m : messages) {
            if (std::find(found.begin(), found.end(), m) != found.end()) continue;
            const std::size_t title_end = m.find('\n', m.find('\n') + 1);
            std::string head = m.substr(0, title_end);
            head.replace(head.find('\n'), 1, " / ");
            lost.push_back(file + " lacks the message \"" + head + "\"");
        }
    }
    return lost;
}

reference reference_run(const scenario& s) {
    mailbox box = new_mailbox();
    s.load(box);
    run_quietly(box);
    reference messages;
    for (const std::string& file : s.import_files)
        messages[file] = whole_messages(box.dir().path() / file);
    // The checks themselves hold for the run undisturbed.
    EXPECT_EQ(losses(s, messages, box.dir().path()), std::vector<std::string>{});
    return messages;
}

struct recording {
    mailbox box = new_mailbox();
    file_tree before;
    file_tree after;
    call_log log;
};

// Runs the scenario's mailbox under strace: every file and descriptor call, strings
// whole and in hex, descriptors with their paths.
void record(const scenario& s, recording& r) {
    s.load(r.box);
    r.before = read_tree(r.box.dir().path());
    temp_dir trace_dir;
    const std::string trace = trace_dir / "trace";
    // LeakSanitizer cannot run under a tracer; the sanitizer build keeps the rest.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string asan_options =
        "ASAN_OPTIONS=" + std::string(asan ? asan : "") + (asan ? ":" : "") + "detect_leaks=0";
    program_result ran = run_program(strace_program, r.box.dir().path(),
                                     {"-f", "-qq", "-xx", "-y", "-s", "4000000", "-e",
                                      "trace=%file,%desc,sync,syncfs,memfd_create", "-E",
                                      asan_options, "-o", trace, VELKARN_EXECUTABLE});
    ASSERT_TRUE(ran.finished);
    ASSERT_EQ(ran.status, 0) << ran.err;
    ASSERT_EQ(ran.out, "");
    r.after = read_tree(r.box.dir().path());
    r.log = parse_strace_log(read_file(trace));
    ASSERT_EQ(r.log.error, "");
}

struct cut_report {
    std::size_t cuts = 0;
    std::size_t losing = 0;
    std::size_t export_gone = 0;         // cuts after which the export file is gone
    std::size_t losing_export_gone = 0;  // of those, the ones that lose
    std::string first_losses;            // a few of them told in full
};

// A power cut restarts the machine: the lock files the cut run made were written before
// the boot the next run sees, which the tree written anew cannot show by itself.
void made_before_the_restart(const file_tree& tree, const fs::path& dir) {
    const auto before_the_boot = fs::file_time_type::clock::now() - std::chrono::hours(2);
    for (const auto& entry : tree.files)
        if (entry.first.ends_with(".lck")) fs::last_write_time(dir / entry.first, before_the_boot);
}

// Runs the program on every state a cut leaves and tells what is lost.
cut_report run_on_every_cut(const scenario& s, const reference& expected,
                            const replay_result& replay, const char* model) {
    cut_report report;
    for (const crash_state& state : replay.states) {
        ++report.cuts;
        temp_dir dir;
        write_tree(state.tree, dir.path());
        made_before_the_restart(state.tree, dir.path());
        program_result ran = run_program(VELKARN_EXECUTABLE, dir.path());
        std::vector<std::string> lost = losses(s, expected, dir.path());
        if (!ran.finished || ran.status != 0)
            lost.push_back("the next run failed (status " + std::to_string(ran.status) +
                           "): " + ran.err);
        const bool gone = !state.tree.files.contains("EXPORT.TXT") &&
                          !state.tree.files.contains("VELKARN.EXP");
        report.export_gone += gone;
        if (lost.empty()) continue;
        report.losing_export_gone += gone;
        if (++report.losing > 3) continue;
        report.first_losses +=
            std::string("\n  model ") + model + ", power cut after " + state.cut + ":";
        for (const std::string& l : lost) report.first_losses += "\n    lost: " + l;
    }
    return report;
}

const std::pair<crash_model, const char*> models[] = {
    {crash_model::ordered_metadata, "ordered metadata"},
    {crash_model::strict, "strict"},
    {crash_model::directory_behind, "directory behind"},
};

bool is_flush(const logged_call& call) {
    return call.name == "fsync" || call.name == "fdatasync" || call.name == "syncfs" ||
           call.name == "sync";
}

bool strace_missing() {
    return ::access(strace_program, X_OK) != 0;
}

TEST(PowerCut, AtAnyCallNothingTheExportFileHeldIsLost) {
    if (emulated()) GTEST_SKIP() << untraced_under_emulator;
    if (strace_missing()) GTEST_SKIP() << strace_program << " is missing: no power-cut test";
    for (const scenario& s : {decoded_upload(), waiting_upload(), completed_upload()}) {
        SCOPED_TRACE(s.title);
        const reference expected = reference_run(s);
        recording r;
        ASSERT_NO_FATAL_FAILURE(record(s, r));
        for (auto [model, name] : models) {
            replay_result replay =
                replay_power_cuts(r.log.calls, r.box.dir().path(), r.before, {model, {}});
            ASSERT_EQ(replay.error, "");
            // The replay follows the run: uncut, it ends where the run ended.
            EXPECT_TRUE(replay.finished == r.after) << "the replay does not end as the run did";
            cut_report report = run_on_every_cut(s, expected, replay, name);
            EXPECT_EQ(report.losing, 0u) << report.losing << " of " << report.cuts
                                         << " power cuts lose data:" << report.first_losses;
        }
    }
}

// The same run without its flushes: a cut after the export file is gone must lose what
// it held (the copies, the replies, the decoded file were never flushed), or the test
// above could not see a loss.
TEST(PowerCut, WithoutTheFlushesACutLosesWhatTheExportFileHeld) {
    if (emulated()) GTEST_SKIP() << untraced_under_emulator;
    if (strace_missing()) GTEST_SKIP() << strace_program << " is missing: no power-cut test";
    const scenario s = decoded_upload();
    const reference expected = reference_run(s);
    recording r;
    ASSERT_NO_FATAL_FAILURE(record(s, r));
    replay_options options;
    options.absent = is_flush;
    replay_result replay = replay_power_cuts(r.log.calls, r.box.dir().path(), r.before, options);
    ASSERT_EQ(replay.error, "");
    cut_report report = run_on_every_cut(s, expected, replay, "ordered metadata, no flushes");
    EXPECT_GT(report.export_gone, 0u) << "no cut after the export file went";
    EXPECT_EQ(report.losing_export_gone, report.export_gone)
        << "a cut after the export file went lost nothing, though nothing was flushed";
}

// Each kind of flush the run makes (fdatasync, fsync, syncfs) is needed: without its
// calls some cut of some scenario loses, under one of the models.
TEST(PowerCut, EveryKindOfFlushTheRunMakesIsNeeded) {
    if (emulated()) GTEST_SKIP() << untraced_under_emulator;
    if (strace_missing()) GTEST_SKIP() << strace_program << " is missing: no power-cut test";
    const std::vector<scenario> scenarios = {decoded_upload(), waiting_upload(),
                                             completed_upload()};
    std::vector<reference> expected;
    std::vector<std::unique_ptr<recording>> recorded;
    std::set<std::string> kinds;
    for (const scenario& s : scenarios) {
        expected.push_back(reference_run(s));
        recorded.push_back(std::make_unique<recording>());
        ASSERT_NO_FATAL_FAILURE(record(s, *recorded.back()));
        for (const logged_call& call : recorded.back()->log.calls)
            if (is_flush(call) && !call.failed) kinds.insert(call.name);
    }
    for (const std::string& kind : kinds) {
        bool needed = false;
        for (std::size_t i = 0; i < scenarios.size() && !needed; ++i) {
            const recording& r = *recorded[i];
            auto of_kind = [&](const logged_call& c) { return c.name == kind; };
            if (std::none_of(r.log.calls.begin(), r.log.calls.end(), of_kind)) continue;
            for (auto [model, name] : models) {
                replay_options options{model, of_kind};
                replay_result replay =
                    replay_power_cuts(r.log.calls, r.box.dir().path(), r.before, options);
                ASSERT_EQ(replay.error, "");
                if (run_on_every_cut(scenarios[i], expected[i], replay, name).losing > 0) {
                    needed = true;
                    break;
                }
            }
        }
        EXPECT_TRUE(needed) << "without its " << kind << " calls no power cut loses anything";
    }
}

// The last part of a 16-part upload whose other 15 an earlier run stored: the decode
// removes 16 stored parts one by one.
scenario sixteen_part_upload() {
    scenario s;
    s.title = "the last of 16 parts, the others stored by an earlier run";
    s.relay_config = mailbox_relay_config;
    s.server_settings = mailbox_server_settings;
    upload up = make_upload("SIXTEEN.BIN", 32000, 7);
    EXPECT_EQ(up.names.size(), 16u);
    std::vector<std::size_t> all;
    for (std::size_t k = 0; k < up.names.size(); ++k) {
        all.push_back(k);
        if (k + 1 < up.names.size()) s.earlier.push_back(up.exported(k));
    }
    s.exported = {up.exported(up.names.size() - 1)};
    s.uploads.push_back({up, all});
    s.import_files = {"IMPORT.TXT"};
    return s;
}

// A set stored whole with a line of its second part damaged, and the correction file
// that completes it: the decode removes the set's parts.
scenario corrected_upload() {
    scenario s;
    s.title = "a stored set completed by a correction";
    s.relay_config = mailbox_relay_config;
    s.server_settings = mailbox_server_settings;
    upload up = make_upload("FIXED.BIN", 12000, 8);
    upload damaged = up;
    std::string& text = damaged.texts.at(1);
    const std::size_t line = text.find('\n', text.find('\n', text.find(" go_7+.")) + 1) + 1;
    std::reverse(text.begin() + static_cast<std::ptrdiff_t>(line),
                 text.begin() + static_cast<std::ptrdiff_t>(text.find('\n', line)));
    // The uploader's mailbox answers the receiver's report with a correction file.
    mailbox receiver = new_mailbox();
    std::vector<std::string> sent;
    for (std::size_t k = 0; k < up.names.size(); ++k) sent.push_back(damaged.exported(k));
    receiver.export_messages(sent);
    run_quietly(receiver);
    const std::vector<import_message> reports = receiver.imported();
    EXPECT_EQ(reports.size(), 1u) << "no error report for the damaged part";
    mailbox owner = new_mailbox();
    owner.write("FILES/FIXED.BIN", up.bytes);
    owner.export_messages({message_to_server("USER", "FIXED.ERR", text_block(reports.at(0)))});
    run_quietly(owner);
    const std::vector<import_message> corrections = owner.imported();
    EXPECT_EQ(corrections.size(), 1u) << "no correction for the report";

    s.earlier = sent;
    s.exported = {message_to_server("USER", "FIXED.COR", text_block(corrections.at(0)))};
    s.uploads.push_back({up, {}});
    s.import_files = {"IMPORT.TXT"};
    return s;
}

// The record as a run of another boot finds it: the machine restarted after the cut.
void from_another_boot(file_tree& tree) {
    auto record = tree.files.find(std::string(progress_record_name));
    if (record == tree.files.end()) return;
    std::optional<progress_state> state = decode_progress(record->second);
    if (!state) return;
    state->boot = "another boot";
    record->second = encode_progress(*state);
}

// The parts of a decoded set never outlive it: after a power cut at any call of the
// decode's run, and a run after it (on the same boot, or after a restart), the file is
// decoded and no part of its set is left in the work directory.
TEST(PowerCut, NoPartOfADecodedSetOutlivesTheNextRun) {
    if (emulated()) GTEST_SKIP() << untraced_under_emulator;
    if (strace_missing()) GTEST_SKIP() << strace_program << " is missing: no power-cut test";
    for (const scenario& s : {sixteen_part_upload(), corrected_upload()}) {
        SCOPED_TRACE(s.title);
        const sent_parts& up = s.uploads.front();
        recording r;
        ASSERT_NO_FATAL_FAILURE(record(s, r));
        for (auto [model, name] : models) {
            replay_result replay =
                replay_power_cuts(r.log.calls, r.box.dir().path(), r.before, {model, {}});
            ASSERT_EQ(replay.error, "");
            for (bool restarted : {false, true}) {
                std::size_t left = 0;
                std::string first;
                for (crash_state state : replay.states) {
                    if (restarted) from_another_boot(state.tree);
                    temp_dir dir;
                    write_tree(state.tree, dir.path());
                    program_result ran = run_program(VELKARN_EXECUTABLE, dir.path());
                    EXPECT_TRUE(ran.finished && ran.status == 0) << ran.err;
                    bool decoded = false;
                    for (const auto& e : fs::directory_iterator(dir.path() / "FILES"))
                        decoded = decoded || read_file(e.path()) == up.file.bytes;
                    std::vector<std::string> parts;
                    for (const std::string& part : up.file.names)
                        if (fs::exists(dir.path() / "WORK" / part)) parts.push_back(part);
                    if (decoded && parts.empty()) continue;
                    if (left++ == 0)
                        first = "power cut after " + state.cut + ": " +
                                (decoded ? "decoded" : "not decoded") + ", WORK:" +
                                listing(dir.path() / "WORK");
                }
                EXPECT_EQ(left, 0u) << left << " of " << replay.states.size() << " cuts ("
                                    << name << (restarted ? ", restarted" : "")
                                    << ") leave parts or no file; first: " << first;
            }
        }
    }
}

}  // namespace
}  // namespace velkarn::testing
