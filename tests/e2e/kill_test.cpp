// The program killed at any moment of a large upload (while it relays, stores a part,
// decodes the file or writes replies) and then run again: no stored part is lost or cut
// short, no partial file stands under a real name in the file area, and the later runs
// finish the job: the set decodes to the original bytes and every message is relayed,
// each copy a message of its own in the import file.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "child_run.hpp"
#include "e2e_fixture.hpp"

namespace velkarn::testing {
namespace {

using std::chrono::microseconds;

// BIG.ZIP of 120000 bytes, mailed by a server as 15 part messages.
struct large_upload {
    std::string original = file_content(120000, 21);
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

// The mailbox relays to DL1ABC@DB0XYZ and serves, with the whole upload exported.
void load(const mailbox& box) {
    box.configure_relay(mailbox_relay_config + "DL1ABC@DB0XYZ\n");
    box.export_messages(upload().exported);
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

}  // namespace
}  // namespace velkarn::testing
