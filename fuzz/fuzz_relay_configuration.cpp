// SPDX-License-Identifier: GPL-3.0-or-later
// The relay configuration "velkarn.cfg" as a sysop may have edited it: any bytes.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.hpp"
#include "relay/relay_configuration.hpp"
#include "relay/relay_settings.hpp"

using namespace velkarn;
using namespace velkarn::fuzzing;

namespace {

// True for a blank, tab, CR or LF at any position: "A B" gives true through the blank at index 1,
// while an empty text gives false.
bool has_white(std::string_view text) {
    return text.find_first_of(" \t\r\n") != std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The directory is shared by all runs in the process, so it is emptied first; otherwise files
    // of an earlier input could affect this one.
    scratch_dir& dir = process_dir();
    dir.clear();
    dir.write("velkarn.cfg", as_text(data, size));

    relay_settings settings;
    expect(read_relay_configuration(dir / "velkarn.cfg", settings), "the file exists");
    // Has to come before the checks, which look at the table with the server's entry in it.
    add_server_address(settings);

    expect(settings.recipient_count <= configured_recipients, "at most eight addresses");
    expect(settings.table_size() <= settings.recipients.size(), "the table holds its entries");
    // The slot is set exactly when the server is enabled, so neither may change without the other.
    expect(settings.server_slot.has_value() == settings.server_enabled, "server slot");
    if (settings.server_slot)
        expect(settings.recipients[*settings.server_slot] == server_address, "server address");
    // An empty setting passes the white-space check.
    for (std::string_view value :
         {settings.export_path.view(), settings.import_path.view(), settings.base_dir.view()}) {
        expect(!has_lower_case(value), "settings are upper case");
        expect(!has_white(value), "a setting is one word");
    }
    for (std::size_t i = 0; i < settings.recipient_count; ++i) {
        expect(!has_lower_case(settings.recipients[i]), "addresses are upper case");
        expect(!has_white(settings.recipients[i]), "an address is one word");
    }
    return 0;
}
