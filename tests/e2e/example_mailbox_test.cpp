// SPDX-License-Identifier: GPL-3.0-or-later
// The example mailbox in examples/mailbox: its export file is made with our own
// encoder (run with VELKARN_WRITE_EXAMPLE=1 to write it anew), and running velkarn in
// it does what the README says.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e_fixture.hpp"
#include "run_log_lines.hpp"
#include "support/run_program.hpp"

namespace velkarn::testing {
namespace {

std::filesystem::path example_dir() {
    return std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "examples" /
           "mailbox";
}

// The file DL1ABC uploads: two parts.
std::string station_log() {
    std::string text;
    for (int i = 1; i <= 200; ++i) {
        char line[64];
        std::snprintf(line, sizeof line, "Station log %03d: all quiet on 144.800 MHz\n", i);
        text += line;
    }
    return text;
}

std::string with_route(std::string_view route, const std::string& body) {
    return "R:240601/0810z @:" + std::string(route) + "\n" + body;
}

// The export file: a bulletin without 7PLUS (passed over), an upload in two parts made
// by the server's own encoder, and a file request for WELCOME.TXT.
std::string example_export() {
    mailbox encoder = new_mailbox();
    encoder.write("FILES/STATION.TXT", station_log());
    encoder.export_messages({file_request("STATION.TXT")});
    run_quietly(encoder);
    std::vector<import_message> parts = encoder.imported();
    EXPECT_EQ(parts.size(), 2u);

    std::string text =
        "SB ALL @ EU < DL1ABC\n"
        "Field day next weekend\n"
        "R:240601/0800z @:DB0ABC.#NRW.DEU.EU\n"
        "\n"
        "We meet at the usual place on Saturday.\n"
        "/EX\n";
    for (std::size_t k = 0; k < parts.size(); ++k)
        text += message_to_server("DL1ABC", "STATION.P0" + std::to_string(k + 1),
                                  with_route("DB0ABC.#NRW.DEU.EU", part_text(parts[k])));
    text += message_to_server("DK2DEF", "FILE: WELCOME.TXT",
                              with_route("DB0XYZ.#BAY.DEU.EU", "\n go_text. WELCOME.TXT\n"));
    return text;
}

TEST(ExampleMailbox, ExportFileIsMadeByOurEncoder) {
    const std::string expected = example_export();
    if (std::getenv("VELKARN_WRITE_EXAMPLE")) write_file(example_dir() / "EXPORT.TXT", expected);
    EXPECT_EQ(read_file(example_dir() / "EXPORT.TXT"), expected);
}

TEST(ExampleMailbox, RunsAsDocumented) {
    mailbox box = new_mailbox();
    std::filesystem::copy(example_dir(), box.dir().path(),
                          std::filesystem::copy_options::recursive |
                              std::filesystem::copy_options::overwrite_existing);
    run_quietly(box);

    EXPECT_FALSE(box.exists("EXPORT.TXT"));
    EXPECT_EQ(box.read("FILES/station.txt"), station_log());
    EXPECT_EQ(box.list("WORK"), std::vector<std::string>{".keep"});

    std::vector<import_message> replies = box.imported();
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].address(), "SP DK2DEF@DB0XYZ.#BAY.DEU.EU < DB0DEM");
    EXPECT_EQ(replies[0].title(), "7+ File: WELCOME.7PL");
    const std::string welcome = read_file(example_dir() / "FILES" / "WELCOME.TXT");
    EXPECT_EQ(carried_file(replies, welcome.size()), welcome);
}

// The log lines the README shows for a run of the example: the block behind its marker,
// from the line after "$ cat velkarn.log" to the end of the block.
std::string readme_log_excerpt() {
    const std::string readme = read_file(example_dir().parent_path().parent_path() / "README.md");
    std::size_t at = readme.find("<!-- run-log-excerpt");
    if (at == std::string::npos) return {};
    const std::string command = "$ cat velkarn.log\n";
    at = readme.find(command, at);
    if (at == std::string::npos) return {};
    at += command.size();
    return readme.substr(at, readme.find("```", at) - at);
}

TEST(ExampleMailbox, TheReadmeShowsTheLogOfARealRun) {
    mailbox box = new_mailbox();
    std::filesystem::copy(example_dir(), box.dir().path(),
                          std::filesystem::copy_options::recursive |
                              std::filesystem::copy_options::overwrite_existing);
    box.write("velkarn.log", "");
    run_quietly(box);
    const std::vector<std::string> shown = log_text_words(readme_log_excerpt());
    ASSERT_FALSE(shown.empty()) << "no log excerpt in the README";
    EXPECT_EQ(log_text_words(box.read("velkarn.log")), shown);
}

// The example's kormul.cfg with its setting 5 line ("-") left out: every setting below
// moves up one, the own call becomes "WORK\\" and the work directory "DL0OPS". Check
// calls that an error, and the batch run does not run the server on it: the export
// file stays byte for byte and no reply or copy is written, so the upload waits.
TEST(ExampleMailbox, ASettingsLineLeftOutStopsTheRunBeforeItLosesTheUpload) {
    mailbox box = new_mailbox();
    std::filesystem::copy(example_dir(), box.dir().path(),
                          std::filesystem::copy_options::recursive |
                              std::filesystem::copy_options::overwrite_existing);
    std::string settings = box.read("kormul.cfg");
    const std::size_t dash = settings.find("\n-\n");
    ASSERT_NE(dash, std::string::npos);
    settings.erase(dash + 1, 2);
    box.write("kormul.cfg", settings);
    box.write("velkarn.log", "");

    const program_result checked = run_program(VELKARN_EXECUTABLE, box.dir().path(), {"check"});
    EXPECT_EQ(checked.status, 1) << checked.out;
    EXPECT_NE(checked.out.find("error: setting 6 (line 22 of kormul.cfg): the own call \"WORK\\\""),
              std::string::npos)
        << checked.out;
    EXPECT_NE(checked.out.find("error: the work directory \"DL0OPS\" is not a directory"),
              std::string::npos)
        << checked.out;
    EXPECT_NE(checked.out.find("\nA batch run would not work: 2 errors"), std::string::npos)
        << checked.out;

    const std::string exported = box.read("EXPORT.TXT");
    const program_result ran = run_program(VELKARN_EXECUTABLE, box.dir().path());
    EXPECT_EQ(ran.status, 0);
    EXPECT_EQ(box.read("EXPORT.TXT"), exported);
    EXPECT_FALSE(box.exists("IMPORT.TXT"));
    EXPECT_EQ(box.list("WORK"), std::vector<std::string>{".keep"});
    EXPECT_EQ(ran.err,
              "velkarn: kormul.cfg would not work: setting 6 (line 22 of kormul.cfg): the own "
              "call \"WORK\\\" holds a character no call has ('\\', ':' or '.'), so the server's "
              "messages would come from a path: is a line missing or extra above it? (and 1 more: "
              "velkarn check tells them all); the run does not start and the export file stays "
              "as it is\n");
    const std::string log = box.read("velkarn.log");
    EXPECT_EQ(log.substr(log.find(' ') + 1), "run ended at once: " + ran.err.substr(9));

    // Put right, the next run serves the upload and the request.
    box.write("kormul.cfg", read_file(example_dir() / "kormul.cfg"));
    run_quietly(box);
    EXPECT_FALSE(box.exists("EXPORT.TXT"));
    EXPECT_EQ(box.read("FILES/station.txt"), station_log());
}

}  // namespace
}  // namespace velkarn::testing
