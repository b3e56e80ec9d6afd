// SPDX-License-Identifier: GPL-3.0-or-later
// Velkarn beside the real Linux FBB: users' messages go into FBB's import file, FBB
// exports them to the file forward VELKRN, its X line runs Velkarn after each forward
// scan, and what Velkarn writes goes back into FBB's import file.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "e2e_fixture.hpp"
#include "fbb_mailbox.hpp"
#include "relay/block_file_name.hpp"
#include "relay/copy_id.hpp"
#include "support/import_file.hpp"
#include "support/run_program.hpp"
#include "support/target_programs.hpp"

namespace velkarn::testing {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;

// The relay addresses of tests/e2e/fbb/velkarn.cfg, as FBB files their copies: the
// addressee, and the mailbox it routes to (KORMUL@VELKRN goes back to the partner).
struct relay_target {
    const char* to;
    const char* via;
};
constexpr relay_target relay_targets[] = {{"DB0RLY", ""}, {"DL2AAA", ""}, {"KORMUL", "VELKRN"}};

// A message as a user writes it to the server through the partner VELKRN, CR LF.
std::string user_message(std::string_view sender, std::string_view title, std::string_view body) {
    std::string text =
        "SP KORMUL @ VELKRN < " + std::string(sender) + "\r\n" + std::string(title) + "\r\n";
    std::size_t start = 0;
    while (start < body.size()) {
        std::size_t end = body.find('\n', start);
        if (end == std::string_view::npos) end = body.size();
        text.append(body.substr(start, end - start)).append("\r\n");
        start = end + 1;
    }
    return text + "/EX\r\n";
}

// The part files of a file as `velkarn encode` writes them, by name.
std::vector<std::pair<std::string, std::string>> encoded(const temp_dir& dir, std::string_view name,
                                                         const std::string& bytes,
                                                         std::string_view part_size) {
    dir.write(name, bytes);
    const program_result ran = run_program(
        VELKARN_EXECUTABLE, dir.path(),
        {"encode", std::string(name), "--part-size", std::string(part_size), "--out", "parts"});
    EXPECT_EQ(ran.status, 0) << ran.err;
    std::vector<std::pair<std::string, std::string>> parts;
    for (const auto& entry : fs::directory_iterator(dir.path() / "parts"))
        parts.emplace_back(entry.path().filename().string(), read_file(entry.path()));
    std::sort(parts.begin(), parts.end());
    return parts;
}

// The messages FBB holds from the sender to the addressee under the title: the users'
// own, or the relayed copies (an ID of the relay's shape).
enum class kind : bool { original, copy };
std::vector<fbb_message> matching(const std::vector<fbb_message>& held, std::string_view from,
                                  std::string_view to, std::string_view title,
                                  kind wanted = kind::copy) {
    std::vector<fbb_message> found;
    for (const fbb_message& m : held)
        if (m.from == from && m.to == to && m.title == title &&
            is_copy_id(m.bid) == (wanted == kind::copy))
            found.push_back(m);
    return found;
}

// Whether FBB holds exactly one copy of the message to every relay address, each with
// an ID of the relay's shape; a copy routed back to the partner must have been exported
// again (status F) too.
bool holds_every_copy(const fbb_mailbox& box, std::string_view from, std::string_view title) {
    const std::vector<fbb_message> held = box.held();
    for (const relay_target& target : relay_targets) {
        const std::vector<fbb_message> copies = matching(held, from, target.to, title);
        if (copies.size() != 1) return false;
        if (*target.via && copies[0].status != 'F') return false;
    }
    return true;
}

std::size_t log_lines_with(const fbb_mailbox& box, std::string_view a, std::string_view b = "") {
    std::size_t count = 0;
    for (const std::string& line : box.run_log())
        if (line.find(a) != std::string::npos && line.find(b) != std::string::npos) ++count;
    return count;
}

std::string without_cr(std::string text) {
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
}

constexpr std::string_view own_copy_words = "passed over (a copy this program relayed";

TEST(RealFbb, UploadsRequestsRelayedCopiesAndLocksGoThroughTheMailbox) {
    // xfbbd starts the program itself, through its X line, not through the emulator.
    if (emulated()) GTEST_SKIP() << "the mailbox starts the program directly, not through the emulator";
    if (const auto reason = fbb_unavailable()) GTEST_SKIP() << *reason;
    const auto began = std::chrono::steady_clock::now();

    temp_dir work;
    const std::string upload = sample_bytes(12000, 11);
    const auto upload_parts = encoded(work, "UPLOAD.BIN", upload, "7000");
    ASSERT_EQ(upload_parts.size(), 2u);
    temp_dir small_work;
    const std::string small = sample_bytes(3000, 12);
    const auto small_parts = encoded(small_work, "SMALL.BIN", small, "0");
    ASSERT_EQ(small_parts.size(), 1u);
    const std::string requested = sample_bytes(12000, 13);

    fbb_mailbox box(VELKARN_EXECUTABLE);
    write_file(box.velkarn_dir() / "FILES" / "HELLO.BIN", requested);
    std::string first_messages;
    for (const auto& [name, text] : upload_parts)
        first_messages += user_message("DL1ABC", name, text);
    first_messages += user_message("DL2BBB", "FILE: HELLO.BIN", " go_text. HELLO.BIN\n");
    first_messages += user_message("DL2BBB", "Just a note", "no 7PLUS in here\n");
    box.deliver(first_messages);
    box.start();
    auto report = [&] {
        std::string log;
        for (const std::string& line : box.run_log()) log += line + "\n";
        return "velkarn.log:\n" + log + "xfbbd:\n" + box.daemon_output();
    };

    // FBB imports the users' messages, exports them and runs Velkarn on them.
    ASSERT_TRUE(
        wait_until([&] { return box.runs_logged() >= 1 && log_lines_with(box, "HELLO.BIN"); },
                   std::chrono::seconds(20)))
        << report();

    // (e) The export lock, made by hand: FBB exports nothing while it stands, and a
    // message imported meanwhile waits in FBB, not lost.
    hand_lock export_lock(box.export_lock_path());
    box.deliver(user_message("DL3CCC", small_parts[0].first, small_parts[0].second));
    auto small_message = [&] {
        const auto found =
            matching(box.held(), "DL3CCC", "KORMUL", small_parts[0].first, kind::original);
        return found.empty() ? std::optional<fbb_message>() : found.front();
    };
    ASSERT_TRUE(wait_until([&] { return small_message().has_value(); }, seconds(20))) << report();
    // FBB imports before its forward scan: one run after the message is held saw a scan
    // after it.
    std::size_t runs = box.runs_logged();
    ASSERT_TRUE(wait_until([&] { return box.runs_logged() > runs; }, seconds(20))) << report();
    EXPECT_EQ(small_message()->status, 'N') << "exported under the export lock";
    EXPECT_FALSE(fs::exists(box.velkarn_dir() / "FILES" / "small.bin"));

    // (e) The import lock, made by hand, while FBB's import file holds the copies Velkarn
    // wrote: FBB imports none of them while it stands (nor exports, nor runs its X line:
    // its file channel waits for the lock), and loses none.
    export_lock.release();
    ASSERT_TRUE(wait_until([&] { return log_lines_with(box, "DL3CCC SMALL.7PL:", "relayed"); },
                           seconds(30)))
        << report();
    hand_lock import_lock(box.import_lock_path());
    ASSERT_TRUE(fs::exists(box.import_path())) << "FBB took the copies before the lock";
    std::this_thread::sleep_for(seconds(8));  // more than one of FBB's minutes
    EXPECT_TRUE(fs::exists(box.import_path()));
    for (const relay_target& target : relay_targets)
        EXPECT_TRUE(matching(box.held(), "DL3CCC", target.to, small_parts[0].first).empty())
            << "imported under the import lock: the copy to " << target.to;
    import_lock.release();

    // Everything reaches FBB once the locks are gone, the copies routed back to the
    // partner included, which Velkarn then passes over.
    const bool settled = wait_until(
        [&] {
            return holds_every_copy(box, "DL1ABC", "UPLOAD.P01") &&
                   holds_every_copy(box, "DL1ABC", "UPLOAD.P02") &&
                   holds_every_copy(box, "DL2BBB", "HELLO.BIN") &&
                   holds_every_copy(box, "DL3CCC", small_parts[0].first) &&
                   log_lines_with(box, own_copy_words) >= 4;
        },
        seconds(40));
    const std::vector<fbb_message> held = box.held();
    box.stop();
    const double took =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    std::cout << "the real-FBB loop took " << took << " s\n";
    ASSERT_TRUE(settled) << report();

    // (a) The users' messages came back through the file forward: FBB marked each
    // forwarded to VELKRN, and Velkarn's log names each.
    for (const auto& [from, title] :
         std::vector<std::pair<std::string, std::string>>{{"DL1ABC", "UPLOAD.P01"},
                                                          {"DL1ABC", "UPLOAD.P02"},
                                                          {"DL2BBB", "FILE: HELLO.BIN"},
                                                          {"DL2BBB", "Just a note"},
                                                          {"DL3CCC", small_parts[0].first}}) {
        const auto found = matching(held, from, "KORMUL", title, kind::original);
        ASSERT_EQ(found.size(), 1u) << title;
        EXPECT_EQ(found[0].status, 'F') << title;
        EXPECT_EQ(found[0].via, "VELKRN") << title;
    }
    EXPECT_EQ(log_lines_with(box, "DL2BBB \"Just a note\": passed over (no 7PLUS)"), 1u)
        << report();
    for (const char* name : {"DL1ABC UPLOAD.P01:", "DL1ABC UPLOAD.P02:", "DL2BBB HELLO.BIN:"})
        EXPECT_EQ(log_lines_with(box, name, "relayed to 3 addresses"), 1u) << name << report();

    // (b) The upload, decoded byte for byte; and the one made under the locks.
    EXPECT_EQ(read_file(box.velkarn_dir() / "FILES" / "upload.bin"), upload);
    EXPECT_EQ(read_file(box.velkarn_dir() / "FILES" / "small.bin"), small);

    // (c) FBB holds the reply parts to the requester, and they decode to the file.
    temp_dir replies;
    std::string first_part;
    for (const fbb_message& m : held) {
        if (m.from != "DB0TST" || m.to != "DL2BBB") continue;
        std::vector<import_message> stored = read_import_messages(box.text_of(m));
        ASSERT_EQ(stored.size(), 1u);
        const std::string part = part_text(stored[0]);
        const std::string name(block_file_name(part.substr(0, part.find('\n'))).view());
        replies.write(name, part);
        if (first_part.empty() || name < first_part) first_part = name;
    }
    ASSERT_FALSE(first_part.empty()) << "FBB holds no reply to DL2BBB";
    const program_result decoded =
        run_program(VELKARN_EXECUTABLE, replies.path(), {"decode", first_part, "--out", "out"});
    EXPECT_EQ(decoded.status, 0) << decoded.out << decoded.err;
    EXPECT_EQ(replies.read("out/hello.bin"), requested);

    // (d) FBB holds every relayed copy once, each under an ID of its own, with the
    // message's 7PLUS block; the copies routed back to the partner were passed over.
    auto block_of = [&](const std::string& title) {
        for (const auto& parts : {upload_parts, small_parts})
            for (const auto& [name, text] : parts)
                if (name == title) return text;
        return std::string(" go_text. HELLO.BIN\n");
    };
    std::vector<std::string> ids;
    const std::vector<std::pair<std::string, std::string>> relayed = {
        {"DL1ABC", "UPLOAD.P01"},
        {"DL1ABC", "UPLOAD.P02"},
        {"DL2BBB", "HELLO.BIN"},
        {"DL3CCC", small_parts[0].first}};
    for (const auto& [from, title] : relayed) {
        for (const relay_target& target : relay_targets) {
            const auto copies = matching(held, from, target.to, title);
            ASSERT_EQ(copies.size(), 1u) << title << " to " << target.to;
            EXPECT_TRUE(is_copy_id(copies[0].bid)) << copies[0].bid;
            EXPECT_EQ(copies[0].via, target.via) << title << " to " << target.to;
            ids.push_back(copies[0].bid);
            EXPECT_NE(without_cr(box.text_of(copies[0])).find(without_cr(block_of(title))),
                      std::string::npos)
                << "the 7PLUS block of " << title << " to " << target.to;
        }
    }
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(std::unique(ids.begin(), ids.end()), ids.end()) << "two copies under one ID";
    EXPECT_EQ(log_lines_with(box, own_copy_words), 4u) << report();
}

// The lines of a configuration text that count: neither comments nor empty.
std::vector<std::string> counting_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        if (!line.empty() && line[0] != '#') lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// The README's FBB wiring is the configuration this test runs: every block marked
// "as tested: tests/e2e/fbb/NAME" is a run of that file's lines, its paths as the
// README's /var/ax25/fbb and /usr/bin/velkarn.
TEST(RealFbb, TheReadmeWiresFbbAsTheTestDoes) {
    const fs::path config = VELKARN_FBB_CONFIG;
    const std::string readme =
        read_file(config.parent_path().parent_path().parent_path() / "README.md");
    const std::string marker = "<!-- as tested: tests/e2e/fbb/";
    std::vector<std::string> shown;
    for (std::size_t at = readme.find(marker); at != std::string::npos;
         at = readme.find(marker, at + 1)) {
        const std::size_t name_at = at + marker.size();
        const std::string name = readme.substr(name_at, readme.find(' ', name_at) - name_at);
        shown.push_back(name);
        const std::size_t block = readme.find("```\n", name_at) + 4;
        const std::vector<std::string> lines =
            counting_lines(readme.substr(block, readme.find("```", block) - block));
        std::string tested = read_file(config / name);
        for (std::size_t p = tested.find("@DATA@/bin/velkarn"); p != std::string::npos;
             p = tested.find("@DATA@/bin/velkarn"))
            tested.replace(p, 18, "/usr/bin/velkarn");
        for (std::size_t p = tested.find("@DATA@"); p != std::string::npos;
             p = tested.find("@DATA@"))
            tested.replace(p, 6, "/var/ax25/fbb");
        const std::vector<std::string> file_lines = counting_lines(tested);
        ASSERT_FALSE(lines.empty()) << name;
        EXPECT_NE(std::search(file_lines.begin(), file_lines.end(), lines.begin(), lines.end()),
                  file_lines.end())
            << "the README's " << name << " is not what the test runs";
    }
    EXPECT_EQ(shown, (std::vector<std::string>{"fbb.conf", "forward.sys", "bbs.sys", "port.sys",
                                               "velkarn.cfg"}));
}

}  // namespace
}  // namespace velkarn::testing
