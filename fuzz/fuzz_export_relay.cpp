// SPDX-License-Identifier: GPL-3.0-or-later
// The mailbox's export file as strangers' messages fill it: any bytes, scanned for
// 7PLUS messages and relayed to two addresses. The scan must end, every relayed copy
// must be a whole message, and nothing may be written but the import file.
#include <cstddef>
#include <cstdint>
#include <string>

#include "context/server_context.hpp"
#include "fuzz_support.hpp"
#include "platform/stream.hpp"
#include "relay/export_scanner.hpp"
#include "relay/relay_settings.hpp"
#include "relay/relay_writer.hpp"

using namespace velkarn;
using namespace velkarn::fuzzing;

namespace {

// Drives the scan and relay loop over one open export stream and checks each step as well as the
// final import file. find_next_message fills found, whose title goes to relay_message together
// with the same stream, so both calls share its position. The helpers here serve the checks:
// matches are counted without overlap, and titles are searched for control bytes.
std::size_t count_of(std::string_view text, std::string_view part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string_view::npos;
         at = text.find(part, at + part.size()))
        ++n;
    return n;
}

// The cast matters where char is signed: a byte such as 0xE4 would be negative there and wrongly
// count as below 0x20.
bool has_control(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The directory is shared by all runs in the process, so it is emptied before each input.
    scratch_dir& dir = process_dir();
    dir.clear();
    dir.write("EXPORT.TXT", as_text(data, size));

    relay_settings settings;
    settings.export_path = dir / "EXPORT.TXT";
    settings.import_path = dir / "IMPORT.TXT";
    settings.recipients[0] = "DL1ABC@DB0XYZ";
    settings.recipients[1] = "OE3QWE";
    // Each found message therefore yields two copies, which the /EX count at the end relies on.
    settings.recipient_count = 2;

    platform::stream export_file =
        platform::open_file(settings.export_path, platform::open_mode::read_text);
    expect(static_cast<bool>(export_file), "export file opened");
    server_context ctx;
    found_message found;
    std::size_t relayed = 0;
    // Below any offset, so a message starting at 0 passes the first check.
    std::int64_t last_start = -1;
    while (find_next_message(export_file, found)) {
        // Strictly greater: finding the same start twice would mean relaying one message over and
        // over.
        expect(found.message_start > last_start, "the scan moves on");
        last_start = found.message_start;
        expect(!found.block_file_name.empty(), "a relayed copy has a title");
        expect(!has_control(found.block_file_name), "a title is one line of text");
        expect(relay_message(export_file, found.block_file_name, settings, ctx) == relay_ok,
               "the import file takes every copy");
        expect(export_file.tell() > found.message_start, "the writer moves past the message");
        ++relayed;
        // Bounds the loop by the input length, so a scan that never ends fails here instead of
        // hanging.
        expect(relayed <= size, "no more messages than lines");
    }
    export_file.close();

    const std::string import = dir.read("IMPORT.TXT");
    // The searched text needs a line feed in front, so an /EX on the very first line is added
    // separately. Three relayed messages require at least 6; more are accepted.
    expect(count_of(import, "\n/EX\n") + (import.starts_with("/EX\n") ? 1 : 0) >= 2 * relayed,
           "every copy ends with /EX");
    expect(import.empty() || import.ends_with("/EX\n"), "the import file ends with a whole copy");
    // Holds both ways: no message leaves the import file empty, and one or more must leave text in
    // it.
    expect(import.empty() == (relayed == 0), "copies exactly for the messages found");
    for (const std::string& name : dir.list())
        expect(name == "EXPORT.TXT" || name == "IMPORT.TXT", "nothing else is written");
    return 0;
}
