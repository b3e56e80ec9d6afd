// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the seed corpus of the fuzz targets: valid inputs of every reader, made by our
// own encoder and decoder where they are 7PLUS texts. Run as make_seeds <corpus dir>;
// the committed corpus is its output.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "batch/batch_run.hpp"
#include "batch/held_parts.hpp"
#include "batch/run_progress.hpp"
#include "coding/part_format.hpp"
#include "fuzz_parts.hpp"
#include "own_records.hpp"
#include "server/expected_answer.hpp"

using namespace velkarn;
using namespace velkarn::fuzzing;

namespace {

// Builds sample inputs as plain strings and writes them below one root, in a directory per fuzz
// target with one file per named seed. The functions ending in _seeds share this path and nothing
// else, so it has to be set before the first of them runs. Most put their text together from
// literals and encoder output; the last one runs the batch in scratch directories and keeps the
// files it leaves. A step that goes wrong ends the process through fail, so no status is passed
// back.
std::filesystem::path corpus;

// An existing seed of the same name is overwritten, so a second run into the same corpus refreshes
// it. Binary mode keeps the line ends as built, which the CR LF seeds depend on.
void seed(const std::string& target, const std::string& name, std::string_view content) {
    std::filesystem::create_directories(corpus / target);
    std::FILE* file = std::fopen((corpus / target / name).c_str(), "wb");
    if (!file || std::fwrite(content.data(), 1, content.size(), file) != content.size())
        fail("cannot write a seed");
    std::fclose(file);
}

// The inverse of split_input: the separator stands between the files and not after the last, so
// {"a", "b"} gives "a\n=====\nb". The separator brings its own leading newline, so a file ending
// in a newline keeps it when split.
std::string joined(const std::vector<std::string>& files) {
    std::string text;
    for (std::size_t k = 0; k < files.size(); ++k)
        text += (k ? std::string(file_separator) : std::string()) + files[k];
    return text;
}

// A message as a user's mailbox exports it: the send line, the title and the body.
std::string exported(std::string_view send, std::string_view title, std::string_view body,
                     std::string_view end = "/EX\n") {
    return std::string(send) + "\n" + std::string(title) + "\n" + std::string(body) +
           std::string(end);
}

// Expects bare LF line ends: "a\nb" becomes "a\r\nb", while a text that already has CR LF would
// get a second CR.
std::string crlf(std::string_view text) {
    std::string converted;
    for (char c : text) {
        if (c == '\n') converted += '\r';
        converted += c;
    }
    return converted;
}

void relay_configuration_seeds() {
    const std::string t = "fuzz_relay_configuration";
    seed(t, "server-only", "# relay configuration\nBOX\nEXPORT.TXT\nIMPORT.TXT\nFILES\\\nYES\n0\n");
    std::string full =
        "# all positions\nDB0BOX\nC:\\BOX\\EXPORT.TXT\nC:\\BOX\\IMPORT.TXT\n"
        "C:\\BOX\\FILES\\\nyes\n42\n";
    for (int k = 1; k <= 10; ++k) full += "DL" + std::to_string(k) + "ABC@DB0XYZ.#NRW.DEU.EU\n";
    seed(t, "all-positions-crlf", crlf(full));
    seed(t, "relay-only", "\n#\nBOX\n  EXPORT.TXT trailing\nIMPORT.TXT\nFILES\nNO\n0\nOE3QWE\n");
}

void export_relay_seeds() {
    const std::string t = "fuzz_export_relay";
    // The messages below use parts[0] to parts[2] unchecked, so the sample set must encode to at
    // least three parts.
    std::vector<std::string> parts =
        encoded_parts(gapped_set().name, gapped_set().bytes, gapped_set().part_bytes);
    std::string report = error_report_for(reported_set());
    std::string text = "a line before the first message\n";
    // The messages differ on purpose in the case of the send command, in having an @ address or
    // not, and in the spelling of the end line; making them uniform would narrow what the seed
    // covers.
    text += exported("SP KORMUL @ DB0BOX < DL1ABC", "FOO part 1", parts[0]);
    text += exported("sp KORMUL < OE3QWE", "no 7PLUS here", "just a text\n");
    text += exported("SB ALL @ EU < DF2XYZ", "bulletin", "R:240101/1200z @:DB0ABC\n" + parts[1]);
    text += exported("SP KORMUL < DL1ABC", "report", report, "/Ex\n");
    text += exported("SP KORMUL < DL1ABC", "FOO part 3", parts[2]);
    seed(t, "mixed-messages", text);
    seed(t, "mixed-messages-crlf", crlf(text));
}

void request_intake_seeds() {
    const std::string t = "fuzz_request_intake";
    std::vector<std::string> parts =
        encoded_parts(gapped_set().name, gapped_set().bytes, gapped_set().part_bytes);
    seed(t, "upload-routed",
         server_copy("FOO.P01",
                     "R:240101/1200z @:DB0AAA.#NRW.DEU.EU\n"
                     "R:240101/1100z @DB0BBB LOC:JO31\n" +
                         parts[0]));
    seed(t, "file-request-headers",
         server_copy("FILE: SUB\\BAR.ZIP @ BBS2",
                     "R:240101/1200z @:DB0AAA\nDestination: c:\\in\\bar.zip\nType: B\n"
                     "7PFrom: CALL2@BBS3\n go_text. BAR.ZIP\n"));
    seed(t, "pass-line",
         server_copy("FILE: C:\\X\\NAME.ZIP", "pass: ABCDE newpass: secret\n go_text. NAME\n"));
}

void server_configuration_seeds() {
    const std::string t = "fuzz_server_configuration";
    const std::string password = "Geheim12";
    const std::string settings(server_settings);
    std::string users = "# users\nUSER " + password + " USERDIR\\\nUSER other\nDL1ABC\n";
    // The answer is computed from the path and the password, so it fits only a request for this
    // file by a user listed with this password. Change the name in the requests below or the
    // password in the user list, and this call has to follow.
    std::string answer(expected_answer("\\FILE.P01", password).view());
    seed(t, "listed-caller",
         joined({settings + users, server_copy("FILE.P01", "Pass: " + answer + "\n go_7+. x\n")}));
    seed(t, "new-password",
         joined({"3\n50000\n30000\nC:\\BBS.DIR\\IMPORT\n-\nOWN.BBS\nWORK\\\nSYSOP\n" + users,
                 server_copy("FILE: FILE.P01", "PASS:" + answer + " NEWPASS: better\n")}));
    seed(t, "short-configuration", joined({"0\n9424\n", server_copy("FILE: X", "")}));
}

void header_line_seeds() {
    const std::string t = "fuzz_header_line";
    std::vector<std::string> parts =
        encoded_parts(gapped_set().name, gapped_set().bytes, gapped_set().part_bytes);
    std::vector<std::string> lines = lines_of(parts[0]);
    seed(t, "header-and-data", lines[0] + lines[1]);
    seed(t, "last-header", lines_of(parts[2])[0] + lines_of(parts[2])[1]);
    std::string changed = lines[1];
    // The replacement always differs from what was there: an 'A' becomes 'B', anything else
    // becomes 'A'.
    changed[20] = changed[20] == 'A' ? 'B' : 'A';
    seed(t, "changed-data-line", changed);
    std::string lost = lines[0];
    // What follows position 30 moves one place to the left, and the line ends one character
    // shorter.
    lost.erase(30, 1);
    seed(t, "header-lost-character", lost);

    // A short header that announces a long name, and the long-name line behind it.
    coding::code_line header = coding::format_header_line(1, 1, "LONG.ZIP", 300, 0x0140, 5);
    std::string short_header(header.data(), 67);
    short_header[65] = '*';
    short_header[66] = ' ';
    // Runs after both marks are set, on the writable buffer and with its result unused; edits to
    // the header belong before this call.
    coding::header_check(short_header.data(), true);
    std::string name_line = "/A long file name.zip/";
    // The name with its slashes has 22 characters; padding to 66 and adding the closing slash
    // gives 67, the length of the short header above.
    name_line.resize(66, ' ');
    seed(t, "long-name", short_header + "\n" + name_line + "/\n");
}

void decode_parts_seeds() {
    const std::string t = "fuzz_decode_parts";
    std::vector<std::string> complete;
    std::vector<std::string> parts =
        encoded_parts(gapped_set().name, gapped_set().bytes, gapped_set().part_bytes);
    // Part names count from 1 and the vector from 0, hence k for the name and k - 1 for the text.
    for (std::size_t k = 1; k <= parts.size(); ++k)
        complete.push_back(stored_part(gapped_set().part_name(k), parts[k - 1]));
    seed(t, "complete-set", joined(complete));
    seed(t, "gapped-set", joined(stored_set(gapped_set())));
    // 200 bytes are far below the 8370 allowed for a part, so the file encodes to a single part.
    std::vector<std::string> one = encoded_parts("FOO.TXT", testing::sample_bytes(200, 8), 8370);
    seed(t, "one-part", stored_part("FOO.7PL", one.at(0)));
}

void error_report_seeds() {
    const std::string t = "fuzz_error_report";
    seed(t, "report", server_copy("BAR.ERR", error_report_for(reported_set())));
}

void correction_seeds() {
    const std::string t = "fuzz_correction";
    seed(t, "correction", server_copy("FOO.COR", correction_for(gapped_set())));
}

void file_server_run_seeds() {
    const std::string t = "fuzz_file_server_run";
    const sample_set& gapped = gapped_set();
    std::vector<std::string> parts = encoded_parts(gapped.name, gapped.bytes, gapped.part_bytes);
    seed(t, "upload-completes-set",
         server_copy("FOO.P02", "R:240101/1200z @:DB0AAA.#NRW.DEU.EU\n" + parts[1]));
    seed(t, "correction", server_copy("FOO.COR", correction_for(gapped)));
    seed(t, "error-report", server_copy("BAR.ERR", error_report_for(reported_set())));
    seed(t, "file-request", server_copy("FILE: BAR.ZIP", "7PFrom: CALL2@BBS3\n go_text. x\n"));
    // Computed for the file requested below; the two names have to change together.
    std::string answer(expected_answer("\\BAR.ZIP", "Geheim12").view());
    seed(t, "listed-caller",
         "SP KORMUL@KORMUL < LISTED\nFILE: BAR.ZIP\nType: B\npass: " + answer +
             " newpass: next\n go_text. x\n/EX\n");
}

// Records as real batch runs leave them: a run that stops early with copies of the
// message in flight made (the server's import file is a directory) leaves its record;
// a run whose held part cannot be stored as it ends (a directory has the part's name)
// leaves its record and its log of held parts.
void own_record_seeds() {
    // 4500 bytes at 1500 a part give three parts, of which only the first two are uploaded. The
    // set therefore stays unfinished, and its parts are still held when the run ends.
    const std::vector<std::string> parts =
        encoded_parts("SMALL.BIN", testing::sample_bytes(4500, 6), 1500);
    if (parts.size() < 3) fail("the upload has three parts");
    const std::string upload = server_copy("x", parts[0]) + server_copy("x", parts[1]);

    std::string blocked(records_server_config);
    // Replaces the 10 characters of IMPORT.TXT in the server's configuration only; the relay keeps
    // its own import file.
    blocked.replace(blocked.find("IMPORT.TXT"), 10, "OUT");
    {
        scratch_dir dir;
        make_records_mailbox(dir, upload);
        // Has to follow make_records_mailbox, which writes the ordinary kormul.cfg that this one
        // replaces.
        dir.write("kormul.cfg", blocked);
        dir.make_dir("OUT");
        // The run finds its files by relative names, so the scratch directory must be current.
        // Declared after dir, the guard is destroyed first and leaves the directory before it is
        // removed.
        inside_dir here(dir);
        batch_run();
        // batch_run returns 0 even when it stops early, so the record left behind is the evidence
        // that the run took the intended path.
        if (!dir.exists(std::string(progress_record_name))) fail("the stopped run left no record");
        seed("fuzz_progress_record", "stopped-run",
             dir.read(std::string(progress_record_name)) + std::string(file_separator) +
                 dir.read("EXPORT.TXT"));
    }
    std::vector<std::string> stored;
    {
        // A trial run that finds out under which names the parts are stored, so that these names
        // need not be repeated here. The block ends before the real run, which starts in a fresh
        // mailbox.
        scratch_dir probe;
        make_records_mailbox(probe, upload);
        inside_dir here(probe);
        batch_run();
        stored = probe.list("WORK");
        if (stored.size() != 2) fail("the run stores the two parts of the unfinished set");
    }
    scratch_dir dir;
    make_records_mailbox(dir, upload);
    // list gives no particular order, so this may be either part; one blocked name is enough. When
    // storing it fails, batch_run skips the cleanup that would drop the record and the log.
    dir.make_dir("WORK/" + stored[0]);
    inside_dir here(dir);
    batch_run();
    if (!dir.exists(std::string(progress_record_name)) ||
        !dir.exists(std::string(held_parts_log_name)))
        fail("a part that cannot be stored leaves the record and the log");
    // Read once for both seeds, since the record and the log refer to the same export file.
    const std::string exported_now = dir.read("EXPORT.TXT");
    seed("fuzz_progress_record", "part-left-held",
         dir.read(std::string(progress_record_name)) + std::string(file_separator) + exported_now);
    seed("fuzz_hold_log", "part-left-held",
         dir.read(std::string(held_parts_log_name)) + std::string(file_separator) + exported_now);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seeds <corpus directory>\n");
        return 2;
    }
    // Made absolute because own_record_seeds calls seed while a scratch directory is current; a
    // relative path would then lead into that directory, and the seeds would be removed with it.
    corpus = std::filesystem::absolute(argv[1]);
    relay_configuration_seeds();
    export_relay_seeds();
    request_intake_seeds();
    server_configuration_seeds();
    header_line_seeds();
    decode_parts_seeds();
    error_report_seeds();
    correction_seeds();
    file_server_run_seeds();
    own_record_seeds();
    return 0;
}
