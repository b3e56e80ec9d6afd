// SPDX-License-Identifier: GPL-3.0-or-later
// The program killed at any moment of a large upload and a request for the file it
// makes (while it relays, stores a part, decodes the file or writes replies), and at
// exact calls inside the store of a part, its replacement, a correction and a decode,
// and then run again: no stored part is lost or cut short, nothing but the whole file
// stands in the file area, no scratch name outlives the next run, and the later runs
// finish the job: the set decodes to the original bytes, every message is relayed and
// the file is mailed, each message whole and of its own in the import file.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "child_run.hpp"
#include "e2e_fixture.hpp"
#include "platform/scratch_names.hpp"
#include "traced_run.hpp"

namespace velkarn::testing {
namespace {

using std::chrono::microseconds;

// BIG.ZIP of 120000 bytes, mailed by a server as 15 part messages.
struct large_upload {
    std::string original = sample_bytes(120000, 21);
    std::vector<std::string> exported;  // each part as the uploader's mailbox exports it
    std::vector<std::string> stored;    // each part as the part store must keep it
    std::vector<std::string> copies;    // each part's relayed copy, without its "/EX"
    std::vector<std::string> names;     // BIG.P01 ...

    large_upload() {
        mailbox owner = new_mailbox();
        owner.write("FILES/BIG.ZIP", original);
        owner.export_messages({file_request("BIG.ZIP")});
        owner.run();
        std::vector<import_message> parts = owner.imported();
        for (std::size_t k = 1; k <= parts.size(); ++k) {
            char name[16];
            std::snprintf(name, sizeof name, "BIG.P%02zX", k);
            const std::string text = part_text(parts[k - 1]);
            names.push_back(name);
            exported.push_back(message_to_server("USER", name, text));
            stored.push_back("SP KORMUL@KORMUL < USER\n" + std::string(name) + "\n" + text);
            copies.push_back("SP DL1ABC@DB0XYZ < USER\n" + std::string(name) + "\n" + text);
        }
    }
};

const large_upload& upload() {
    static const large_upload made;
    return made;
}

// The mailbox relays to DL1ABC@DB0XYZ and serves, with the whole upload exported and,
// behind it, a request for the file it makes, so that the server writes replies too
// (into REPLY.TXT; the relayed copies go to IMPORT.TXT).
// With last_part_later, the export file holds the parts but the last: the set waits,
// and its parts are written to the work directory as the batch ends (see
// export_the_last_part).
void load(const mailbox& box, bool last_part_later = false) {
    box.configure_relay(mailbox_relay_config + "DL1ABC@DB0XYZ\n");
    // The server's replies go to an import file of their own.
    std::string settings = mailbox_server_settings;
    settings.replace(settings.find("IMPORT.TXT"), 10, "REPLY.TXT");
    box.configure_server("", settings);
    std::vector<std::string> messages = upload().exported;
    if (last_part_later)
        messages.pop_back();
    else
        messages.push_back(file_request("BIG.ZIP", "ASKER", ""));
    box.export_messages(messages);
}

// The rest of the job of a box loaded with last_part_later: the last part and the
// request, in a batch of their own.
void export_the_last_part(const mailbox& box) {
    box.export_messages({upload().exported.back(), file_request("BIG.ZIP", "ASKER", "")});
}

child_result run(const mailbox& box, const child_faults& faults = {}) {
    return run_child(VELKARN_EXECUTABLE, box.dir().path(), faults);
}

// What must hold at any moment, the moment after a kill included: the work directory
// holds stored parts, whole, and nothing else (but for the moment inside a replacement,
// when the new copy stands whole under a scratch name, for the next run to remove); the
// file area holds the file, whole, and nothing else: no file being written is seen.
void expect_nothing_lost_or_partial(const mailbox& box) {
    const large_upload& u = upload();
    for (const std::string& name : box.list("WORK")) {
        const std::string text = box.read("WORK/" + name);
        auto k = std::find(u.names.begin(), u.names.end(), name);
        if (k != u.names.end()) {
            const std::string& expected = u.stored[static_cast<std::size_t>(k - u.names.begin())];
            EXPECT_TRUE(text == expected) << "stored part " << name << " cut short";
        } else if (platform::is_scratch_name(name)) {
            EXPECT_NE(std::find(u.stored.begin(), u.stored.end(), text), u.stored.end())
                << "WORK/" << name << " is no whole part";
        } else {
            ADD_FAILURE() << "WORK/" << name << " is no stored part";
        }
    }
    for (const std::string& name : box.list("FILES")) {
        EXPECT_TRUE(box.read("FILES/" + name) == u.original)
            << "FILES/" << name << " stands in the file area but is not the file";
    }
}

// No scratch name is left anywhere once a run has ended by itself.
void expect_no_scratch_names(const mailbox& box) {
    for (const char* directory : {".", "WORK", "FILES"})
        for (const std::string& name : box.list(directory))
            EXPECT_FALSE(platform::is_scratch_name(name)) << directory << "/" << name << " left";
}

// Each part's copy is a message of its own in the import file (duplicates allowed: a
// message relayed before the kill is relayed again by the next run).
void expect_every_message_relayed(const mailbox& box) {
    std::vector<import_message> messages = box.imported();
    std::vector<std::string> whole;
    for (const import_message& m : messages) {
        if (!m.ended) continue;
        std::string text;
        for (const std::string& line : m.lines) text += line + "\n";
        whole.push_back(text);
    }
    for (std::size_t k = 0; k < upload().copies.size(); ++k) {
        EXPECT_NE(std::find(whole.begin(), whole.end(), upload().copies[k]), whole.end())
            << "the copy of " << upload().names[k] << " is not a message of its own";
    }
}

// The import file as the mailbox reads it: no message begins inside another (a message
// cut short by the kill is closed before anything is appended behind it). An address
// line holds " <", which no 7PLUS line and no header line of these messages does, so a
// line past the first that holds it is a message taken in, at a line's start or glued
// behind a line cut short.
void expect_no_message_inside_another(const mailbox& box, const std::string& import) {
    for (const import_message& m : box.imported(import)) {
        for (std::size_t i = 1; i < m.lines.size(); ++i) {
            EXPECT_EQ(m.lines[i].find(" <"), std::string::npos)
                << import << ": a message begins inside the one from " << m.address();
        }
    }
}

// The file requested behind the upload was mailed whole: every part at least once as a
// message of its own, together carrying the file.
void expect_requested_file_mailed(const mailbox& box) {
    std::vector<import_message> parts(upload().names.size());
    for (const import_message& m : box.imported("REPLY.TXT")) {
        if (!m.ended || m.address() != "SP ASKER@OWNBBS < OWNBBS") continue;
        for (std::size_t k = 0; k < parts.size(); ++k)
            if (m.title() == "7+ File: " + upload().names[k] && find_part(m).found) parts[k] = m;
    }
    for (std::size_t k = 0; k < parts.size(); ++k)
        EXPECT_FALSE(parts[k].lines.empty()) << upload().names[k] << " was not mailed whole";
    EXPECT_TRUE(carried_file(parts, upload().original.size()) == upload().original)
        << "the parts mailed do not carry the file";
}

// Runs again until the export file is gone (a run that ends normally relays all).
void finish_the_job(const mailbox& box) {
    for (int attempt = 0; attempt < 2 && box.messages_wait(); ++attempt) {
        child_result result = run(box);
        ASSERT_TRUE(result.exited) << (result.timed_out ? "hung" : "ended abnormally");
        EXPECT_EQ(result.exit_status, 0);
    }
    EXPECT_FALSE(box.messages_wait());
    expect_nothing_lost_or_partial(box);
    expect_no_scratch_names(box);
    for (const std::string& name : box.list("."))
        EXPECT_FALSE(name.ends_with(".lck")) << name << " is left, holding the mailbox off";
    const std::vector<std::string> files = box.list("FILES");
    EXPECT_NE(std::find(files.begin(), files.end(), "big.zip"), files.end())
        << "the set was not decoded";
    expect_every_message_relayed(box);
    expect_no_message_inside_another(box, "IMPORT.TXT");
    expect_no_message_inside_another(box, "REPLY.TXT");
    expect_requested_file_mailed(box);
}

TEST(Kill, AtAnyMomentOfALargeUploadNothingIsLostAndTheNextRunFinishes) {
    ASSERT_EQ(upload().exported.size(), 15u);

    // An uninterrupted run, to learn how long the whole job takes.
    microseconds whole{0};
    {
        mailbox box = new_mailbox();
        load(box);
        child_result result = run(box);
        ASSERT_TRUE(result.exited);
        whole = result.elapsed;
        ASSERT_NO_FATAL_FAILURE(finish_the_job(box));
        EXPECT_EQ(box.list("WORK"), std::vector<std::string>{});
    }

    // Kills spread over the whole run, as many as fit in about forty seconds (each
    // trial is a killed run and a whole one), between 12 and 150.
    const auto budget = std::chrono::seconds(40);
    const int trials = static_cast<int>(
        std::clamp<long long>(budget / std::max(whole * 3 / 2, microseconds(1000)), 12, 150));
    for (int i = 0; i < trials; ++i) {
        const microseconds delay = whole * (2 * i + 1) / (2 * trials);
        SCOPED_TRACE("killed after " + std::to_string(delay.count()) + " us of " +
                     std::to_string(whole.count()));
        mailbox box = new_mailbox();
        load(box);
        child_faults faults;
        faults.kill_after = delay;
        child_result killed = run(box, faults);
        if (killed.exited) {
            EXPECT_EQ(killed.exit_status, 0);
        }
        ASSERT_FALSE(killed.timed_out);
        expect_nothing_lost_or_partial(box);
        // Every third time the run that takes over is killed as well, elsewhere.
        if (i % 3 == 2) {
            faults.kill_after = whole - delay;
            ASSERT_FALSE(run(box, faults).timed_out);
            expect_nothing_lost_or_partial(box);
        }
        ASSERT_NO_FATAL_FAILURE(finish_the_job(box));
        if (HasFailure()) break;  // one trial's report is enough
    }
}

std::int64_t size_of(const std::filesystem::path& path) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    return error ? -1 : static_cast<std::int64_t>(size);
}

// The moments inside the steps of the job that the files the program writes tell: the
// import files grow as copies are relayed and replies written. (A part being stored and
// a file being decoded have no name to be seen by; they are killed at their calls below.)
struct moment {
    std::string step;
    std::function<bool(const std::filesystem::path&)> reached;
};

std::vector<moment> moments_inside_each_step() {
    const std::int64_t copy = static_cast<std::int64_t>(upload().copies[0].size()) + 4;
    const std::int64_t part_count = static_cast<std::int64_t>(upload().names.size());
    std::vector<moment> moments;
    for (std::int64_t k = 0; k < part_count; ++k) {
        moments.push_back({"relaying copy " + std::to_string(k + 1), [=](const auto& dir) {
                               return size_of(dir / "IMPORT.TXT") >= copy * k + copy / 2;
                           }});
        moments.push_back({"writing reply " + std::to_string(k + 1), [=](const auto& dir) {
                               return size_of(dir / "REPLY.TXT") >= copy * k + copy / 2;
                           }});
    }
    return moments;
}

TEST(Kill, InsideEachStepNothingIsLostAndTheNextRunFinishes) {
    std::map<std::string, int> killed_inside;  // by the step's first word
    // A moment is watched for by polling the files, so a short step can end before the
    // poll sees it on a busy machine: each moment is tried a few times.
    constexpr int attempts = 4;
    for (const moment& m : moments_inside_each_step()) {
        SCOPED_TRACE("killed " + m.step);
        for (int attempt = 0; attempt < attempts; ++attempt) {
            mailbox box = new_mailbox();
            load(box);
            const std::filesystem::path dir = box.dir().path();
            child_faults faults;
            faults.kill_when = [&] { return m.reached(dir); };
            child_result result = run(box, faults);
            ASSERT_FALSE(result.timed_out);
            expect_nothing_lost_or_partial(box);
            ASSERT_NO_FATAL_FAILURE(finish_the_job(box));
            if (HasFailure()) return;  // one report is enough
            if (result.killed) {
                ++killed_inside[m.step.substr(0, m.step.find(' '))];
                break;
            }
        }
    }
    // Each step was met at least once while it was under way.
    for (const char* step : {"relaying", "writing"})
        EXPECT_GT(killed_inside[step], 0) << "never killed while " << step;
}

// The parts a killed run held in the claimed file stay there when the mailbox puts a new
// export file in place meanwhile: the next run finishes the claimed file and decodes the
// set, the run after it takes the new file.
TEST(Kill, ANewExportFileAfterAKillLosesNoHeldPart) {
    const std::vector<moment> moments = moments_inside_each_step();
    const moment& halfway = moments[moments.size() / 2 & ~std::size_t{1}];  // relaying a copy
    for (int attempt = 0; attempt < 4; ++attempt) {
        mailbox box = new_mailbox();
        load(box);
        const std::filesystem::path dir = box.dir().path();
        child_faults faults;
        faults.kill_when = [&] { return halfway.reached(dir); };
        child_result result = run(box, faults);
        ASSERT_FALSE(result.timed_out);
        if (!result.killed) continue;
        ASSERT_TRUE(box.exists("VELKARN.EXP"));
        ASSERT_TRUE(box.exists("VELKARN.HLD")) << "parts were held when the run was killed";
        const std::string later = "SP ALL < DL2XYZ\nhello\nno 7PLUS here\n/EX\n";
        box.write("NEW.TMP", later);
        std::filesystem::rename(dir / "NEW.TMP", dir / "EXPORT.TXT");
        ASSERT_NO_FATAL_FAILURE(finish_the_job(box));
        return;
    }
    GTEST_SKIP() << "the run was never killed halfway on this machine";
}

// Kills at exact calls: the run is recorded once, then run again and killed on entering
// a chosen call (before it is made), the same moment every time.

// What strace shows for the descriptor at `from` in a line: "5</mailbox/WORK/#1234>" for
// a file without a name in WORK.
std::string descriptor_at(const std::string& line, std::size_t from) {
    return line.substr(from, line.find('>', from) + 1 - from);
}

// The descriptor a call is made on (its first argument).
std::string descriptor_of(const traced_call& call) {
    return descriptor_at(call.line, call.line.find('(') + 1);
}

// The writes of each file without a name in the directory that was written, file by
// file, in the order the files were made (a file's descriptor and inode number may be
// those of one closed before it, so each open begins a file).
std::vector<std::vector<traced_call>> nameless_files_written(const std::vector<traced_call>& calls,
                                                             const std::string& directory) {
    const std::string nameless = "/" + directory + "/#";
    std::map<std::string, std::size_t> file_of;  // descriptor as shown -> file
    std::vector<std::vector<traced_call>> writes;
    for (const traced_call& call : calls) {
        if (call.name == "openat" && holds(call, "O_TMPFILE") && holds(call, nameless)) {
            file_of[descriptor_at(call.line, call.line.rfind("= ") + 2)] = writes.size();
            writes.emplace_back();
        } else if (call.name == "write" && holds(call, nameless)) {
            auto file = file_of.find(descriptor_of(call));
            if (file != file_of.end()) writes[file->second].push_back(call);
        }
    }
    std::erase_if(writes, [](const auto& file) { return file.empty(); });
    return writes;
}

struct kill_point {
    std::string moment;
    traced_call call;
};

// The first call of that name whose line holds the text, as a kill point; a failure
// when the record has none.
void add_first(std::vector<kill_point>& points, const std::vector<traced_call>& calls,
               const std::string& moment, const std::string& name, const std::string& text) {
    for (const traced_call& call : calls)
        if (call.name == name && holds(call, text)) {
            points.push_back({moment, call});
            return;
        }
    ADD_FAILURE() << "no " << name << " call holding " << text << " (" << moment << ")";
}

std::vector<traced_call> record_large_upload(bool last_part_later = false) {
    mailbox recorded = new_mailbox();
    load(recorded, last_part_later);
    std::vector<traced_call> calls = record_calls(VELKARN_EXECUTABLE, recorded.dir().path());
    EXPECT_FALSE(recorded.messages_wait()) << "the recorded run did not end normally";
    return calls;
}

// Kills a freshly loaded mailbox's run at each point; after the kill nothing is lost or
// seen partial, and the runs after it finish the job.
void kill_large_upload_at(const std::vector<kill_point>& points, bool last_part_later = false) {
    for (const kill_point& point : points) {
        SCOPED_TRACE("killed " + point.moment + ": " + point.call.line);
        mailbox box = new_mailbox();
        load(box, last_part_later);
        child_result killed =
            run_injected(VELKARN_EXECUTABLE, box.dir().path(), {kill_at(point.call)});
        ASSERT_TRUE(killed.killed) << "the run ended before the call";
        expect_nothing_lost_or_partial(box);
        if (last_part_later) {
            // The next run finishes the batch, with every part it brought stored.
            ASSERT_TRUE(run(box).exited);
            EXPECT_EQ(box.list("WORK").size(), upload().names.size() - 1);
            expect_nothing_lost_or_partial(box);
            export_the_last_part(box);
        }
        ASSERT_NO_FATAL_FAILURE(finish_the_job(box));
        if (::testing::Test::HasFailure()) return;  // one report is enough
    }
}

TEST(KillAtACall, InsideTheDecodeTheFileAreaHoldsNothingButTheWholeFile) {
    if (emulated()) GTEST_SKIP() << untraced_under_emulator;
    if (strace_executable().empty()) GTEST_SKIP() << "strace is not installed";
    const std::vector<traced_call> calls = record_large_upload();
    const auto decoded = nameless_files_written(calls, "FILES");
    ASSERT_EQ(decoded.size(), 1u) << "one decoded file";
    ASSERT_GE(decoded[0].size(), 2u) << "written in several steps";
    std::vector<kill_point> points = {
        {"at the first write of the decoded file", decoded[0].front()},
        {"while the decoded file is written", decoded[0][decoded[0].size() / 2]},
        {"at the last write of the decoded file", decoded[0].back()},
    };
    add_first(points, calls, "before the decoded file is flushed", "fdatasync", "/FILES/#");
    add_first(points, calls, "before it gets its name", "linkat", "\"FILES/big.zip\"");
    add_first(points, calls, "before its name is flushed", "fsync", "/FILES>");
    add_first(points, calls, "before the first part is removed", "unlink", "\"WORK/BIG.P01\"");
    add_first(points, calls, "before the last part is removed", "unlink", "\"WORK/BIG.P0F\"");
    add_first(points, calls, "before the run's flush", "syncfs", "(");
    add_first(points, calls, "before the claimed file is removed", "unlink", "\"VELKARN.EXP\"");
    kill_large_upload_at(points);
}

// The claim of the export file and the mailbox's locks: a kill at any of their steps
// leaves no lock that holds the mailbox off, and the next run finishes the job.
TEST(KillAtACall, AtTheClaimAndTheLocksNoLockStaysAndTheNextRunFinishes) {
    if (emulated()) GTEST_SKIP() << untraced_under_emulator;
    if (strace_executable().empty()) GTEST_SKIP() << "strace is not installed";
    const std::vector<traced_call> calls = record_large_upload();
    std::vector<kill_point> points;
    add_first(points, calls, "before the export file's lock is made", "linkat", "\"EXPORT.lck\"");
    add_first(points, calls, "before the export file is moved", "renameat2", "\"VELKARN.EXP\"");
    add_first(points, calls, "before the export file's lock goes", "unlink", "\"EXPORT.lck\"");
    add_first(points, calls, "before the import file's lock is made", "linkat", "\"IMPORT.lck\"");
    add_first(points, calls, "before the import file's lock goes", "unlink", "\"IMPORT.lck\"");
    kill_large_upload_at(points);
}

// A set that is not complete when the batch ends has its parts written to the work
// directory then.
TEST(KillAtACall, WhileAPartIsStoredTheWorkDirectoryHoldsOnlyWholeParts) {
    if (emulated()) GTEST_SKIP() << untraced_under_emulator;
    if (strace_executable().empty()) GTEST_SKIP() << "strace is not installed";
    const std::vector<traced_call> calls = record_large_upload(true);
    const auto stored = nameless_files_written(calls, "WORK");
    ASSERT_EQ(stored.size(), upload().names.size() - 1) << "one file a part";
    std::vector<kill_point> points;
    for (std::size_t k : {std::size_t{0}, std::size_t{7}, stored.size() - 1}) {
        const std::string& name = upload().names[k];
        points.push_back({"while " + name + " is written", stored[k][stored[k].size() / 2]});
        add_first(points, calls, "before " + name + " gets its name", "linkat",
                  "\"WORK/" + name + "\"");
    }
    kill_large_upload_at(points, true);
}

// The first three parts stored by an earlier run, and sent again.
void store_three_and_send_them_again(const mailbox& box) {
    load(box);
    std::vector<std::string> three(upload().exported.begin(), upload().exported.begin() + 3);
    box.export_messages(three);
    ASSERT_TRUE(run(box).exited);
    ASSERT_EQ(box.list("WORK"), (std::vector<std::string>{"BIG.P01", "BIG.P02", "BIG.P03"}));
    box.export_messages(three);
}

TEST(KillAtACall, WhileAStoredPartIsReplacedItStaysWhole) {
    if (emulated()) GTEST_SKIP() << untraced_under_emulator;
    if (strace_executable().empty()) GTEST_SKIP() << "strace is not installed";
    mailbox recorded = new_mailbox();
    ASSERT_NO_FATAL_FAILURE(store_three_and_send_them_again(recorded));
    const std::vector<traced_call> calls = record_calls(VELKARN_EXECUTABLE, recorded.dir().path());
    std::vector<kill_point> points;
    add_first(points, calls, "before the new copy is flushed", "fdatasync", "/WORK/#");
    add_first(points, calls, "before it stands under a scratch name", "linkat", "\"WORK/VK");
    add_first(points, calls, "between the scratch name and the move over the part", "rename",
              "\"WORK/BIG.P01\"");
    add_first(points, calls, "before the last part is replaced", "rename", "\"WORK/BIG.P03\"");
    for (const kill_point& point : points) {
        SCOPED_TRACE("killed " + point.moment + ": " + point.call.line);
        mailbox box = new_mailbox();
        ASSERT_NO_FATAL_FAILURE(store_three_and_send_them_again(box));
        ASSERT_TRUE(
            run_injected(VELKARN_EXECUTABLE, box.dir().path(), {kill_at(point.call)}).killed);
        expect_nothing_lost_or_partial(box);
        std::size_t scratch = 0;
        for (const std::string& name : box.list("WORK")) scratch += platform::is_scratch_name(name);
        EXPECT_EQ(scratch, point.call.name == "rename" ? 1u : 0u) << "scratch names in WORK";
        // The next run removes the scratch name and stores the parts again.
        ASSERT_TRUE(run(box).exited);
        EXPECT_FALSE(box.messages_wait());
        EXPECT_EQ(box.list("WORK"), (std::vector<std::string>{"BIG.P01", "BIG.P02", "BIG.P03"}));
        expect_nothing_lost_or_partial(box);
        if (HasFailure()) return;
    }
}

// BAR.ZIP stored in three parts with line 2 of part 2 damaged beyond repair, and the
// message that brings the correction its owner answers the error report with.
struct damaged_set {
    std::string original = sample_bytes(20000, 5);
    std::map<std::string, std::string> stored;  // the work directory as the uploads left it
    std::string correction;

    damaged_set() {
        mailbox owner = new_mailbox();
        owner.write("FILES/BAR.ZIP", original);
        owner.export_messages({file_request("BAR.ZIP")});
        owner.run();
        const std::vector<import_message> parts = owner.imported();
        owner.remove("IMPORT.TXT");
        part_lines damaged = find_part(parts.at(1));
        std::reverse(damaged.data.at(2).begin(), damaged.data.at(2).end());
        std::string text = damaged.header + "\n";
        for (const std::string& line : damaged.data) text += line + "\n";
        text += damaged.footer + "\n";

        mailbox receiver = new_mailbox();
        receiver.export_messages({message_to_server("USER", "BAR.P01", part_text(parts.at(0))),
                                  message_to_server("USER", "BAR.P02", text),
                                  message_to_server("USER", "BAR.P03", part_text(parts.at(2)))});
        receiver.run();
        for (const std::string& name : receiver.list("WORK"))
            stored[name] = receiver.read("WORK/" + name);
        owner.export_messages(
            {message_to_server("USER", "BAR.ERR", text_block(receiver.imported().at(0)))});
        owner.run();
        correction = message_to_server("USER", "BAR.COR", text_block(owner.imported().at(0)));
    }

    void load(const mailbox& box) const {
        for (const auto& [name, text] : stored) box.write("WORK/" + name, text);
        box.export_messages({correction});
    }
};

TEST(KillAtACall, WhileACorrectionRebuildsThePartsNoneIsLost) {
    if (emulated()) GTEST_SKIP() << untraced_under_emulator;
    if (strace_executable().empty()) GTEST_SKIP() << "strace is not installed";
    const damaged_set set;
    ASSERT_EQ(set.stored.size(), 3u);
    mailbox recorded = new_mailbox();
    set.load(recorded);
    const std::vector<traced_call> calls = record_calls(VELKARN_EXECUTABLE, recorded.dir().path());
    ASSERT_EQ(recorded.list("FILES"), std::vector<std::string>{"bar.zip"}) << "the record decodes";

    const auto written = nameless_files_written(calls, "WORK");
    // A copy the stream's buffer holds whole until it is discarded (its part needed no
    // mending) is never written; the mended part's copy is.
    ASSERT_GE(written.size(), 1u) << "the mended part's copy is written";
    ASSERT_LE(written.size(), 3u) << "one rebuilt copy a part";
    std::vector<kill_point> points;
    for (std::size_t k = 0; k < written.size(); ++k)
        points.push_back({"while part " + std::to_string(k + 1) + " is rebuilt",
                          written[k][written[k].size() / 2]});
    add_first(points, calls, "before the mended part is flushed", "fdatasync", "/WORK/#");
    add_first(points, calls, "before it stands under a scratch name", "linkat", "\"WORK/VK");
    add_first(points, calls, "before it is moved over the stored part", "rename",
              "\"WORK/BAR.P02\"");
    add_first(points, calls, "before the decoded file gets its name", "linkat",
              "\"FILES/bar.zip\"");
    add_first(points, calls, "before the parts are removed", "unlink", "\"WORK/BAR.P01\"");

    for (const kill_point& point : points) {
        SCOPED_TRACE("killed " + point.moment + ": " + point.call.line);
        mailbox box = new_mailbox();
        set.load(box);
        ASSERT_TRUE(
            run_injected(VELKARN_EXECUTABLE, box.dir().path(), {kill_at(point.call)}).killed);
        // Each part stands whole, as stored or as rebuilt (a copy that was put in place
        // of its part, or is on its way under a scratch name, ends with its footer).
        for (const std::string& name : box.list("WORK")) {
            const std::string text = box.read("WORK/" + name);
            if (platform::is_scratch_name(name)) {
                EXPECT_TRUE(text.ends_with(" stop_7+. (BAR.P02)\n")) << name << " is no whole part";
                continue;
            }
            ASSERT_TRUE(set.stored.contains(name)) << "WORK/" << name << " is no part";
            EXPECT_TRUE(text.ends_with(" stop_7+. (" + name + ")\n")) << name << " cut short";
        }
        for (const std::string& name : box.list("FILES"))
            EXPECT_TRUE(box.read("FILES/" + name) == set.original) << "FILES/" << name;
        // The next run, with the correction still waiting, decodes the file.
        ASSERT_TRUE(run(box).exited);
        EXPECT_FALSE(box.messages_wait());
        EXPECT_TRUE(box.exists("FILES/bar.zip"));
        for (const std::string& name : box.list("FILES"))
            EXPECT_TRUE(box.read("FILES/" + name) == set.original) << "FILES/" << name;
        EXPECT_EQ(box.list("WORK"), std::vector<std::string>{});
        expect_no_scratch_names(box);
        if (HasFailure()) return;
    }
}

// A part still held when the batch ends that cannot be stored then (the disk is full
// for its write) keeps the export file, and its record, for the next run, which stores
// it before anything else.
TEST(KillAtACall, APartThatCannotBeStoredAsTheBatchEndsIsStoredByTheNextRun) {
    if (emulated()) GTEST_SKIP() << untraced_under_emulator;
    if (strace_executable().empty()) GTEST_SKIP() << "strace is not installed";
    const std::vector<traced_call> calls = record_large_upload(true);
    const auto stored = nameless_files_written(calls, "WORK");
    ASSERT_EQ(stored.size(), upload().names.size() - 1);
    mailbox box = new_mailbox();
    load(box, true);
    const child_result failed =
        run_injected(VELKARN_EXECUTABLE, box.dir().path(), {fail_at(stored[3].front(), "ENOSPC")});
    ASSERT_TRUE(failed.exited);
    EXPECT_EQ(failed.exit_status, 0);
    EXPECT_EQ(box.list("WORK").size(), upload().names.size() - 2) << "the others are stored";
    EXPECT_FALSE(box.exists("WORK/" + upload().names[3]));
    expect_nothing_lost_or_partial(box);
    EXPECT_TRUE(box.messages_wait()) << "the export file holds the part still";
    // The log of held parts names that part alone now.
    ASSERT_TRUE(box.exists("VELKARN.HLD"));
    const std::string log = box.read("VELKARN.HLD");
    EXPECT_NE(log.find(upload().names[3]), std::string::npos);
    EXPECT_EQ(log.find(upload().names[0]), std::string::npos);

    ASSERT_TRUE(run(box).exited);
    EXPECT_EQ(box.list("WORK").size(), upload().names.size() - 1);
    expect_nothing_lost_or_partial(box);
    EXPECT_FALSE(box.messages_wait());
    EXPECT_FALSE(box.exists("VELKARN.HLD"));
    EXPECT_FALSE(box.exists("VELKARN.RUN"));
    export_the_last_part(box);
    ASSERT_NO_FATAL_FAILURE(finish_the_job(box));
    EXPECT_EQ(box.list("WORK"), std::vector<std::string>{});
}

TEST(KillAtACall, WhereNoFileCanBeWithoutANameTheNextRunRemovesTheScratchFile) {
    if (emulated()) GTEST_SKIP() << untraced_under_emulator;
    if (strace_executable().empty()) GTEST_SKIP() << "strace is not installed";
    const std::vector<traced_call> calls = record_large_upload();
    const auto decoded = nameless_files_written(calls, "FILES");
    ASSERT_EQ(decoded.size(), 1u);
    // The open of the decoded file is made to fail as on a file system without O_TMPFILE,
    // and the run is killed while the file is written under its scratch name.
    const std::string file = descriptor_of(decoded[0].front());
    const std::string path = file.substr(file.find('<'));
    std::optional<traced_call> open;
    for (const traced_call& call : calls) {
        if (&call == &calls.back() || call.line == decoded[0].front().line) break;
        if (call.name == "openat" && holds(call, "O_TMPFILE") && holds(call, path)) open = call;
    }
    ASSERT_TRUE(open) << "no open of " << path;
    mailbox box = new_mailbox();
    load(box);
    const traced_call& middle = decoded[0][decoded[0].size() / 2];
    ASSERT_TRUE(run_injected(VELKARN_EXECUTABLE, box.dir().path(),
                             {fail_at(*open, "EOPNOTSUPP"), kill_at(middle)})
                    .killed);
    const std::vector<std::string> files = box.list("FILES");
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(platform::is_scratch_name(files[0])) << files[0];
    EXPECT_LT(box.read("FILES/" + files[0]).size(), upload().original.size());
    // The next run knows the name for its own and removes it before it decodes.
    ASSERT_NO_FATAL_FAILURE(finish_the_job(box));
    EXPECT_EQ(box.list("FILES"), std::vector<std::string>{"big.zip"});
}

// The server's import file cannot be made (a directory has its name): the run relays
// the first message and stops there, the export file cut to the messages from it on.
void load_stopping_early(const mailbox& box) {
    box.configure_relay(mailbox_relay_config + "DL1ABC@DB0XYZ\n");
    std::string settings = mailbox_server_settings;
    settings.replace(settings.find("IMPORT.TXT"), 10, "OUT");
    box.configure_server("", settings);
    box.dir().make_dir("OUT");
    box.export_messages({"SP ALL < B\nt\n go_7+. 001 of 001 a.txt x\n/EX\n",
                         "SP ALL < B\nt\n go_7+. 001 of 001 b.txt x\n/EX\n"});
}

// Killed between the two steps of the claimed export file's rewrite, the new file stands
// under a scratch name beside it. The next run replaces nothing in the mailbox directory
// (it relays all and removes the claimed file), and still clears that name.
TEST(KillAtACall, WhileTheExportFileIsRewrittenNoScratchNameOutlivesTheNextRun) {
    if (emulated()) GTEST_SKIP() << untraced_under_emulator;
    if (strace_executable().empty()) GTEST_SKIP() << "strace is not installed";
    mailbox recorded = new_mailbox();
    load_stopping_early(recorded);
    const std::vector<traced_call> calls = record_calls(VELKARN_EXECUTABLE, recorded.dir().path());
    std::vector<kill_point> points;
    add_first(points, calls, "between the scratch name and the move over the claimed file",
              "rename", "\"VELKARN.EXP\"");
    for (const kill_point& point : points) {
        SCOPED_TRACE("killed " + point.moment + ": " + point.call.line);
        mailbox box = new_mailbox();
        load_stopping_early(box);
        ASSERT_TRUE(
            run_injected(VELKARN_EXECUTABLE, box.dir().path(), {kill_at(point.call)}).killed);
        std::size_t scratch = 0;
        for (const std::string& name : box.list(".")) scratch += platform::is_scratch_name(name);
        ASSERT_EQ(scratch, 1u) << "the kill left no scratch name: the test shows nothing";
        // The server's import file can be made now: the next run goes to the end.
        std::filesystem::remove(box.dir().path() / "OUT");
        ASSERT_TRUE(run(box).exited);
        EXPECT_FALSE(box.messages_wait());
        expect_no_scratch_names(box);
    }
}

// Scratch names in each directory the run writes go at its start, though this run
// writes nothing there: only a bulletin without 7PLUS is exported. A directory of that
// name is no file of ours and stays.
TEST(ScratchNames, ARunClearsThemInTheMailboxTheWorkDirectoryAndTheFileArea) {
    mailbox box = new_mailbox();
    box.configure_relay(mailbox_relay_config + "DL1ABC@DB0XYZ\n");
    box.configure_server("", mailbox_server_settings);
    for (const char* directory : {"", "WORK/", "FILES/"})
        box.write(std::string(directory) + "VK000123.$$$", "left by a run killed\n");
    box.dir().make_dir("FILES/VK000124.$$$");
    box.export_messages({"SB ALL @ WW < DL9XYZ\nNo 7PLUS here\nJust a bulletin.\n/EX\n"});
    ASSERT_TRUE(run(box).exited);
    EXPECT_FALSE(box.exists("EXPORT.TXT"));
    EXPECT_EQ(box.list("WORK"), std::vector<std::string>{});
    EXPECT_EQ(box.list("FILES"), std::vector<std::string>{"VK000124.$$$"});
    for (const std::string& name : box.list("."))
        EXPECT_FALSE(platform::is_scratch_name(name)) << name;
}

}  // namespace
}  // namespace velkarn::testing
