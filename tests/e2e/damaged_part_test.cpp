// SPDX-License-Identifier: GPL-3.0-or-later
// A stored part that is damaged is read one way by all who tell of it: the run log as
// the part is stored, `status`, and `clean`, which removes it once it is old; and parts
// that never had a correction are never said to have had one.
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e_fixture.hpp"
#include "run_log_lines.hpp"
#include "support/run_program.hpp"

namespace velkarn::testing {
namespace {

namespace fs = std::filesystem;

program_result velkarn(const mailbox& box, const std::vector<std::string>& arguments) {
    return run_program(VELKARN_EXECUTABLE, box.dir().path(), arguments);
}

// Part 1 of the two parts of JUNK.ZIP (20,000 bytes), as the encode command writes it.
std::string first_part() {
    temp_dir parts;
    parts.write("JUNK.ZIP", sample_bytes(20000, 9));
    run_program(VELKARN_EXECUTABLE, parts.path(), {"encode", "JUNK.ZIP", "--part-size", "10000"});
    return parts.read("JUNK.P01");
}

// The part's header line, then its data lines changed by `damage`, then its footer.
template <class Damage>
std::string damaged(const std::string& part, Damage damage) {
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < part.size();) {
        const std::size_t end = part.find('\n', at);
        lines.push_back(part.substr(at, end - at));
        at = end + 1;
    }
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string line = lines[i];
        damage(i, lines.size(), line);
        text += line + "\n";
    }
    return text;
}

TEST(DamagedPart, TheLogStatusAndCleanTellOfItAlike) {
    const std::string part = first_part();
    struct damage_case {
        const char* why;
        std::string text;   // the part as uploaded
        const char* words;  // what is damaged, in the log and in status
        const char* bytes;  // the size column of status
    };
    const damage_case cases[] = {
        {"garbage for data under a sound header",
         damaged(part,
                 [](std::size_t i, std::size_t n, std::string& line) {
                     if (i > 0 && i + 1 < n) line = std::string(69, 'x');
                 }),
         "162 of 162 lines fail their checks", "20000"},
        {"the eighth bit stripped on the way",
         damaged(part,
                 [](std::size_t, std::size_t, std::string& line) {
                     for (char& c : line) c = static_cast<char>(c & 0x7F);
                 }),
         "its header lost the eighth bit on the way", "?"},
        {"the sizes of the header gone",
         damaged(part,
                 [](std::size_t i, std::size_t, std::string& line) {
                     if (i == 0) line.replace(32, 16, "sizes gone here!");
                 }),
         "the sizes in its header do not read", "?"},
    };
    for (const damage_case& c : cases) {
        mailbox box = new_mailbox();
        box.write("velkarn.log", "");
        box.export_messages({message_to_server("UPLOADER", "JUNK.P01", c.text)});
        run_quietly(box);
        ASSERT_EQ(box.list("WORK"), std::vector<std::string>{"JUNK.P01"}) << c.why;
        EXPECT_EQ(log_text_words(box.read("velkarn.log")).at(0),
                  "UPLOADER JUNK.P01: part 1 of 2 of JUNK.ZIP stored (damaged: " +
                      std::string(c.words) + "), set still missing parts")
            << c.why;

        fs::last_write_time(box.dir().path() / "WORK/JUNK.P01",
                            fs::file_time_type::clock::now() - std::chrono::hours(40 * 24));
        const program_result status = velkarn(box, {"status"});
        const std::string line = "  junk.zip     " +
                                 std::string(8 - std::string(c.bytes).size(), ' ') + c.bytes +
                                 " bytes  1 of 2 parts; missing 2; part 1 damaged: " + c.words +
                                 "; no correction applied; newest part 40 days old\n";
        EXPECT_EQ(status.out, "Work directory WORK\\\n" + line + "1 set waiting.\n") << c.why;

        const program_result young = velkarn(box, {"clean", "--older-than", "50"});
        EXPECT_TRUE(box.exists("WORK/JUNK.P01")) << c.why << "\n" << young.out;
        const program_result clean = velkarn(box, {"clean", "--older-than", "30"});
        EXPECT_EQ(clean.status, 0) << c.why;
        EXPECT_EQ(clean.out, "Work directory WORK\\\n" + line +
                                 "    removed JUNK.P01\n"
                                 "Removed 1 set older than 30 days (1 file). No set stays.\n")
            << c.why;
        EXPECT_FALSE(box.exists("WORK/JUNK.P01")) << c.why;
    }
}

TEST(DamagedPart, PartsMadeByTheEncodeCommandHadNoCorrection) {
    // A part as the encode command writes it begins with its header line, as a part
    // rebuilt by a correction does; only the lines a correction marks tell of one.
    mailbox box = new_mailbox();
    box.write("WORK/JUNK.P01", first_part());
    const program_result status = velkarn(box, {"status"});
    EXPECT_TRUE(
        status.out.starts_with("Work directory WORK\\\n  junk.zip        20000 bytes  1 "
                               "of 2 parts; missing 2; no correction applied; newest "
                               "part "))
        << status.out;
    EXPECT_EQ(status.out.find("; correction applied"), std::string::npos) << status.out;
}

}  // namespace
}  // namespace velkarn::testing
