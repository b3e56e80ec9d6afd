// The program killed at any moment of a large upload and a request for the file it
// makes (while it relays, stores a part, decodes the file or writes replies) and then
// run again: no stored part is lost or cut short, no partial file stands under a real
// name in the file area, and the later runs finish the job: the set decodes to the
// original bytes, every message is relayed and the file is mailed, each message whole
// and of its own in the import file.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "child_run.hpp"
#include "e2e_fixture.hpp"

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
void load(const mailbox& box) {
    box.configure_relay(mailbox_relay_config + "DL1ABC@DB0XYZ\n");
    // The server's replies go to an import file of their own.
    std::string settings = mailbox_server_settings;
    settings.replace(settings.find("IMPORT.TXT"), 10, "REPLY.TXT");
    box.configure_server("", settings);
    std::vector<std::string> messages = upload().exported;
    messages.push_back(file_request("BIG.ZIP", "ASKER", ""));
    box.export_messages(messages);
}

child_result run(const mailbox& box, const child_faults& faults = {}) {
    return run_child(VELKARN_EXECUTABLE, box.dir().path(), faults);
}

// What must hold at any moment, the moment after a kill included.
void expect_nothing_lost_or_partial(const mailbox& box) {
    const large_upload& u = upload();
    for (const std::string& name : box.list("WORK")) {
        auto k = std::find(u.names.begin(), u.names.end(), name);
        if (k == u.names.end()) continue;  // a scratch name
        const std::string& expected = u.stored[static_cast<std::size_t>(k - u.names.begin())];
        EXPECT_TRUE(box.read("WORK/" + name) == expected) << "stored part " << name << " cut short";
    }
    for (const std::string& name : box.list("FILES")) {
        if (name.ends_with(".$$$")) continue;  // a file still being written
        EXPECT_TRUE(box.read("FILES/" + name) == u.original)
            << "FILES/" << name << " stands under a real name but is not the file";
    }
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
    for (int attempt = 0; attempt < 2 && box.exists("EXPORT.TXT"); ++attempt) {
        child_result result = run(box);
        ASSERT_TRUE(result.exited) << (result.timed_out ? "hung" : "ended abnormally");
        EXPECT_EQ(result.exit_status, 0);
    }
    EXPECT_FALSE(box.exists("EXPORT.TXT"));
    expect_nothing_lost_or_partial(box);
    std::vector<std::string> files;
    for (const std::string& name : box.list("FILES"))
        if (!name.ends_with(".$$$")) files.push_back(name);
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

// The moments inside each step of the job, told by the files the program writes.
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
        moments.push_back({"storing part " + std::to_string(k + 1), [=](const auto& dir) {
                               std::error_code error;
                               if (!std::filesystem::exists(dir / "WORK/KORMUL.$PT", error))
                                   return false;
                               std::int64_t parts = 0;
                               for (const auto& e :
                                    std::filesystem::directory_iterator(dir / "WORK", error))
                                   parts += e.path().filename() != "KORMUL.$PT";
                               return parts >= k;
                           }});
        moments.push_back({"writing reply " + std::to_string(k + 1), [=](const auto& dir) {
                               return size_of(dir / "REPLY.TXT") >= copy * k + copy / 2;
                           }});
    }
    for (std::int64_t k = 0; k < 6; ++k) {
        moments.push_back(
            {"decoding, " + std::to_string(k * 20000) + " bytes written", [=](const auto& dir) {
                 std::error_code error;
                 for (const auto& e : std::filesystem::directory_iterator(dir / "FILES", error))
                     if (e.path().extension() == ".$$$" && size_of(e.path()) >= k * 20000)
                         return true;
                 return false;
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
    // Each step was met at least once while it was under way. The decode of this upload
    // takes well under a millisecond in an optimized build, so on a slow or loaded
    // machine the poll may never catch it; that is told, not failed.
    for (const char* step : {"relaying", "storing", "writing"})
        EXPECT_GT(killed_inside[step], 0) << "never killed while " << step;
    if (killed_inside["decoding,"] == 0)
        std::cout << "note: no kill landed inside the decode on this machine\n";
}

}  // namespace
}  // namespace velkarn::testing
